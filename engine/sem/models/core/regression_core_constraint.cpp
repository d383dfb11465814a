// Shared-parameter records over a regression model's members, the proposal
// variance of a shared coefficient, and the likelihood of the residual
// variance that a shared residual variance is drawn with.
#include "sem/models/core/regression_core.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;

/// A random-walk proposal scaled to the number of units that inform the value.
double unit_proposal(const int& units) { return 1.0 / (static_cast<double>(units) - 2.0); }

}  // namespace

const arma::Mat<double>& RegressionCore::model_rows(const arma::Mat<double>& data,
                                                    arma::Mat<double>& buffer) const {
  if (own_level == 0) return data;
  if (clusters.rows == nullptr) {
    throw error_debug("The cluster view of a model above the data rows has no units.");
  }
  const arma::Col<arma::uword>& rows = *clusters.rows;
  if (!rows.empty() && rows.max() >= data.n_rows) {
    throw error_debug("The model's units reach data row " + std::to_string(rows.max()) +
                      " of a data matrix with " + std::to_string(data.n_rows) + " rows.");
  }
  buffer = data.rows(rows);
  return buffer;
}

double RegressionCore::residVarAR(const double&, const arma::Mat<double>& data) const {
  return resid_var_density(data, nullptr);
}

double RegressionCore::resid_var_density(const arma::Mat<double>& data,
                                         const arma::Col<double>* w) const {
  if (resid_var < 0.0) return -std::numeric_limits<double>::infinity();
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);

  // The residual of the fixed and random parts and the own-level phantom
  // part. The loadings grow with sigma: given P the value is scored with
  // its own loadings and unique variance, not with those of the last sigma.
  arma::Col<double> e = compute_residual(rows);
  double variance = resid_var;
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    check_columns(phantom_columns[0], rows, "phantom");
    arma::Col<double> change = phantom_loadings;
    for (arma::uword k = 0; k < phantom_corr.n_elem && k < change.n_elem; ++k) {
      const double size = std::sqrt(std::abs(phantom_corr[k]) * resid_var);
      const double loading = phantom_corr[k] > 0.0 ? size : (phantom_corr[k] < 0.0 ? -size : 0.0);
      change[k] -= loading;
      variance -= loading * loading;
    }
    e += rows.cols(phantom_columns[0]) * change;
    if (!(variance > 0.0)) return -std::numeric_limits<double>::infinity();
  }
  if (w != nullptr && w->n_elem != e.n_elem) {
    throw error_debug("The weights have " + std::to_string(w->n_elem) + " values for " +
                      std::to_string(e.n_elem) + " rows.");
  }

  // The likelihood only: a variance shared by several models takes its prior
  // once, with the label, not once per model.
  const double n = static_cast<double>(e.n_elem);
  const double ss = w == nullptr ? arma::dot(e, e) : arma::dot(*w, e % e);
  return -0.5 * (n * std::log(2.0 * arma::datum::pi * variance) + ss / variance);
}

estimator::constraint RegressionCore::shared_constraint(const parameter_type& kind,
                                                        const unsigned& i, const unsigned& j,
                                                        const char* refusal) {
  using estimator::constraint;
  using parameter = estimator::parameterT<double>;
  const auto record = [](double* slot) { return parameter(*slot, 1, {slot}); };

  switch (kind) {
    case param_coefficient: {
      if (i >= beta.n_elem) {
        throw error_debug("Coefficient " + std::to_string(i) + " asked of a model with " +
                          std::to_string(beta.n_elem) + " coefficients.");
      }
      constraint out(rng, record(&beta[i]), unit_proposal(clusters.n_units));
      // A block member's data likelihood is the block's.
      if (j == 0) {
        out.funcs.emplace_back([this](const double& value, const arma::Mat<double>& data) {
          return compute_LL_node(value, data);
        });
      }
      return out;
    }
    case param_random_variance: {
      if (j >= level_covariances.size() || i >= level_covariances[j].n_rows) {
        throw error_debug("Random-effect variance " + std::to_string(i) + " of level " +
                          std::to_string(j) + " does not exist in the model.");
      }
      // Not sampled: the covariance step draws the variance, the slot lets
      // expressions read it. A Metropolis step of variance 0 would pin it at
      // its start while the precision moves on.
      return constraint(rng, record(&level_covariances[j](i, i)));
    }
    case param_residual_variance: {
      constraint out(rng, record(&resid_var), unit_proposal(clusters.n_units));
      out.funcs.emplace_back([this](const double& value, const arma::Mat<double>& data) {
        return residVarAR(value, data);
      });
      return out;
    }
    case param_loading: {
      if (j <= own_level) {
        if (i >= phantom_corr.n_elem) {
          throw error_debug("Phantom variable " + std::to_string(i) + " asked of a model with " +
                            std::to_string(phantom_corr.n_elem) + " at its own level.");
        }
        constraint out(rng, record(&phantom_corr[i]), unit_proposal(clusters.n_units));
        out.funcs.emplace_back([this](const double& value, const arma::Mat<double>& data) {
          return compute_LL_correlation(value, data);
        });
        return out;
      }
      const unsigned l = j - own_level - 1;
      if (l >= level_phantom_corr.size() || l >= clusters.counts.size() ||
          i >= level_phantom_corr[l].n_elem) {
        throw error_debug("Phantom correlation " + std::to_string(i) + " of level " +
                          std::to_string(j) + " does not exist in the model.");
      }
      constraint out(rng, record(&level_phantom_corr[l][i]),
                     unit_proposal(static_cast<int>(*clusters.counts[l])));
      const int level = static_cast<int>(j);
      out.funcs.emplace_back([this, level](const double& value, const arma::Mat<double>& data) {
        return compute_LL_correlation_L(value, data, level);
      });
      return out;
    }
    case param_computation: {
      constraint out(rng, parameter());
      if (j == 0) {
        out.funcs.emplace_back([this](const double& value, const arma::Mat<double>& data) {
          return compute_LL_node(value, data);
        });
      }
      return out;
    }
    case param_coefficient_variance:
    case param_total_variance:
    case param_slope_variance:
    case param_intercept_variance: {
      double* field = kind == param_coefficient_variance ? &fixed_variance
                      : kind == param_total_variance     ? &total_variance
                      : kind == param_slope_variance     ? &slope_variance_sum
                                                         : &intercept_variance_sum;
      *field = 1.0;
      return constraint(rng, record(field));
    }
    default:
      throw error_debug(refusal);
  }
}

double RegressionCore::coefficient_proposal(const arma::Mat<double>& data, const unsigned& j,
                                            const double& variance) const {
  const unsigned p = n_coefficients();
  if (j >= p) {
    throw error_debug("Coefficient " + std::to_string(j) + " asked of a model with " +
                      std::to_string(p) + " coefficients.");
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  arma::Mat<double> x;
  if (j < predictor_columns.n_elem) {
    check_columns(predictor_columns, rows, "predictor");
    x = rows.col(predictor_columns[j]);
  } else {
    x = predictor_computes[j - predictor_columns.n_elem]->eval(rows);
    if (x.n_elem != rows.n_rows) {
      throw error_debug("A computed term gives " + std::to_string(x.n_elem) + " values for " +
                        std::to_string(rows.n_rows) + " rows.");
    }
  }
  // A column of zeros fails here with the library's singular-matrix error.
  return variance * arma::as_scalar(arma::inv(x.t() * x));
}

}  // namespace sem
}  // namespace velto
