// The location-scale normal model: construction, row variances, reported
// values, attachments and shared-parameter records.
#include "sem/models/normal/normal_scale.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/models/core/multi.hpp"

namespace velto {
namespace sem {

namespace {

std::size_t n_triangle(const arma::uword& q) { return q * (q + 1) / 2; }

}  // namespace

// Every normal model takes these arguments and builds the virtual Outcome
// base from them itself, as the most-derived class must.
NormalScale::NormalScale(const Estimator* owner,
                         const arma::Col<unsigned long long>& missing_rows,
                         const unsigned& outcome_column,
                         const estimator::index_column& predictor_columns,
                         const std::vector<estimator::compute>& predictor_computes,
                         const std::vector<estimator::index_column>& level_columns,
                         const std::vector<std::vector<estimator::compute>>& level_computes,
                         const std::vector<estimator::index_column>& phantom_columns,
                         const unsigned& n_levels, const unsigned& own_level,
                         const estimator::cluster& clusters, const int* priors,
                         const bool& draw_resid, const bool& has_intercept,
                         const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, 0, estimator::index_column{outcome_column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_rows.is_empty()),
      WeightedCore(missing_rows, clusters, priors, draw_resid, has_intercept, random_intercepts),
      variance_quantiles(LogScale::proportions.n_elem, arma::fill::zeros) {}

// The virtual base is built by the most-derived class; this one is ignored.
NormalScale::NormalScale(const arma::Col<unsigned long long>& missing_rows,
                         const estimator::cluster& clusters, const int* priors,
                         const bool& draw_resid, const bool& has_intercept,
                         const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(nullptr, 0, estimator::index_column(), estimator::index_column(),
                         std::vector<estimator::index_column>(), 0, 0, false),
      WeightedCore(missing_rows, clusters, priors, draw_resid, has_intercept, random_intercepts),
      variance_quantiles(LogScale::proportions.n_elem, arma::fill::zeros) {}

// ---- the variance model and the row variances -----------------------------------

void NormalScale::addLogScale(LogScale* scale) {
  if (scale == nullptr) throw error_debug("Cannot set null LogScale model.");
  if (multi) {
    multi->addLogScale(scale, static_cast<unsigned>(outcome_columns(0)));
    return;
  }
  variance_model = scale;
  scale->constraint_function = [this](const double& value, const arma::Mat<double>& data) {
    return scale_LL_node(value, data);
  };
}

arma::Col<double> NormalScale::residVar(const arma::Mat<double>& rows) const {
  if (multi) return multi->variances(rows, static_cast<unsigned>(outcome_columns(0)));
  if (variance_model == nullptr) throw error_debug("No LogScale link.");
  return variance_model->variances(rows);
}

arma::Col<double> NormalScale::residVar_convert(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  return residVar(model_rows(data, buffer));
}

// ---- reported values and counts -------------------------------------------------

arma::Col<double> NormalScale::params() const {
  if (variance_quantiles.n_elem != 3) throw error_debug("Incorrect proportion size.");
  std::size_t count = 4;
  for (const auto& S : level_covariances) count += n_triangle(S.n_rows);
  arma::Col<double> out(count + beta.n_elem);
  arma::uword k = 0;
  for (const auto& S : level_covariances)
    for (arma::uword r = 0; r < S.n_rows; ++r)
      for (arma::uword c = 0; c <= r; ++c) out[k++] = S(r, c);
  // The mean stands between the median and the upper quartile.
  out[k++] = variance_quantiles[0];
  out[k++] = variance_quantiles[1];
  out[k++] = mean_resid_var;
  out[k++] = variance_quantiles[2];
  out.tail(beta.n_elem) = beta;
  return out;
}

unsigned NormalScale::n_estimated() const {
  std::size_t count = held_betas.is_empty() ? n_coefficients() : drawn_betas.n_elem;
  for (unsigned l = 0; l < n_levels; ++l) count += n_triangle(n_random(l));
  return static_cast<unsigned>(count);
}

void NormalScale::addStarts(const arma::Col<double>& starts) {
  // The core's layout has a residual variance between the covariances and
  // the coefficients; this model has none, so a placeholder takes its place.
  const arma::uword p = beta.n_elem;
  std::size_t length = p;
  for (const auto& S : level_covariances) length += n_triangle(S.n_rows);
  if (starts.n_elem != length) {
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the model needs " + std::to_string(length) + ".");
  }
  arma::Col<double> core(starts.n_elem + 1);
  const arma::uword head = starts.n_elem - p;
  // Empty parts are skipped: a subview of an empty column has no memory.
  if (head > 0) core.head(head) = starts.head(head);
  core[head] = resid_var;
  if (p > 0) core.tail(p) = starts.tail(p);
  RegressionCore::addStarts(core);
}

// ---- attachments ----------------------------------------------------------------

void NormalScale::addIndicator(const estimator::index_column& list,
                               const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_random && list.n_elem > 0) {
    throw error(
        "ERROR: Labeled random effects not allowed in models with variance models.\n"
        "       Use LATENT command instead.");
  }
  RegressionCore::addIndicator(list, kind);
}

double NormalScale::compute_LL_correlation(const double&, const arma::Mat<double>&) {
  throw error("ERROR: Scale models do not support phantom variables.");
}

// ---- shared parameters ------------------------------------------------------------

double NormalScale::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  arma::Mat<double> buffer;
  return coefficient_proposal(data, index, arma::mean(residVar(model_rows(data, buffer))));
}

estimator::constraint NormalScale::constraint(const parameter_type& kind, const unsigned& index,
                                              const unsigned& second) {
  using estimator::constraint;
  // No single residual variance: nothing to share, nothing to sample.
  if (kind == param_residual_variance) return constraint(rng, estimator::parameterT<double>());
  const std::string unrecognized = std::string("Unrecognized constraint for ") + class_name + " model.";
  constraint out = shared_constraint(kind, index, second, unrecognized.c_str());
  // The core binds its own likelihoods; this class judges by its row variances.
  const bool own_loading = kind == param_loading && second <= own_level;
  const bool data_term = (kind == param_coefficient || kind == param_computation) && second == 0;
  if (own_loading) {
    out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
      return compute_LL_correlation(value, data);
    };
  } else if (data_term) {
    out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
      return scale_LL_node(value, data);
    };
  }
  return out;
}

}  // namespace sem
}  // namespace velto
