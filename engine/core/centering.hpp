#ifndef VELTO_CORE_CENTERING_HPP
#define VELTO_CORE_CENTERING_HPP

#include <string>

namespace velto {

/// Centring of a model term: none, not centred, at the grand mean, within cluster.
enum class lm : int { none = 0, noc = 1, cgm = 2, cwc = 3 };

namespace convert {

/// "none", "noc", "cgm" or "cwc"; throws `error_debug` for any other code.
std::string to_string(lm code);

}  // namespace convert
}  // namespace velto

#endif
