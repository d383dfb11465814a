/*
 * Turns the cluster identifier columns into index tables and hands out views of them and of the
 * sampling weights. buildLevels() must run first, because clusters() points into its tables and
 * buildWeights() calls clusters(). The views hold pointers, not copies, so they have to be fetched
 * again after the tables or weights are rebuilt. Identifier columns run from the lowest cluster
 * level upwards, and each level is indexed both by data row and by the units directly below it.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/own_level.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;
using selector = estimator::cluster::selector;

// The units grouped by their cluster number, by one counting pass: each
// cluster's positions ascend because the units are visited in order.
selector group_by(const arma::Col<uword>& cluster_of, const uword& n_clusters) {
  selector out;
  out.counts.assign(n_clusters, 0);
  for (const uword c : cluster_of) ++out.counts[c];
  out.starts.assign(n_clusters, 0);
  int total = 0;
  for (uword c = 0; c < n_clusters; ++c) {
    out.starts[c] = total;
    total += out.counts[c];
  }
  out.rows = std::make_shared<arma::Col<uword>>(cluster_of.n_elem);
  // A moving copy of the starts, so that out.starts keeps its values. Clusters 1, 0, 1 give counts
  // 1, 2, starts 0, 1 and rows 1, 0, 2.
  std::vector<int> next(out.starts);
  for (uword u = 0; u < cluster_of.n_elem; ++u)
    (*out.rows)[static_cast<uword>(next[cluster_of[u]]++)] = u;
  return out;
}

}  // namespace

void Mcmc::buildLevels(const arma::Mat<double>& ids) {
  parent_index = std::make_unique<std::vector<arma::Col<uword>>>();
  unit_selectors = std::make_unique<std::vector<selector>>();
  row_selectors = std::make_unique<std::vector<selector>>();
  cluster_counts = std::make_unique<std::vector<unsigned>>();
  row_cluster = std::make_unique<std::vector<arma::Col<uword>>>();
  cluster_first_row = std::make_unique<std::vector<arma::Col<uword>>>();
  // Slot 0 stands for the data rows and stays empty, so identifier column j is found at j + 1 in
  // these two tables but at j in the others.
  row_cluster->emplace_back();
  cluster_first_row->emplace_back();

  const uword n = ids.n_rows;
  for (uword j = 0; j < ids.n_cols; ++j) {
    const arma::vec id = ids.col(j);
    // Needed before hashing: a NaN never equals itself, so each one would become a cluster of its
    // own.
    if (!id.is_finite())
      throw error_debug("A cluster identifier of column " + std::to_string(id_columns(j)) +
                        " is missing.");
    // Clusters are numbered by ascending identifier value: one hash pass
    // finds the distinct values, only those are sorted.
    std::unordered_map<double, uword> number;
    for (const double value : id) number.emplace(value, 0);
    std::vector<double> values;
    values.reserve(number.size());
    for (const auto& entry : number) values.push_back(entry.first);
    std::sort(values.begin(), values.end());
    const uword m = values.size();
    for (uword k = 0; k < m; ++k) number[values[k]] = k;
    arma::Col<uword> of_row(n);
    for (uword i = 0; i < n; ++i) of_row[i] = number.find(id[i])->second;
    arma::Col<uword> first_row(m);
    first_row.fill(n);
    // Runs backwards so that the smallest row of each cluster is written last and stays.
    // Identifiers 7, 3, 7 are numbered 1, 0, 1 and have first rows 1 and 0.
    for (uword i = n; i-- > 0;) first_row[of_row[i]] = i;

    // Units: the data rows below the first cluster level, else the clusters
    // of the level below, each read at its first row.
    arma::Col<uword> of_unit;
    if (j == 0) {
      of_unit = of_row;
    } else {
      const arma::Col<uword>& below = (*cluster_first_row)[j];
      of_unit.set_size(below.n_elem);
      // One row speaks for the whole lower cluster, which presumes that it lies within a single
      // higher cluster.
      for (uword u = 0; u < below.n_elem; ++u) of_unit[u] = of_row[below[u]];
    }
    unit_selectors->push_back(group_by(of_unit, m));
    cluster_counts->push_back(static_cast<unsigned>(m));
    // The vectors are moved away from here on, so group_by() has to read each of them before its
    // move.
    parent_index->push_back(std::move(of_unit));
    row_selectors->push_back(group_by(of_row, m));
    row_cluster->push_back(std::move(of_row));
    cluster_first_row->push_back(std::move(first_row));
  }
}

estimator::cluster Mcmc::clusters(const int& level_index) const {
  // Tested before the cast, which would turn a negative index into a huge level number.
  if (level_index < 0)
    throw error_debug("Level index " + std::to_string(level_index) + " is negative.");
  const unsigned t = ownLevel(levels, static_cast<unsigned>(level_index));
  estimator::cluster view;
  if (t == 0 && levels == 1) {
    view.rows = &(*cluster_first_row)[0];
    view.n_units = static_cast<int>(data.n_rows);
    return view;
  }
  if (t >= 1) {
    // For a cluster level, row_index begins with the level's own clusters and is thus one entry
    // longer than parents.
    view.row_index.push_back(&(*row_cluster)[t]);
    if (t == levels - 1) {
      view.rows = &(*cluster_first_row)[t];
      view.n_units = static_cast<int>(view.rows->n_elem);
      return view;
    }
  }
  for (unsigned j = t; j + 1 < levels; ++j) {
    if (t >= 1) view.parents.push_back(&(*parent_index)[j]);
    view.row_index.push_back(&(*row_cluster)[j + 1]);
    view.counts.push_back(&(*cluster_counts)[j]);
    if (levels > 3) throw error("ERROR: Cannot have more than three levels.");
    // Selectors must list positions of the view's own units: data rows when t is 0, otherwise
    // clusters of level t.
    view.selectors.push_back(t == 0 ? &(*row_selectors)[j] : &(*unit_selectors)[j]);
  }
  view.rows = &(*cluster_first_row)[t];
  if (t == 0) {
    // For data rows the units are the rows themselves, so the row tables already give the parent
    // at each level.
    view.parents = view.row_index;
    view.n_units = static_cast<int>(data.n_rows);
  } else {
    view.n_units = static_cast<int>(view.rows->n_elem);
  }
  return view;
}

estimator::weight Mcmc::weights(const int& level_index) const {
  if (sampling_weights.combined.is_empty())
    throw error("ERROR: Cannot use sampling weights when none have been set.");
  estimator::weight view;
  // Index 0 uses the last level's weights alone, which therefore serve as the combined weights
  // too.
  if (level_index == 0) {
    view.level_weights.push_back(&sampling_weights.level_weights.back());
    view.combined = &sampling_weights.level_weights.back();
  } else if (level_index == 1) {
    for (const auto& w : sampling_weights.level_weights) view.level_weights.push_back(&w);
    view.combined = &sampling_weights.combined;
  } else {
    throw error_debug("Too many levels.");
  }
  return view;
}

void Mcmc::buildWeights(const VariableList& list) {
  const auto weight_vars = list.weights();
  if (weight_vars.empty()) return;
  const auto ones = list.subset(data::intercept);
  if (ones.empty()) throw error_debug("No intercept!");
  // A level without a weight variable takes the intercept column (all 1).
  arma::Col<uword> columns(levels);
  columns.fill(ones.front()->index);
  for (const auto& w : weight_vars) {
    if (w->index >= data.n_cols)
      throw error_debug("The column of \"" + w->name + "\" is outside the data.");
    // Position in columns is the level. With two levels and a weight at level 1, columns holds the
    // intercept column and then the weight's column. If two weights share a level, the later one
    // wins.
    columns[ownLevel(levels, w->level)] = w->index;
  }
  sampling_weights = estimator::weights(clusters(static_cast<int>(levels) - 1), data.cols(columns));
}

}  // namespace sem
}  // namespace velto
