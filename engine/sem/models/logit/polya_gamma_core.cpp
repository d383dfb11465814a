// The location steps of the sweeps augmented by Polya-Gamma weights, the
// likelihoods over the model's units, and the operations these models refuse.
#include "sem/models/logit/polya_gamma_core.hpp"

#include <limits>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

// Shares one buffer, `pg_omega`, between two stages of a sweep: `predictor_into_weights` fills it
// with linear predictors, and `draw_locations` reads it as per-unit weights. The predictors must
// therefore be replaced by draws between the two calls. `draw_locations` then updates the
// coefficients before the random effects, level by level, with `residVar()` as the common scale.
// The likelihood methods first bring the data to one row per unit. Operations that need a normal
// or inverse-gamma form throw `error_debug` with the model's name in the message.
PolyaGammaCore::PolyaGammaCore(const arma::Col<unsigned long long>& missing_rows,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts, const char* name)
    // The virtual base is built by the most-derived class.
    : WeightedCore(missing_rows, clusters, priors, false, has_intercept, random_intercepts),
      name_(name) {}

// Must agree with `write_covariances`, which advances `k` by exactly this count. A 3 x 3 matrix
// gives 3 * 4 / 2 = 6 entries, an empty one none.
std::size_t PolyaGammaCore::n_covariance_entries() const {
  std::size_t count = 0;
  for (const auto& S : level_covariances) count += S.n_rows * (S.n_rows + 1) / 2;
  return count;
}

// Writes the lower triangle row by row, diagonal included: (0,0), (1,0), (1,1), and so on. `out`
// must already have room from `k` onwards for `n_covariance_entries()` values.
void PolyaGammaCore::write_covariances(arma::Col<double>& out, arma::uword& k) const {
  for (const auto& S : level_covariances)
    for (arma::uword r = 0; r < S.n_rows; ++r)
      for (arma::uword c = 0; c <= r; ++c) out[k++] = S(r, c);
}

// Computes y - r + offset + X beta. This is the full predictor only while `work.r` still contains
// the coefficients' part, that is, y less the other terms. With y = 2, r = 0.5, offset = 1 and one
// column x = 3 with beta = 0.5, the result is 1.5 + 1 + 1.5 = 4.
void PolyaGammaCore::predictor_into_weights(const double* offset) {
  const arma::uword n = work.y.n_elem;
  if (pg_omega.n_elem != n) pg_omega.set_size(n);
  const double* y = work.y.memptr();
  const double* r = work.r.memptr();
  double* omega = pg_omega.memptr();
  if (offset == nullptr) {
    for (arma::uword i = 0; i < n; ++i) omega[i] = y[i] - r[i];
  } else {
    for (arma::uword i = 0; i < n; ++i) omega[i] = (y[i] - r[i]) + offset[i];
  }
  // Goes column by column because Armadillo stores matrices by column, so the inner loop reads
  // adjacent memory.
  for (arma::uword k = 0; k < work.X.n_cols; ++k) {
    const double b = beta[k];
    const double* x = work.X.colptr(k);
    for (arma::uword i = 0; i < n; ++i) omega[i] += b * x[i];
  }
}

void PolyaGammaCore::draw_locations(arma::Mat<double>& data, const double& prior_precision,
                                    const named_proposals& proposals) {
  const double v = residVar();
  draw_coefficients_weighted(pg_omega, v, cross_products::varying_weights, prior_precision);
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    const arma::uword q = work.Z[l].n_cols;
    if (q == 0) continue;
    // A level beyond the end of `random_effect_columns` counts as read by no other model and takes
    // the direct weighted draw.
    if (l < random_effect_columns.size() && !random_effect_columns[l].empty()) {
      // Other models read this level: Metropolis against their likelihood.
      prepare_random_step(q);
      // Paired with the -1.0 call below: the cross products and the Metropolis step both work on
      // the shifted residual, so they must stay between the two.
      shift_residual(l, 1.0);
      if (proposals == named_proposals::bernoulli_bound) {
        bernoulli_cross_products(l);
      } else {
        random_cross_products(l);
      }
      draw_random_metropolis_given(l, data, v);
      shift_residual(l, -1.0);
    } else {
      draw_random_weighted(l, pg_omega, v);
    }
  }
}

// Sums 0.25 z z' over the rows of each cluster, 0.25 being the largest value of p(1 - p), reached
// at p = 0.5. Each q x q result is flattened into one column of `ZtZ`. For q = 2 and a single row
// z = (1, 2), the column becomes 0.25, 0.5, 0.5, 1.
void PolyaGammaCore::bernoulli_cross_products(const std::size_t& l) {
  // The bound stands in for the weights; the tuned multiplier adapts the rest.
  const arma::Mat<double>& Z = work.Z[l];
  const arma::uword q = Z.n_cols;
  const arma::uword n = Z.n_rows;
  const arma::uword n_l = random_effects[l].n_rows;
  if (work.idx[l] == nullptr || work.idx[l]->n_elem != n) {
    throw error_debug("The working design of random-effect level " + std::to_string(l) +
                      " does not match its clusters.");
  }
  const arma::uword* idx = work.idx[l]->memptr();
  arma::Mat<double>& ZtZ = random_step.ZtZ[l];
  // Clearing is needed because the rows are added up below; a cluster without rows keeps a zero
  // matrix.
  ZtZ.zeros(q * q, n_l);
  for (arma::uword i = 0; i < n; ++i) {
    // Checked before `colptr`, since the writes below go through a raw pointer with no bounds
    // check.
    if (idx[i] >= n_l) {
      throw error_debug("A model row belongs to a cluster beyond the " + std::to_string(n_l) +
                        " of random-effect level " + std::to_string(l) + ".");
    }
    double* zz = ZtZ.colptr(idx[i]);
    for (arma::uword a = 0; a < q; ++a) {
      const double za = 0.25 * Z(i, a);
      for (arma::uword b = 0; b <= a; ++b) zz[a * q + b] += za * Z(i, b);
    }
  }
  // Only entries with b <= a were summed, so the other triangle is copied once per cluster at the
  // end.
  for (arma::uword j = 0; j < n_l; ++j) {
    double* zz = ZtZ.colptr(j);
    for (arma::uword a = 0; a < q; ++a)
      for (arma::uword b = 0; b < a; ++b) zz[b * q + a] = zz[a * q + b];
  }
}

arma::Col<double> PolyaGammaCore::logLiklihood(const arma::Mat<double>& data,
                                               const int& level) const {
  if (own_level == 0) return compute_logLiklihood(data, level);
  // The empty test comes first because `max()` has no value for an empty vector. Row indices count
  // from zero: with 10 data rows, 9 passes and 10 is refused.
  if (clusters.rows == nullptr || (!clusters.rows->empty() && clusters.rows->max() >= data.n_rows)) {
    throw error_debug("The units of the model do not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  return compute_logLiklihood(data.rows(*clusters.rows), level);
}

double PolyaGammaCore::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

// With no cluster counts, the units' own log-likelihoods are the answer. Otherwise the vector has
// the length given by the last entry of `counts` but holds only NaN, so any sum over it is NaN
// too.
arma::Col<double> PolyaGammaCore::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (clusters.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  return arma::Col<double>(static_cast<arma::uword>(*clusters.counts.back()),
                           arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

double PolyaGammaCore::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, residVar());
}

estimator::constraint PolyaGammaCore::constraint(const parameter_type& kind,
                                                 const unsigned& index, const unsigned& second) {
  const std::string refusal = std::string("Unrecognized constraint for ") + name_ + " model.";
  return shared_constraint(kind, index, second, refusal.c_str());
}

double PolyaGammaCore::residVarAR(const double&, const arma::Mat<double>&) const {
  throw error_debug(std::string(name_) + " Model doesn't have residual variance to draw!");
}

PolyaGammaCore::normal_factor PolyaGammaCore::distributionFunc(const distribution_type&,
                                                               const autosolver::solution&,
                                                               const int&) const {
  throw error_debug(std::string("ERROR: Cannot obtain distribution for ") + name_ + " variables.");
}

PolyaGammaCore::normal_1D_factor PolyaGammaCore::distributionFunc(
    const distribution_type&, const autosolver::solution&) const {
  throw error_debug(std::string("ERROR: Cannot obtain distribution for ") + name_ + " variables.");
}

PolyaGammaCore::inv_gamma_factor PolyaGammaCore::distributionFunc(const distribution_type&) const {
  throw error_debug(std::string("ERROR: Cannot obtain distribution for ") + name_ + " variables.");
}

void PolyaGammaCore::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                             const distribution_type&) {
  throw error_debug(std::string("ERROR: Cannot add distribution for ") + name_ + " variables.");
}

void PolyaGammaCore::addMulti(std::shared_ptr<Multi>) {
  throw error_debug(std::string("ERROR: Cannot Set multivariate link in ") + name_ +
                    " variables.");
}

}  // namespace sem
}  // namespace velto
