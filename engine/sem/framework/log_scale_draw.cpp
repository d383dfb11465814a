// The variance model's random-walk Metropolis steps, one per tuning record.
//
// Each step keeps the current log variances and their log-likelihood: a
// proposal moves one coefficient, so its log variances are the current ones
// plus a multiple of one design column, computed in one pass together with
// the proposal's log-likelihood; an accepted proposal becomes the current
// state. The buffers are the object's own, so a step allocates nothing once
// their sizes are set (computed terms excepted: their trees return new columns).
#include "sem/framework/log_scale.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

namespace {

// Normal log density of residual r with variance exp(max(eta, floor)), less
// log(2 pi) / 2, which cancels in every difference. A NaN eta stays NaN. It
// remembers the last precision: neighbouring rows often share their log
// variance (a unit's rows, an intercept-only model), and the same argument
// gives the same exponential.
struct density_run {
  double log_variance = std::numeric_limits<double>::quiet_NaN();
  double precision = std::numeric_limits<double>::quiet_NaN();
  double operator()(double r, double eta, double floor) {
    const double lv = floor > eta ? floor : eta;
    if (!(lv == log_variance)) {
      log_variance = lv;
      precision = std::exp(-lv);
    }
    return -0.5 * (lv + r * r * precision);
  }
};

}  // namespace

void LogScale::bind_design(const arma::Mat<double>& rows) {
  design_.resize(coefficients.n_elem);
  const arma::uword n_plain = predictor_columns.n_elem;
  for (arma::uword j = 0; j < n_plain; ++j) {
    if (predictor_columns[j] >= rows.n_cols) {
      throw error_debug("Variance predictor column " + std::to_string(predictor_columns[j]) +
                        " is beyond the " + std::to_string(rows.n_cols) + " data columns.");
    }
    design_[j] = rows.colptr(predictor_columns[j]);
  }
  if (predictor_computes.empty()) return;
  computed_.set_size(rows.n_rows, predictor_computes.size());
  for (std::size_t t = 0; t < predictor_computes.size(); ++t) {
    computed_.col(t) = predictor_computes[t]->eval(rows);
    design_[n_plain + t] = computed_.colptr(t);
  }
}

double LogScale::current_eta(const double* residuals, arma::uword n) {
  eta_.set_size(n);
  candidate_eta_.set_size(n);
  eta_.zeros();
  for (arma::uword j = 0; j < coefficients.n_elem; ++j) {
    const double c = coefficients[j];
    const double* v = design_[j];
    for (arma::uword i = 0; i < n; ++i) eta_[i] += v[i] * c;
  }
  if (residuals == nullptr) return 0.0;
  const double floor = log_floor();
  double sum = 0.0;
  density_run density;
  for (arma::uword i = 0; i < n; ++i) sum += density(residuals[i], eta_[i], floor);
  return sum;
}

void LogScale::draw_log_scale(const arma::Col<double>& residuals, const arma::Mat<double>& data) {
  if (own_level == 0) {
    _draw_log_scale(residuals, data);
    return;
  }
  if (clusters.rows == nullptr)
    throw error_debug("The variance model's cluster view has no units above the data rows.");
  unit_rows_ = data.rows(*clusters.rows);
  _draw_log_scale(residuals, unit_rows_);
}

void LogScale::_draw_log_scale(const arma::Col<double>& residuals, const arma::Mat<double>& rows) {
  if (tunes.empty()) return;
  if (residuals.n_elem != rows.n_rows) {
    throw error_debug("The variance model has " + std::to_string(residuals.n_elem) +
                      " residuals for " + std::to_string(rows.n_rows) + " rows.");
  }
  if (rng == nullptr) throw error_debug("The variance model has no random number generator.");
  const arma::uword n = rows.n_rows;
  const double floor = log_floor();
  const double* r = residuals.memptr();

  bind_design(rows);
  double current = current_eta(r, n);
  for (record& rec : tunes) {
    const std::uint32_t k = rec.first;
    tune_obj& t = rec.second;
    const double step = t.multiplier * rng->rnorm();  // the multiplier is the proposal's sd
    const double* v = design_[k];
    double candidate = 0.0;
    density_run density;
    for (arma::uword i = 0; i < n; ++i) {
      const double eta = eta_[i] + step * v[i];
      candidate_eta_[i] = eta;
      candidate += density(r[i], eta, floor);
    }
    const double u = rng->runif();
    ++t.total;
    if (candidate - current >= std::log(u)) {  // a NaN difference rejects
      ++t.accepted;
      coefficients[k] += step;
      eta_.swap(candidate_eta_);
      current = candidate;
    }
  }
}

void LogScale::_draw_log_scale(const arma::Mat<double>& residuals, const arma::Mat<double>& variances,
                               const arma::Mat<double>&, const arma::Mat<double>& rows) {
  if (tunes.empty()) return;
  if (!block_likelihood) throw error_debug("Block likelihood never set.");
  if (rng == nullptr) throw error_debug("The variance model has no random number generator.");
  const arma::uword n = rows.n_rows;
  const double floor = log_floor();

  bind_design(rows);
  current_eta(nullptr, n);
  candidate_.set_size(n);
  const auto floored = [floor](double eta) { return std::exp(floor > eta ? floor : eta); };
  // The current likelihood is taken at the current coefficients, so a record
  // compares against what the records before it accepted.
  for (arma::uword i = 0; i < n; ++i) candidate_[i] = floored(eta_[i]);
  double current = block_likelihood(residuals, variances, candidate_);
  for (record& rec : tunes) {
    const std::uint32_t k = rec.first;
    tune_obj& t = rec.second;
    const double step = t.multiplier * rng->rnorm();
    const double* v = design_[k];
    for (arma::uword i = 0; i < n; ++i) {
      candidate_eta_[i] = eta_[i] + step * v[i];
      candidate_[i] = floored(candidate_eta_[i]);
    }
    const double candidate = block_likelihood(residuals, variances, candidate_);
    const double u = rng->runif();
    ++t.total;
    if (candidate - current >= std::log(u)) {
      ++t.accepted;
      coefficients[k] += step;
      eta_.swap(candidate_eta_);
      current = candidate;
    }
  }
}

}  // namespace sem
}  // namespace velto
