#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_1D_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_NORMAL_1D_HPP

#include <limits>
#include <memory>

#include "core/random.hpp"
#include "sem/framework/autosolver/truncate.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// A scalar normal conditional, possibly truncated. A non-finite mean or
/// variance is a flat factor; the default value (NaN, NaN, untruncated) is
/// the start value of a fold.
class normal_1D {
 public:
  double mean = std::numeric_limits<double>::quiet_NaN();
  double variance = std::numeric_limits<double>::quiet_NaN();
  std::shared_ptr<_truncate<double>> truncation;

  normal_1D() = default;
  normal_1D(const double& mean, const double& variance,
            std::shared_ptr<_truncate<double>> truncation = nullptr)
      : mean(mean), variance(variance), truncation(std::move(truncation)) {}

  /// Product of the two densities; the truncation of either side carries
  /// over, both truncated throws `error_debug`.
  normal_1D operator*(const normal_1D& other) const;

  /// One value of this conditional: untruncated (or kind 3) from one standard
  /// normal draw, so a non-finite or negative variance gives NaN; otherwise
  /// truncated to the attached bounds.
  double draw(Random& generator) const;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
