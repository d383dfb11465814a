// The variance model's state: construction, design, row variances and their
// summaries, predictions, starting values, tuning records and shared records.
#include "sem/framework/log_scale.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"

namespace velto {
namespace sem {

// One value shared by every variance model. With an outcome variance of 4 the floor is -6 + log(4)
// = -4.614, so no row variance falls below 4 * exp(-6), about 0.0099.
double LogScale::trunc_point = -6.0;
arma::Col<double> LogScale::proportions{0.25, 0.5, 0.75};

// The base class gets an empty outcome list, since the model has predictors but no column of its
// own. The records are made in the body because their proposal reads `clusters.n_units`, which the
// initializers have set by then.
LogScale::LogScale(const Estimator* owner, const estimator::index_column& predictors,
                   const std::vector<estimator::compute>& computations, const unsigned& levels,
                   const unsigned& level, const estimator::cluster& cluster)
    : Outcome(owner, data::scale, estimator::index_column(), predictors, computations, levels,
              level, false),
      clusters(cluster),
      coefficients(predictors.n_elem + computations.size(), arma::fill::zeros) {
  tunes.reserve(coefficients.n_elem);
  for (arma::uword k = 0; k < coefficients.n_elem; ++k)
    tunes.push_back(new_record(static_cast<std::uint32_t>(k)));
}

// 102 units give 0.01. The count is converted before the subtraction, so 1 unit gives -1 and not a
// wrapped unsigned value; 2 units give infinity. `new_record` refuses both.
double LogScale::unit_multiplier() const {
  return 1.0 / (static_cast<double>(clusters.n_units) - 2.0);
}

double LogScale::start_multiplier(std::uint32_t position) const {
  return position < start_sd.n_elem ? start_sd[position] : unit_multiplier();
}

// Overwrites the multiplier of every existing record, including one that `tune` has already
// adapted, so it belongs before sampling.
void LogScale::fit_to_data(const arma::Mat<double>& data, const double& outcome_variance) {
  // A zero, negative or non-finite variance has no usable logarithm; the floor then falls back to
  // `trunc_point` itself.
  log_outcome_variance =
      outcome_variance > 0.0 && std::isfinite(outcome_variance) ? std::log(outcome_variance) : 0.0;
  if (own_level > 0 && clusters.rows == nullptr)
    throw error_debug("The variance model's cluster view has no units above the data rows.");
  // Above the data rows the design has one row per unit, so a unit with many data rows weighs no
  // more than a small one.
  const arma::Mat<double> V = Vmat(own_level == 0 ? data : data.rows(*clusters.rows));
  start_sd.set_size(coefficients.n_elem);
  for (arma::uword k = 0; k < V.n_cols; ++k) {
    double sum = 0.0;
    arma::uword finite = 0;
    for (arma::uword i = 0; i < V.n_rows; ++i) {
      if (!std::isfinite(V(i, k))) continue;
      sum += V(i, k) * V(i, k);
      ++finite;
    }
    // Fisher information of the log variances is 1/2 per unit.
    const double zz = finite == 0 ? 0.0 : sum * static_cast<double>(V.n_rows) / finite;
    // An intercept over 200 rows has zz = 200 and an SD of 2 * sqrt(0.01) = 0.2. If only 100 of
    // its values are finite, the sum of 100 is scaled by 200 / 100 to the same zz. A column that
    // is all zero or has no finite value carries no information and takes the unit-based step.
    start_sd[k] = zz > 0.0 && std::isfinite(zz) ? 2.0 * std::sqrt(2.0 / zz) : unit_multiplier();
  }
  // Records that `addIndicator` makes later read `start_sd` through `new_record`, so they start
  // from the fitted steps too.
  for (record& r : tunes) r.second.multiplier = start_multiplier(r.first);
}

LogScale::record LogScale::new_record(std::uint32_t position) const {
  const double multiplier = start_multiplier(position);
  // With 2 units or fewer the proposal is infinite or negative: an infinite
  // step would be accepted and turn every row variance into NaN.
  if (!(multiplier > 0.0) || !std::isfinite(multiplier))
    throw error_debug("Invalid starting values.");
  return record(position, tune_obj(multiplier, 0, 0, 0.55, 0.45, 0.5, tune_parameter));
}

// The column order must stay that of `bind_design`, which repeats this layout with pointers. If
// the two differed, a step would move another coefficient than the one the predictions apply it
// to.
arma::Mat<double> LogScale::Vmat(const arma::Mat<double>& data) const {
  arma::Mat<double> V(data.n_rows, coefficients.n_elem, arma::fill::zeros);
  for (arma::uword j = 0; j < predictor_columns.n_elem; ++j) {
    if (predictor_columns[j] >= data.n_cols) {
      throw error_debug("Variance predictor column " + std::to_string(predictor_columns[j]) +
                        " is beyond the " + std::to_string(data.n_cols) + " data columns.");
    }
    V.col(j) = data.col(predictor_columns[j]);
  }
  for (std::size_t t = 0; t < predictor_computes.size(); ++t)
    V.col(predictor_columns.n_elem + t) = predictor_computes[t]->eval(data);
  return V;
}

// Uses the same floor as the Metropolis steps, so the variances reported here are the ones the
// residuals were judged by.
arma::Col<double> LogScale::variances(const arma::Mat<double>& data) const {
  arma::Col<double> v = Vmat(data) * coefficients;
  // A NaN log variance fails the comparison and stays NaN.
  const double lowest = log_floor();
  v.transform([lowest](double eta) { return std::exp(lowest > eta ? lowest : eta); });
  return v;
}

double LogScale::average_variance(const arma::Mat<double>& data) const {
  if (data.n_rows == 0) return std::numeric_limits<double>::quiet_NaN();
  return arma::mean(variances(data));
}

arma::Col<double> LogScale::quantile_variance(const arma::Mat<double>& data) const {
  return arma::quantile(variances(data), proportions);
}

arma::Mat<double> LogScale::compute_predicted(const arma::Mat<double>& data) const {
  return Vmat(data) * coefficients;
}

arma::Mat<double> LogScale::predicted(const arma::Mat<double>& data) const {
  if (own_level == 0) return compute_predicted(data);
  if (clusters.rows == nullptr || clusters.row_index.empty() || clusters.row_index[0] == nullptr)
    throw error_debug("The variance model's cluster view has no units above the data rows.");
  // The design is evaluated once per unit and then spread over the data rows: with `unit_of_row`
  // 0, 0, 1 and unit predictions p0, p1 the result is p0, p0, p1.
  const arma::Col<double> per_unit = compute_predicted(data.rows(*clusters.rows));
  const arma::Col<arma::uword>& unit_of_row = *clusters.row_index[0];
  // Emptiness is tested first because an empty column has no maximum.
  if (!unit_of_row.is_empty() && unit_of_row.max() >= per_unit.n_elem)
    throw error_debug("A data row names a unit the variance model's cluster view does not have.");
  // Each data row takes the prediction of its unit.
  return per_unit.elem(unit_of_row);
}

// The equal length also keeps the column's storage in place, so the coefficient addresses given
// out by `constraint` stay valid.
void LogScale::addStarts(const arma::Col<double>& starts) {
  if (starts.n_elem != coefficients.n_elem)
    throw error_debug("Starting values does not match parameters");
  coefficients = starts;
}

// With 3 coefficients and positions 0 and 2, coefficient 1 is no longer stepped here and keeps its
// value until something else writes it. An empty list ends the stepping altogether, and a position
// listed twice is stepped twice per update.
void LogScale::addIndicator(const estimator::index_column& positions,
                            const estimator::indicator_type& kind) {
  if (kind != estimator::indicator_coefficients) return;
  for (const auto position : positions) {
    if (position >= coefficients.n_elem) {
      throw error_debug("Coefficient position " + std::to_string(position) +
                        " is beyond the " + std::to_string(coefficients.n_elem) +
                        " coefficients of the variance model.");
    }
  }
  // Built aside, so that a record refused by `new_record` leaves the old list whole.
  std::vector<record> drawn;
  drawn.reserve(positions.n_elem);
  for (const auto position : positions) drawn.push_back(new_record(static_cast<std::uint32_t>(position)));
  tunes = std::move(drawn);
}

void LogScale::tune() {
  for (record& r : tunes) r.second.tune();
}

// The copies drop the positions: entry i belongs to `tunes[i]`, which after `addIndicator` need
// not be coefficient i.
tune_results LogScale::tuneResults() const {
  std::vector<tune_obj> list;
  list.reserve(tunes.size());
  for (const record& r : tunes) list.push_back(r.second);
  return tune_results(std::move(list));
}

// Counts the stepped coefficients only; `params` still returns all of them.
unsigned LogScale::n_estimated() const { return static_cast<unsigned>(tunes.size()); }

// A fitted SD of 0.2 gives 0.04. The matrix is not read, which lets `constraint` pass an empty
// one.
double LogScale::betaCovB(const arma::Mat<double>&, const unsigned& index) const {
  if (index >= start_sd.n_elem) return unit_multiplier();
  return start_sd[index] * start_sd[index];
}

// Points at the live column, so the caller sees later draws and must not keep the pointer beyond
// the model's life.
const arma::Mat<double>* LogScale::betas() const { return &coefficients; }

arma::Col<double> LogScale::params() const { return coefficients; }

arma::Col<double> LogScale::params(const arma::Mat<double>&) const { return coefficients; }

sem::estimator::constraint LogScale::constraint(const parameter_type& kind,
                                                const unsigned& index,
                                                const unsigned& second) {
  sem::estimator::constraint shared;
  if (kind == param_coefficient) {
    if (index >= coefficients.n_elem) {
      throw error_debug("Coefficient position " + std::to_string(index) + " is beyond the " +
                        std::to_string(coefficients.n_elem) +
                        " coefficients of the variance model.");
    }
    // The record receives the coefficient's address as well as its value, so `coefficients` must
    // not be resized while the record is in use.
    shared = sem::estimator::constraint(rng, {coefficients[index], 1, {&coefficients[index]}},
                                        betaCovB(arma::Mat<double>(), index));
  } else if (kind != param_computation) {
    throw error_debug("Unrecognized constraint for LogScale model.");
  }
  if (second == 0) {
    // The owner has to set the function before it asks for a record with `second` 0. A computation
    // reaches this point with a default record, to which only the likelihood is added.
    if (!constraint_function) throw error_debug("Constraint function never set.");
    shared.funcs.push_back(constraint_function);
  }
  return shared;
}

}  // namespace sem
}  // namespace velto
