#ifndef VELTO_SEM_SAMPLER_COVARIATE_SETUP_HPP
#define VELTO_SEM_SAMPLER_COVARIATE_SETUP_HPP

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "core/variable.hpp"
#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {

// Pieces of the covariate-model set-up of a chain sampler, over the sampler's
// level tables. Own levels count from the data rows (0) up; table entry j - 1
// of `row_selectors`, `unit_selectors`, `parent_index` and `cluster_counts`
// belongs to own level j, entry j - 1 of `level_variance` too.

/// The variance record of one covariate column by a nested one-way ANOVA of
/// its values `x` over the data rows: the mean square of its own-level units
/// within their clusters of the next level, then one variance component per
/// cluster level above (lowest first). Missing rows enter at the overall mean,
/// clusters at the mean of their observed rows. Empty when `own_level` is the
/// top level. `error_debug` when the tables do not fit `x` or `own_level`.
std::vector<double> varianceRecord(const arma::Col<double>& x, const unsigned& own_level,
                                   const std::vector<estimator::cluster::selector>& row_selectors,
                                   const std::vector<arma::Col<arma::uword>>& parent_index,
                                   const std::vector<unsigned>& cluster_counts);

/// How many levels, counted from the column's own level, keep a component
/// after screening the record: a level whose share of the total variance is
/// at most `icc_cutoff` is dropped with every level above it, unless the
/// variable is group-mean centred or has cluster means (a share of exactly 0
/// drops it even then). A share that is not a number keeps the level. `error`
/// for a share of exactly 0 of a group-mean-centred variable.
unsigned keptLevels(const std::vector<double>& record, const double& icc_cutoff,
                    const data::variable& var);

/// True when covariate column `k` has a component at own level `u`.
bool hasComponent(const std::vector<arma::Col<arma::uword>>& level_variance,
                  const arma::uword& k, const unsigned& u);

/// The predictor sets of the variable owning covariate columns k ... k +
/// n_own - 1, one per own level from its own up to the top: the candidate
/// columns 0 ... n_candidates - 1 other than its own that vary at or below
/// that level, have a component there, and are not fixed unless they belong
/// to that very level. Empty where the variable has no component.
std::vector<arma::Col<arma::uword>> predictorSets(
    const arma::uword& k, const arma::uword& n_own, const arma::uword& n_candidates,
    const unsigned& levels, const arma::Col<int>& column_levels,
    const std::vector<arma::Col<arma::uword>>& level_variance,
    const std::vector<unsigned>& column_fixed);

/// The data-row values `X` reduced to one row per unit of own level `t` by
/// averaging level after level; a cluster holding a missing value is missing.
arma::Mat<double> ownLevelValues(const arma::Mat<double>& X, const unsigned& t,
                                 const std::vector<estimator::cluster::selector>& unit_selectors);

/// The rows of `values` whose first column is missing, in ascending order,
/// after filling them with starting values: for a continuous variable the
/// mean of the observed first column plus one standard-normal draw of `rng`
/// per row, in row order; for any other type 0 in every column.
arma::Col<arma::uword> fillStarts(arma::Mat<double>& values, const data::type& type,
                                  Random& rng);

}  // namespace sem
}  // namespace velto

#endif
