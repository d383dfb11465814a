// The imputation step of the location-scale normal model: the normal model's
// branches with each missing row's own variance, taken under the variance
// coefficients of this draw. Proposals overlay the data matrix as in the
// core and are put back on failure.
#include "sem/models/normal/normal_scale.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/solver.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double two_pi = 6.283185307179586;
const double log_sqrt_2pi = 0.5 * std::log(two_pi);

/// Normal log density of the residual e with standard deviation sd.
inline double log_normal(const double& e, const double& sd) {
  const double z = e / sd;
  return -(0.5 * z * z + log_sqrt_2pi + std::log(sd));
}

inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

void NormalScale::impute_scale(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  if (k == 0) return;
  if (work.y.n_elem == 0 || missing_rows.max() >= work.y.n_elem || work.r.n_elem != work.y.n_elem) {
    throw error_debug("The imputation step has no working outcome for the model's missing rows.");
  }
  if (outcome_columns.n_elem != 1 || outcome_columns[0] >= data.n_cols) {
    throw error_debug("The imputed outcome is not one column of the data matrix.");
  }
  fit(imputing.x, k);

  if (impute_solver) {
    arma::Col<double>& values = imputing.x;
    impute_solver->draw(data, missing_rows, imputing.fold, values);
    if (values.n_elem != k) {
      throw error_debug("The conjugate conditional gives " + std::to_string(values.n_elem) +
                        " values for " + std::to_string(k) + " missing rows.");
    }
    for (arma::uword i = 0; i < k; ++i) work.y[missing_rows[i]] = values[i];
  } else {
    // sigma'^2: the variance model has moved since the coefficient step.
    unit_variances(data, scale.impute_variance);
    scale.imputed = true;
    if (scale.impute_variance.n_elem != work.y.n_elem) {
      throw error_debug("The model has " + std::to_string(scale.impute_variance.n_elem) +
                        " row variances for " + std::to_string(work.y.n_elem) + " rows.");
    }
    if (data_likelihood == nullptr) {
      fit(imputing.mu, k);
      if (work.o.n_elem == work.r.n_elem && work.o.n_elem > 0) work.r -= work.o;
      for (arma::uword i = 0; i < k; ++i) {
        const arma::uword row = missing_rows[i];
        imputing.mu[i] = work.y[row] - work.r[row];
      }
      for (arma::uword i = 0; i < k; ++i) {
        const arma::uword row = missing_rows[i];
        work.y[row] = imputing.mu[i] + std::sqrt(scale.impute_variance[row]) * rng->rnorm();
      }
    } else if (estimator::Outcome::ess_sampler) {
      // Also inside a residual block: the location-scale block allows it.
      impute_slice_scale(data);
    } else {
      impute_metropolis_scale(data);
    }
  }

  for (arma::uword i = 0; i < k; ++i) imputing.x[i] = work.y[missing_rows[i]];
  write_missing(data, imputing.x);
  update_centering(data);
}

void NormalScale::impute_metropolis_scale(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  arma::Col<double>& x = imputing.x;
  const double step = impute_tune.multiplier * std::sqrt(arma::mean(scale.impute_variance));
  for (arma::uword i = 0; i < k; ++i) x[i] = work.y[missing_rows[i]] + step * rng->rnorm();

  const int level = static_cast<int>(own_level);
  const arma::Col<double> current = data_likelihood->logLiklihood(data, level);
  arma::Col<double> proposed;
  save_overlay(data);
  try {
    write_missing(data, x);
    update_centering(data);
    proposed = data_likelihood->logLiklihood(data, level);
    if (current.n_elem != work.y.n_elem || proposed.n_elem != work.y.n_elem) {
      throw error_debug("The likelihood of the imputed outcome gives " +
                        std::to_string(proposed.n_elem) + " values for " +
                        std::to_string(work.y.n_elem) + " rows.");
    }
  } catch (...) {
    restore_overlay(data);
    throw;
  }
  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = missing_rows[i];
    if (std::log(rng->runif()) <= proposed[row] - current[row]) {
      work.y[row] = x[i];
      ++accepted;
    }
  }
  impute_tune.accepted += accepted;
  impute_tune.total += k;
}

void NormalScale::impute_slice_scale(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  impute_work& s = imputing;
  fit(s.mu, k);
  fit(s.nu, k);
  fit(s.theta, k);
  fit(s.lower, k);
  fit(s.upper, k);
  fit(s.threshold, k);
  // Per missing row: its own standard deviation.
  arma::Col<double>& sd = scale.impute_sd;
  fit(sd, k);
  if (s.active.capacity() < k) s.active.reserve(k);

  if (work.o.n_elem == work.r.n_elem && work.o.n_elem > 0) work.r -= work.o;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = missing_rows[i];
    s.mu[i] = work.y[row] - work.r[row];
    sd[i] = std::sqrt(scale.impute_variance[row]);
  }
  for (arma::uword i = 0; i < k; ++i) s.nu[i] = sd[i] * rng->rnorm();

  // The slice lies under the dependants' likelihood alone: the normal factor
  // of the model's own mean, which the ellipse carries, is taken out at the
  // current value and at every proposal alike.
  const int level = static_cast<int>(own_level);
  const arma::Col<double> current = data_likelihood->logLiklihood(data, level);
  if (current.n_elem != work.y.n_elem) {
    throw error_debug("The likelihood of the imputed outcome gives " +
                      std::to_string(current.n_elem) + " values for " +
                      std::to_string(work.y.n_elem) + " rows.");
  }
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = missing_rows[i];
    s.threshold[i] = (current[row] - log_normal(work.y[row] - s.mu[i], sd[i])) + std::log(rng->runif());
  }
  for (arma::uword i = 0; i < k; ++i) {
    s.theta[i] = two_pi * rng->runif();
    s.lower[i] = s.theta[i] - two_pi;
    s.upper[i] = s.theta[i];
  }
  const auto propose = [&](const arma::uword& i) {
    const double x0 = work.y[missing_rows[i]];
    s.x[i] = (x0 - s.mu[i]) * std::cos(s.theta[i]) + s.nu[i] * std::sin(s.theta[i]) + s.mu[i];
  };
  s.active.clear();
  for (arma::uword i = 0; i < k; ++i) {
    propose(i);
    s.active.push_back(i);
  }

  const long limit = static_cast<long>(estimator::Outcome::ess_max_niter) + 1;
  save_overlay(data);
  try {
    for (long evaluation = 0;; ++evaluation) {
      write_missing(data, s.x);
      update_centering(data);
      const arma::Col<double> value = data_likelihood->logLiklihood(data, level);
      if (evaluation > limit) throw error_ess();
      if (value.n_elem != work.y.n_elem) {
        throw error_debug("The likelihood of the imputed outcome gives " +
                          std::to_string(value.n_elem) + " values for " +
                          std::to_string(work.y.n_elem) + " rows.");
      }
      // Rows at or above their threshold are done; the others shrink.
      std::size_t kept = 0;
      for (const arma::uword i : s.active) {
        const double here = value[missing_rows[i]] - log_normal(s.x[i] - s.mu[i], sd[i]);
        if (here < s.threshold[i]) s.active[kept++] = i;
      }
      s.active.resize(kept);
      if (kept == 0) break;
      for (const arma::uword i : s.active) {
        if (s.theta[i] < 0.0) {
          s.lower[i] = s.theta[i];
        } else {
          s.upper[i] = s.theta[i];
        }
        s.theta[i] = s.lower[i] + (s.upper[i] - s.lower[i]) * rng->runif();
        propose(i);
      }
    }
  } catch (...) {
    restore_overlay(data);
    throw;
  }
  for (arma::uword i = 0; i < k; ++i) work.y[missing_rows[i]] = s.x[i];
}

}  // namespace sem
}  // namespace velto
