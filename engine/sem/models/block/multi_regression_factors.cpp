// The conjugate factors of the multivariate regressions: an outcome's
// conditional given the other outcomes, which starts the outcome's solver,
// and the regression's contribution to a variable among its predictors.
#include <stdexcept>
#include <string>

#include "core/error.hpp"
#include "sem/framework/cluster_sums.hpp"
#include "sem/models/block/multi_regression.hpp"

namespace velto {
namespace sem {

namespace {

// A conditional counts as empty only when mean and variance both have no elements, the state a
// fold starts from. `_dist_self` requires it, while `_dist_fixed` and `_dist_compute` refuse it.
bool is_empty(const autosolver::normal& in) {
  return in.mean.n_elem == 0 && in.variance.n_elem == 0;
}

// Sigma is inverted through the form of `arma::inv` that reports failure by its return value, so
// the check is what stops a singular sigma from passing an unusable matrix on to the precision
// sums.
arma::Mat<double> inverse(const arma::Mat<double>& sigma) {
  arma::Mat<double> out;
  if (!arma::inv(out, sigma)) throw std::runtime_error("inv(): matrix is singular");
  return out;
}

/// The incoming conditional (mean, variance) times N(S/a; ., 1/a) element by
/// element, with precision a and precision-weighted sum S per element.
autosolver::normal combine(const autosolver::normal& in, const arma::Col<double>& a,
                           const arma::Col<double>& S, const std::string& name) {
  if (in.mean.n_elem != a.n_elem || in.variance.n_elem != a.n_elem)
    throw error_debug("The " + name + " model's factor has " + std::to_string(a.n_elem) +
                      " elements for a conditional of " + std::to_string(in.mean.n_elem) + ".");
  // Precisions add and precision-weighted means add, so S goes in undivided. With a = 3, S = 6 and
  // an incoming mean 4 with variance 1, v = 1 / (3 + 1) = 0.25 and the mean is 0.25 * (6 + 4) =
  // 2.5. An element with a = 0 and S = 0 keeps its incoming mean and variance.
  const arma::Col<double> v = 1.0 / (a + 1.0 / in.variance);
  return autosolver::normal(v % (S + in.mean / in.variance), v);
}

}  // namespace

// The outcome is known only from the call order, so the caller must make one call per outcome,
// including those without a solver. A null handle builds nothing but still advances the count;
// skipping that call would attach the next solver to the wrong outcome.
void MultiRegression::addDist(std::shared_ptr<normal_solver> solver, const distribution_type& kind) {
  const std::uint32_t k = solver_count;
  if (kind != plain_predictor || k >= outcome_columns.n_elem)
    throw error_debug("Unable to set autosolver for " + name + ".");
  if (solver) {
    auto own = std::make_shared<normal_solver>(rng);
    own->factors.reserve(solver->factors.size() + 1);
    // The model's own conditional has to be the first factor, because `_dist_self` throws unless
    // the incoming conditional is empty; the factors copied after it multiply into its result. The
    // closure keeps a plain `this`, so the model must outlive the solver and stay at its address,
    // and k is copied because the count moves on.
    own->factors.emplace_back([this, k](const arma::Mat<double>& data,
                                        const autosolver::normal& in) {
      return dist_self(data, in, k);
    });
    for (const auto& f : solver->factors) own->factors.push_back(f);
    solvers[k] = std::move(own);
  }
  solver_count = k + 1;
}

estimator::Outcome::normal_factor MultiRegression::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution, const int& level) const {
  const std::string refusal = "Unable to get autosolver function for " + name + ".";
  if (kind == plain_predictor && solution) {
    // The indicator is used as a position among the predictor terms, not as a column of the data;
    // `_dist_fixed` translates it through `predictor_columns`. Checking it here makes a bad
    // position fail when the factor is requested rather than during sampling.
    const arma::uword j = solution->indicator();
    if (j >= predictor_columns.n_elem) throw error_debug(refusal);
    return [this, j, level](const arma::Mat<double>& data, const autosolver::normal& in) {
      return distribution(data, in, j, level);
    };
  }
  if (kind == computed_predictor && solution) {
    return [this, solution, level](const arma::Mat<double>& data, const autosolver::normal& in) {
      return dist_compute(data, in, solution, level);
    };
  }
  throw error_debug(refusal);
}

estimator::Outcome::normal_1D_factor MultiRegression::distributionFunc(
    const distribution_type&, const autosolver::solution&) const {
  throw error_debug("Unable to get autosolver function for MultiFactor.");
}

estimator::Outcome::inv_gamma_factor MultiRegression::distributionFunc(
    const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for MultiNormal variables.");
}

autosolver::normal MultiRegression::dist_self(const arma::Mat<double>& data,
                                              const autosolver::normal& in,
                                              const arma::uword& k) const {
  // `working_rows` may return a reference to this buffer, so it must stay alive until the
  // conditional is computed.
  arma::Mat<double> buffer;
  return _dist_self(working_rows(data, buffer), in, k);
}

autosolver::normal MultiRegression::distribution(const arma::Mat<double>& data,
                                                 const autosolver::normal& in,
                                                 const arma::uword& j, const int& level) const {
  arma::Mat<double> buffer;
  return _dist_fixed(working_rows(data, buffer), in, j, level);
}

autosolver::normal MultiRegression::dist_compute(const arma::Mat<double>& data,
                                                 const autosolver::normal& in,
                                                 const autosolver::solution& solution,
                                                 const int& level) const {
  arma::Mat<double> buffer;
  return _dist_compute(working_rows(data, buffer), in, solution, level);
}

autosolver::normal MultiRegression::_dist_self(const arma::Mat<double>& rows,
                                               const autosolver::normal& in,
                                               const arma::uword& k) const {
  if (!is_empty(in)) throw error_debug("Distribution must be null to call function.");
  const arma::uword p = outcome_columns.n_elem;
  if (k >= p) throw error_debug("The " + name + " model has no outcome " + std::to_string(k) + ".");
  const arma::Mat<double> P = compute_predicted(rows);
  arma::Col<double> mean = P.col(k);
  // Lists the positions other than k in ascending order: p = 3 and k = 1 give 0 and 2.
  arma::uvec others(p - 1);
  for (arma::uword j = 0, at = 0; j < p; ++j)
    if (j != k) others[at++] = j;
  // Residuals of the other outcomes regressed out with S_oo^-1 s_ok.
  const arma::Col<double> s = sigma.submat(others, arma::uvec{k});
  arma::Col<double> w;
  // `no_approx` makes a singular block fail here instead of yielding an approximate least-squares
  // solution.
  if (!arma::solve(w, sigma.submat(others, others), s, arma::solve_opts::no_approx))
    throw std::runtime_error("solve(): solution not found");
  const arma::Mat<double> Y = compute_latent(rows);
  mean += (Y.cols(others) - P.cols(others)) * w;
  return autosolver::normal(mean, sigma(k, k) - arma::dot(s, w));
}

autosolver::normal MultiRegression::_dist_fixed(const arma::Mat<double>& rows,
                                                const autosolver::normal& in,
                                                const arma::uword& j, const int& level) const {
  if (is_empty(in)) throw error_debug("Cannot be called on NULL distribution.");
  if (j >= predictor_columns.n_elem)
    throw error_debug("The " + name + " model has no predictor " + std::to_string(j) + ".");
  const arma::Row<double> b = coefficients.row(j);
  // The residuals without the predictor's own term.
  arma::Mat<double> E = compute_residual(rows);
  // Adding the term back leaves E = x_j b + e, a regression in which x_j is the unknown.
  E += rows.col(predictor_columns[j]) * b;
  const arma::Mat<double> Q = inverse(sigma);
  const arma::Col<double> Qb = Q * b.t();
  // As a function of x_j, a row's likelihood has precision b Q b' and weighted sum E Q b'. With b
  // = (1, 2), Q the identity and E = (3, 4), a = 5 and r = 3 + 8 = 11, which centres the
  // likelihood at 2.2. The precision is the same in each row, hence the constant fill.
  const double a = arma::dot(b, Qb);
  arma::Col<double> r = E * Qb;
  arma::Col<double> precision(rows.n_rows, arma::fill::value(a));
  // Above the model's level one value of the variable serves a whole cluster, so its rows'
  // likelihoods multiply and both sums and precisions add. Both must be summed, or `combine` would
  // mix row and cluster quantities.
  if (level > static_cast<int>(own_level)) {
    r = estimator::sum_by_level(cluster, std::move(r), own_level, level, name.c_str());
    precision = estimator::sum_by_level(cluster, std::move(precision), own_level, level,
                                        name.c_str());
  }
  return combine(in, precision, r, name);
}

autosolver::normal MultiRegression::_dist_compute(const arma::Mat<double>& rows,
                                                  const autosolver::normal& in,
                                                  const autosolver::solution& solution,
                                                  const int& level) const {
  if (is_empty(in)) throw error_debug("Cannot be called on NULL distribution.");
  if (!solution) throw error_debug("Unable to get autosolver function for " + name + ".");
  // y_i = p0_i + a_i u: p0 the prediction without the variable's terms.
  arma::Mat<double> E = compute_residual(rows);
  E -= solution->B_mat(rows, coefficients);
  const arma::Mat<double> A = solution->A_mat(rows, coefficients);
  const arma::Mat<double> AQ = A * inverse(sigma);
  // The row-wise sums of elementwise products give each row's e Q a' and a Q a' without forming a
  // matrix of rows by rows. Unlike in `_dist_fixed`, the precision differs between rows, since a_i
  // depends on the row.
  arma::Col<double> r = arma::sum(E % AQ, 1);
  arma::Col<double> precision = arma::sum(AQ % A, 1);
  if (level > static_cast<int>(own_level)) {
    r = estimator::sum_by_level(cluster, std::move(r), own_level, level, name.c_str());
    precision = estimator::sum_by_level(cluster, std::move(precision), own_level, level,
                                        name.c_str());
  }
  return combine(in, precision, r, name);
}

}  // namespace sem
}  // namespace velto
