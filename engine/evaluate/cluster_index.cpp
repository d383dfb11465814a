#include "evaluate/cluster_index.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto {
namespace evaluate {

namespace {

// Rows with an identifier, and the number of runs of equal identifiers among
// them in data order.
arma::uword count_runs(const arma::vec& id, arma::uvec& present, arma::uvec& missing) {
  const arma::uword n = id.n_elem;
  present.set_size(n);
  missing.set_size(n);
  arma::uword n_present = 0;
  arma::uword n_missing = 0;
  arma::uword runs = 0;
  for (arma::uword i = 0; i < n; ++i) {
    if (std::isnan(id[i])) {
      missing[n_missing++] = i;
      continue;
    }
    if (n_present == 0 || id[i] != id[present[n_present - 1]]) ++runs;
    present[n_present++] = i;
  }
  present.resize(n_present);
  missing.resize(n_missing);
  return runs;
}

}  // namespace

// Data stored cluster by cluster have few runs: then a hash table numbers the
// clusters with one lookup per run and a counting sort lists their rows, all
// linear in the rows. Scattered identifiers are sorted as (identifier, row)
// pairs instead, which stays n log n however many clusters there are. Either
// way each cluster lists its rows in data order. std::hash gives 0.0 and -0.0
// the same hash, so they form one cluster as they compare equal.
cluster_index::cluster_index(const arma::vec& id) {
  arma::uvec present;
  const arma::uword runs = count_runs(id, present, unassigned_);
  const arma::uword n_present = present.n_elem;
  std::vector<arma::uword> counts;

  if (runs * 16 <= n_present) {
    std::unordered_map<double, arma::uword> numbers;
    arma::uvec cluster_of(n_present);
    for (arma::uword j = 0; j < n_present; ++j) {
      const double v = id[present[j]];
      if (j > 0 && v == id[present[j - 1]]) {
        cluster_of[j] = cluster_of[j - 1];
      } else {
        const auto found = numbers.emplace(v, counts.size());
        if (found.second) counts.push_back(0);
        cluster_of[j] = found.first->second;
      }
      ++counts[cluster_of[j]];
    }
    set_bounds(counts);
    std::vector<arma::uword> next(bounds_.begin(), bounds_.end() - 1);
    order_.set_size(n_present);
    for (arma::uword j = 0; j < n_present; ++j) order_[next[cluster_of[j]]++] = present[j];
    return;
  }

  std::vector<std::pair<double, arma::uword>> keyed(n_present);
  for (arma::uword j = 0; j < n_present; ++j) keyed[j] = {id[present[j]], present[j]};
  std::sort(keyed.begin(), keyed.end());
  order_.set_size(n_present);
  for (arma::uword j = 0; j < n_present; ++j) {
    order_[j] = keyed[j].second;
    if (j == 0 || keyed[j].first != keyed[j - 1].first) counts.push_back(0);
    ++counts.back();
  }
  set_bounds(counts);
}

void cluster_index::set_bounds(const std::vector<arma::uword>& counts) {
  bounds_.set_size(counts.size() + 1);
  bounds_[0] = 0;
  for (arma::uword k = 0; k < counts.size(); ++k) {
    bounds_[k + 1] = bounds_[k] + counts[k];
    largest_ = std::max(largest_, counts[k]);
  }
}

}  // namespace evaluate
}  // namespace velto
