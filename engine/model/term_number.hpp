#ifndef VELTO_MODEL_TERM_NUMBER_HPP
#define VELTO_MODEL_TERM_NUMBER_HPP

#include <string>

namespace velto {
namespace model {

/// True when all of `text` (blanks around it allowed) is one number: decimal,
/// hexadecimal, "inf", "infinity" or "nan" in any case, with optional sign.
/// A number beyond the range of a double reads as an infinity.
bool read_number(const std::string& text, double& value);

/// The start value after "%": `text` wholly a finite number, else `error`
/// "ERROR: Non-numeric given as starting value. Specificaiton : '" + term + "'".
double start_value(const std::string& text, const std::string& term);

/// The fixing after "@": true with `value` when `text` is wholly a number,
/// false when it is not (a label); a number that is not finite is refused
/// with `error_not_finite(term)`.
bool fixed_value(const std::string& text, const std::string& term, double& value);

/// `value` when finite, else throws `error_not_finite(term)`.
double finite_fixing(double value, const std::string& term);

/// Throws the user error that a parameter cannot be fixed to a value that
/// is not a finite number, quoting `term`.
[[noreturn]] void error_not_finite(const std::string& term);

}  // namespace model
}  // namespace velto

#endif
