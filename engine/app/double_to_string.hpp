#ifndef VELTO_APP_DOUBLE_TO_STRING_HPP
#define VELTO_APP_DOUBLE_TO_STRING_HPP

#include <string>
#include <vector>

namespace velto {

/// `value` with two significant digits in the shortest form ("%.2g"):
/// 1 gives "1", 12.3 gives "12", 1234 gives "1.2e+03".
std::string double_to_string(const double& value);

/// Labels for the strictly ascending group values `values`, used in headings
/// and in file names alike. Two significant digits as `double_to_string` while
/// these tell every value apart; otherwise the fewest significant digits, 3 to
/// 17, that do, so that no two groups share a label (17 digits tell any two
/// doubles apart). Throws `error_debug` when the values are not strictly
/// ascending.
std::vector<std::string> group_labels(const std::vector<double>& values);

}  // namespace velto

#endif
