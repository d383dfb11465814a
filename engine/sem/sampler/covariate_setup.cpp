/*
 * Works out at which levels a covariate column varies and builds the covariate models with their
 * starting state. A nested analysis of variance splits the variance of a column over its levels,
 * and the screening clears the level flags whose share is too small. Those flags then steer the
 * predictor sets, table addresses and no-variance marks handed to the model factory, so the
 * screening has to come before the building. The built models finally supply the level components
 * and first imputations. The free functions work on tables passed in, while the Mcmc members apply
 * them to the tables of the sampler.
 */
#include "sem/sampler/covariate_setup.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "sem/sampler/covariate_factory.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

using arma::uword;

// Mean of the finite values, shifted by the first of them so that a constant
// column gives its value exactly (its shares must come out as 0 / 0).
double finiteMean(const arma::Col<double>& x) {
  double shift = 0.0;
  double sum = 0.0;
  uword n = 0;
  for (uword i = 0; i < x.n_elem; ++i) {
    if (!std::isfinite(x[i])) continue;
    // The first finite value becomes the shift. For 0.1, 0.1, 0.1 the addends are exactly 0 and
    // the result is 0.1 itself, where summing first could leave a rounding error. Without a finite
    // value n stays 0 and the mean is NaN.
    if (n == 0) shift = x[i];
    sum += x[i] - shift;
    ++n;
  }
  return n == 0 ? arma::datum::nan : shift + sum / static_cast<double>(n);
}

}  // namespace

std::vector<double> varianceRecord(const arma::Col<double>& x, const unsigned& own_level,
                                   const std::vector<estimator::cluster::selector>& row_selectors,
                                   const std::vector<arma::Col<uword>>& parent_index,
                                   const std::vector<unsigned>& cluster_counts) {
  // The data rows have no table entry, so there is one level more than there are selectors.
  const unsigned L = static_cast<unsigned>(row_selectors.size()) + 1;
  if (parent_index.size() != L - 1 || cluster_counts.size() != L - 1)
    throw error_debug("Variance screening: the level tables disagree on the number of levels.");
  if (own_level >= L)
    throw error_debug("Variance screening: own level " + std::to_string(own_level) +
                      " in an analysis of " + std::to_string(L) + " levels.");
  if (own_level == L - 1) return {};

  const unsigned t = own_level;
  const unsigned n = L - t;
  // Number of units at own level u: the data rows for 0, otherwise the cluster count one entry
  // lower.
  const auto units = [&](unsigned u) -> uword {
    return u == 0 ? x.n_elem : static_cast<uword>(cluster_counts[u - 1]);
  };

  // Level means as deviations from the overall mean m; the sums of squares do
  // not depend on the shift, and a constant column gives exact zeros.
  const double m = finiteMean(x);
  std::vector<arma::Col<double>> means(n);
  for (unsigned e = 0; e < n; ++e) {
    const unsigned u = t + e;
    arma::Col<double>& level = means[e];
    if (u == 0) {
      level = x - m;
      // A missing row gets deviation 0, the overall mean. If no value is finite, m is NaN and the
      // whole column turns to 0 here, so its shares later come out as 0 / 0.
      level.elem(arma::find_nonfinite(level)).zeros();
      continue;
    }
    // These selectors list data rows, not units of the level below, so a cluster mean weighs its
    // observed rows equally at every level.
    const estimator::cluster::selector& rows = row_selectors[u - 1];
    if (rows.size() != units(u))
      throw error_debug("Variance screening: the row groups of own level " + std::to_string(u) +
                        " do not match its cluster count.");
    level.zeros(units(u));
    for (uword c = 0; c < rows.size(); ++c) {
      double sum = 0.0;
      uword count = 0;
      for (const uword r : rows[c]) {
        if (r >= x.n_elem) throw error_debug("Variance screening: a row group leaves the data.");
        if (!std::isfinite(x[r])) continue;
        sum += x[r] - m;
        ++count;
      }
      // A cluster without an observed row keeps the 0 it was created with, which places it at the
      // overall mean.
      if (count > 0) level[c] = sum / static_cast<double>(count);
    }
  }

  // s[e]: units of own level t + e per cluster above; the top level's count.
  std::vector<double> s(n);
  // With unequal clusters this is the average size. The product of s[e] up to s[n - 1] gives back
  // the number of units at own level t + e, which the degrees of freedom below rely on.
  for (unsigned e = 0; e + 1 < n; ++e)
    s[e] = static_cast<double>(units(t + e)) / static_cast<double>(units(t + e + 1));
  s[n - 1] = static_cast<double>(units(L - 1));

  // Mean squares are put on the scale of the lowest units by `weight`. Take rows 1, 3 | 5, 7 in
  // two clusters: the deviations are -3, -1, 1, 3 and the cluster means -2, 2. Within clusters ss
  // = 4 and df = 2, so ms[0] = 2. Between them ss = 8, weight = 2 and df = 1, so ms[1] = 16.
  std::vector<double> ms(n);
  double weight = 1.0;  // s[0] * ... * s[e - 1]
  for (unsigned e = 0; e < n; ++e) {
    const arma::Col<double>& level = means[e];
    double ss = 0.0;
    if (e + 1 < n) {
      // Entry t + e leads from the units of own level t + e to their clusters one level up, which
      // is the numbering of means[e + 1].
      const arma::Col<uword>& parent = parent_index[t + e];
      const arma::Col<double>& above = means[e + 1];
      if (parent.n_elem != level.n_elem)
        throw error_debug("Variance screening: the parent index of own level " +
                          std::to_string(t + e) + " does not match its units.");
      for (uword i = 0; i < level.n_elem; ++i) {
        if (parent[i] >= above.n_elem)
          throw error_debug("Variance screening: a parent cluster does not exist.");
        const double d = level[i] - above[parent[i]];
        ss += d * d;
      }
      // Equals the units of this level minus the clusters above them: (2 - 1) * 2 = 4 - 2 in the
      // example of four rows in two clusters.
      double df = s[e] - 1.0;
      for (unsigned f = e + 1; f < n; ++f) df *= s[f];
      ms[e] = weight * ss / df;
    } else {
      for (uword i = 0; i < level.n_elem; ++i) ss += level[i] * level[i];
      ms[e] = weight * ss / (s[e] - 1.0);
    }
    weight *= s[e];
  }

  // The excess of a mean square over the one below is divided by the lowest units per cluster: (16
  // - 2) / 2 = 7 in the example, giving the record 2, 7. A component is negative when the cluster
  // means differ less than the spread within clusters implies. It is not raised to 0 and lowers
  // the total.
  std::vector<double> record(n);
  record[0] = ms[0];
  weight = 1.0;
  for (unsigned e = 1; e < n; ++e) {
    weight *= s[e - 1];
    record[e] = (ms[e] - ms[e - 1]) / weight;
  }
  return record;
}

unsigned keptLevels(const std::vector<double>& record, const double& icc_cutoff,
                    const data::variable& var) {
  double total = 0.0;
  for (const double v : record) total += v;
  const bool group_centred = var.centered() == data::center_group;
  // Entry 0 is the column's own level, which is not up for screening. For the record 2, 7 the
  // share at e = 1 is 7 / 9, about 0.78.
  for (std::size_t e = 1; e < record.size(); ++e) {
    const double share = record[e] / total;
    // A constant column has a total of 0 and a NaN share. It has to be caught before the
    // comparisons below, which would all be false for it.
    if (std::isnan(share) || share > icc_cutoff) continue;
    if (share == 0.0) {
      if (group_centred)
        throw error("ERROR: Cannot group mean center the variable \"" + var.name +
                    "\".\n       The variable has no higher-level variability.\n");
      // Entries 0 to e - 1 survive, so the index of the first dropped level is also the count of
      // kept ones.
      return static_cast<unsigned>(e);
    }
    // An exempt variable passes this level, but the loop goes on and a share of exactly 0 higher
    // up can still end it.
    if (group_centred || !var.means.empty()) continue;
    return static_cast<unsigned>(e);
  }
  // An empty record belongs to a column of the top level, which keeps that one level.
  return record.empty() ? 1u : static_cast<unsigned>(record.size());
}

bool hasComponent(const std::vector<arma::Col<uword>>& level_variance, const uword& k,
                  const unsigned& u) {
  // The data rows have no flag entry, and u - 1 would wrap around for u = 0.
  if (u == 0) return true;
  if (u > level_variance.size() || k >= level_variance[u - 1].n_elem)
    throw error_debug("Covariate column " + std::to_string(k) + " has no flag at own level " +
                      std::to_string(u) + ".");
  return level_variance[u - 1][k] == 1;
}

std::vector<arma::Col<uword>> predictorSets(const uword& k, const uword& n_own,
                                            const uword& n_candidates, const unsigned& levels,
                                            const arma::Col<int>& column_levels,
                                            const std::vector<arma::Col<uword>>& level_variance,
                                            const std::vector<unsigned>& column_fixed) {
  if (k + n_own > column_levels.n_elem || n_candidates > column_levels.n_elem ||
      column_fixed.size() != column_levels.n_elem || level_variance.size() + 1 != levels)
    throw error_debug("Predictor sets: the covariate-column tables do not fit.");
  const int t = column_levels[k];
  if (t < 0 || static_cast<unsigned>(t) >= levels)
    throw error_debug("Predictor sets: covariate column " + std::to_string(k) +
                      " has no level of the analysis.");

  // Example with two levels, all flags set and k = 0: let column 1 be a fixed row-level column and
  // column 2 a level-2 column. The set at own level 0 is {1}, because column 2 lies higher. At own
  // level 1 it is {2}, because the fixed column serves at its own level alone.
  std::vector<arma::Col<uword>> sets;
  sets.reserve(levels - static_cast<unsigned>(t));
  std::vector<uword> chosen;
  for (unsigned u = static_cast<unsigned>(t); u < levels; ++u) {
    chosen.clear();
    if (hasComponent(level_variance, k, u)) {
      for (uword i = 0; i < n_candidates; ++i) {
        if (i >= k && i < k + n_own) continue;
        const int level_i = column_levels[i];
        if (level_i > static_cast<int>(u)) continue;
        if (!hasComponent(level_variance, i, u)) continue;
        if (column_fixed[i] != 0 && level_i != static_cast<int>(u)) continue;
        chosen.push_back(i);
      }
    }
    // An empty set is stored too, so that entry u - t stays the set of own level u.
    sets.emplace_back(chosen);
  }
  return sets;
}

arma::Mat<double> ownLevelValues(const arma::Mat<double>& X, const unsigned& t,
                                 const std::vector<estimator::cluster::selector>& unit_selectors) {
  if (t > unit_selectors.size())
    throw error_debug("Own-level values: own level " + std::to_string(t) +
                      " lies above the level tables.");
  arma::Mat<double> current = X;
  // Each pass averages the units of own level a into clusters of a + 1, and t = 0 returns X
  // unchanged. Units count equally whatever their size: unit means 2 (from one row) and 4 (from
  // three rows) give 3, not the row average 3.5.
  for (unsigned a = 0; a < t; ++a) {
    const estimator::cluster::selector& groups = unit_selectors[a];
    arma::Mat<double> next(groups.size(), current.n_cols);
    for (uword c = 0; c < groups.size(); ++c) {
      const auto units = groups[c];
      for (uword j = 0; j < current.n_cols; ++j) {
        double sum = 0.0;
        for (const uword i : units) {
          if (i >= current.n_rows) throw error_debug("Own-level values: a unit does not exist.");
          sum += current(i, j);  // a missing unit makes the cluster missing
        }
        next(c, j) = sum / static_cast<double>(units.n_elem);
      }
    }
    current = std::move(next);
  }
  return current;
}

arma::Col<uword> fillStarts(arma::Mat<double>& values, const data::type& type, Random& rng) {
  if (values.n_cols == 0) return arma::Col<uword>();
  const arma::Col<uword> missing = arma::find_nonfinite(values.col(0));
  // Returning here leaves the generator untouched, so a complete variable does not shift the draws
  // of the variables after it.
  if (missing.is_empty()) return missing;
  if (type == data::continuous) {
    // The mean is taken before the loop writes anything, so the fillers do not enter it.
    const double m = finiteMean(values.col(0));
    for (const uword i : missing) values(i, 0) = m + rng.rnorm();
  } else {
    for (const uword i : missing) values.row(i).zeros();
  }
  return missing;
}


// ---- the sampler's steps --------------------------------------------------

namespace {

const char* const weights_refusal =
    "ERROR: Unspecified predictor models are not supported with sampling weights.\n"
    "       Specify the models directly via the sequential approach\n"
    "       in the MODEL command. See the User Guide for example.";

// The kind code handed to a covariate model; negative for a type without a
// model class.
int modelKind(const data::variable& var) {
  switch (var.type) {
    case data::continuous:
    case data::latent:
      return 0;
    case data::ordinal:
      return 1;
    case data::nominal:
      // The offset keeps nominal codes at 3 or more, clear of 0 and 1 above. A nominal variable in
      // data column 5 gets 8.
      return static_cast<int>(var.index) + 3;
    default:
      return -1;
  }
}

// A level table the constructor built before the set-up runs.
template <class T>
T& table(const std::unique_ptr<T>& p, const char* name) {
  if (!p) throw error_debug(std::string("The level table ") + name + " has not been built.");
  return *p;
}

}  // namespace

// Looks up the column's own level and passes the level tables on, so buildLevels must have run.
// Missing values have to be still NaN in `covariate_values`, since a filled value would count as
// observed.
std::vector<double> Mcmc::columnRecord(const arma::Mat<double>& covariate_values,
                                       const uword& c) const {
  if (c >= covariate_values.n_cols || c >= column_levels.n_elem)
    throw error_debug("Covariate column " + std::to_string(c) + " does not exist.");
  return varianceRecord(covariate_values.col(c), static_cast<unsigned>(column_levels[c]),
                        table(row_selectors, "row_selectors"), table(parent_index, "parent_index"),
                        table(cluster_counts, "cluster_counts"));
}

void Mcmc::screenVariances(const VariableList& list, const arma::Mat<double>& covariate_values,
                           const double& icc_cutoff) {
  uword c = 0;
  for (const auto& var : list.covarAndOutMeans()) {
    const uword n_own = var->getIndex().size();
    for (uword end = c + n_own; c < end; ++c) {
      const unsigned t = static_cast<unsigned>(column_levels[c]);
      if (t + 1 >= levels) continue;
      const unsigned kept = keptLevels(columnRecord(covariate_values, c), icc_cutoff, *var);
      // keptLevels returns at least 1, so u starts at 1 or higher and u - 1 cannot wrap. With
      // three levels, t = 0 and kept = 1, entries 0 and 1 are both cleared for this column.
      for (unsigned u = t + kept; u < levels; ++u) level_variance[u - 1][c] = 0;
    }
  }
}

void Mcmc::buildCovariateModels(const VariableList& list,
                                const arma::Mat<double>& covariate_values,
                                const int& covariate_prior) {
  const auto side = list.covarAndOutMeans();
  // Used as the limit of the predictor candidates 0 to K0 - 1, which works because the outcomes
  // stand last on the covariate side.
  uword n_covariate_columns = 0;  // K0: the columns of covariates, before the outcomes'
  for (const auto& var : side) {
    if (var->usage() == data::usage_covariate) n_covariate_columns += var->getIndex().size();
  }
  auto& counts = table(cluster_counts, "cluster_counts");
  auto& parents = table(parent_index, "parent_index");
  auto& units = table(unit_selectors, "unit_selectors");
  auto& rows = table(row_cluster, "row_cluster");

  uword k = 0;
  for (const auto& var : side) {
    const std::vector<unsigned> index = var->getIndex();
    const uword n_own = index.size();
    const uword first = k;
    // Advanced before the skips below, so that fixed variables and types without a model still use
    // up their columns.
    k += n_own;
    if (var->fixed()) continue;
    if (!sampling_weights.combined.is_empty()) throw error(weights_refusal);
    const int kind = modelKind(*var);
    if (kind < 0) continue;

    covariate_arguments args;
    const unsigned t = static_cast<unsigned>(column_levels[first]);
    const bool outcome = var->usage() == data::usage_outcome;
    args.columns = arma::regspace<arma::Col<uword>>(first, first + n_own - 1);
    // An outcome gets no candidates, hence an empty set at each of its levels.
    args.predictors = predictorSets(first, n_own, outcome ? 0 : n_covariate_columns, levels,
                                    column_levels, level_variance, column_fixed);
    args.values = ownLevelValues(covariate_values.cols(first, first + n_own - 1), t, units);
    args.missing = fillStarts(args.values, var->type, *rng);
    if (outcome) {
      // The outcome model imputes these records; for an ordinal variable a
      // filler of 0 would pass for a category of its own, so they start in
      // the lowest observed one.
      if (var->type == data::ordinal && !args.missing.is_empty()) {
        // The filled rows are removed before taking the minimum, or the filler itself would win:
        // observed 2 and 3 start the missing rows at 2. If nothing was observed the filler 0
        // stays.
        arma::Col<double> own = args.values.col(0);
        own.shed_rows(arma::sort(args.missing));
        if (!own.is_empty()) args.values.rows(args.missing).fill(own.min());
      }
      args.missing.reset();
    }
    args.rng = rng;
    for (unsigned u = t; u < levels; ++u) {
      // The flags of the variable's first column speak for all its columns.
      if (!hasComponent(level_variance, first, u)) continue;
      if (u + 1 < levels) {
        // The first three tables have no entry for the data rows, so index u means own level u +
        // 1, whereas row_cluster[u] is own level u itself. Addresses are passed, not copies:
        // resizing or replacing these vectors would leave a model that holds them with dangling
        // pointers.
        args.cluster_counts.push_back(&counts[u]);
        args.parent_index.push_back(&parents[u]);
        args.unit_selectors.push_back(&units[u]);
      }
      args.row_cluster.push_back(&rows[u]);
    }
    args.levels = &levels;
    args.kind = kind;
    args.data_columns = arma::conv_to<arma::Col<uword>>::from(index);
    // One mark per level from the variable's own up, the first of them false because the own level
    // is not screened away.
    args.no_variance.push_back(false);
    for (unsigned u = t + 1; u < levels; ++u)
      args.no_variance.push_back(!hasComponent(level_variance, first, u));
    args.covariate_prior = covariate_prior;
    // Computed afresh from the unfilled values, since fillStarts changed just the copy in `args`.
    args.variance_record = t + 1 < levels ? columnRecord(covariate_values, first)
                                          : std::vector<double>();
    args.name = var->name;

    std::unique_ptr<Variable> model = covariateFactory()(args);
    if (!model) throw error_debug("The covariate model of \"" + var->name + "\" was not built.");
    covariate_models.push_back(std::move(model));
  }
}

void Mcmc::fillLevelComponents(const VariableList& list) {
  for (const auto& model : covariate_models) {
    const unsigned t = model->own_level;
    for (unsigned u = t; u < levels; ++u) {
      // The model counts levels from its own, hence u - t. A level passed over here keeps the
      // zeros of its component matrix.
      if (!model->isDeviation(u - t)) continue;
      const arma::Mat<double> deviation = model->deviation(u - t);
      arma::Mat<double>& components = level_components.at(u);
      if (deviation.n_rows != components.n_rows || deviation.n_cols != model->columns.n_elem)
        throw error_debug("A covariate model's deviations at own level " + std::to_string(u) +
                          " do not fit its level components.");
      components.cols(model->columns) = deviation;
    }
  }

  const auto& first_rows = table(cluster_first_row, "cluster_first_row");
  uword c = 0;
  for (const auto& var : list.covarAndOutMeans()) {
    const uword n_own = var->getIndex().size();
    if (!var->fixed()) {
      c += n_own;
      continue;
    }
    for (uword end = c + n_own; c < end; ++c) {
      const unsigned t = static_cast<unsigned>(column_levels[c]);
      const arma::Col<double> values = data.col(covariate_columns.at(c));
      // The mean runs over data rows, so larger clusters weigh more. A level-2 variable with rows
      // 2, 2 | 5 has m = 3 and the components -1 and 2.
      const double m = arma::mean(values);
      if (t == 0) {
        level_components.at(0).col(c) = values - m;
      } else {
        // The first row can stand for its cluster because the variable is constant within it. This
        // table has an empty entry 0, so it is indexed by t directly.
        const arma::Col<uword>& firsts = first_rows.at(t);
        level_components.at(t).col(c) = values.elem(firsts) - m;
      }
    }
  }
}

void Mcmc::writeFirstImputations() {
  for (const auto& model : covariate_models) {
    if (!model->has_missing) continue;
    const arma::Mat<double> values = model->data();
    // The model has to return one row per data row here, even when its variable lives at a cluster
    // level.
    if (values.n_rows != data.n_rows || values.n_cols != model->data_columns.n_elem)
      throw error_debug("A covariate model's data do not fit its data columns.");
    data.cols(model->data_columns) = values;
  }
}

}  // namespace sem
}  // namespace velto
