// Predicted values, residuals and latent values of a regression model, for
// the model's own rows and carried to every data row.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace detail {

// Builds a regression's linear predictor (coefficients times predictors, plus random-effect terms,
// plus phantom loadings) and derives from it predicted values, residuals and per-row random
// effects. `linear_predictor` checks the coefficient count, then asks `predicted_by_columns`
// whether all terms are plain data columns of fitting sizes. If so, `predict_by_columns` adds them
// without further checks; otherwise a term-by-term path evaluates computed terms and throws on
// mismatches. The `compute_` methods work on the rows they are given, one per model row.
// `predicted`, `residual` and `latent` wrap them in `per_data_row`, which spreads unit results
// over the data rows.
bool predicted_by_columns(const RegressionCore& m, const arma::Mat<double>& data) {
  if (!m.predictor_computes.empty()) return false;
  // An empty list passes before `max()` is called, since Armadillo throws on the maximum of an
  // empty vector. Columns {0, 4} need a matrix of at least five columns.
  const auto fits = [&data](const arma::Col<unsigned long long>& columns) {
    return columns.empty() || columns.max() < data.n_cols;
  };
  // The outcome column is tested although `predict_by_columns` does not read it, so a model
  // failing only here takes the term-by-term path.
  if (m.outcome_columns.n_elem != 1 || !fits(m.outcome_columns) || !fits(m.predictor_columns) ||
      m.beta.n_elem != m.predictor_columns.n_elem) {
    return false;
  }
  for (std::size_t l = 0; l < m.n_levels; ++l) {
    // The size tests come first because the later operands index `level_computes[l]` and
    // `level_columns[l]`.
    if (l >= m.level_columns.size() || l >= m.level_computes.size() ||
        !m.level_computes[l].empty() || !fits(m.level_columns[l])) {
      return false;
    }
    const arma::uword q = m.level_columns[l].n_elem;
    // A level without design columns adds nothing, so it needs neither clusters nor random effects
    // to qualify.
    if (q == 0) continue;
    if (detail::level_is_named(m, l)) {
      // A named level pairs its k-th design column with its k-th random-effect column, so the two
      // lists must have equal length.
      if (m.random_effect_columns[l].n_elem != q || !fits(m.random_effect_columns[l])) return false;
    } else if (l >= m.clusters.parents.size() || l >= m.random_effects.size() ||
               m.clusters.parents[l] == nullptr || m.clusters.parents[l]->n_elem != data.n_rows ||
               m.random_effects[l].n_cols != q) {
      return false;
    }
  }
  // Entry 0 lists the phantoms that load on the outcome itself; entry l + 1 belongs to the random
  // effects of level l and plays no part here.
  const bool phantoms = !m.phantom_columns.empty() && !m.phantom_columns[0].empty();
  return !phantoms ||
         (fits(m.phantom_columns[0]) && m.phantom_loadings.n_elem == m.phantom_columns[0].n_elem);
}

// Requires that `predicted_by_columns` returned true for the same model and data, as columns are
// read through raw pointers. `e` must have room for one value per data row, and its old contents
// are overwritten. `phantom_terms` caps how many phantom columns are added.
void predict_by_columns(const RegressionCore& m, const arma::Mat<double>& data, double* e,
                        const arma::uword& phantom_terms) {
  const arma::uword n = data.n_rows;
  const arma::uword p = m.predictor_columns.n_elem;
  const auto column = [&](const arma::uword& k) { return data.colptr(m.predictor_columns[k]); };
  // Without predictors the loop below never runs, and the later `+=` steps would add to whatever
  // `e` held before.
  if (p == 0) std::fill(e, e + n, 0.0);
  // Takes up to four predictors per pass over the rows: p = 6 gives a group of 4 at a = 0 and a
  // group of 2 at a = 4. Unused slots keep null pointers, which the tests on `g` never read.
  for (arma::uword a = 0; a < p; a += 4) {
    const arma::uword g = std::min<arma::uword>(4, p - a);
    const double* x0 = column(a);
    const double* x1 = g > 1 ? column(a + 1) : nullptr;
    const double* x2 = g > 2 ? column(a + 2) : nullptr;
    const double* x3 = g > 3 ? column(a + 3) : nullptr;
    const double b0 = m.beta[a], b1 = g > 1 ? m.beta[a + 1] : 0.0,
                 b2 = g > 2 ? m.beta[a + 2] : 0.0, b3 = g > 3 ? m.beta[a + 3] : 0.0;
    // The first group starts from the zeros of a fresh column.
    const double* in = a == 0 ? nullptr : e;
    for (arma::uword i = 0; i < n; ++i) {
      // Terms are added one at a time in column order, as the term-by-term path does, so grouping
      // does not reorder the floating-point sum.
      double t = (in == nullptr ? 0.0 : in[i]) + b0 * x0[i];
      if (g > 1) t = t + b1 * x1[i];
      if (g > 2) t = t + b2 * x2[i];
      if (g > 3) t = t + b3 * x3[i];
      e[i] = t;
    }
  }
  for (std::size_t l = 0; l < m.n_levels; ++l) {
    const arma::Col<unsigned long long>& z_columns = m.level_columns[l];
    if (z_columns.empty()) continue;
    const bool named = detail::level_is_named(m, l);
    for (arma::uword k = 0; k < z_columns.n_elem; ++k) {
      const double* z = data.colptr(z_columns[k]);
      if (named) {
        const double* u = data.colptr(m.random_effect_columns[l][k]);
        for (arma::uword i = 0; i < n; ++i) e[i] += z[i] * u[i];
        continue;
      }
      const arma::uword* idx = m.clusters.parents[l]->memptr();
      const double* u = m.random_effects[l].colptr(k);
      arma::uword i = 0;
      // Consecutive rows of one cluster share a random effect, which is looked up once per run.
      // Clusters 2, 2, 2, 5, 2 form runs of 3, 1 and 1 rows; unsorted rows only make the runs
      // shorter.
      while (i < n) {
        const arma::uword c = idx[i];
        const double uc = u[c];
        arma::uword end = i + 1;
        while (end < n && idx[end] == c) ++end;
        for (; i < end; ++i) e[i] += z[i] * uc;
      }
    }
  }
  if (!m.phantom_columns.empty() && !m.phantom_columns[0].empty()) {
    const arma::Col<unsigned long long>& own = m.phantom_columns[0];
    const arma::uword terms = std::min<arma::uword>(own.n_elem, phantom_terms);
    for (arma::uword k = 0; k < terms; ++k) {
      const double loading = m.phantom_loadings[k];
      const double* f = data.colptr(own[k]);
      for (arma::uword i = 0; i < n; ++i) e[i] += loading * f[i];
    }
  }
}

}  // namespace detail

namespace {

using detail::check_columns;
using detail::level_is_named;

/// Where the q random effects of level l of every row of `data` come from:
/// null for the model's named data columns, else the cluster of every row,
/// whose row of the held random effects holds them.
const arma::Col<arma::uword>* level_source(const RegressionCore& m, const std::size_t& l,
                                           const arma::uword& q, const arma::Mat<double>& data) {
  if (level_is_named(m, l)) {
    const arma::Col<unsigned long long>& columns = m.random_effect_columns[l];
    // Callers index these columns up to q - 1, so the count must match before any is used.
    if (columns.n_elem != q) {
      throw error_debug("Random-effect level " + std::to_string(l) + " names " +
                        std::to_string(columns.n_elem) + " columns for " + std::to_string(q) +
                        " random effects.");
    }
    check_columns(columns, data, "random-effect");
    return nullptr;
  }
  if (l >= m.clusters.parents.size() || l >= m.random_effects.size()) {
    throw error_debug("The cluster view or the random effects of the model lack random-effect "
                      "level " + std::to_string(l) + ".");
  }
  if (m.random_effects[l].n_cols != q) {
    throw error_debug("Random-effect level " + std::to_string(l) + " holds " +
                      std::to_string(m.random_effects[l].n_cols) + " random effects for " +
                      std::to_string(q) + " terms.");
  }
  const arma::Col<arma::uword>& index = *m.clusters.parents[l];
  if (index.n_elem != data.n_rows) {
    throw error_debug("The model has " + std::to_string(index.n_elem) + " rows; " +
                      std::to_string(data.n_rows) + " were given.");
  }
  // The pointer is borrowed from the model's cluster view and must not outlive it.
  return &index;
}

/// A computed term over the model's rows.
arma::Col<double> evaluated(const estimator::compute& term, const arma::Mat<double>& data) {
  arma::Col<double> values = term->eval(data);
  // Callers read one value per row through a raw pointer, so a shorter result would be read past
  // its end.
  if (values.n_elem != data.n_rows) {
    throw error_debug("A computed term gives " + std::to_string(values.n_elem) + " values for " +
                      std::to_string(data.n_rows) + " rows.");
  }
  return values;
}

/// `member` of the model's rows, carried to every row of the full data
/// matrix through the map from data rows to the model's units.
template <class Member>
arma::Mat<double> per_data_row(const RegressionCore& m, const arma::Mat<double>& data,
                               const Member& member) {
  // At level 0 the data rows are the model's own rows, so there is nothing to gather or spread.
  if (m.own_level == 0) return member(data);
  if (m.clusters.rows == nullptr || m.clusters.row_index.empty()) {
    throw error_debug("The cluster view of a model above the data rows has no units.");
  }
  // `unit_rows` holds one data row per unit, `unit_of_row` the unit of each data row. With {0, 3}
  // and {0, 0, 0, 1, 1}, `member` sees data rows 0 and 3; its first result goes to rows 0 to 2,
  // its second to rows 3 and 4.
  const arma::Col<arma::uword>& unit_rows = *m.clusters.rows;
  const arma::Col<arma::uword>& unit_of_row = *m.clusters.row_index[0];
  if (unit_of_row.n_elem != data.n_rows || (!unit_rows.empty() && unit_rows.max() >= data.n_rows)) {
    throw error_debug("The cluster view does not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  const arma::Mat<double> per_unit = member(arma::Mat<double>(data.rows(unit_rows)));
  arma::Mat<double> out(data.n_rows, per_unit.n_cols);
  // Must precede the unit check: `compute_latent` returns a 0 x 0 matrix for a model without
  // levels, and its zero rows would fail that check.
  if (per_unit.n_cols == 0) return out;
  if (!unit_of_row.empty() && unit_of_row.max() >= per_unit.n_rows) {
    throw error_debug("A data row belongs to a unit the model does not have.");
  }
  for (arma::uword j = 0; j < per_unit.n_cols; ++j) {
    for (arma::uword i = 0; i < data.n_rows; ++i) out(i, j) = per_unit(unit_of_row[i], j);
  }
  return out;
}

}  // namespace

arma::Mat<double> RegressionCore::compute_predicted(const arma::Mat<double>& data) const {
  arma::Mat<double> eta(data.n_rows, 1);
  // A fixed-size view of the memory of `eta`, so `linear_predictor` writes straight into the
  // returned matrix.
  arma::Col<double> column(eta.memptr(), eta.n_rows, false, true);
  linear_predictor(data, column);
  return eta;
}

void RegressionCore::linear_predictor(const arma::Mat<double>& data, arma::Col<double>& eta) const {
  // `beta` holds the coefficients of the column predictors first, then those of the computed ones.
  const arma::uword p = predictor_columns.n_elem + predictor_computes.size();
  if (beta.n_elem != p) {
    throw error_debug("The model has " + std::to_string(beta.n_elem) + " coefficients for " +
                      std::to_string(p) + " predictors.");
  }
  const arma::uword n = data.n_rows;
  // Resized only on a mismatch, so a caller's buffer is reused and the fixed-size view from
  // `compute_predicted` is left alone.
  if (eta.n_elem != n) eta.set_size(n);
  if (detail::predicted_by_columns(*this, data)) {
    detail::predict_by_columns(*this, data, eta.memptr());
    return;
  }
  check_columns(predictor_columns, data, "predictor");
  // Every step below adds to `eta`, which may hold values from an earlier call.
  eta.zeros();
  double* e = eta.memptr();

  for (arma::uword k = 0; k < predictor_columns.n_elem; ++k) {
    const double b = beta[k];
    const double* x = data.colptr(predictor_columns[k]);
    for (arma::uword i = 0; i < n; ++i) e[i] += b * x[i];
  }
  for (std::size_t t = 0; t < predictor_computes.size(); ++t) {
    // With 3 column predictors, computed terms 0 and 1 use `beta[3]` and `beta[4]`.
    const double b = beta[predictor_columns.n_elem + t];
    const arma::Col<double> x = evaluated(predictor_computes[t], data);
    for (arma::uword i = 0; i < n; ++i) e[i] += b * x[i];
  }

  for (std::size_t l = 0; l < n_levels; ++l) {
    const arma::uword q = n_random(static_cast<unsigned>(l));
    if (q == 0) continue;
    const arma::Col<unsigned long long>& z_columns = level_columns[l];
    check_columns(z_columns, data, "random-effect design");
    const arma::Col<arma::uword>* const index = level_source(*this, l, q, data);
    for (arma::uword k = 0; k < q; ++k) {
      // Declared outside the branch because `z` may point into it until the row loops below are
      // done.
      arma::Col<double> term;
      const double* z = nullptr;
      // Design columns come first, computed terms after them: with 2 columns and q = 3, k = 2
      // reads `level_computes[l][0]`.
      if (k < z_columns.n_elem) {
        z = data.colptr(z_columns[k]);
      } else {
        term = evaluated(level_computes[l][k - z_columns.n_elem], data);
        z = term.memptr();
      }
      if (index == nullptr) {
        const double* u = data.colptr(random_effect_columns[l][k]);
        for (arma::uword i = 0; i < n; ++i) e[i] += z[i] * u[i];
      } else {
        const arma::Mat<double>& U = random_effects[l];
        for (arma::uword i = 0; i < n; ++i) e[i] += z[i] * U((*index)[i], k);
      }
    }
  }

  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    const arma::Col<unsigned long long>& own = phantom_columns[0];
    check_columns(own, data, "phantom");
    if (phantom_loadings.n_elem != own.n_elem) {
      throw error_debug("The model has " + std::to_string(phantom_loadings.n_elem) +
                        " phantom loadings for " + std::to_string(own.n_elem) +
                        " phantom variables.");
    }
    for (arma::uword k = 0; k < own.n_elem; ++k) {
      const double loading = phantom_loadings[k];
      const double* f = data.colptr(own[k]);
      for (arma::uword i = 0; i < n; ++i) e[i] += loading * f[i];
    }
  }
}

// Returns a pointer into `data` when no units are given and the transformation is the identity,
// otherwise into `buffer`. Both must therefore outlive the use of the result, and `buffer` must
// not be changed meanwhile.
const double* RegressionCore::regressed_outcome(const arma::Mat<double>& data,
                                                const arma::Col<arma::uword>* units,
                                                arma::Col<double>& buffer) const {
  if (outcome_columns.n_elem != 1) {
    throw error_debug("A regression model has one outcome column, not " +
                      std::to_string(outcome_columns.n_elem) + ".");
  }
  check_columns(outcome_columns, data, "outcome");
  const double* y = data.colptr(outcome_columns[0]);
  arma::uword n = data.n_rows;
  if (units != nullptr) {
    n = units->n_elem;
    // The bound is tested before the copy reads `y` through a raw pointer; an empty unit list
    // skips `max()`.
    if (n > 0 && units->max() >= data.n_rows) {
      throw error_debug("The model's units reach row " + std::to_string(units->max()) +
                        " of a data matrix of " + std::to_string(data.n_rows) + " rows.");
    }
    if (buffer.n_elem != n) buffer.set_size(n);
    const arma::uword* row = units->memptr();
    double* out = buffer.memptr();
    for (arma::uword i = 0; i < n; ++i) out[i] = y[row[i]];
    y = out;
  }
  if (outcome_transform.identity) return y;
  // The untransformed values are read in place.
  const arma::Col<double> outcome(const_cast<double*>(y), n, false, true);
  // With units, `outcome` views the memory of `buffer`, so the result goes to a separate vector
  // and replaces `buffer` only after the transformation has finished.
  arma::Col<double> transformed = outcome_transform.fun(outcome);
  if (transformed.n_elem != n) {
    throw error_debug("The outcome transformation gives " + std::to_string(transformed.n_elem) +
                      " values for " + std::to_string(n) + " rows.");
  }
  buffer = std::move(transformed);
  return buffer.memptr();
}

arma::Mat<double> RegressionCore::compute_residual(const arma::Mat<double>& data) const {
  arma::Col<double> buffer;
  const double* y = regressed_outcome(data, nullptr, buffer);
  arma::Mat<double> residuals = compute_predicted(data);
  if (residuals.n_rows != data.n_rows || residuals.n_cols != 1) {
    throw error_debug("The predicted values do not give one value per row.");
  }
  double* r = residuals.memptr();
  // `r` enters holding the predicted value and leaves holding the residual, so no second matrix is
  // needed.
  for (arma::uword i = 0; i < data.n_rows; ++i) r[i] = y[i] - r[i];
  return residuals;
}

void RegressionCore::compute_residual(const arma::Mat<double>& data,
                                      arma::Col<double>& out) const {
  // Only a `multi` model takes the direct route below, which writes the predictor into `out` and
  // turns it into residuals there; others use the base class.
  if (!multi) {
    estimator::Outcome::compute_residual(data, out);
    return;
  }
  arma::Col<double> buffer;  // only a transformed outcome fills it
  const double* y = regressed_outcome(data, nullptr, buffer);
  linear_predictor(data, out);
  double* r = out.memptr();
  for (arma::uword i = 0; i < data.n_rows; ++i) r[i] = y[i] - r[i];
}

arma::Mat<double> RegressionCore::compute_latent(const arma::Mat<double>& data) const {
  // No levels gives a 0 x 0 matrix, whereas levels without random effects give one with all the
  // rows and no columns.
  if (n_levels == 0) return arma::Mat<double>();
  arma::uword total = 0;
  for (std::size_t l = 0; l < n_levels; ++l) total += n_random(static_cast<unsigned>(l));
  arma::Mat<double> out(data.n_rows, total);
  // Levels sit side by side in level order: with 2 and 1 random effects, level 0 fills columns 0
  // and 1 and level 1 fills column 2.
  arma::uword offset = 0;
  for (std::size_t l = 0; l < n_levels; ++l) {
    const arma::uword q = n_random(static_cast<unsigned>(l));
    if (q == 0) continue;
    const arma::Col<arma::uword>* const index = level_source(*this, l, q, data);
    if (index == nullptr) {
      for (arma::uword k = 0; k < q; ++k) out.col(offset + k) = data.col(random_effect_columns[l][k]);
    } else {
      const arma::Mat<double>& U = random_effects[l];
      for (arma::uword k = 0; k < q; ++k) {
        // Rows of the same cluster receive the same values.
        for (arma::uword i = 0; i < data.n_rows; ++i) out(i, offset + k) = U((*index)[i], k);
      }
    }
    offset += q;
  }
  return out;
}

arma::Mat<double> RegressionCore::predicted(const arma::Mat<double>& data) const {
  return per_data_row(*this, data, [this](const arma::Mat<double>& rows) {
    return compute_predicted(rows);
  });
}

arma::Mat<double> RegressionCore::residual(const arma::Mat<double>& data) const {
  // The lambda takes the one-argument overload, whose outcome and predictor both come from the
  // gathered unit rows.
  return per_data_row(*this, data, [this](const arma::Mat<double>& rows) {
    return compute_residual(rows);
  });
}

arma::Mat<double> RegressionCore::latent(const arma::Mat<double>& data) const {
  return per_data_row(*this, data, [this](const arma::Mat<double>& rows) {
    // The qualified name fixes the call to this class's version, even on an object of a derived
    // class that has its own.
    return RegressionCore::compute_latent(rows);
  });
}

}  // namespace sem
}  // namespace velto
