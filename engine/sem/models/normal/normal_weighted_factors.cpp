// Conjugate factors of the weighted normal model. At the model's own level a
// variable's factor is the plain model's (a row's weight scales its
// likelihood, not the row's own conditional); sums over several rows, over a
// cluster or over all rows, carry the weights.
#include "sem/models/normal/normal_weighted.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

// Supplies the conjugate updates with which other variables, coefficient labels and the residual
// variance take in what this model's rows say about them. A caller asks for a factor by kind and
// gets a function that is evaluated later, on the data and with the distribution gathered so far.
// Each function isolates the part of the outcome tied to the unknown, reduces it to sums and
// returns the updated distribution. Because coefficients and variances are read at evaluation, a
// factor obtained once follows the current state of the chain.
const char* const no_factor = "Unable to get autosolver function for NormalWeighted.";
using detail::is_empty;
using detail::no_position;

}  // namespace

autosolver::normal NormalWeighted::weighted_fixed(const arma::Mat<double>& data,
                                                  const autosolver::normal& in, const unsigned& j,
                                                  const int& t) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const int own = static_cast<int>(own_level);
  // An empty incoming distribution, or a variable at or below the model's own level, takes the
  // core's unweighted path, which is also why the position is checked only after this line.
  if (is_empty(in) || t <= own) return _dist_fixed(rows, in, j, t);
  if (j == no_position || j >= predictor_columns.n_elem) {
    throw error_debug("A predictor factor at position " + std::to_string(j) +
                      " asked of a model with " + std::to_string(predictor_columns.n_elem) +
                      " predictor columns.");
  }
  // y - o = e + beta x: the residual with this predictor's term added back.
  const double b = beta[j];
  // Example: y = 5, other terms 2, b = 1.5 and x = 2 leave a residual of 0; adding back 3 gives d
  // = 3, which is y without the other terms.
  const arma::Col<double> d = arma::Col<double>(compute_residual(rows)) + b * rows.col(predictor_columns[j]);
  const arma::Col<double> a(rows.n_rows, arma::fill::value(b));
  // The last argument counts cluster levels from 0, so the level just above the model's own
  // becomes 0.
  return cluster_factor(in, a, d, &level_weight(0), residVar(), t - own - 1);
}

autosolver::normal NormalWeighted::weighted_compute(const arma::Mat<double>& data,
                                                    const autosolver::normal& in,
                                                    const autosolver::solution& solution,
                                                    const int& t) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const int own = static_cast<int>(own_level);
  if (is_empty(in) || t <= own) return _dist_compute(rows, in, solution, t);
  // Tested only on this path, since a variable at the model's own level has already been passed to
  // the core.
  if (!solution) throw error_debug("A computed-term factor has no solution.");
  // y - o = e - B: B is minus the part of the mean that holds the variable.
  const arma::Col<double> a = solution->A_vec(rows, beta);
  // The solution splits the mean into a multiplier of the variable and a remainder, both taken at
  // the current coefficients, the same ones the residual was computed with. Mixing coefficients
  // from different steps would leave part of the old term in d.
  const arma::Col<double> d = arma::Col<double>(compute_residual(rows)) - solution->B_vec(rows, beta);
  return cluster_factor(in, a, d, &level_weight(0), residVar(), t - own - 1);
}

autosolver::normal_1D NormalWeighted::weighted_param(const arma::Mat<double>& data,
                                                     const autosolver::normal_1D& in,
                                                     const autosolver::solution& solution) const {
  if (!solution) throw error_debug("A coefficient-label factor has no solution.");
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const arma::Col<double> a = solution->A_vec(rows, beta);
  const arma::Col<double> d = arma::Col<double>(compute_residual(rows)) - solution->B_vec(rows, beta);
  const arma::Col<double>& w = *sampling_weights.combined;
  // The lengths must agree before the elementwise products below, which Armadillo defines only for
  // equal sizes.
  if (w.n_elem != a.n_elem || d.n_elem != a.n_elem) {
    throw error_debug("The weights have " + std::to_string(w.n_elem) + " values for " +
                      std::to_string(a.n_elem) + " rows.");
  }
  const double ar = arma::dot(w % a, d);
  const double aa = arma::dot(w % a, a);
  const double s2 = residVar();
  // A finite prior is combined with the weighted regression of d on a. Example: prior mean 0 and
  // variance 1, s2 = 2, w = (1, 2), a = (1, 1), d = (3, 6) give ar = 15 and aa = 3, so the
  // denominator is 5, the mean 3 and the variance 0.4. When a is zero in all rows, the prior comes
  // back unchanged.
  if (std::isfinite(in.mean) && std::isfinite(in.variance)) {
    const double denominator = in.variance * aa + s2;
    return autosolver::normal_1D((in.variance * ar + in.mean * s2) / denominator,
                                 in.variance * s2 / denominator, in.truncation);
  }
  // Without a finite prior the data alone decide: the numbers of the example above give mean 5 and
  // variance 2/3. This needs aa above zero. The truncation is carried along in both cases.
  return autosolver::normal_1D(ar / aa, s2 / aa, in.truncation);
}

autosolver::inv_gamma NormalWeighted::weighted_variance(const arma::Mat<double>& data,
                                                        const autosolver::inv_gamma& in) const {
  // Unlike the coefficient factor, this one has no flat form: the sums are added to an existing
  // shape and scale, so both must be finite.
  if (!std::isfinite(in.shape) || !std::isfinite(in.scale)) {
    throw error_debug("Null distribuiton not allowed.");
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  arma::Col<double> e = compute_residual(rows);
  // The variance drawn is the total one, own-level phantom part included.
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    e += rows.cols(phantom_columns[0]) * phantom_loadings;
  }
  const arma::Col<double>& w = *sampling_weights.combined;
  if (w.n_elem != e.n_elem) {
    throw error_debug("The weights have " + std::to_string(w.n_elem) + " values for " +
                      std::to_string(e.n_elem) + " rows.");
  }
  // The shape grows by the number of rows, not by the sum of weights. Example: shape 1, scale 1, e
  // = (1, 2) and w = (1, 3) give shape 2 and scale 1 + 13 / 2 = 7.5.
  return autosolver::inv_gamma(in.shape + static_cast<double>(e.n_elem) / 2.0,
                               in.scale + 0.5 * arma::dot(w, e % e));
}

NormalWeighted::normal_factor NormalWeighted::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution, const int& level) const {
  return weighted_normal_factor(kind, solution, level, no_factor);
}

NormalWeighted::normal_1D_factor NormalWeighted::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  return weighted_normal_1D_factor(kind, solution, no_factor);
}

NormalWeighted::inv_gamma_factor NormalWeighted::distributionFunc(
    const distribution_type& kind) const {
  return weighted_inv_gamma_factor(kind, no_factor);
}

NormalWeighted::normal_factor NormalWeighted::weighted_normal_factor(
    const distribution_type& kind, const autosolver::solution& solution, const int& level,
    const char* refusal) const {
  switch (kind) {
    case plain_predictor: {
      // The position is read now and stored by value. A missing solution is not refused here; it
      // becomes no_position, which weighted_fixed rejects only for a variable above the model's
      // own level.
      const unsigned j = solution ? solution->indicator() : no_position;
      return [this, j, level](const arma::Mat<double>& data, const autosolver::normal& in) {
        return weighted_fixed(data, in, j, level);
      };
    }
    case computed_predictor:
      // The solution and the level are captured as copies, since the parameters are references
      // that may end before the function is called.
      return [this, solution, level](const arma::Mat<double>& data,
                                     const autosolver::normal& in) {
        return weighted_compute(data, in, solution, level);
      };
    default:  // a phantom variable's factor is the plain model's; other codes are refused
      return normal_factor_of(kind, solution, level, refusal);
  }
}

NormalWeighted::normal_1D_factor NormalWeighted::weighted_normal_1D_factor(
    const distribution_type& kind, const autosolver::solution& solution,
    const char* refusal) const {
  // A wrong kind fails at the request, not when the factor is first evaluated.
  if (kind != scalar_parameter) throw error_debug(refusal);
  return [this, solution](const arma::Mat<double>& data, const autosolver::normal_1D& in) {
    return weighted_param(data, in, solution);
  };
}

NormalWeighted::inv_gamma_factor NormalWeighted::weighted_inv_gamma_factor(
    const distribution_type& kind, const char* refusal) const {
  if (kind != variance_parameter) throw error_debug(refusal);
  return [this](const arma::Mat<double>& data, const autosolver::inv_gamma& in) {
    return weighted_variance(data, in);
  };
}

void NormalWeighted::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                             const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for NormalWeighted.");
  // There is one slot for the solver, so a second call replaces the solver set before.
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
