// The missing-data indicator model: construction, reported parameters,
// tuning, attachments and refusals, likelihoods and reported values. The
// regression core answers for everything in which R* is just the outcome of a
// normal regression with residual variance 1.
#include "sem/models/latent/rstar.hpp"

#include <string>
#include <utility>

#include "core/error.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/covariate_link.hpp"

namespace velto {
namespace sem {

double Rstar::priBeta = 5.0;

namespace {
// Shared by the three-argument and two-argument distributionFunc, which also hand it to the
// regression core's factor builders, so a refusal reads the same wherever it is raised.
const char* const no_factor = "Unable to get autosolver function for Rstar.";
}

// The regression core is given only the missing rows, and the outcome base is told whether there
// are any. This class keeps the observed rows itself, and both lists index the model's own units
// rather than data rows.
Rstar::Rstar(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
             const arma::Col<unsigned long long>& observed_rows, const unsigned& outcome_column,
             const estimator::index_column& predictor_columns,
             const std::vector<estimator::compute>& predictor_computes,
             const std::vector<estimator::index_column>& level_columns,
             const std::vector<std::vector<estimator::compute>>& level_computes,
             const std::vector<estimator::index_column>& phantom_columns,
             const unsigned& n_levels, const unsigned& own_level,
             const estimator::cluster& clusters, const int* priors, const bool& has_intercept,
             const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, 6, estimator::index_column{outcome_column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_rows.is_empty()),
      RegressionCore(missing_rows, clusters, priors, false, has_intercept, random_intercepts),
      observed_rows(observed_rows),
      tuning(1.5, 0, 0, 0.55, 0.45, 0.5, tune_latent_alt) {
  // The two lists together must account for every unit, and no index may reach n. With 3 missing
  // and 7 observed units, n is 10, clusters.n_units must be 10 and the largest index allowed is 9.
  // The is_empty tests come first because max() has no value to give for an empty vector.
  const arma::uword n = missing_rows.n_elem + observed_rows.n_elem;
  if (n != static_cast<arma::uword>(this->clusters.n_units) ||
      (!missing_rows.is_empty() && missing_rows.max() >= n) ||
      (!observed_rows.is_empty() && observed_rows.max() >= n)) {
    throw error_debug("The missing and observed units of a missingness model are not its " +
                      std::to_string(this->clusters.n_units) + " units.");
  }
  // One slot per unit, missing or observed alike. regressed_outcome later compares its row count
  // with this length.
  latent_values.zeros(n);
  drawLatent(arma::Col<double>(n, arma::fill::zeros));
}

// ---- parameters, tuning, attachments ------------------------------------------

void Rstar::addStarts(const arma::Col<double>& starts) {
  // The base reads the starts first and the variance is set after it, so no starting value can
  // leave resid_var at anything but 1.
  RegressionCore::addStarts(starts);
  resid_var = 1.0;  // the latent scale is fixed
}

// Kinds other than these two are ignored without an error.
void Rstar::addIndicator(const estimator::index_column& list,
                         const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_coefficients) {
    RegressionCore::addIndicator(list, kind);
  } else if (kind == estimator::indicator_missing) {
    // A non-empty list switches regressed_outcome from latent_values to the first of these columns
    // in the data matrix.
    rstar_columns = list;
  }
}

void Rstar::tune() {
  // The multiplier is left as it is when a solver is attached, when no likelihood list has been
  // given, or when the tuning kind is logistic.
  if (impute_solver || data_likelihood == nullptr || tuning.kind == tune_logistic) return;
  tuning.tune();
}

tune_results Rstar::tuneResults() const { return tune_results{tuning}; }

estimator::constraint Rstar::constraint(const parameter_type& kind, const unsigned& index,
                                        const unsigned& second) {
  using estimator::constraint;
  // The callback holds a bare pointer to this model, so the model must outlive every constraint
  // that carries it.
  const auto node = [this](const double& value, const arma::Mat<double>& data) {
    return compute_LL_node(value, data);
  };
  switch (kind) {
    case param_coefficient: {
      // Checked before the address of beta[index] is taken below. Since the constraint is handed
      // that address, beta must keep its storage while the constraint is in use.
      if (index >= beta.n_elem) {
        throw error_debug("Coefficient " + std::to_string(index) + " asked of a model with " +
                          std::to_string(beta.n_elem) + " coefficients.");
      }
      // Sampled once merged: the outcome set gives the proposal variance.
      constraint out(rng, estimator::parameterT<double>(beta[index], 1, {&beta[index]}));
      // Only a request with second equal to 0 carries this model's likelihood; for any other value
      // the caller gets the parameter alone.
      if (second == 0) out.funcs.emplace_back(node);
      return out;
    }
    case param_computation: {
      // Built without a generator or parameter, because the computed quantity is not a coefficient
      // of this model. All it can contribute is the likelihood callback.
      constraint out;
      if (second == 0) out.funcs.emplace_back(node);
      return out;
    }
    case param_random_variance:
    case param_coefficient_variance:
    case param_total_variance:
    case param_slope_variance:
    case param_intercept_variance:
      return shared_constraint(kind, index, second, "Unrecognized constraint for Missing model.");
    // Refused because the residual variance is held at 1 and is not a parameter to draw.
    case param_residual_variance:
      throw error_debug("ERROR: Cannot constraint missing indicator variance!");
    case param_loading:
      throw error_debug("ERROR: Cannot correlate at this time!");
    default:
      throw error_debug("Unrecognized constraint for Missing model.");
  }
}

// Takes ownership of the list and frees the one held before. Passing the same pointer again is
// harmless, as the comparison keeps it from being deleted while still in use.
void Rstar::addLL(estimator::likelihood* list, const estimator::likelihood_type&) {
  if (data_likelihood != list) delete data_likelihood;
  data_likelihood = list;
}

// Only the plain predictor kind is accepted. Once a solver is stored, tune() no longer adapts the
// proposal scale.
void Rstar::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                    const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for Rstar.");
  impute_solver = std::move(solver);
}

Rstar::normal_factor Rstar::distributionFunc(const distribution_type& kind,
                                             const autosolver::solution& solution,
                                             const int& level) const {
  if (kind != plain_predictor && kind != computed_predictor) throw error_debug(no_factor);
  return normal_factor_of(kind, solution, level, no_factor);
}

Rstar::normal_1D_factor Rstar::distributionFunc(const distribution_type& kind,
                                                const autosolver::solution& solution) const {
  return normal_1D_factor_of(kind, solution, no_factor);
}

Rstar::inv_gamma_factor Rstar::distributionFunc(const distribution_type&) const {
  throw error("ERROR: Cannot draw variances for missingness models.");
}

// Returned as a named outcome_term rather than a lambda, so that a phantom's draw can recognise
// the term by its type and reach the model behind it.
Rstar::likelihood_function Rstar::likelihoodFunc(const estimator::likelihood_type& type) const {
  if (type == estimator::likelihood_random) throw error_debug("ERROR: Cannot do this at this time.");
  return outcome_term{this};
}

void Rstar::addTransform(const evaluate::pair& transform) {
  if (transform.identity) return;
  throw error("ERROR: Cannot perform transformations on missing data indicators.");
}

void Rstar::setCentering(estimator::covariate_link* link) {
  // Freed before the throw, so the caller must neither use nor delete the link after this call,
  // even though it fails.
  delete link;  // handed over with the call
  throw error("ERROR: Cannot center or use latent means for missing data indicator.");
}

void Rstar::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in Rstar variables.");
}

// ---- likelihoods and reported values ------------------------------------------------

const double* Rstar::regressed_outcome(const arma::Mat<double>& data,
                                       const arma::Col<arma::uword>* units,
                                       arma::Col<double>& buffer) const {
  // A null units pointer means one value for each data row, in row order.
  const arma::uword n = units == nullptr ? data.n_rows : units->n_elem;
  // The latent values are already stored one per unit, so here units serves only to check the
  // count. With 10 latent values, a request for 12 rows throws.
  if (rstar_columns.is_empty()) {
    if (n != latent_values.n_elem) {
      throw error_debug("The model has " + std::to_string(latent_values.n_elem) +
                        " latent responses; " + std::to_string(n) + " rows were given.");
    }
    return latent_values.memptr();
  }
  const arma::uword column = rstar_columns[0];
  if (column >= data.n_cols) {
    throw error_debug("The r-star column " + std::to_string(column) +
                      " lies beyond a data matrix of " + std::to_string(data.n_cols) +
                      " columns.");
  }
  // No copy is made: the pointer leads into data itself and holds only as long as that matrix
  // does.
  if (units == nullptr) return data.colptr(column);
  if (n > 0 && units->max() >= data.n_rows) {
    throw error_debug("The model's units reach row " + std::to_string(units->max()) +
                      " of a data matrix of " + std::to_string(data.n_rows) + " rows.");
  }
  if (buffer.n_elem != n) buffer.set_size(n);
  const double* y = data.colptr(column);
  // Gathers by unit: units {4, 0, 2} give y[4], y[0], y[2]. The result lives in the caller's
  // buffer, which must outlast the returned pointer.
  for (arma::uword i = 0; i < n; ++i) buffer[i] = y[(*units)[i]];
  return buffer.memptr();
}

arma::Col<double> Rstar::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  return unit_logLiklihood(data, level);
}

// The single total comes from the same node function the constraints carry, called here with a
// value of 0.
double Rstar::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

// Without cluster counts this is the unit log-likelihood at the model's own level. With them, the
// result has the length of the last count and is filled with NaN, so a last count of 40 gives 40
// NaNs.
arma::Col<double> Rstar::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (clusters.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  return arma::Col<double>(*clusters.counts.back(), arma::fill::value(arma::datum::nan));
}

double Rstar::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, 1.0);
}

// The regressed outcome becomes the first column and the core's latent columns follow. The data
// must already have one row per unit of the model.
arma::Mat<double> Rstar::compute_latent(const arma::Mat<double>& data) const {
  arma::Col<double> buffer;
  const double* values = regressed_outcome(data, nullptr, buffer);
  return arma::join_rows(arma::Col<double>(values, data.n_rows),
                         RegressionCore::compute_latent(data));
}

arma::Mat<double> Rstar::latent(const arma::Mat<double>& data) const {
  if (own_level == 0) return compute_latent(data);
  arma::Mat<double> buffer;
  // For a model above the data level, values are computed once per unit and then spread over the
  // data rows: rows in units 0, 0, 1 receive unit rows 0, 0, 1.
  const arma::Mat<double> units = compute_latent(model_rows(data, buffer));
  return units.rows(unit_of_rows(data));
}

// Zero however many rows were passed as missing at construction.
double Rstar::getMissingPercent() const { return 0.0; }

std::vector<double> Rstar::getMissingPercents() const { return {getMissingPercent()}; }

// Returns a reference to the cluster's own map, after checking that it has one entry per data row.
const arma::Col<arma::uword>& Rstar::unit_of_rows(const arma::Mat<double>& data) const {
  if (clusters.row_index.empty() || clusters.row_index[0] == nullptr ||
      clusters.row_index[0]->n_elem != data.n_rows) {
    throw error_debug("The cluster view does not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  const arma::Col<arma::uword>& unit = *clusters.row_index[0];
  // latent() uses these entries as row numbers, so each must be below the number of latent values.
  if (!unit.is_empty() && unit.max() >= latent_values.n_elem) {
    throw error_debug("A data row belongs to a unit the model does not have.");
  }
  return unit;
}

}  // namespace sem
}  // namespace velto
