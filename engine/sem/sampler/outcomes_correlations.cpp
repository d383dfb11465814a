#include "sem/sampler/outcomes.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

    // The models' residual columns in list order, kept apart: their cross
    // products are taken in place, with no joined copy of the columns.
    std::vector<arma::Mat<double>> residuals;
    residuals.reserve(models.size());
    for (const auto& model : models) {
      if (!residuals_at(*model, t)) continue;
      residuals.push_back(model->compute_residual(D));
      const arma::Mat<double>& r = residuals.back();
      // The cross products read n values of every column unchecked.
      if (r.n_rows != D.n_rows) {
        throw error_debug("An outcome model gives " + std::to_string(r.n_rows) +
                          " residual rows for " + std::to_string(D.n_rows) + " units.");
      }
      if (r.n_cols != model->outcome_columns.n_elem) {
        throw error_debug("An outcome model gives " + std::to_string(r.n_cols) +
                          " residual columns for " +
                          std::to_string(model->outcome_columns.n_elem) + " outcome columns.");
      }
    }
    std::vector<const double*> columns;
    columns.reserve(p);
    for (const arma::Mat<double>& r : residuals)
      for (arma::uword j = 0; j < r.n_cols; ++j) columns.push_back(r.colptr(j));
    arma::Mat<double> S = cross_products(columns, D.n_rows);
    if (!mcmc->rng_corr) throw error_debug("No random number generator");

    const arma::Mat<double> Q = cov2cor(draw_residual_covariance_from_cross_products(
        *mcmc->rng_corr, std::move(S), static_cast<double>(D.n_rows), prior));
    for (arma::uword a = 0; a + 1 < p; ++a) {
      for (arma::uword b = a + 1; b < p; ++b) out(k++) = Q(a, b);
    }
  }
  return out;
}

}  // namespace sem
}  // namespace velto
