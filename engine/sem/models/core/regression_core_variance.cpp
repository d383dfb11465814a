// The residual-variance step of a regression model whose own-level phantom
// variables take a share of its residual variance.
#include <cmath>

#include "core/random.hpp"
#include "sem/models/core/phantom_share_variance.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

void RegressionCore::draw_residual_variance_given_phantom(const arma::Mat<double>& data,
                                                          const double* w,
                                                          const bool& every_level) {
  const arma::uword n = work.r.n_elem;
  const double* r = work.r.memptr();
  // sigma_o: the sigma that formed the loadings and with them the offset.
  const double share = arma::accu(arma::abs(phantom_corr));
  const double sigma_o =
      share > 0.0 ? std::sqrt(arma::dot(phantom_loadings, phantom_loadings) / share) : 0.0;
  double df = 0.0;
  double extra = 0.0;
  residual_prior_terms(prior_resvar, own_level == 0 || every_level, static_cast<double>(n), df,
                       extra);
  if (!draw_variance_given_phantom(r, work.o.memptr(), w, n, share, sigma_o, df, extra, *rng,
                                   resid_var)) {
    double ss = 0.0;
    for (arma::uword i = 0; i < n; ++i) ss += (w == nullptr ? r[i] : w[i] * r[i]) * r[i];
    draw_residual_variance(ss, every_level);
  }
  if (sigma_o > 0.0) work.o *= std::sqrt(resid_var) / sigma_o;
  compute_LL_correlation(0.0, data);
}

}  // namespace sem
}  // namespace velto
