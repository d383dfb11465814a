#include <cmath>

#include "sem/models/normal.hpp"
#include "sem/models/phantom_share_variance.hpp"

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
    if (work.o.empty()) {
      draw_residual_variance();
    } else {
      // Given P the phantom part is no free share of the residual.
      const double share = arma::accu(arma::abs(phantom_corr));
      const double sigma_o =
          share > 0.0 ? std::sqrt(arma::dot(phantom_loadings, phantom_loadings) / share) : 0.0;
      double df = 0.0;
      double extra = 0.0;
      residual_prior_terms(prior_resvar, own_level == 0, static_cast<double>(work.r.n_elem), df,
                           extra);
      if (!draw_variance_given_phantom(work.r.memptr(), work.o.memptr(), nullptr, work.r.n_elem,
                                       share, sigma_o, df, extra, *rng, resid_var))
        draw_residual_variance();
      // The loadings, the unique variance and the offset follow sigma.
      if (sigma_o > 0.0) work.o *= std::sqrt(resid_var) / sigma_o;
      compute_LL_correlation(0.0, data);
    }
  }
  draw_level_covariances();
  if (impute) impute_outcome(data);
  variance_summary();
}

}  // namespace sem
}  // namespace velto
