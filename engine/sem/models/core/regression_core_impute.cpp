// The imputation step of a regression model: new values for the missing
// outcome values, drawn from the conjugate conditional, from the model's own
// distribution, by random-walk Metropolis or by elliptical slice sampling
// against the models that use the outcome, then written into the data.
//
// Proposals are written into the data matrix itself (the outcome column and
// the centred copy that the centring link refreshes) rather than into a copy
// of it; the final write-back replaces them, and a failure puts back what was
// there before.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/math/constants/constants.hpp>

#include "core/error.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/models/core/log_uniform_accept.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double two_pi = 6.283185307179586;
const double log_sqrt_2pi = 0.5 * std::log(two_pi);

/// Normal log density of the residual e with variance v (standard deviation sd).
inline double log_normal(const double& e, const double& sd) {
  const double z = e / sd;
  return -(0.5 * z * z + log_sqrt_2pi + std::log(sd));
}

/// The outcome's data column; `error_debug` when it lies beyond `data`.
arma::uword outcome_column(const estimator::Outcome& m, const arma::Mat<double>& data) {
  if (m.outcome_columns.n_elem != 1 || m.outcome_columns[0] >= data.n_cols) {
    throw error_debug("The imputed outcome is not one column of the data matrix.");
  }
  return static_cast<arma::uword>(m.outcome_columns[0]);
}

/// Resizes `v` to n elements when it has another size; no allocation once
/// the sizes are known.
inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

/// Above the data rows: the data rows of every missing unit, grouped by unit
/// (unit i's rows are rows[starts[i]] ... rows[starts[i + 1] - 1]). Built once
/// for a data matrix of `n_rows` rows; the level tables do not change.
void map_missing_units(const estimator::cluster& clusters, const arma::Col<unsigned long long>& missing,
                       const arma::uword& n_rows, arma::Col<arma::uword>& starts,
                       arma::Col<arma::uword>& rows, arma::uword& built_for) {
  const arma::uword k = missing.n_elem;
  if (built_for == n_rows && starts.n_elem == k + 1) return;
  if (clusters.row_index.empty() || clusters.row_index[0]->n_elem != n_rows) {
    throw error_debug("The cluster view does not map the " + std::to_string(n_rows) +
                      " data rows to the model's units.");
  }
  const arma::Col<arma::uword>& unit_of_row = *clusters.row_index[0];
  const auto n_units = static_cast<arma::uword>(clusters.n_units);
  std::vector<long> slot(n_units, -1);
  for (arma::uword i = 0; i < k; ++i) {
    if (missing[i] >= n_units) {
      throw error_debug("Missing unit " + std::to_string(missing[i]) + " of " +
                        std::to_string(n_units) + " units.");
    }
    slot[missing[i]] = static_cast<long>(i);
  }
  arma::Col<arma::uword> counts(k + 1, arma::fill::zeros);
  for (arma::uword row = 0; row < n_rows; ++row) {
    const arma::uword unit = unit_of_row[row];
    if (unit < n_units && slot[unit] >= 0) ++counts[static_cast<arma::uword>(slot[unit]) + 1];
  }
  starts = arma::cumsum(counts);
  rows.set_size(starts[k]);
  arma::Col<arma::uword> next = starts.head(k);
  for (arma::uword row = 0; row < n_rows; ++row) {
    const arma::uword unit = unit_of_row[row];
    if (unit < n_units && slot[unit] >= 0) rows[next[static_cast<arma::uword>(slot[unit])]++] = row;
  }
  built_for = n_rows;
}

}  // namespace

void RegressionCore::impute_outcome(arma::Mat<double>& data) {
  if (!impute) return;
  impute_outcome(data, nullptr, true);
}

void RegressionCore::impute_outcome(arma::Mat<double>& data, const double* sd,
                                    const bool& slice) {
  if (drawn_rows().n_elem == 0) return;
  if (!impute_conjugate(data)) {
    if (data_likelihood == nullptr && !imputing.against_set) {
      impute_direct(sd);
    } else if (!slice || multi || !estimator::Outcome::ess_sampler) {
      impute_metropolis(data, sd);
      // At the data rows the step leaves the kept values in the data itself.
      if (own_level == 0) {
        update_centering(data);
        return;
      }
    } else {
      impute_slice(data, sd);
    }
  }
  impute_write_back(data);
}

bool RegressionCore::impute_conjugate(arma::Mat<double>& data) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword k = drawn.n_elem;
  if (work.y.n_elem == 0 || drawn.max() >= work.y.n_elem || work.r.n_elem != work.y.n_elem) {
    throw error_debug("The imputation step has no working outcome for the model's missing rows.");
  }
  outcome_column(*this, data);
  fit(imputing.x, k);
  if (!impute_solver) return false;

  arma::Col<double>& values = imputing.x;
  impute_solver->draw(data, drawn, imputing.fold, values);
  if (values.n_elem != k) {
    throw error_debug("The conjugate conditional gives " + std::to_string(values.n_elem) +
                      " values for " + std::to_string(k) + " missing rows.");
  }
  for (arma::uword i = 0; i < k; ++i) work.y[drawn[i]] = values[i];
  return true;
}

void RegressionCore::impute_write_back(arma::Mat<double>& data) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  for (arma::uword i = 0; i < drawn.n_elem; ++i) imputing.x[i] = work.y[drawn[i]];
  write_missing(data, imputing.x);
  update_centering(data);
}

void RegressionCore::impute_direct(const double* sd) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword k = drawn.n_elem;
  fit(imputing.mu, k);
  if (work.o.n_elem == work.r.n_elem && work.o.n_elem > 0) work.r -= work.o;
  const double common = sd == nullptr ? std::sqrt(residVar()) : 0.0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = drawn[i];
    imputing.mu[i] = work.y[row] - work.r[row];
  }
  for (arma::uword i = 0; i < k; ++i) {
    work.y[drawn[i]] = imputing.mu[i] + (sd == nullptr ? common : sd[i]) * rng->rnorm();
  }
}

// At the data rows leaves the kept values in the outcome column, the centred
// copy still to be refreshed; above them, the proposals.
void RegressionCore::impute_metropolis(arma::Mat<double>& data, const double* sd) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword k = drawn.n_elem;
  fit(imputing.x, k);
  tune_obj& record = imputing.record != nullptr ? *imputing.record : impute_tune;
  const double multiplier = record.multiplier;
  // With row SDs the common variance is not asked for: a member of a
  // location-scale block has none.
  const double step = sd == nullptr ? multiplier * std::sqrt(residVar()) : 0.0;
  arma::Col<double>& x = imputing.x;
  // A latent column (the one step with a record of its own) draws a proposal
  // for every unit of every sweep: the ziggurat's normal values cost half the
  // polar method's. Missing outcome values keep the polar sequence.
  if (imputing.record != nullptr) {
    for (arma::uword i = 0; i < k; ++i) {
      x[i] = work.y[drawn[i]] +
             (sd == nullptr ? step : multiplier * sd[i]) * rng->rnorm_ziggurat();
    }
  } else {
    for (arma::uword i = 0; i < k; ++i) {
      x[i] = work.y[drawn[i]] + (sd == nullptr ? step : multiplier * sd[i]) * rng->rnorm();
    }
  }

  // Only the missing rows' values enter the ratio: when every term reads
  // just its own row they are all that is evaluated. A plain factor's own
  // term is read from the current and proposed values themselves, about a
  // mean taken once, rather than from the column through its
  // transformation; its other terms come as whole columns.
  const bool plain_rows = data_likelihood_by_row(data);
  const bool latent =
      !plain_rows && imputing.record != nullptr && own_term_from_values(data);
  const bool by_row = plain_rows || latent;
  arma::Col<double> current, proposed;
  if (by_row) {
    fit(row_ll.current, k);
    fit(row_ll.proposed, k);
    if (latent) {
      linear_predictor(data, imputing.mu);
      list_with_own_values(data, drawn, k, work.y.memptr(), true, row_ll.current.memptr());
    } else {
      data_likelihood_at(data, drawn, k, row_ll.current.memptr());
    }
  } else {
    current = dependants_logLiklihood(data);
  }
  save_overlay(data);
  try {
    write_missing(data, x);
    update_centering(data);
    if (latent) {
      list_with_own_values(data, drawn, k, x.memptr(), false, row_ll.proposed.memptr());
    } else if (by_row) {
      data_likelihood_at(data, drawn, k, row_ll.proposed.memptr());
    } else {
      proposed = dependants_logLiklihood(data);
      if (current.n_elem != work.y.n_elem || proposed.n_elem != work.y.n_elem) {
        throw error_debug("The likelihood of the imputed outcome gives " +
                          std::to_string(proposed.n_elem) + " values for " +
                          std::to_string(work.y.n_elem) + " rows.");
      }
    }
  } catch (...) {
    restore_overlay(data);
    throw;
  }
  // At the data rows an accepted proposal stays in the data as written and a
  // rejected one gives back the value under it, exactly as it was, without a
  // second pass of the inverse transformation; the caller refreshes the
  // centred copy. Above them the caller writes every unit back, so that all
  // data rows of a unit carry its value from the first step on.
  double* column = data.colptr(static_cast<arma::uword>(outcome_columns[0]));
  const double* saved = imputing.saved_outcome.memptr();
  const bool restore = own_level == 0;
  std::uint64_t accepted = 0;
  const auto ratio = [&](const arma::uword& i, const arma::uword& row) {
    return by_row ? row_ll.proposed[i] - row_ll.current[i] : proposed[row] - current[row];
  };
  if (imputing.record != nullptr && restore) {
    // A latent column decides every unit of every sweep, about half of them
    // each way: its uniforms come from the 53-bit grid of one engine output
    // and the decisions become selects rather than branches, as good as
    // random. The uniform lies in [0, 1): a zero goes to the logarithm and
    // accepts.
    double* y = work.y.memptr();
    for (arma::uword i = 0; i < k; ++i) {
      const arma::uword row = drawn[i];
      const double d = ratio(i, row);
      const double u = rng->runif_bits();
      const bool accept = (d >= 0.0) | log_uniform_at_most(u, d);
      y[row] = accept ? x[i] : y[row];
      column[row] = accept ? column[row] : saved[i];
      accepted += accept ? 1u : 0u;
    }
  } else {
    for (arma::uword i = 0; i < k; ++i) {
      const arma::uword row = drawn[i];
      const double d = ratio(i, row);
      // log(u) <= 0 for every uniform u: a ratio of at least 1 accepts
      // without the logarithm, the uniform drawn all the same; below 1 bounds
      // on log u decide all but the closest calls.
      const double u = rng->runif();
      if (d >= 0.0 || log_uniform_at_most(u, d)) {
        work.y[row] = x[i];
        ++accepted;
      } else if (restore) {
        column[row] = saved[i];
      }
    }
  }
  record.accepted += accepted;
  record.total += k;
}

void RegressionCore::impute_slice(arma::Mat<double>& data, const double* row_sd) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword k = drawn.n_elem;
  impute_work& s = imputing;
  fit(s.mu, k);
  fit(s.x, k);
  fit(s.nu, k);
  fit(s.theta, k);
  fit(s.lower, k);
  fit(s.upper, k);
  fit(s.threshold, k);
  if (s.active.capacity() < k) s.active.reserve(k);

  if (work.o.n_elem == work.r.n_elem && work.o.n_elem > 0) work.r -= work.o;
  const double common = row_sd == nullptr ? std::sqrt(residVar()) : 0.0;
  const auto sd = [&](const arma::uword& i) { return row_sd == nullptr ? common : row_sd[i]; };
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = drawn[i];
    s.mu[i] = work.y[row] - work.r[row];
  }
  for (arma::uword i = 0; i < k; ++i) s.nu[i] = sd(i) * rng->rnorm();

  // The slice of every value lies under the dependants' likelihood alone:
  // the normal factor of the model's own mean, which the ellipse carries, is
  // taken out at the current value and at every proposal alike.
  // Only the missing rows' values are read: when every term reads just its
  // own row, only the rows still to be settled are evaluated.
  const bool by_row = data_likelihood_by_row(data);
  arma::Col<double> current;
  if (by_row) {
    fit(row_ll.current, k);
    fit(row_ll.proposed, k);
    if (row_ll.rows.n_elem != k) row_ll.rows.set_size(k);
    data_likelihood_at(data, drawn, k, row_ll.current.memptr());
  } else {
    current = dependants_logLiklihood(data);
    if (current.n_elem != work.y.n_elem) {
      throw error_debug("The likelihood of the imputed outcome gives " +
                        std::to_string(current.n_elem) + " values for " +
                        std::to_string(work.y.n_elem) + " rows.");
    }
  }
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword row = drawn[i];
    const double here = by_row ? row_ll.current[i] : current[row];
    s.threshold[i] = (here - log_normal(work.y[row] - s.mu[i], sd(i))) + std::log(rng->runif());
  }
  for (arma::uword i = 0; i < k; ++i) {
    s.theta[i] = two_pi * rng->runif();
    s.lower[i] = s.theta[i] - two_pi;
    s.upper[i] = s.theta[i];
  }
  const auto propose = [&](const arma::uword& i) {
    const double x0 = work.y[drawn[i]];
    s.x[i] = (x0 - s.mu[i]) * std::cos(s.theta[i]) + s.nu[i] * std::sin(s.theta[i]) + s.mu[i];
  };
  s.active.clear();
  for (arma::uword i = 0; i < k; ++i) {
    propose(i);
    s.active.push_back(i);
  }

  const long limit = static_cast<long>(estimator::Outcome::ess_max_niter) + 1;
  save_overlay(data);
  try {
    for (long evaluation = 0;; ++evaluation) {
      write_missing(data, s.x);
      update_centering(data);
      arma::Col<double> value;
      const std::size_t n_active = s.active.size();
      if (by_row) {
        for (std::size_t a = 0; a < n_active; ++a) row_ll.rows[a] = drawn[s.active[a]];
        data_likelihood_at(data, row_ll.rows, n_active, row_ll.proposed.memptr());
      } else {
        value = dependants_logLiklihood(data);
      }
      if (evaluation > limit) throw error_ess();
      if (!by_row && value.n_elem != work.y.n_elem) {
        throw error_debug("The likelihood of the imputed outcome gives " +
                          std::to_string(value.n_elem) + " values for " +
                          std::to_string(work.y.n_elem) + " rows.");
      }
      // Rows at or above their threshold are done; the others shrink.
      std::size_t kept = 0;
      for (std::size_t a = 0; a < n_active; ++a) {
        const arma::uword i = s.active[a];
        const double ll = by_row ? row_ll.proposed[a] : value[drawn[i]];
        const double here = ll - log_normal(s.x[i] - s.mu[i], sd(i));
        if (here < s.threshold[i]) s.active[kept++] = i;
      }
      s.active.resize(kept);
      if (kept == 0) break;
      for (const arma::uword i : s.active) {
        if (s.theta[i] < 0.0) {
          s.lower[i] = s.theta[i];
        } else {
          s.upper[i] = s.theta[i];
        }
        s.theta[i] = s.lower[i] + (s.upper[i] - s.lower[i]) * rng->runif();
        propose(i);
      }
    }
  } catch (...) {
    restore_overlay(data);
    throw;
  }
  for (arma::uword i = 0; i < k; ++i) work.y[drawn[i]] = s.x[i];
}

void RegressionCore::write_missing(arma::Mat<double>& data, const arma::Col<double>& values) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword c = outcome_column(*this, data);
  const arma::uword k = drawn.n_elem;
  // Values go to the data on the data scale.
  arma::Col<double> inverted;
  const arma::Col<double>* t = &values;
  if (!outcome_transform.identity && values.n_elem == k) {
    // A memo's inverse goes to the scratch without a tree evaluation.
    fit(imputing.inverted, k);
    if (outcome_transform.inv_into(values.memptr(), k, imputing.inverted.memptr()))
      t = &imputing.inverted;
  }
  if (!outcome_transform.identity && t == &values) {
    inverted = outcome_transform.inv(values);
    if (inverted.n_elem != k) {
      throw error_debug("The inverse transformation gives " + std::to_string(inverted.n_elem) +
                        " values for " + std::to_string(k) + " missing rows.");
    }
    t = &inverted;
  }
  double* column = data.colptr(c);

  if (own_level == 0) {
    for (arma::uword i = 0; i < k; ++i) {
      const arma::uword row = drawn[i];
      if (row >= data.n_rows) {
        throw error_debug("Missing row " + std::to_string(row) + " lies beyond the " +
                          std::to_string(data.n_rows) + " data rows.");
      }
      column[row] = (*t)[i];
    }
    return;
  }

  // Above the data rows every data row of a missing unit carries the unit's
  // value; the rows of an observed unit keep theirs as read.
  impute_work& s = imputing;
  map_missing_units(clusters, drawn, data.n_rows, s.starts, s.data_rows, s.n_data_rows);
  for (arma::uword i = 0; i < k; ++i) {
    const double value = (*t)[i];
    for (arma::uword j = s.starts[i]; j < s.starts[i + 1]; ++j) column[s.data_rows[j]] = value;
  }
}

void RegressionCore::save_overlay(const arma::Mat<double>& data) {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const arma::uword c = outcome_column(*this, data);
  impute_work& s = imputing;
  const double* column = data.colptr(c);
  if (own_level == 0) {
    fit(s.saved_outcome, drawn.n_elem);
    for (arma::uword i = 0; i < drawn.n_elem; ++i) s.saved_outcome[i] = column[drawn[i]];
  } else {
    map_missing_units(clusters, drawn, data.n_rows, s.starts, s.data_rows, s.n_data_rows);
    fit(s.saved_outcome, s.data_rows.n_elem);
    for (arma::uword j = 0; j < s.data_rows.n_elem; ++j) s.saved_outcome[j] = column[s.data_rows[j]];
  }
  if (centering_link != nullptr && centering_link->write_back &&
      centering_link->centered_column >= 0 &&
      static_cast<arma::uword>(centering_link->centered_column) < data.n_cols) {
    const double* centred = data.colptr(static_cast<arma::uword>(centering_link->centered_column));
    fit(s.saved_centred, data.n_rows);
    std::copy(centred, centred + data.n_rows, s.saved_centred.memptr());
  }
}

void RegressionCore::restore_overlay(arma::Mat<double>& data) const {
  const arma::Col<unsigned long long>& drawn = drawn_rows();
  const impute_work& s = imputing;
  double* column = data.colptr(static_cast<arma::uword>(outcome_columns[0]));
  if (own_level == 0) {
    for (arma::uword i = 0; i < drawn.n_elem; ++i) column[drawn[i]] = s.saved_outcome[i];
  } else {
    for (arma::uword j = 0; j < s.data_rows.n_elem; ++j) column[s.data_rows[j]] = s.saved_outcome[j];
  }
  if (centering_link != nullptr && centering_link->write_back &&
      centering_link->centered_column >= 0 &&
      static_cast<arma::uword>(centering_link->centered_column) < data.n_cols &&
      s.saved_centred.n_elem == data.n_rows) {
    double* centred = data.colptr(static_cast<arma::uword>(centering_link->centered_column));
    std::copy(s.saved_centred.begin(), s.saved_centred.end(), centred);
  }
}

bool RegressionCore::own_term_from_values(const arma::Mat<double>& data) const {
  if (data_likelihood == nullptr || data_likelihood->empty() || own_level != 0 || multi ||
      !plain_factor() || !outcome_transform.round_trips() ||
      work.y.n_elem != data.n_rows || outcome_columns.n_elem != 1 ||
      outcome_columns[0] >= data.n_cols) {
    return false;
  }
  bool own = false;
  for (const likelihood_function& term : *data_likelihood) {
    const outcome_term* t = term.target<outcome_term>();
    if (t != nullptr && t->model == this) own = true;
  }
  return own;
}

void RegressionCore::list_with_own_values(const arma::Mat<double>& data,
                                          const arma::Col<unsigned long long>& rows,
                                          const arma::uword& m, const double* values,
                                          const bool& by_row, double* out) const {
  if (imputing.mu.n_elem != data.n_rows) {
    throw error_debug("The latent column's mean does not cover the data rows.");
  }
  // Term for term the arithmetic of `compute_logLiklihood`, whose
  // transformed outcome at a written value is that value.
  constexpr double log_root_two_pi = boost::math::double_constants::log_root_two_pi;
  const double sd = std::sqrt(residVar());
  const double log_sd = std::log(sd);
  const double* mu = imputing.mu.memptr();
  // A latent column draws every row in order: no gathers then.
  const bool in_order = m == data.n_rows && (m == 0 || (rows[0] == 0 && rows[m - 1] == m - 1));
  bool first = true;
  for (const likelihood_function& term : *data_likelihood) {
    const outcome_term* t = term.target<outcome_term>();
    if (t == nullptr || t->model != this) {
      // The whole column: at every row its arithmetic takes fewer passes
      // than the row-by-row evaluation.
      const arma::Col<double> column = term(data, 0);
      if (column.n_elem != data.n_rows) {
        throw error_debug("The likelihood of the imputed outcome gives " +
                          std::to_string(column.n_elem) + " values for " +
                          std::to_string(data.n_rows) + " rows.");
      }
      const double* ll = column.memptr();
      if (in_order && first) {
        std::copy(ll, ll + m, out);
      } else if (in_order) {
        for (arma::uword a = 0; a < m; ++a) out[a] += ll[a];
      } else {
        for (arma::uword a = 0; a < m; ++a) out[a] = first ? ll[rows[a]] : out[a] + ll[rows[a]];
      }
    } else {
      for (arma::uword a = 0; a < m; ++a) {
        const arma::uword row = rows[a];
        const double z = ((by_row ? values[row] : values[a]) - mu[row]) / sd;
        const double ll = -(0.5 * z * z + log_root_two_pi + log_sd);
        out[a] = first ? ll : out[a] + ll;
      }
    }
    first = false;
  }
}

arma::Col<double> RegressionCore::dependants_logLiklihood(const arma::Mat<double>& data) const {
  const int level = static_cast<int>(own_level);
  if (data_likelihood != nullptr) return data_likelihood->logLiklihood(data, level);
  if (estimator == nullptr) throw error_debug("The model belongs to no model set.");
  return estimator->logLiklihood(data, level);
}

void RegressionCore::update_centering(arma::Mat<double>& data) const {
  if (centering_link == nullptr) return;
  if (own_level > 0) {
    centering_link->update(data, clusters);
  } else {
    centering_link->update(data);
  }
}

}  // namespace sem
}  // namespace velto
