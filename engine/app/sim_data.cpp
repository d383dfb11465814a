#include "app/sim_data.hpp"

#include "core/error.hpp"

namespace velto {

sim_data::sim_data(const std::string&) { throw error_debug("SIMULATE is not built yet."); }

void sim_data::add_time(const sim_data&) {}

sim_data& sim_data::operator+=(const sim_data&) { return *this; }

sim_data sim_data::no_time() const { return *this; }

sim_data sim_data::combine(const std::vector<sim_data>& levels) { return levels.front(); }

}  // namespace velto
