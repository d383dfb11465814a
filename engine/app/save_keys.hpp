#ifndef VELTO_APP_SAVE_KEYS_HPP
#define VELTO_APP_SAVE_KEYS_HPP

#include <array>

namespace velto {

/// The keys of the SAVE table in the order in which the validation examines
/// them.
inline constexpr std::array<const char*, 17> save_keys = {
    "burn",   "psr",    "estimates",  "accepts", "labelfile", "iterations",
    "waldtest", "simple", "starts",   "avgimp",  "varimp",    "likelihood",
    "stacked", "stacked0", "separate", "dataset", "correlations"};

}  // namespace velto

#endif
