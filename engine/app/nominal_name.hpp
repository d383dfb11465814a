#ifndef VELTO_APP_NOMINAL_NAME_HPP
#define VELTO_APP_NOMINAL_NAME_HPP

#include <string>

#include "core/error.hpp"

namespace velto {

/// One word of the NOMINAL command: a variable name with an optional
/// reference category in parentheses, as in `group(2)`.
class nominal_name {
 public:
  std::string name;  ///< the name as written, case kept
  double reference;  ///< the reference category; NaN when none is given

  /// Parses one word; throws the `error` of `nominal_name::error` when the
  /// word is malformed.
  explicit nominal_name(const std::string& text);

  /// The error that names `text` as the malformed word (returned, not thrown).
  static velto::error error(const std::string& text);
};

}  // namespace velto

#endif
