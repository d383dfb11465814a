#ifndef VELTO_TESTS_MANIFEST_REPORT_FIXTURES_HPP
#define VELTO_TESTS_MANIFEST_REPORT_FIXTURES_HPP

// Engines with typed columns for the printed output of the fully
// conditional road.

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace manifest_test {

/// An engine over `data` with the type code of every imputation column.
inline std::unique_ptr<manifest::MI> typed(const arma::mat& data, const arma::uvec& idCols,
                                           const arma::uvec& varCols, const arma::Col<int>& types,
                                           const EngineSettings& s = EngineSettings()) {
  const int priors[2] = {s.resVarPrior, s.ranEffPrior};
  const Random generator(s.seed, 1);
  return std::make_unique<manifest::MI>(data, generator, idCols, varCols, types, s.mode, priors,
                                        s.hev, s.mice, 0.01);
}

/// Two-level records: 8 clusters of 5. Columns: 0 id; 1 y (incomplete in
/// rows 3, 17, 26); 2 x, nominal 1/2/3, complete; 3, 4 its dummy codes for 2
/// and 3; 5 z; 6 g, nominal 1/2.5; 7 its dummy code. The nominal shares
/// vary between clusters.
inline arma::mat nominal_predictors() {
  arma::arma_rng::set_seed(5);
  arma::mat d(40, 8);
  double s = 0.0;
  double t = 0.0;
  for (arma::uword r = 0; r < 40; ++r) {
    const double a = static_cast<double>(r / 5);
    if (r % 5 == 0) {
      s = arma::randn();
      t = arma::randn();
    }
    const double v = s + arma::randn();
    d(r, 0) = a + 1;
    d(r, 2) = v < -0.5 ? 1 : (v < 0.5 ? 2 : 3);
    d(r, 3) = d(r, 2) == 2 ? 1 : 0;
    d(r, 4) = d(r, 2) == 3 ? 1 : 0;
    d(r, 5) = arma::randn() + 0.5 * a;
    d(r, 6) = t + arma::randn() > 0 ? 2.5 : 1.0;
    d(r, 7) = d(r, 6) == 2.5 ? 1 : 0;
    d(r, 1) = d(r, 5) + d(r, 3) - d(r, 7) + arma::randn() + 0.3 * a;
  }
  d(arma::uvec{3, 17, 26}, arma::uvec{1}).fill(arma::datum::nan);
  return d;
}

inline std::vector<std::string> nominal_predictor_names() {
  return {"id", "y", "x", "x_2", "x_3", "z", "g", "g_2"};
}

/// The engine over `nominal_predictors`: y, x, z, g.
inline std::unique_ptr<manifest::MI> nominal_engine(const EngineSettings& s = EngineSettings()) {
  return typed(nominal_predictors(), {0}, {1, 3, 4, 5, 7}, {0, 5, 5, 0, 9}, s);
}

/// The layout of `three_levels` (0 level-2 and 1 level-3 identifiers; 2 y,
/// records, incomplete; 3 x, records; 4 w, level 2, incomplete; 5 z, level
/// 3, incomplete) with modest cluster effects and weak links, so that no
/// cluster level and no cluster mean is screened out.
inline arma::mat three_levels_kept() {
  arma::arma_rng::set_seed(21);
  arma::mat d(120, 6);
  for (arma::uword k = 0; k < 6; ++k) {
    const double z = arma::randn();
    const double a3 = 0.5 * arma::randn();
    const double b3 = 0.8 * arma::randn();
    for (arma::uword j = 0; j < 4; ++j) {
      const double w = arma::randn() + b3;
      const double a2 = 0.6 * arma::randn();
      const double c2 = 0.6 * arma::randn();
      for (arma::uword i = 0; i < 5; ++i) {
        const arma::uword r = (k * 4 + j) * 5 + i;
        d(r, 0) = static_cast<double>(k * 4 + j + 1);
        d(r, 1) = static_cast<double>(k + 1);
        d(r, 3) = arma::randn() + c2 + a3;
        d(r, 2) = 0.3 * (d(r, 3) + w + z) + arma::randn() + a2 + a3;
        d(r, 4) = w;
        d(r, 5) = z;
      }
    }
  }
  hide_three_level_cells(d);
  return d;
}

}  // namespace manifest_test
}  // namespace velto

#endif
