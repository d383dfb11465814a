// The conditional likelihood of a regression model's outcome: per unit, per
// cluster of a higher level, in total, and as the likelihood functions of the
// correlations of phantom variables with the residual and the random effects.
#include "sem/models/core/regression_core.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;

const double minus_infinity = -std::numeric_limits<double>::infinity();
/// The constant of `logNormPDF`, so that values computed here equal its own.
constexpr double log_sqrt_2pi = boost::math::double_constants::log_root_two_pi;

/// sign(c) * sqrt(|c| * scale), element by element.
double loading(const double& c, const double& scale) {
  const double size = std::sqrt(std::abs(c) * scale);
  return c > 0.0 ? size : (c < 0.0 ? -size : 0.0);
}

}  // namespace

arma::Col<double> RegressionCore::compute_logLiklihood(const arma::Mat<double>& data,
                                                       const int& level) const {
  // The outcome (transformed when it is), read in place where it can be.
  arma::Col<double> outcome;
  const double* y = regressed_outcome(data, nullptr, outcome);
  const arma::uword n = data.n_rows;

  // The linear predictor; its column then takes the log densities. A plain
  // normal model (whose `compute_predicted` is this class's) forms it in
  // fewer passes.
  arma::Col<double> e;
  if (plain_normal() && detail::predicted_by_columns(*this, data)) {
    e.set_size(n);
    predict_into(data, e.memptr());
  } else {
    e = compute_predicted(data);
  }
  if (e.n_elem != n) {
    throw error_debug("The predicted values give " + std::to_string(e.n_elem) + " values for " +
                      std::to_string(n) + " rows.");
  }
  // Sums over the clusters of the level asked for, when it lies above the
  // model's own.
  const arma::Col<arma::uword>* cluster_of = nullptr;
  arma::uword n_clusters = 0;
  if (level > static_cast<int>(own_level)) {
    const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
    if (m >= clusters.parents.size() || m >= clusters.counts.size()) {
      throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
    }
    cluster_of = clusters.parents[m];
    if (cluster_of->n_elem != n) {
      throw error_debug("The cluster index of level " + std::to_string(level) + " covers " +
                        std::to_string(cluster_of->n_elem) + " rows, not " + std::to_string(n) +
                        ".");
    }
    n_clusters = *clusters.counts[m];
  }

  // Term for term the arithmetic of `logNormPDF` of y - mu.
  const double sd = std::sqrt(residVar());
  const double log_sd = std::log(sd);
  double* ll = e.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    const double z = (y[i] - ll[i]) / sd;
    ll[i] = -(0.5 * z * z + log_sqrt_2pi + log_sd);
  }
  if (cluster_of == nullptr) return e;

  // Each cluster's values are added in row order. Rows come in runs of one
  // cluster; two runs go side by side, so that their additions overlap.
  arma::Col<double> sums(n_clusters, arma::fill::zeros);
  const arma::uword* j_of = cluster_of->memptr();
  const auto run_end = [&](arma::uword i) {
    const arma::uword j = j_of[i];
    if (j >= n_clusters) {
      throw error_debug("Row " + std::to_string(i) + " belongs to cluster " + std::to_string(j) +
                        " of " + std::to_string(n_clusters) + ".");
    }
    while (++i < n && j_of[i] == j) {
    }
    return i;
  };
  arma::uword a = 0;
  while (a < n) {
    const arma::uword a_end = run_end(a);
    const arma::uword b_end = a_end < n ? run_end(a_end) : a_end;
    const arma::uword common = std::min(a_end - a, b_end - a_end);
    double sa = sums[j_of[a]];
    double sb = b_end > a_end ? sums[j_of[a_end]] : 0.0;
    arma::uword i = a, k = a_end;
    for (arma::uword t = 0; t < common; ++t, ++i, ++k) {
      sa += ll[i];
      sb += ll[k];
    }
    for (; i < a_end; ++i) sa += ll[i];
    for (; k < b_end; ++k) sb += ll[k];
    sums[j_of[a]] = sa;
    if (b_end > a_end) sums[j_of[a_end]] = sb;
    a = b_end;
  }
  return sums;
}

bool RegressionCore::row_evaluable(const arma::Mat<double>& data) const {
  return own_level == 0 && !multi && outcome_transform.identity &&
         detail::predicted_by_columns(*this, data);
}

void RegressionCore::outcome_ll_at_rows(const arma::Mat<double>& data,
                                        const arma::Col<unsigned long long>& rows,
                                        const arma::uword& m, double* out,
                                        const bool& add) const {
  // Term for term the arithmetic of `compute_predicted` and `logNormPDF`.
  const double sd = std::sqrt(residVar());
  const double log_sd = std::log(sd);
  const double* y = data.colptr(outcome_columns[0]);
  const bool phantoms = !phantom_columns.empty() && !phantom_columns[0].empty();
  for (arma::uword a = 0; a < m; ++a) {
    const arma::uword i = rows[a];
    double eta = 0.0;
    for (arma::uword k = 0; k < predictor_columns.n_elem; ++k)
      eta += beta[k] * data.at(i, predictor_columns[k]);
    for (std::size_t l = 0; l < n_levels; ++l) {
      const arma::Col<unsigned long long>& z_columns = level_columns[l];
      if (z_columns.empty()) continue;
      if (detail::level_is_named(*this, l)) {
        const arma::Col<unsigned long long>& u_columns = random_effect_columns[l];
        for (arma::uword k = 0; k < z_columns.n_elem; ++k)
          eta += data.at(i, z_columns[k]) * data.at(i, u_columns[k]);
      } else {
        const arma::uword c = (*clusters.parents[l])[i];
        const arma::Mat<double>& U = random_effects[l];
        for (arma::uword k = 0; k < z_columns.n_elem; ++k) eta += data.at(i, z_columns[k]) * U(c, k);
      }
    }
    if (phantoms) {
      const arma::Col<unsigned long long>& own = phantom_columns[0];
      for (arma::uword k = 0; k < own.n_elem; ++k) eta += phantom_loadings[k] * data.at(i, own[k]);
    }
    const double z = (y[i] - eta) / sd;
    const double ll = -(0.5 * z * z + log_sqrt_2pi + log_sd);
    out[a] = add ? out[a] + ll : ll;
  }
}

bool RegressionCore::data_likelihood_by_row(const arma::Mat<double>& data) const {
  if (data_likelihood == nullptr || data_likelihood->empty() || own_level != 0) return false;
  for (const likelihood_function& term : *data_likelihood) {
    const outcome_term* t = term.target<outcome_term>();
    // Only a plain normal model is known to answer with this model's terms.
    if (t == nullptr || t->model == nullptr || !t->model->plain_normal() ||
        !t->model->row_evaluable(data)) {
      return false;
    }
  }
  return true;
}

void RegressionCore::data_likelihood_at(const arma::Mat<double>& data,
                                        const arma::Col<unsigned long long>& rows,
                                        const arma::uword& m, double* out) const {
  bool first = true;
  for (const likelihood_function& term : *data_likelihood) {
    term.target<outcome_term>()->model->outcome_ll_at_rows(data, rows, m, out, !first);
    first = false;
  }
}

double RegressionCore::compute_LL_node(const double&, const arma::Mat<double>& data) const {
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

double RegressionCore::compute_LL_correlation(const double& value, const arma::Mat<double>& data) {
  const double s2 = resid_var;
  phantom_loadings.set_size(phantom_corr.n_elem);
  for (arma::uword k = 0; k < phantom_corr.n_elem; ++k)
    phantom_loadings[k] = loading(phantom_corr[k], s2);
  unique_var = s2 - arma::dot(phantom_loadings, phantom_loadings);
  if (value == 0.0) return 0.0;
  if (unique_var < 0.0) return minus_infinity;
  if (phantom_base_held && !held_sums.spent && phantom_base.n_elem == data.n_rows)
    return held_total(data);
  return total_outcome_ll(data);
}

double RegressionCore::held_total(const arma::Mat<double>& data) const {
  const arma::uword n = data.n_rows;
  const double loading_now = phantom_loadings[phantom_columns[0].n_elem - 1];
  if (!held_sums.taken) {
    const double* y = data.colptr(outcome_columns[0]);
    const double* b = phantom_base.memptr();
    const double* p = data.colptr(phantom_columns[0].back());
    const double l = loading_now;
    // Four lanes of each sum in registers, so the additions overlap.
    double ee0 = 0.0, ee1 = 0.0, ee2 = 0.0, ee3 = 0.0;
    double ep0 = 0.0, ep1 = 0.0, ep2 = 0.0, ep3 = 0.0;
    double pp0 = 0.0, pp1 = 0.0, pp2 = 0.0, pp3 = 0.0;
    const auto add = [&](const arma::uword& i, double& ee, double& ep, double& pp) {
      const double e = y[i] - (b[i] + l * p[i]);
      ee += e * e;
      ep += e * p[i];
      pp += p[i] * p[i];
    };
    arma::uword i = 0;
    for (; i + 4 <= n; i += 4) {
      add(i, ee0, ep0, pp0);
      add(i + 1, ee1, ep1, pp1);
      add(i + 2, ee2, ep2, pp2);
      add(i + 3, ee3, ep3, pp3);
    }
    for (; i < n; ++i) add(i, ee0, ep0, pp0);
    held_sums.ee = (ee0 + ee1) + (ee2 + ee3);
    held_sums.ep = (ep0 + ep1) + (ep2 + ep3);
    held_sums.pp = (pp0 + pp1) + (pp2 + pp3);
    held_sums.loading = l;
    held_sums.taken = true;
  }
  // sum (e - t p)^2, near the loading the sums were taken at, where the
  // terms cancel little.
  const double t = loading_now - held_sums.loading;
  const double squares = held_sums.ee - t * (2.0 * held_sums.ep - t * held_sums.pp);
  const double sd = std::sqrt(residVar());
  const double log_sd = std::log(sd);
  return -(0.5 * squares / (sd * sd) + static_cast<double>(n) * (log_sqrt_2pi + log_sd));
}

bool RegressionCore::outcome_ll_in_place(const arma::Mat<double>& data) const {
  return plain_normal() && row_evaluable(data);
}

void RegressionCore::outcome_ll_columns(const arma::Mat<double>& data, double* eta, double* out,
                                        const bool& add) const {
  // The arithmetic of `compute_logLiklihood` for such a model.
  const arma::uword n = data.n_rows;
  const double* y = data.colptr(outcome_columns[0]);
  held_row_ll terms;
  if (held_row_terms(data, terms)) {
    // The held predictor takes its last term in the same pass. A copy whose
    // address never escapes keeps the terms in registers across the stores.
    const held_row_ll row = terms;
    for (arma::uword i = 0; i < n; ++i) {
      const double ll = row.at(i);
      out[i] = add ? out[i] + ll : ll;
    }
    return;
  }
  const double sd = std::sqrt(residVar());
  const double log_sd = std::log(sd);
  predict_into(data, eta);
  for (arma::uword i = 0; i < n; ++i) {
    const double z = (y[i] - eta[i]) / sd;
    const double ll = -(0.5 * z * z + log_sqrt_2pi + log_sd);
    out[i] = add ? out[i] + ll : ll;
  }
}

bool RegressionCore::hold_phantom_base(const arma::Mat<double>& data,
                                       const unsigned& column) const {
  phantom_base_held = false;
  if (!outcome_ll_in_place(data) || phantom_columns.empty() || phantom_columns[0].empty() ||
      phantom_columns[0].back() != column)
    return false;
  const arma::uword n = data.n_rows;
  if (phantom_base.n_elem != n) phantom_base.set_size(n);
  // The predictor of `predict_by_columns` up to its last term: with the
  // term added the values are those of the whole pass.
  const arma::uword last = phantom_columns[0].n_elem - 1;
  double* e = phantom_base.memptr();
  detail::predict_by_columns(*this, data, e, last);
  phantom_base_held = true;
  held_sums = phantom_sums{};
  return true;
}

void RegressionCore::release_phantom_base() const {
  phantom_base_held = false;
  held_sums = phantom_sums{};
}

bool RegressionCore::held_row_terms(const arma::Mat<double>& data, held_row_ll& out) const {
  if (!phantom_base_held || phantom_base.n_elem != data.n_rows) return false;
  held_sums.spent = true;
  out.y = data.colptr(outcome_columns[0]);
  out.base = phantom_base.memptr();
  out.p = data.colptr(phantom_columns[0].back());
  out.loading = phantom_loadings[phantom_columns[0].n_elem - 1];
  out.sd = std::sqrt(residVar());
  out.log_sd = std::log(out.sd);
  out.log_root_2pi = log_sqrt_2pi;
  out.half_precision = 0.5 / (out.sd * out.sd);
  return true;
}

void RegressionCore::predict_into(const arma::Mat<double>& data, double* e) const {
  const arma::uword n = data.n_rows;
  if (!phantom_base_held || phantom_base.n_elem != n) {
    detail::predict_by_columns(*this, data, e);
    return;
  }
  held_sums.spent = true;
  const double loading = phantom_loadings[phantom_columns[0].n_elem - 1];
  const double* f = data.colptr(phantom_columns[0].back());
  const double* b = phantom_base.memptr();
  for (arma::uword i = 0; i < n; ++i) e[i] = b[i] + loading * f[i];
}

double RegressionCore::total_outcome_ll(const arma::Mat<double>& data) {
  if (outcome_ll_in_place(data)) {
    const arma::uword n = data.n_rows;
    if (row_ll.total.n_elem != n) row_ll.total.set_size(n);
    outcome_ll_columns(data, row_ll.total.memptr(), row_ll.total.memptr(), false);
    return arma::accu(row_ll.total);
  }
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

double RegressionCore::compute_LL_correlation_L(const double& value, const arma::Mat<double>& data,
                                                const int& level) {
  const long l_signed = static_cast<long>(level) - static_cast<long>(own_level) - 1;
  if (l_signed < 0 || l_signed >= static_cast<long>(n_levels) ||
      static_cast<std::size_t>(l_signed) >= level_phantom_corr.size()) {
    throw error_debug("Level " + std::to_string(level) +
                      " carries no phantom correlations of the model.");
  }
  const auto l = static_cast<std::size_t>(l_signed);
  const arma::Mat<double>& K = level_phantom_corr[l];
  const arma::Mat<double>& S = level_covariances[l];
  if (K.n_cols != S.n_rows) {
    throw error_debug("Level " + std::to_string(level) + " has phantom correlations with " +
                      std::to_string(K.n_cols) + " random effects; it has " +
                      std::to_string(S.n_rows) + ".");
  }

  arma::Mat<double>& loadings = level_phantom_loadings[l];
  loadings.set_size(K.n_rows, K.n_cols);
  for (arma::uword c = 0; c < K.n_cols; ++c)
    for (arma::uword r = 0; r < K.n_rows; ++r) loadings(r, c) = loading(K(r, c), S(c, c));
  arma::Mat<double>& remaining = level_covariances_unique[l];
  remaining = S - loadings.t() * loadings;

  // A remaining covariance that is not positive definite cannot be a
  // covariance: the proposal is rejected, and the precision keeps the value
  // of the last admissible one rather than inverting a singular matrix.
  arma::Mat<double> factor;
  if (remaining.n_rows > 0 && !arma::chol(factor, remaining)) {
    return value == 0.0 ? 0.0 : minus_infinity;
  }
  level_precisions_unique[l] = arma::inv(remaining);
  if (value == 0.0) return 0.0;
  return arma::accu(compute_Us_LL(data, level));
}

}  // namespace sem
}  // namespace velto
