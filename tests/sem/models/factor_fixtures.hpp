#ifndef VELTO_TESTS_SEM_MODELS_FACTOR_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_FACTOR_FIXTURES_HPP

// Factor models over the nested data set of the normal-model tests, whose
// outcome column 1 stands for the factor's current values.

#include <armadillo>

#include <memory>

#include "sem/models/factor.hpp"
#include "sem/models/normal_fixtures.hpp"

namespace velto {
namespace sem_test {

/// A factor model of column `s.outcome` over `w`; its random effects are
/// drawn from `w.owner`. The setup's missing rows take no part.
inline std::shared_ptr<sem::Factor> make_factor(normal_world& w, normal_setup s = {}) {
  s = w.completed(s);
  const unsigned L = w.n_data_levels() - 1 - s.own_level;
  return std::make_shared<sem::Factor>(&w.owner, s.outcome, s.predictors, s.predictor_computes,
                                       s.levels, s.level_computes, s.phantoms, L, s.own_level,
                                       w.view(s.own_level), s.priors.data(), s.draw_resid,
                                       s.has_intercept, s.random_intercepts);
}

}  // namespace sem_test
}  // namespace velto

#endif
