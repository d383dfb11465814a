// One Gibbs step of the multinomial logit model: each category's logistic
// sub-model drawn with the offset that carries the other categories, then
// the missing categories. Every e^eta is taken with the largest of 0 and the
// eta's factored out, so no offset, weight or probability overflows.
#include "sem/models/logit/nominal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/mvec.hpp"
#include "core/random.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

namespace {

/// log(1 + e^x) with the larger of 0 and x factored out: to the bit
/// `log_one_plus_sum_exp` of the one eta x, without its loops.
inline double log_one_plus_exp(const double x) {
  return std::max(x, 0.0) + std::log(1.0 + std::exp(-std::fabs(x)));
}

#if defined(VELTO_HAS_MVEC)
/// Four units at a time from u while four are left.
__attribute__((target("avx2"))) void minus_log_one_plus_exp_by_four(const double* from, double* to,
                                                                    const arma::uword n,
                                                                    arma::uword& u) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(),
                sign = _mm256_set1_pd(-0.0);
  for (; u + 3 < n; u += 4) {
    const __m256d x = _mm256_loadu_pd(from + u);
    const __m256d rest = _ZGVdN4v_exp(_mm256_or_pd(x, sign));  // e^(-|x|)
    const __m256d logs = _ZGVdN4v_log(_mm256_add_pd(one, rest));
    _mm256_storeu_pd(to + u, _mm256_sub_pd(_mm256_sub_pd(zero, _mm256_max_pd(x, zero)), logs));
  }
}

#endif

}  // namespace

void minus_log_one_plus_exp(const double* from, double* to, const arma::uword& n) {
  arma::uword u = 0;
#if defined(VELTO_HAS_MVEC)
  if (has_avx2()) minus_log_one_plus_exp_by_four(from, to, n, u);
  const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
  for (; u + 1 < n; u += 2) {
    const __m128d x = _mm_loadu_pd(from + u);
    const __m128d rest = _ZGVbN2v_exp(_mm_or_pd(x, sign));  // e^(-|x|)
    const __m128d logs = _ZGVbN2v_log(_mm_add_pd(one, rest));
    _mm_storeu_pd(to + u, _mm_sub_pd(_mm_sub_pd(zero, _mm_max_pd(x, zero)), logs));
  }
#endif
  for (; u < n; ++u) to[u] = -log_one_plus_exp(from[u]);
}

double log_one_plus_sum_exp(const double* eta, const arma::uword& stride, const arma::uword& k,
                            const arma::uword& skip) {
  // The largest term, once factored out, is exactly 1: one exponential
  // fewer. log(1 + rest) rather than log1p, which costs more: the absolute
  // error, all an offset or a log-probability needs, stays at rounding.
  double top = 0.0;
  arma::uword at = k;  // the reference's 1 when no eta is larger
  for (arma::uword j = 0; j < k; ++j)
    if (j != skip && eta[j * stride] > top) {
      top = eta[j * stride];
      at = j;
    }
  double rest = at == k ? 0.0 : std::exp(-top);
  for (arma::uword j = 0; j < k; ++j)
    if (j != skip && j != at) rest += std::exp(eta[j * stride] - top);
  return top + std::log(1.0 + rest);
}

namespace {

/// Category 0 .. p.n_elem - 1 with probabilities proportional to `p`,
/// whose sum is `total`, by inversion of one uniform draw.
arma::uword draw_category(Random& rng, const arma::Row<double>& p, const double& total) {
  const double u = rng.runif() * total;
  double cumulative = 0.0;
  const arma::uword last = p.n_elem - 1;
  for (arma::uword c = 0; c < last; ++c) {
    cumulative += p[c];
    if (u < cumulative) return c;
  }
  return last;
}

}  // namespace

const arma::Mat<double>& Nominal::units_of(const arma::Mat<double>& data) {
  if (own_level == 0) return data;
  if (clusters.rows == nullptr || (!clusters.rows->empty() && clusters.rows->max() >= data.n_rows))
    throw error_debug("The units of the nominal model do not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  unit_rows_.set_size(clusters.rows->n_elem, data.n_cols);
  const arma::uword* r = clusters.rows->memptr();
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double* from = data.colptr(c);
    double* to = unit_rows_.colptr(c);
    for (arma::uword u = 0; u < unit_rows_.n_rows; ++u) to[u] = from[r[u]];
  }
  return unit_rows_;
}

void Nominal::refresh_eta(const arma::Mat<double>& rows, const std::size_t& k) {
  if (rows.n_rows != eta_.n_rows)
    throw error_debug("A nominal sub-model gives " + std::to_string(rows.n_rows) +
                      " linear predictors for " + std::to_string(eta_.n_rows) + " units.");
  // Written in place over the sub-model's column of `eta_`.
  arma::Col<double> column(eta_.colptr(k), eta_.n_rows, false, true);
  sub_models[k]->linear_predictor(rows, column);
}

void Nominal::draw(arma::Mat<double>& data) {
  const arma::Mat<double>& rows = units_of(data);
  const arma::uword n = rows.n_rows;
  const arma::uword K = sub_models.size();
  if (n != static_cast<arma::uword>(clusters.n_units))
    throw error_debug("The nominal model has " + std::to_string(clusters.n_units) +
                      " units; the data give " + std::to_string(n) + ".");
  eta_.set_size(n, K);
  offset_.set_size(n);
  // Computed once here and refreshed after each sub-model's draw: the one
  // column serves every other category's offset. The first sub-model's
  // column is read only after its own draw, so it is not computed here.
  for (arma::uword k = 1; k < K; ++k) refresh_eta(rows, k);
  for (arma::uword i = 0; i < K; ++i) {
    double* offset = offset_.memptr();
    if (K == 2) {  // three categories: the other column alone
      minus_log_one_plus_exp(eta_.colptr(1 - i), offset, n);
    } else {
      const double* eta = eta_.memptr();
      for (arma::uword u = 0; u < n; ++u) offset[u] = -log_one_plus_sum_exp(eta + u, n, K, i);
    }
    sub_models[i]->draw(data, &offset_);
    refresh_eta(rows, i);
  }

  if (!impute || missing_rows.is_empty()) return;
  if (missing_rows.max() >= n)
    throw error_debug("The nominal model's missing units reach unit " +
                      std::to_string(missing_rows.max()) + " of " + std::to_string(n) + ".");
  if (data_likelihood != nullptr) {
    impute_independence(data, rows);
  } else {
    impute_from_model();
    write_missing(data, proposed_);
  }
}

void Nominal::impute_from_model() {
  const arma::uword n = eta_.n_rows;
  const arma::uword K = sub_models.size();
  probs_.set_size(K + 1);
  proposed_.set_size(missing_rows.n_elem);
  for (arma::uword m = 0; m < missing_rows.n_elem; ++m) {
    const arma::uword u = missing_rows[m];
    const double* eta = eta_.memptr() + u;
    // e^eta_k over e^top, the largest of 0 and the eta's: no term overflows,
    // and the largest is 1 without an exponential.
    double top = 0.0;
    arma::uword at = 0;  // its category
    for (arma::uword k = 0; k < K; ++k)
      if (eta[k * n] > top) {
        top = eta[k * n];
        at = k + 1;
      }
    probs_[0] = at == 0 ? 1.0 : std::exp(-top);
    double total = probs_[0];
    for (arma::uword k = 0; k < K; ++k) {
      probs_[k + 1] = at == k + 1 ? 1.0 : std::exp(eta[k * n] - top);
      total += probs_[k + 1];
    }
    proposed_[m] = draw_category(*rng, probs_, total);
  }
}

void Nominal::impute_independence(arma::Mat<double>& data, const arma::Mat<double>& rows) {
  const arma::uword k = missing_rows.n_elem;
  current_.set_size(k);
  proposed_.set_size(k);
  for (arma::uword m = 0; m < k; ++m) {
    current_[m] = category_of(rows, missing_rows[m]);
    proposed_[m] = draw_category(*rng, category_props, 1.0);
  }
  const int level = static_cast<int>(own_level);
  const arma::Col<double> now = data_likelihood->logLiklihood(data, level);
  proposal_data_ = data;
  write_missing(proposal_data_, proposed_);
  const arma::Col<double> then = data_likelihood->logLiklihood(proposal_data_, level);
  const arma::uword n = static_cast<arma::uword>(clusters.n_units);
  if (now.n_elem != n || then.n_elem != n)
    throw error_debug("The likelihood of the imputed nominal outcome gives " +
                      std::to_string(then.n_elem) + " values for " + std::to_string(n) +
                      " units.");

  std::uint64_t accepted = 0;
  for (arma::uword m = 0; m < k; ++m) {
    const arma::uword u = missing_rows[m];
    const double r = (then[u] - std::log(category_props[proposed_[m]])) -
                     (now[u] - std::log(category_props[current_[m]]));
    if (std::log(rng->runif()) <= r) {
      current_[m] = proposed_[m];
      ++accepted;
    }
  }
  impute_tune.accepted += accepted;
  impute_tune.total += k;
  write_missing(data, current_);
}

void Nominal::write_missing(arma::Mat<double>& data,
                            const arma::Col<arma::uword>& categories) const {
  const arma::uword K = outcome_columns.n_elem;
  const auto put = [&](const arma::uword& row, const arma::uword& category) {
    for (arma::uword j = 0; j < K; ++j)
      data(row, outcome_columns[j]) = category == j + 1 ? 1.0 : 0.0;
  };
  if (own_level == 0) {
    for (arma::uword m = 0; m < missing_rows.n_elem; ++m) put(missing_rows[m], categories[m]);
    return;
  }
  if (clusters.row_index.empty() || clusters.row_index[0]->n_elem != data.n_rows)
    throw error_debug("The nominal model's units do not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  const arma::Col<arma::uword>& unit_of_row = *clusters.row_index[0];
  // Every record of a unit receives the unit's codes.
  for (arma::uword i = 0; i < data.n_rows; ++i) {
    const arma::uword u = unit_of_row[i];
    if (u >= missing_position_.size())
      throw error_debug("A data row belongs to a unit the nominal model does not have.");
    const long long m = missing_position_[u];
    if (m >= 0) put(i, categories[static_cast<arma::uword>(m)]);
  }
}

}  // namespace sem
}  // namespace velto
