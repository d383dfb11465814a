// The imputation step of the location-scale normal model: the core's
// samplers with each missing row's own variance, taken under the variance
// coefficients of this draw.
#include "sem/models/normal/normal_scale.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

void NormalScale::impute_scale(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  if (k == 0) return;
  if (!impute_conjugate(data)) {
    // sigma'^2: the variance model has moved since the coefficient step.
    unit_variances(data, scale.impute_variance);
    scale.imputed = true;
    if (scale.impute_variance.n_elem != work.y.n_elem) {
      throw error_debug("The model has " + std::to_string(scale.impute_variance.n_elem) +
                        " row variances for " + std::to_string(work.y.n_elem) + " rows.");
    }
    arma::Col<double>& sd = scale.impute_sd;
    if (sd.n_elem != k) sd.set_size(k);
    if (data_likelihood != nullptr && !estimator::Outcome::ess_sampler) {
      // Random-walk Metropolis: one proposal SD for every missing row, from
      // the mean row variance of the level.
      sd.fill(std::sqrt(arma::mean(scale.impute_variance)));
      impute_metropolis(data, sd.memptr());
    } else {
      for (arma::uword i = 0; i < k; ++i) sd[i] = std::sqrt(scale.impute_variance[missing_rows[i]]);
      if (data_likelihood == nullptr) {
        impute_direct(sd.memptr());
      } else {
        // Also inside a residual block: the location-scale block allows it.
        impute_slice(data, sd.memptr());
      }
    }
  }
  impute_write_back(data);
}

}  // namespace sem
}  // namespace velto
