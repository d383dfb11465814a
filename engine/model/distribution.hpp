#ifndef VELTO_MODEL_DISTRIBUTION_HPP
#define VELTO_MODEL_DISTRIBUTION_HPP

#include "model/codes.hpp"

#include <array>
#include <string>

namespace velto {
namespace sem {

/// The prior names a PARAMETER statement accepts, in the spelling a model
/// keeps. Constant-initialised, so it is ready before any other static.
inline constexpr std::array<const char*, 13> distribution_list = {
    "invgamma", "normal", "N",  "beta",  "gamma", "tnormal", "laplace",
    "trunc",    "truncate", "tr", "cauchy", "unif", "uniform"};

/// The prior code of a name, letters compared ignoring case and the whole
/// text compared (no trimming); `prior_none` for any other text.
distribution parse_distribution(const std::string& name);

}  // namespace sem
}  // namespace velto

#endif
