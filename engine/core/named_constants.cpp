/*
 * Defines the read-only constant table; static initialisers in other sources must not rely on it
 * being built yet.
 */
#include "core/named_constants.hpp"

namespace velto {

const std::unordered_map<std::string, double> named_constants = {
    {"_pi", 3.141592653589793},
    {"_tau", 6.283185307179586},
};

}  // namespace velto
