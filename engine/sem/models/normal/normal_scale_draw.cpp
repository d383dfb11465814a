// One Gibbs sweep of the location-scale normal model: the phases of the
// normal model with each row weighted by its own precision 1 / sigma^2_i,
// and a step of the variance model in place of the residual-variance step.
#include "sem/models/normal/normal_scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

/// Quantiles of `values` at `p` (Hyndman and Fan's definition 5, the
/// library's), into `out`; `values` is reordered. No allocation.
void quantiles_into(arma::Col<double>& values, const arma::Col<double>& p, arma::Col<double>& out) {
  const arma::uword n = values.n_elem;
  if (n == 0) {
    out.fill(std::numeric_limits<double>::quiet_NaN());
    return;
  }
  const double N = static_cast<double>(n);
  const double p_min = 0.5 / N;
  const double p_max = (N - 0.5) / N;
  // Equal values (an intercept-only variance model) need no selection.
  double low = values[0], high = values[0];
  for (arma::uword i = 1; i < n; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
  const bool equal = low == high;
  // Ascending proportions: each selection searches only above the last one.
  double* from = values.begin();
  for (arma::uword i = 0; i < p.n_elem; ++i) {
    const double P = p[i];
    if (P < p_min) {
      out[i] = low;
    } else if (P > p_max) {
      out[i] = high;
    } else {
      const arma::uword k = static_cast<arma::uword>(std::floor(N * P + 0.5));
      const double w = (P - (static_cast<double>(k) - 0.5) / N) * N;
      if (equal) {
        out[i] = (1.0 - w) * low + w * low;
        continue;
      }
      double* at_k = values.begin() + k;
      if (at_k < from || (i > 0 && p[i] < p[i - 1])) from = values.begin();
      std::nth_element(from, at_k, values.end());
      // Order statistic k - 1: the largest of those below k.
      const double below = *std::max_element(values.begin(), at_k);
      out[i] = (1.0 - w) * below + w * (*at_k);
      from = at_k + 1;
    }
  }
}

/// The lower triangle of X'WX over K columns, each sum in row order as the
/// weighted core forms it, but all K(K+1)/2 sums in one pass: independent
/// sums hide each other's latency.
template <unsigned K>
void weighted_triangle(const double* const* x, const double* w, const arma::uword& n,
                       arma::Mat<double>& out) {
  constexpr unsigned M = K * (K + 1) / 2;
  double sums[M] = {};
  for (arma::uword i = 0; i < n; ++i) {
    unsigned t = 0;
    for (unsigned a = 0; a < K; ++a) {
      const double wa = w[i] * x[a][i];
      for (unsigned b = 0; b <= a; ++b) sums[t++] += wa * x[b][i];
    }
  }
  out.set_size(K, K);
  unsigned t = 0;
  for (unsigned a = 0; a < K; ++a)
    for (unsigned b = 0; b <= a; ++b) out(a, b) = out(b, a) = sums[t++];
}

}  // namespace

void NormalScale::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  // The row variances under the variance coefficients as the draw finds them.
  row_variances(data);
  draw_coefficients_weighted(scale.precision, 1.0, weighted_cross_products());
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    if (detail::level_is_named(*this, l)) throw error_debug("Not implemented yet");
    if (work.Z[l].n_cols == 0) continue;
    draw_random_weighted(l, scale.precision, 1.0);
  }
  recentre_coefficients();
  if (!work.o.empty()) work.r += work.o;
  draw_level_covariances();
  draw_variance_model(data);
  scale.imputed = false;
  if (impute) impute_scale(data);
  scale_summary(data);
}

NormalScale::cross_products NormalScale::weighted_cross_products() {
  // X_F'WX_F is kept while the design and the row weights stay as they were.
  const arma::uword n = scale.precision.n_elem;
  const bool same_weights = scale.xtx_precision.n_elem == n &&
                            std::equal(scale.precision.begin(), scale.precision.end(),
                                       scale.xtx_precision.begin());
  const arma::uword k = n_drawn();
  if (work.xtx_ready && same_weights && work.XtX.n_rows == k) return cross_products::given;
  if (!same_weights) scale.xtx_precision = scale.precision;
  if (k == 0 || k > 4) {
    work.xtx_ready = false;
    return cross_products::fixed_weights;
  }
  const double* x[4] = {nullptr, nullptr, nullptr, nullptr};
  for (arma::uword a = 0; a < k; ++a) x[a] = drawn_column(a);
  const double* w = scale.precision.memptr();
  switch (k) {
    case 1: weighted_triangle<1>(x, w, n, work.XtX); break;
    case 2: weighted_triangle<2>(x, w, n, work.XtX); break;
    case 3: weighted_triangle<3>(x, w, n, work.XtX); break;
    default: weighted_triangle<4>(x, w, n, work.XtX); break;
  }
  work.xtx_ready = true;
  return cross_products::given;
}

void NormalScale::draw_variance_model(const arma::Mat<double>& data) {
  if (variance_model != nullptr) {
    variance_model->draw_log_scale(work.r, data);
  } else if (!multi) {
    throw error_debug("No Scale link.");
  }
  // A residual block draws its members' variances itself.
}

void NormalScale::row_variances(const arma::Mat<double>& data) {
  const arma::uword n = work.r.n_elem;
  unit_variances(data, scale.variance);
  if (scale.variance.n_elem != n) {
    throw error_debug("The model has " + std::to_string(scale.variance.n_elem) +
                      " row variances for " + std::to_string(n) + " rows.");
  }
  if (scale.precision.n_elem != n) scale.precision.set_size(n);
  for (arma::uword i = 0; i < n; ++i) scale.precision[i] = 1.0 / scale.variance[i];
}

void NormalScale::unit_variances(const arma::Mat<double>& data, arma::Col<double>& out) {
  const LogScale* const m = variance_model;
  // Plain predictor columns: the log variances straight from the data, in
  // the variance model's own order of terms; otherwise its general form.
  if (multi || m == nullptr || !m->predictor_computes.empty()) {
    out = residVar_convert(data);
    return;
  }
  const arma::uword n = own_level == 0 ? data.n_rows : static_cast<arma::uword>(clusters.n_units);
  const arma::Col<arma::uword>* rows = own_level == 0 ? nullptr : clusters.rows;
  if (own_level > 0 && (rows == nullptr || rows->n_elem != n)) {
    throw error_debug("The cluster view of a model above the data rows has no units.");
  }
  detail::check_columns(m->predictor_columns, data, "variance predictor");
  if (m->coefficients.n_elem != m->predictor_columns.n_elem) {
    throw error_debug("The variance model has " + std::to_string(m->coefficients.n_elem) +
                      " coefficients for " + std::to_string(m->predictor_columns.n_elem) +
                      " predictors.");
  }
  if (out.n_elem != n) out.set_size(n);
  out.zeros();
  double* eta = out.memptr();
  for (arma::uword j = 0; j < m->predictor_columns.n_elem; ++j) {
    const double c = m->coefficients[j];
    const double* v = data.colptr(m->predictor_columns[j]);
    if (rows == nullptr) {
      for (arma::uword i = 0; i < n; ++i) eta[i] += v[i] * c;
    } else {
      for (arma::uword i = 0; i < n; ++i) eta[i] += v[(*rows)[i]] * c;
    }
  }
  const double floor = m->log_floor();
  // A NaN log variance fails the comparison and stays NaN. Neighbouring rows
  // often share their log variance (a unit's rows, an intercept-only model):
  // the same argument gives the same value without another exponential.
  double last_eta = std::numeric_limits<double>::quiet_NaN();
  double last_value = last_eta;
  for (arma::uword i = 0; i < n; ++i) {
    const double x = floor > eta[i] ? floor : eta[i];
    if (x != last_eta) {
      last_eta = x;
      last_value = std::exp(x);
    }
    eta[i] = last_value;
  }
}

bool NormalScale::imputation_left_variances() const {
  if (!scale.imputed || variance_model == nullptr || multi) return false;
  if (!variance_model->predictor_computes.empty()) return false;
  // The imputation writes the outcome column and the centred copy only.
  const long centred = centering_link != nullptr ? centering_link->centered_column : -1;
  for (const auto column : variance_model->predictor_columns) {
    if (column == outcome_columns[0] || static_cast<long>(column) == centred) return false;
  }
  return true;
}

void NormalScale::scale_summary(const arma::Mat<double>& data) {
  if (variance_model == nullptr && !multi) throw error_debug("No Scale link.");
  if (variance_model != nullptr) {
    if (imputation_left_variances()) {
      // The imputation's variances: same coefficients, same design.
      scale.summary = scale.impute_variance;
    } else {
      unit_variances(data, scale.summary);
    }
  } else {
    arma::Mat<double> buffer;
    const arma::Mat<double>& D = model_rows(data, buffer);
    const unsigned column = static_cast<unsigned>(outcome_columns(0));
    mean_resid_var = multi->average_variance(D, column);
    variance_quantiles = multi->quantile_variance(D, column);
  }
  if (variance_model != nullptr) {
    mean_resid_var = scale.summary.n_elem == 0 ? std::numeric_limits<double>::quiet_NaN()
                                               : arma::mean(scale.summary);
    if (variance_quantiles.n_elem != LogScale::proportions.n_elem)
      variance_quantiles.set_size(LogScale::proportions.n_elem);
    quantiles_into(scale.summary, LogScale::proportions, variance_quantiles);
  }
  // The core's summary takes the residual share from `resid_var`.
  resid_var = mean_resid_var;
  RegressionCore::variance_summary();
}

}  // namespace sem
}  // namespace velto
