#ifndef VELTO_APP_SAVE_KEYS_HPP
#define VELTO_APP_SAVE_KEYS_HPP

#include <array>
#include <string>

namespace velto {

/// The keys of the SAVE table in the order in which the validation examines
/// them.
inline constexpr std::array<const char*, 17> save_keys = {
    "burn",   "psr",    "estimates",  "accepts", "labelfile", "iterations",
    "waldtest", "simple", "starts",   "avgimp",  "varimp",    "likelihood",
    "stacked", "stacked0", "separate", "dataset", "correlations"};

/// True when `path` holds a "*", which the writers replace.
inline bool has_star(const std::string& path) { return path.find('*') != std::string::npos; }

/// `path` with every "*" replaced by `by`.
inline std::string replace_stars(std::string path, const std::string& by) {
  for (std::size_t at = 0; (at = path.find('*', at)) != std::string::npos; at += by.size())
    path.replace(at, 1, by);
  return path;
}

}  // namespace velto

#endif
