#include "sem/models/normal/normal.hpp"

namespace velto {
namespace sem {

// One Gibbs sweep: coefficients, random effects, the coefficients again in
// the centred form, residual variance, level covariances, missing outcome
// values, then the variance summary.
void Normal::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  draw_coefficients();
  draw_random_effects(data);
  recentre_coefficients();
  // The residual variance is that of the residual with the phantom part in it.
  if (!work.o.empty()) work.r += work.o;
  if (draw_resid && !multi) {
    // Given P the phantom part is no free share of the residual.
    if (work.o.empty()) {
      draw_residual_variance();
    } else {
      draw_residual_variance_given_phantom(data, nullptr);
    }
  }
  draw_level_covariances();
  if (impute) impute_outcome(data);
  variance_summary();
}

}  // namespace sem
}  // namespace velto
