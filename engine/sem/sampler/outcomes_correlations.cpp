#include "sem/sampler/outcomes.hpp"

#include <algorithm>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcome_roles.hpp"
#include "sem/sampler/residual_covariance.hpp"

namespace velto {
namespace sem {

namespace {

bool residuals_at(const estimator::Outcome& model, const int& t) {
  return static_cast<int>(model.own_level) == t && has_residual_columns(model);
}

}  // namespace

arma::Col<double> Outcomes::correlations(const arma::Mat<double>& data) const {
  // Every level's pairs land in one column sized once: level 0's pairs first.
  arma::Col<double> out(n_correlations(), arma::fill::none);
  arma::uword k = 0;
  for (int t = 0; t < L; ++t) {
    // One residual column per outcome column; a level with fewer than two
    // has no pair and draws nothing.
    arma::uword p = 0;
    for (const auto& model : models) {
      if (residuals_at(*model, t)) p += model->outcome_columns.n_elem;
    }
    if (p <= 1) continue;

    // Cluster levels are read at each cluster's first row.
    arma::Mat<double> level_rows;
    if (t > 0) level_rows = data.rows((*mcmc->cluster_first_row)[t]);
    const arma::Mat<double>& D = t == 0 ? data : level_rows;

    // The models' residuals side by side in list order, each copied once.
    arma::Mat<double> R(D.n_rows, p, arma::fill::none);
    arma::uword column = 0;
    for (const auto& model : models) {
      if (!residuals_at(*model, t)) continue;
      const arma::Mat<double> residuals = model->compute_residual(D);
      // Release builds check no sizes when copying.
      if (residuals.n_rows != D.n_rows) {
        throw error_debug("An outcome model gives " + std::to_string(residuals.n_rows) +
                          " residual rows for " + std::to_string(D.n_rows) + " units.");
      }
      if (residuals.n_cols != model->outcome_columns.n_elem) {
        throw error_debug("An outcome model gives " + std::to_string(residuals.n_cols) +
                          " residual columns for " +
                          std::to_string(model->outcome_columns.n_elem) + " outcome columns.");
      }
      std::copy(residuals.begin(), residuals.end(), R.colptr(column));
      column += residuals.n_cols;
    }
    if (!mcmc->rng_corr) throw error_debug("No random number generator");

    const arma::Mat<double> Q = cov2cor(draw_residual_covariance(*mcmc->rng_corr, R, prior));
    for (arma::uword a = 0; a + 1 < p; ++a) {
      for (arma::uword b = a + 1; b < p; ++b) out(k++) = Q(a, b);
    }
  }
  return out;
}

}  // namespace sem
}  // namespace velto
