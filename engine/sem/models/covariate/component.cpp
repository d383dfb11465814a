/*
 * Regresses the scores of one level on a design, drawing the coefficients first and the residual
 * variance after them. The draw passes its data through the shared scratch `work`:
 * regression_moments fills D, V0 and M, normal_coefficients reads V0 and M, and residuals turns D
 * and the new coefficients into E, whose sum of squares feeds the variance. The order is therefore
 * fixed. The threshold, SigmaE and pnorm members throw here, so a derived class has to override
 * those it uses.
 */
#include "sem/models/covariate/component.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

// The result is added to n in the variance draw. With 10 units the gamma shape is 6 under code 1,
// 4 under code 2 and 5 otherwise; code 2 needs more than two units for a positive shape.
double prior_df_of(const int& prior_code) {
  if (prior_code == 1) return 2.0;
  if (prior_code == 2) return -2.0;
  return 0.0;
}

double prior_scale_of(const int& prior_code) { return prior_code == 1 ? 1.0 : 0.0; }

std::string shape_text(const arma::Mat<double>& m) {
  return std::to_string(m.n_rows) + " x " + std::to_string(m.n_cols);
}

}  // namespace

Component::Component(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
                     const int& prior_code)
    : random(std::move(random)),
      coefficients(static_cast<arma::uword>(p), data.n_cols, arma::fill::zeros),
      residual_variance(data.n_cols == 0 ? 0.0 : arma::var(data.col(0))),
      scores(data),
      prior_df(prior_df_of(prior_code)),
      prior_scale(prior_scale_of(prior_code)) {}

Component::Component(const arma::Mat<double>& data, std::shared_ptr<Random> random, const int& p,
                     const int& prior_code, const double& start)
    : Component(data, std::move(random), p, prior_code) {
  // The parameter `random` has been moved from by now and is empty, so the member must be named
  // through `this`.
  residual_variance = start * this->random->start_scale();
}

Component::~Component() = default;

void Component::setScore(const arma::Mat<double>& values) { scores = values; }

void Component::setScore(const arma::Mat<double>& values, const arma::Col<arma::uword>& rows) {
  scores.rows(rows) = values;
}

arma::Mat<double> Component::SigmaE() const { throw error_debug("No SigmaE"); }

arma::Mat<double> Component::data() const { return scores; }

void Component::drawLatent(const arma::Mat<double>&) {}

arma::Mat<double> Component::categorize(const arma::Mat<double>&) const {
  throw error_debug("No thresholds");
}

arma::Mat<double> Component::thresholds() const { throw error_debug("No thresholds"); }

tune_results Component::tuneResults() const { throw error_debug("No thresholds"); }

void Component::tune() { throw error_debug("No thresholds"); }

double Component::pnorm(const double&, const double&) const { throw error_debug("Not Ordinal"); }

arma::Col<double> Component::pnorm(arma::Col<double>, const double&) const {
  throw error_debug("Not Ordinal");
}

unsigned Component::n_estimated() const { return coefficients.n_elem + 1; }

estimator::score_function Component::setScoreFunction() {
  // The callable holds a bare `this`, so the component must outlive it. The call is virtual and
  // reaches a derived class's setScore.
  return [this](const arma::Mat<double>& values) { setScore(values); };
}

void Component::regression_moments(const arma::Mat<double>& X, const arma::Mat<double>& offset,
                                   const double& ridge) {
  if (X.n_rows != scores.n_rows || X.n_cols != coefficients.n_rows)
    throw error_debug("The component's design is " + shape_text(X) + " for " +
                      std::to_string(scores.n_rows) + " units and " +
                      std::to_string(coefficients.n_rows) + " coefficients.");
  if (offset.n_rows != scores.n_rows || offset.n_cols != scores.n_cols)
    throw error_debug("The component's offset is " + shape_text(offset) + " for scores of " +
                      shape_text(scores) + ".");
  work.D = scores - offset;
  // Only D is renewed without design columns; V0 and M keep whatever they held.
  if (X.n_cols == 0) return;
  work.XtX = X.t() * X;
  if (ridge != 0.0) work.XtX.diag() += ridge;
  if (!arma::inv_sympd(work.V0, work.XtX)) throw std::runtime_error("inv(): matrix is singular");
  work.XtD = X.t() * work.D;
  work.M = work.V0 * work.XtD;
}

void Component::residuals(const arma::Mat<double>& X) {
  if (X.n_cols == 0) {
    work.E = work.D;
    return;
  }
  work.E = X * coefficients;
  work.E = work.D - work.E;
}

void Component::normal_coefficients() {
  const arma::uword p = work.M.n_rows;
  if (coefficients.n_rows == 0) return;
  work.R = work.V0 * residual_variance;
  if (!arma::chol(work.R, work.R)) throw std::runtime_error("chol(): decomposition failed");
  work.z.set_size(p);
  for (arma::uword a = 0; a < p; ++a) work.z[a] = random->rnorm();
  // R is upper triangular with R'R equal to the covariance, so M + R'z has the wanted
  // distribution. Coefficient a uses z[0] to z[a], which is why b stops at a.
  for (arma::uword a = 0; a < p; ++a) {
    double s = work.M(a, 0);
    for (arma::uword b = 0; b <= a; ++b) s += work.z[b] * work.R(b, a);
    coefficients(a, 0) = s;
  }
}

void Component::draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) {
  if (scores.n_cols != 1)
    throw error_debug("A continuous component draws one score column, not " +
                      std::to_string(scores.n_cols) + ".");
  regression_moments(X, offset);
  // Coefficients given the variance of the previous iteration.
  normal_coefficients();
  // The variance given the coefficients just drawn.
  residuals(X);
  const double ss = arma::accu(arma::square(work.E));
  const double n = static_cast<double>(work.E.n_rows);
  // With 10 units, a residual sum of squares of 8 and prior code 1, the arguments are 6 and 2/9.
  // The drawn value is a precision, hence the inversion below.
  const double g = random->rgamma((n + prior_df) * 0.5, 2.0 / (ss + prior_scale));
  residual_variance = 1.0 / g;
}

}  // namespace sem
}  // namespace velto
