#ifndef VELTO_TESTS_SEM_MODELS_NORMAL_SWEEP_PROBE_HPP
#define VELTO_TESTS_SEM_MODELS_NORMAL_SWEEP_PROBE_HPP

// A normal model that opens the phases of its sweep and their working
// quantities to the tests, built over a `normal_world` like `make` builds one.

#include <armadillo>

#include <memory>

#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace sem_test {

class sweep_probe : public sem::Normal {
 public:
  using RegressionCore::assemble_design;
  using RegressionCore::centring;
  using RegressionCore::draw_coefficients;
  using RegressionCore::draw_level_covariances;
  using RegressionCore::draw_random_effects;
  using RegressionCore::draw_residual_variance;
  using RegressionCore::recentre_coefficients;
  using RegressionCore::start_residual;
  using RegressionCore::variance_summary;
  using RegressionCore::work;

  /// `s` completed as `normal_world::make` completes it.
  static std::shared_ptr<sweep_probe> make(normal_world& w, normal_setup s = {}) {
    s = w.completed(s);
    return std::shared_ptr<sweep_probe>(new sweep_probe(w, s, w.levels_above(s)));
  }

 private:
  sweep_probe(normal_world& w, const normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        Normal(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
               s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
               s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

}  // namespace sem_test
}  // namespace velto

#endif
