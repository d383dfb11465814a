// One Gibbs sweep of the weighted normal model: the phases of the normal
// model with weighted cross-products and sums of squares; degrees of freedom
// count rows and clusters unweighted.
#include "sem/models/normal_weighted.hpp"

#include <cstring>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/solver.hpp"

namespace velto {
namespace sem {

// The order matters: the design and residual are set up before the phases that read them, random
// effects are drawn before the covariances computed from them, and the summary comes last so that
// it sees the new variances.
void NormalWeighted::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  draw_coefficients_weighted(*sampling_weights.combined, residVar(), cross_products::fixed_weights);
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    // The weights here belong to the units inside each cluster, so level 0 uses the row column.
    // The covariance step uses column l + 1, the weights of the clusters themselves.
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, level_weight(l), residVar());
  }
  // The residual variance is that of the residual with the phantom part in it.
  if (!work.o.empty()) work.r += work.o;
  if (draw_resid && !multi) draw_residual_variance_weighted();
  draw_level_covariances_weighted();
  if (impute) impute_weighted(data);
  variance_summary();
}

void NormalWeighted::draw_residual_variance_weighted() {
  const arma::uword rows = work.r.n_elem;
  const double* r = work.r.memptr();
  const double* w = sampling_weights.combined->memptr();
  double ss = 0.0;
  for (arma::uword i = 0; i < rows; ++i) ss += w[i] * r[i] * r[i];
  const double n = static_cast<double>(rows);
  double df = n;
  double sum = ss;
  // The prior applies only at level 0; elsewhere the draw rests on the count and the sum alone.
  // Prior 2 lowers df by 2 and so needs more than two rows.
  if (own_level == 0) {
    if (prior_resvar == 1) {
      df = n + 2.0;
      sum = ss + 1.0;
    } else if (prior_resvar == 2) {
      df = n - 2.0;
    }
  }
  // The gamma draw is a precision, hence the inverse. Ten rows with ss = 19 and prior 1 give df =
  // 12 and sum = 20, so the arguments are 6 and 0.1.
  resid_var = 1.0 / rng->rgamma(df / 2.0, 2.0 / sum);
}

void NormalWeighted::draw_level_covariances_weighted() {
  for (std::size_t l = 0; l < random_effects.size(); ++l) {
    const arma::Mat<double>& U = random_effects[l];
    const arma::uword q = U.n_cols;
    if (q == 0) continue;
    const arma::Col<double>& weights = level_weight(l + 1);
    if (weights.n_elem != U.n_rows) {
      throw error_debug("The cluster weights of random-effect level " + std::to_string(l) +
                        " have " + std::to_string(weights.n_elem) + " values for " +
                        std::to_string(U.n_rows) + " clusters.");
    }
    const double* w = weights.memptr();
    const arma::uword n_l = U.n_rows;
    const double n = static_cast<double>(n_l);
    // A single random effect needs only a gamma draw; its df agree with the general case below at
    // q = 1, n + 2 or n - 2.
    if (q == 1) {
      const double* u = U.memptr();
      double s = 0.0;
      for (arma::uword c = 0; c < n_l; ++c) s += w[c] * u[c] * u[c];
      double df = n;
      double sum = s;
      if (prior_raneff == 1) {
        df = n + 2.0;
        sum = s + 1.0;
      } else if (prior_raneff == 2) {
        df = n - 2.0;
      }
      const double draw = rng->rgamma(df / 2.0, 2.0 / sum);
      level_precisions[l](0, 0) = draw;
      level_covariances[l](0, 0) = 1.0 / draw;
      continue;
    }
    work.S.set_size(q, q);
    for (arma::uword a = 0; a < q; ++a) {
      // Only the lower triangle is computed and then mirrored, which keeps S exactly symmetric for
      // the inverse.
      for (arma::uword b = 0; b <= a; ++b) {
        const double* ua = U.colptr(a);
        const double* ub = U.colptr(b);
        double s = 0.0;
        for (arma::uword c = 0; c < n_l; ++c) s += w[c] * ua[c] * ub[c];
        work.S(a, b) = work.S(b, a) = s;
      }
    }
    const double qd = static_cast<double>(q);
    double df = n;
    // With 10 clusters and q = 2, prior 1 gives df = 13 and prior 2 gives 7.
    if (prior_raneff == 1) {
      df = n + qd + 1.0;
      work.S.diag() += 1.0;
    } else if (prior_raneff == 2) {
      df = n - qd - 1.0;
    }
    // The draw is a precision matrix, so the covariance is its inverse. The cast loses nothing, as
    // df is built from whole counts. S must be invertible.
    work.draw = rng->rwish(static_cast<int>(df), arma::inv(work.S));
    // Slots of shared parameters point into these matrices: write in place.
    const arma::Mat<double> covariance = arma::inv(work.draw);
    // Copies raw memory without resizing, so both targets must already be q by q.
    std::memcpy(level_precisions[l].memptr(), work.draw.memptr(), q * q * sizeof(double));
    std::memcpy(level_covariances[l].memptr(), covariance.memptr(), q * q * sizeof(double));
  }
}

void NormalWeighted::impute_weighted(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  if (k == 0) return;
  if (work.y.n_elem == 0 || missing_rows.max() >= work.y.n_elem) {
    throw error_debug("The imputation step has no working outcome for the model's missing rows.");
  }
  // An attached solver takes precedence, then the direct draw when no data likelihood is attached,
  // then Metropolis.
  if (impute_solver) {
    const arma::Col<double> values = impute_solver->draw(data, missing_rows);
    if (values.n_elem != k) {
      throw error_debug("The conjugate conditional gives " + std::to_string(values.n_elem) +
                        " values for " + std::to_string(k) + " missing rows.");
    }
    for (arma::uword i = 0; i < k; ++i) work.y[missing_rows[i]] = values[i];
  } else if (data_likelihood == nullptr) {
    impute_direct();
  } else {
    // Never elliptical slice sampling: the model has no such sampler.
    impute_metropolis(data);
  }
  // Each route leaves its values in work.y, so they are gathered from there. The data matrix is
  // written before the centring is updated from it.
  if (imputing.x.n_elem != k) imputing.x.set_size(k);
  for (arma::uword i = 0; i < k; ++i) imputing.x[i] = work.y[missing_rows[i]];
  write_missing(data, imputing.x);
  update_centering(data);
}

}  // namespace sem
}  // namespace velto
