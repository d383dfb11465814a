#include "app/input_file.hpp"
#include "core/error.hpp"

namespace velto {

arma::mat InputFile::parseSimulate() { throw error_debug("SIMULATE is not built yet."); }

void InputFile::simulateSaveInfo() const {}

}  // namespace velto
