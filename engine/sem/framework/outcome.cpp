/*
 * Supplies the state that models share and the one operation that has a default. Two shorter
 * constructors delegate to the full one, which keeps its own copies of the column lists and takes
 * the generator from the owner. The default residual-column form calls the by-value virtual, so a
 * derived class gets it by implementing that one alone. The two sampler settings are static, hence
 * common to every model in the process.
 */
#include "sem/framework/outcome.hpp"

#include "core/error.hpp"
#include "sem/framework/estimator.hpp"

#include <algorithm>
#include <string>

namespace velto {
namespace sem {
namespace estimator {

bool Outcome::ess_sampler = false;
std::int32_t Outcome::ess_max_niter = 1000;

// A null owner is accepted and leaves `rng` null too. Where the base is inherited virtually, the
// most derived class runs this constructor and an intermediate class's initialiser for it is
// ignored.
Outcome::Outcome(const Estimator* owner, const int& data_type,
                 const index_column& outcome_columns,
                 const index_column& predictor_columns,
                 const std::vector<compute>& predictor_computes,
                 const std::vector<index_column>& level_columns,
                 const std::vector<std::vector<compute>>& level_computes,
                 const std::vector<index_column>& phantom_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const bool& impute)
    : rng(owner != nullptr ? owner->rng() : nullptr),
      estimator(owner),
      data_type(data_type),
      outcome_columns(outcome_columns),
      predictor_columns(predictor_columns),
      predictor_computes(predictor_computes),
      level_columns(level_columns),
      level_computes(level_computes),
      phantom_columns(phantom_columns),
      n_levels(n_levels),
      own_level(own_level),
      impute(impute) {
  // Capacity only: both vectors stay at size 0 until a model appends its entries.
  intercept_variances.reserve(n_levels);
  slope_variances.reserve(n_levels);
}

Outcome::Outcome(const Estimator* owner, const int& data_type,
                 const index_column& outcome_columns,
                 const index_column& predictor_columns,
                 const std::vector<compute>& predictor_computes,
                 const unsigned& n_levels, const unsigned& own_level,
                 const bool& impute)
    : Outcome(owner, data_type, outcome_columns, predictor_columns,
              predictor_computes, {}, {}, {}, n_levels, own_level, impute) {}

Outcome::Outcome(const Estimator* owner, const int& data_type,
                 const index_column& outcome_columns,
                 const index_column& predictor_columns,
                 const std::vector<index_column>& level_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const bool& impute)
    : Outcome(owner, data_type, outcome_columns, predictor_columns,
              std::vector<compute>{}, level_columns, {}, {}, n_levels,
              own_level, impute) {}

void Outcome::compute_residual(const arma::Mat<double>& data, arma::Col<double>& out) const {
  const arma::Mat<double> residuals = compute_residual(data);
  // The copy below runs over the whole matrix, so two columns of 50 rows would write 100 values
  // into an `out` of 50.
  if (residuals.n_cols != 1)
    throw error_debug("A residual column was asked of a model with " +
                      std::to_string(residuals.n_cols) + " residual columns.");
  if (out.n_elem != residuals.n_rows) out.set_size(residuals.n_rows);
  std::copy(residuals.begin(), residuals.end(), out.begin());
}

Outcome::~Outcome() = default;

}  // namespace estimator
}  // namespace sem
}  // namespace velto
