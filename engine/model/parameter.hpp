#ifndef VELTO_MODEL_PARAMETER_HPP
#define VELTO_MODEL_PARAMETER_HPP

#include "core/error.hpp"

#include <ostream>
#include <string>

namespace velto {
namespace model {

/// The coefficient (or variance, correlation, distribution input) attached to
/// a term: estimated or fixed at a value, optionally labelled so that several
/// places share it, optionally with a start value.
class parameter {
 public:
  /// Thrown by `operator-` when the fixed values of full and restricted model
  /// differ; carries no text, the caller names the models.
  class error_fixed : public velto::error {};
  /// Thrown by `operator-` when the labels of full and restricted model differ.
  class error_constraint : public velto::error {};
  /// Thrown by `operator-` when the restricted model fixes a labelled parameter.
  class error_constraint_fixed : public velto::error {};

  std::string rawLabel;     ///< the label as written after "@"
  double fixedValue = 0.0;  ///< meaningful when not estimated
  double startValue = 0.0;  ///< meaningful when `hasStart`
  bool hasStart = false;
  bool isEmpty = true;      ///< nothing was written for this coefficient
  bool isEstimated = true;
  bool isLabelled = false;

  /// Estimated, nothing written.
  parameter() = default;
  /// Fixed at `value` (the start value is the same number).
  explicit parameter(double value);

  /// Estimated and labelled with `label` as written.
  static parameter labelled(const std::string& label);

  /// Gives a start value on top of the current state.
  void setStart(double value);

  /// The label in lower case.
  std::string label() const;
  /// The fixed value; `error` "Value was never fixed." when estimated.
  double value() const;
  /// The fixed value as an integer when it is one within 32 bits, else "%f";
  /// `error` "Value was never fixed." when estimated.
  std::string valueStr() const;
  /// What shows after a term: "", "@" + label, or "@" + `valueStr`.
  std::string name() const;

  /// Both fixed at equal values, or this one labelled and the labels equal
  /// ignoring case. Only the left operand's label flag counts.
  bool operator==(const parameter& other) const;
  bool operator!=(const parameter& other) const { return !(*this == other); }
  /// Natural order of the labels.
  bool operator<(const parameter& other) const;
  /// Full model's parameter minus the restricted model's: what a Wald test of
  /// the two has to test; throws the three exceptions above.
  parameter operator-(const parameter& restricted) const;
};

/// "  [0] Empty", "  [0] Estimated = \"label\"" (and a start line), or
/// "  [0] Fixed = value"; no final line break.
std::ostream& operator<<(std::ostream& os, const parameter& p);

}  // namespace model
}  // namespace velto

#endif
