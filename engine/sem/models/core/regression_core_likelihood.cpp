// The random-effect side of the likelihood: level covariances, the density of
// a level's random effects, and the likelihood terms exchanged with the models
// that depend on this one.
#include "sem/models/core/regression_core.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/error.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;
using detail::level_is_named;

const double log_2pi = std::log(2.0 * arma::datum::pi);

/// Phantom variables load on the random effects of level l.
bool level_has_phantoms(const RegressionCore& m, const std::size_t& l) {
  // Phantom columns are stored one place ahead of the random-effect levels: entry l + 1 belongs to
  // level l, so level 0 reads entry 1. A list too short to reach that entry counts as having no
  // phantoms.
  return l + 1 < m.phantom_columns.size() && !m.phantom_columns[l + 1].empty();
}

std::size_t checked_level(const RegressionCore& m, const int& l) {
  // The sign is tested before the casts, since a negative level would turn into a huge unsigned
  // number.
  if (l < 0 || static_cast<std::uint32_t>(l) >= m.n_levels ||
      static_cast<std::size_t>(l) >= m.level_covariances.size()) {
    throw error_debug("Random-effect level " + std::to_string(l) + " does not exist; the model has " +
                      std::to_string(m.n_levels) + ".");
  }
  return static_cast<std::size_t>(l);
}

}  // namespace

// With phantoms on the level this is the covariance left once their contribution is taken out of
// the random effects, the same choice compute_Us_LL makes for its density.
arma::Mat<double> RegressionCore::Sigma_s(const int& l) const {
  const std::size_t k = checked_level(*this, l);
  return level_has_phantoms(*this, k) ? level_covariances_unique[k] : level_covariances[k];
}

arma::Mat<double> RegressionCore::iSigma_s(const int& l) const {
  const std::size_t k = checked_level(*this, l);
  return level_has_phantoms(*this, k) ? level_precisions_unique[k] : level_precisions[k];
}

// Gives one log density per cluster of the level, zero-mean normal with covariance S, after each
// random effect has lost its phantom mean. Levels are counted from the data rows, so the model's
// own level is subtracted to index its tables.
arma::Col<double> RegressionCore::compute_Us_LL(const arma::Mat<double>& data,
                                                const int& level) const {
  // Only the levels above the model's own that carry random effects of the
  // model have a density here.
  const long l_signed = static_cast<long>(level) - static_cast<long>(own_level) - 1;
  // The index stays signed so that a level at or below the model's own shows as negative instead
  // of wrapping. With own_level 1, level 2 gives index 0 and level 1 gives -1, which throws.
  if (level < 1 || l_signed < 0 || l_signed >= static_cast<long>(n_levels)) {
    throw error_debug("ERROR level not correct.");
  }
  const auto l = static_cast<std::size_t>(l_signed);
  if (l >= clusters.counts.size() || l >= random_effects.size()) {
    throw error_debug("The cluster view or the random effects of the model lack level " +
                      std::to_string(level) + ".");
  }
  const arma::uword n = *clusters.counts[l];

  const bool phantom = level_has_phantoms(*this, l);
  const bool named = level_is_named(*this, l);
  const arma::Mat<double>& S = phantom ? level_covariances_unique[l] : level_covariances[l];
  const arma::Mat<double>& U = random_effects[l];
  const arma::uword q = S.n_rows;
  if (q == 0) return arma::Col<double>(n, arma::fill::zeros);  // an empty vector has density 1

  // The stored effects must have the right shape even when the level is named and their values
  // come from the data.
  if (U.n_rows != n || U.n_cols != q) {
    throw error_debug("The random effects of level " + std::to_string(level) + " are " +
                      std::to_string(U.n_rows) + " x " + std::to_string(U.n_cols) + ", not " +
                      std::to_string(n) + " x " + std::to_string(q) + ".");
  }
  // Stands in for the column lists a level does not use, so both can be bound by reference without
  // a copy.
  const arma::Col<unsigned long long> none;
  const arma::Col<unsigned long long>& value_columns = named ? random_effect_columns[l] : none;
  const arma::Col<unsigned long long>& phantom_cols = phantom ? phantom_columns[l + 1] : none;
  if (named && value_columns.n_elem != q) {
    throw error_debug("Level " + std::to_string(level) + " names " +
                      std::to_string(value_columns.n_elem) + " random-effect columns for " +
                      std::to_string(q) + " random effects.");
  }
  // Loadings have a row per phantom column and a column per random effect, the order in which
  // centred reads them.
  if (phantom && (level_phantom_loadings[l].n_rows != phantom_cols.n_elem ||
                  level_phantom_loadings[l].n_cols != q)) {
    throw error_debug("The phantom loadings of level " + std::to_string(level) +
                      " do not match its phantom columns and random effects.");
  }
  check_columns(value_columns, data, "random-effect");
  check_columns(phantom_cols, data, "phantom");

  const bool reads_data = named || phantom;
  const arma::Mat<double>* const loadings = phantom ? &level_phantom_loadings[l] : nullptr;
  // Cluster i's random effect k, less its phantom mean; the data are read at
  // the data row of the cluster's first unit.
  const auto centred = [&](const arma::uword& i, const arma::uword& row, const arma::uword& k) {
    // A named level takes the value from the data, so a proposal written there enters the density
    // while random_effects still holds the old one. A value of 1.5 with a phantom of 2.0 loading
    // 0.5 becomes 0.5.
    double x = named ? data(row, value_columns[k]) : U(i, k);
    if (loadings != nullptr) {
      for (arma::uword m = 0; m < phantom_cols.n_elem; ++m) {
        x -= data(row, phantom_cols[m]) * (*loadings)(m, k);
      }
    }
    return x;
  };
  const auto row_of = [&](const arma::uword& i) -> arma::uword {
    // Without data reads the row goes unused, and 0 serves as a filler.
    if (!reads_data) return 0;
    const arma::uword unit = clusters.sel0(static_cast<int>(l), static_cast<int>(i));
    // Above the data rows a unit number is not a row number and goes through clusters.rows first.
    const arma::uword row = own_level == 0 ? unit : (*clusters.rows)[unit];
    if (row >= data.n_rows) {
      throw error_debug("Cluster " + std::to_string(i) + " of level " + std::to_string(level) +
                        " starts at data row " + std::to_string(row) + " of " +
                        std::to_string(data.n_rows) + ".");
    }
    return row;
  };

  arma::Col<double> out(n);
  if (q == 1) {
    const double v = S(0, 0);
    // Written as a negation so that a NaN variance fails too, with the same exception type that
    // arma::chol throws for larger matrices.
    if (!(v > 0.0)) throw std::runtime_error("chol(): decomposition failed");
    const double c = -0.5 * (log_2pi + std::log(v));
    for (arma::uword i = 0; i < n; ++i) {
      const double x = centred(i, row_of(i), 0);
      // With v = 4 and x = 2, c is about -1.612 and the result about -2.112.
      out[i] = c - 0.5 * x * x / v;
    }
    return out;
  }

  // With S = R'R, the quadratic form is |z|^2 for R'z = x (forward
  // substitution) and log|S| = 2 sum log R_kk.
  const arma::Mat<double> R = arma::chol(S);
  arma::Col<double> z(q);
  double c = -0.5 * static_cast<double>(q) * log_2pi;
  // Subtracting each log R_kk once takes off half of log|S|.
  for (arma::uword k = 0; k < q; ++k) c -= std::log(R(k, k));
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword row = row_of(i);
    double quadratic = 0.0;
    for (arma::uword k = 0; k < q; ++k) {
      double s = centred(i, row, k);
      // Uses only the entries of z already solved for this cluster, so z can be reused between
      // clusters. For R = [2 1; 0 2] and x = (2, 3), z is (1, 1) and the quadratic form 2.
      for (arma::uword j = 0; j < k; ++j) s -= R(j, k) * z[j];
      z[k] = s / R(k, k);
      quadratic += z[k] * z[k];
    }
    out[i] = c - 0.5 * quadratic;
  }
  return out;
}

// Both callables keep a pointer to this model, which must outlive them and stay at its address.
// The outcome term is a named type rather than a lambda so that own_term_from_values and
// list_with_own_values can recognise the model's own term in a list.
RegressionCore::likelihood_function RegressionCore::likelihoodFunc(
    const estimator::likelihood_type& type) const {
  if (type == estimator::likelihood_random) {
    // Bound to this class's own density, not to an override.
    return [this](const arma::Mat<double>& data, const int& level) {
      return RegressionCore::compute_Us_LL(data, level);
    };
  }
  return outcome_term{this};
}

// Takes ownership of the list, which must come from new, and frees the one it replaces. A null
// list clears the slot, after which dependants_logLiklihood turns to the estimator for the data
// terms.
void RegressionCore::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  estimator::likelihood*& kept =
      type == estimator::likelihood_random ? random_likelihood : data_likelihood;
  // Handing in the list already held must not free it, or the slot would keep a dangling pointer.
  if (kept != list) delete kept;
  kept = list;
}

}  // namespace sem
}  // namespace velto
