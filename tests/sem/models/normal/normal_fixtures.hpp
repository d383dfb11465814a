#ifndef VELTO_TESTS_SEM_MODELS_NORMAL_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_NORMAL_FIXTURES_HPP

// A small nested data set with its level tables and a fake model set, and a
// builder of `sem::Normal` models over it, for the tests of the normal models.

#include <armadillo>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/compute.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/fakes.hpp"

namespace velto {
namespace sem_test {

/// Everything a model statement hands to the constructor. The defaults
/// describe y (column 1) on an intercept (column 0) and two predictors
/// (columns 2 and 3) at the observation level, without random effects.
struct normal_setup {
  unsigned outcome = 1;
  index_column predictors{0, 2, 3};
  std::vector<sem::estimator::compute> predictor_computes;
  /// Per random-effect level, lowest first; missing levels up to the levels
  /// above the model are filled with empty lists (q_l = 0).
  std::vector<index_column> levels;
  /// Per level; filled with empty lists like `levels`.
  std::vector<std::vector<sem::estimator::compute>> level_computes;
  std::vector<index_column> phantoms;
  index_column missing;
  unsigned own_level = 0;
  std::array<int, 2> priors{2, 2};  ///< residual variance, random effects
  bool draw_resid = true;
  bool has_intercept = true;
  /// Per level; empty: 1 where the level's first column is the intercept
  /// column 0.
  std::vector<unsigned> random_intercepts;
};

/// Balanced nested data: `per_cluster[0]` rows per level-2 cluster, and so on
/// up to `top` clusters of the highest level (no `per_cluster` entries: `top`
/// rows of one level). Data columns: 0 ones, 1 y, 2 x1, 3 x2, 4 x3, then one
/// identifier column per cluster level, lowest first. y, x1, x2 and x3 are
/// standard normal draws of a generator seeded apart from the model set's.
class normal_world {
 public:
  static constexpr unsigned id_column = 5;

  int seed;
  FakeEstimator owner;
  arma::Mat<double> ids;
  level_tables tables;
  arma::Mat<double> data;

  normal_world(const std::vector<unsigned>& per_cluster, unsigned top, int seed = 2024)
      : seed(seed),
        owner(seed, static_cast<int>(per_cluster.size()) + 1),
        ids(per_cluster.empty() ? arma::Mat<double>(top, 0) : balanced_ids(per_cluster, top)),
        tables(ids) {
    Random values(seed + 17, 3);
    data.set_size(ids.n_rows, id_column + ids.n_cols);
    data.col(0).ones();
    data.cols(1, 4) = values.randn(static_cast<int>(ids.n_rows), 4);
    if (ids.n_cols > 0) data.cols(id_column, data.n_cols - 1) = ids;
  }
  normal_world(const normal_world&) = delete;
  normal_world& operator=(const normal_world&) = delete;

  /// Number of levels of the data set (1: observations only).
  unsigned n_data_levels() const { return tables.levels; }

  /// The view of own level t (0 the data rows).
  sem::estimator::cluster view(unsigned own_level) const {
    return tables.view(static_cast<int>(tables.levels - 1 - own_level));
  }

  /// Number of levels above a model of `s`'s own level.
  unsigned levels_above(const normal_setup& s) const { return tables.levels - 1 - s.own_level; }

  /// `s` with its per-level lists filled up to the levels above the model.
  normal_setup completed(normal_setup s) const {
    const unsigned L = levels_above(s);
    s.levels.resize(L);
    s.level_computes.resize(L);
    if (s.random_intercepts.empty()) {
      for (const auto& cols : s.levels)
        s.random_intercepts.push_back(!cols.is_empty() && cols[0] == 0 ? 1u : 0u);
    }
    return s;
  }

  /// A model over this data set; its random effects are drawn from `owner`.
  std::shared_ptr<sem::Normal> make(normal_setup s = {}) {
    s = completed(s);
    const unsigned L = levels_above(s);
    return std::make_shared<sem::Normal>(
        &owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
        s.level_computes, s.phantoms, L, s.own_level, view(s.own_level), s.priors.data(),
        s.draw_resid, s.has_intercept, s.random_intercepts);
  }
};

/// Hands `m` a likelihood list of its outcome's values made of `terms`.
inline void attach_likelihood(sem::estimator::Outcome& m,
                              std::vector<sem::estimator::likelihood_function> terms) {
  auto* list = new sem::estimator::likelihood();
  for (auto& t : terms) list->push_back(std::move(t));
  m.addLL(list, sem::estimator::likelihood_data);
}

}  // namespace sem_test
}  // namespace velto

#endif
