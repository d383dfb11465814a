#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcome_roles.hpp"
#include "sem/sampler/residual_covariance.hpp"

namespace velto {
namespace sem {

arma::Col<double> Outcomes::correlations(const arma::Mat<double>& data) const {
  arma::Col<double> out;
  for (int t = 0; t < L; ++t) {
    // Cluster levels are read at each cluster's first row.
    arma::Mat<double> level_rows;
    if (t > 0) level_rows = data.rows((*mcmc->cluster_first_row)[t]);
    const arma::Mat<double>& D = t == 0 ? data : level_rows;

    arma::Mat<double> R;
    for (const auto& model : models) {
      if (static_cast<int>(model->own_level) != t || !has_residual_columns(*model)) continue;
      const arma::Mat<double> residuals = model->compute_residual(D);
      // Release builds check no sizes when joining.
      if (residuals.n_rows != D.n_rows) {
        throw error_debug("An outcome model gives " + std::to_string(residuals.n_rows) +
                          " residual rows for " + std::to_string(D.n_rows) + " units.");
      }
      R = arma::join_rows(R, residuals);
    }
    if (R.n_cols <= 1) continue;
    if (!mcmc->rng_corr) throw error_debug("No random number generator");

    const arma::Mat<double> Q = cov2cor(draw_residual_covariance(*mcmc->rng_corr, R, prior));
    const arma::uword p = Q.n_cols;
    arma::Col<double> pairs(p * (p - 1) / 2);
    arma::uword k = 0;
    for (arma::uword a = 0; a + 1 < p; ++a) {
      for (arma::uword b = a + 1; b < p; ++b) pairs(k++) = Q(a, b);
    }
    out = arma::join_cols(out, pairs);
  }
  return out;
}

}  // namespace sem
}  // namespace velto
