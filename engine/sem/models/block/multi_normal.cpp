/*
 * Sets up a joint regression of several continuous outcomes and settles which of their values the
 * sampler draws. Each outcome comes with a list of data rows; the constructor turns it into a list
 * of units at the model's own level, kept in drawn_units at the outcome's position. The drawing
 * step in MultiRegression walks those lists, and getMissingPercents takes its shares from their
 * lengths. The base classes have to be built first, because the conversion reads their cluster and
 * own_level.
 */
#include "sem/models/block/multi_normal.hpp"

#include <algorithm>
#include <limits>

#include "core/error.hpp"
#include "core/variable_type.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

namespace {

/// The units among `units` whose representative data row is listed: the
/// lists name data rows, while the draws work on one row per unit.
index_column listed_units(const index_column& rows, const estimator::cluster& units,
                          const unsigned& own_level) {
  const auto n_units = static_cast<arma::uword>(units.n_units);
  if (own_level == 0 || units.rows == nullptr || units.rows->is_empty()) {
    // Here a unit is a data row. unique() sorts the rows and drops repeats, so {5, 2, 5} becomes
    // {2, 5} and no unit is drawn twice in one step.
    index_column out = arma::unique(rows);
    if (!out.is_empty() && out.max() >= n_units)
      throw error_debug("A missing row lies beyond the model's rows.");
    return out;
  }
  const arma::Col<arma::uword>& representative = *units.rows;
  arma::uword n_rows = representative.is_empty() ? 0 : representative.max() + 1;
  // The flags must cover both the representatives and the listed rows. Representatives {0, 3, 7}
  // with rows {3, 4} need 8 flags; row 3 selects unit 1, while row 4 represents no unit and drops
  // out.
  if (!rows.is_empty()) n_rows = std::max<arma::uword>(n_rows, rows.max() + 1);
  std::vector<bool> listed(n_rows, false);
  for (const auto r : rows) listed[r] = true;
  std::vector<unsigned long long> out;
  for (arma::uword u = 0; u < representative.n_elem; ++u)
    if (listed[representative[u]]) out.push_back(u);
  return index_column(out);
}

}  // namespace

MultiNormal::MultiNormal(const Estimator* owner, const std::vector<index_column>& missing,
                         const std::vector<unsigned>& outcomes, const index_column& predictors,
                         const std::vector<estimator::compute>& computes,
                         const unsigned& n_levels, const unsigned& level,
                         const estimator::cluster& view, const int* priors,
                         const bool& draw_resid, const bool& has_intercept)
    : MultiNormal(owner, missing, arma::conv_to<index_column>::from(outcomes), predictors,
                  computes, n_levels, level, view, priors, draw_resid, has_intercept) {}

MultiNormal::MultiNormal(const Estimator* owner, const std::vector<index_column>& missing,
                         const index_column& outcomes, const index_column& predictors,
                         const std::vector<estimator::compute>& computes,
                         const unsigned& n_levels, const unsigned& level,
                         const estimator::cluster& view, const int* priors,
                         const bool& draw_resid, const bool& has_intercept)
    : estimator::Outcome(owner, data::continuous, outcomes, predictors, computes, n_levels, level,
                         true),
      MultiRegression(view, priors, draw_resid, has_intercept,
                      tune_obj{3.0, 0, 0, 0.55, 0.45, 0.5, tune_imputation}, "MultiNormal",
                      "normal"),
      missing_rows(missing) {
  if (missing_rows.size() != outcome_columns.n_elem)
    throw error_debug("Missing indicators don't match the number of dependent variables.");
  // Lets own_terms_by_unit score a proposal by the unit's own normal density instead of the whole
  // likelihood.
  own_terms_suffice = true;
  drawn_units.reserve(missing_rows.size());
  for (const index_column& rows : missing_rows)
    drawn_units.push_back(listed_units(rows, cluster, own_level));
}

double MultiNormal::getMissingPercent() const { return std::numeric_limits<double>::quiet_NaN(); }

std::vector<double> MultiNormal::getMissingPercents() const {
  std::vector<double> out;
  out.reserve(drawn_units.size());
  // The base is the number of units, not of data rows: 5 drawn units out of 20 give 25.
  for (const index_column& units : drawn_units)
    out.push_back(100.0 * static_cast<double>(units.n_elem) / static_cast<double>(cluster.n_units));
  return out;
}

}  // namespace sem
}  // namespace velto
