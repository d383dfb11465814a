// One Gibbs sweep of the weighted normal model: the phases of the normal
// model with weighted cross-products and sums of squares; degrees of freedom
// count rows and clusters unweighted.
#include "sem/models/normal/normal_weighted.hpp"

#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

void NormalWeighted::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  draw_coefficients_weighted(*sampling_weights.combined, residVar(), cross_products::fixed_weights);
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, level_weight(l), residVar());
  }
  recentre_coefficients();
  // The residual variance is that of the residual with the phantom part in it.
  if (!work.o.empty()) work.r += work.o;
  if (draw_resid && !multi) draw_residual_variance_weighted(data);
  draw_level_covariances_weighted(sampling_weights);
  // Never elliptical slice sampling: the model has no such sampler.
  if (impute) impute_outcome(data, nullptr, false);
  variance_summary();
}

bool NormalWeighted::recentres(const std::size_t& l) {
  if (recentres_.size() != work.Z.size()) {
    recentres_.assign(work.Z.size(), 0);
    const arma::Col<double>& rows = *sampling_weights.combined;
    for (std::size_t m = 0; m < work.Z.size(); ++m) {
      if (work.Z[m].n_cols == 0 || work.X.n_cols == 0) continue;
      const arma::Col<double>& level_rows = level_weight(m);
      const arma::Col<double>& units = level_weight(m + 1);
      bool same = level_rows.n_elem == rows.n_elem;
      for (arma::uword i = 0; same && i < rows.n_elem; ++i) same = level_rows[i] == rows[i];
      for (arma::uword j = 0; same && j < units.n_elem; ++j) same = units[j] == 1.0;
      recentres_[m] = same ? 1 : 0;
    }
  }
  return recentres_[l] != 0;
}

void NormalWeighted::draw_residual_variance_weighted(const arma::Mat<double>& data,
                                                     const bool& every_level) {
  const double* r = work.r.memptr();
  const double* w = sampling_weights.combined->memptr();
  // Given P the phantom part is no free share of the residual.
  if (!work.o.empty()) {
    draw_residual_variance_given_phantom(data, w, every_level);
    return;
  }
  double ss = 0.0;
  for (arma::uword i = 0; i < work.r.n_elem; ++i) ss += w[i] * r[i] * r[i];
  draw_residual_variance(ss, every_level);
}

}  // namespace sem
}  // namespace velto
