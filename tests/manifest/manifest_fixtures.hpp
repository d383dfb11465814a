#ifndef VELTO_TESTS_MANIFEST_MANIFEST_FIXTURES_HPP
#define VELTO_TESTS_MANIFEST_MANIFEST_FIXTURES_HPP

// Small multilevel layouts for the set-up of the fully conditional engine.

#include <armadillo>

#include <cstdint>
#include <memory>

#include "core/random.hpp"
#include "manifest/mi.hpp"

namespace velto {
namespace manifest_test {

/// Eight records not grouped by cluster. Column 0: level-2 identifiers
/// (clusters 3 {1, 4}, 5 {2, 5}, 7 {0, 3}, 9 {6, 7}); column 1: level-3
/// identifiers (cluster 1 {1, 4, 6, 7} holding level-2 clusters 3 and 9,
/// cluster 2 {0, 2, 3, 5} holding 5 and 7).
inline arma::mat shuffled_ids() {
  return {{7, 2}, {3, 1}, {5, 2}, {7, 2}, {3, 1}, {5, 2}, {9, 1}, {9, 1}};
}

/// The working matrix over `shuffled_ids`: 0 the intercept; 1 y and 2 x,
/// record-level; 3 w, a level-2 column (3 -> 1, 5 -> 4, 7 -> 6, 9 -> 2).
inline arma::mat shuffled_working() {
  return {{1, 4, 1, 6}, {1, 2, 0, 1}, {1, 5, 3, 4}, {1, 9, 2, 6},
          {1, 3, 5, 1}, {1, 1, 7, 4}, {1, 8, 4, 2}, {1, 6, 6, 2}};
}

/// Sets the run-wide limit of the truncated draws; restores it on leaving.
struct IterationLimit {
  std::uint32_t saved = Random::trunc_norm_max_niter;
  explicit IterationLimit(std::uint32_t n) { Random::trunc_norm_max_niter = n; }
  ~IterationLimit() { Random::trunc_norm_max_niter = saved; }
};

/// The incomplete cells of the three-level layouts: five y records, the w
/// of one level-2 cluster and the z of one level-3 cluster.
inline void hide_three_level_cells(arma::mat& d) {
  d(arma::uvec{1, 7, 33, 64, 90}, arma::uvec{2}).fill(arma::datum::nan);
  d(arma::span(20, 24), arma::span(4, 4)).fill(arma::datum::nan);
  d(arma::span(40, 59), arma::span(5, 5)).fill(arma::datum::nan);
}

/// Settings of a test engine; the defaults are the engine's.
struct EngineSettings {
  int mode = 0;
  int resVarPrior = 2;
  int ranEffPrior = 2;
  bool hev = false;
  bool mice = false;
  int seed = 11;
};

/// An engine over `data`, identifiers in `idCols` (innermost first), every
/// imputation column continuous.
inline std::unique_ptr<manifest::MI> engine(const arma::mat& data, const arma::uvec& idCols,
                                            const arma::uvec& varCols,
                                            const EngineSettings& s = EngineSettings()) {
  const int priors[2] = {s.resVarPrior, s.ranEffPrior};
  const Random generator(s.seed, 1);
  return std::make_unique<manifest::MI>(data, generator, idCols, varCols,
                                        arma::Col<int>(varCols.n_elem, arma::fill::zeros), s.mode,
                                        priors, s.hev, s.mice, 0.01);
}

/// The same with a type code per imputation column (0 continuous, 1
/// ordinal, data column + 3 for a nominal variable's dummy columns).
inline std::unique_ptr<manifest::MI> engine(const arma::mat& data, const arma::uvec& idCols,
                                            const arma::uvec& varCols, const arma::Col<int>& types,
                                            const EngineSettings& s) {
  const int priors[2] = {s.resVarPrior, s.ranEffPrior};
  const Random generator(s.seed, 1);
  return std::make_unique<manifest::MI>(data, generator, idCols, varCols, types, s.mode, priors,
                                        s.hev, s.mice, 0.01);
}

/// Three-level records: 6 level-3 clusters of 4 level-2 clusters of 5
/// records. Columns: 0 level-2 identifier, 1 level-3 identifier, 2 y
/// (records, incomplete), 3 x (records, complete), 4 v (level 2,
/// incomplete), 5 t (level 3, incomplete); every column has variance at
/// every level above its own.
inline arma::mat three_levels(const int& seed = 3) {
  arma::arma_rng::set_seed(static_cast<arma::arma_rng::seed_type>(seed));
  arma::mat d(120, 6);
  for (arma::uword k = 0; k < 6; ++k) {
    const double t = arma::randn();
    const double a3 = arma::randn();
    for (arma::uword j = 0; j < 4; ++j) {
      const double v = arma::randn() + a3;
      const double a2 = arma::randn();
      for (arma::uword i = 0; i < 5; ++i) {
        const arma::uword r = (k * 4 + j) * 5 + i;
        d(r, 0) = static_cast<double>(k * 4 + j + 1);
        d(r, 1) = static_cast<double>(k + 1);
        d(r, 3) = arma::randn() + a2 + a3;
        d(r, 2) = 0.5 * d(r, 3) + v + t + arma::randn() + a2;
        d(r, 4) = v;
        d(r, 5) = t;
      }
    }
  }
  hide_three_level_cells(d);
  return d;
}

}  // namespace manifest_test
}  // namespace velto

#endif
