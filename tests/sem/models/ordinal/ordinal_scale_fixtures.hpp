#ifndef VELTO_TESTS_SEM_MODELS_ORDINAL_SCALE_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_ORDINAL_SCALE_FIXTURES_HPP

// Location-scale ordinal models over the ordinal world, and variance models
// for them.

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/log_scale.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"

namespace velto {
namespace sem_test {

inline std::shared_ptr<sem::OrdinalScale> make_scale(ordinal_world& w, normal_setup s = {}) {
  s = w.completed(s);
  const unsigned L = w.tables.levels - 1 - s.own_level;
  return std::make_shared<sem::OrdinalScale>(
      &w.owner, s.missing, w.outcome(s.own_level), s.outcome, s.predictors, s.predictor_computes,
      s.levels, s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
      s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts);
}

/// A variance model of own level `level` over `columns` with coefficients
/// `gamma`; `held`: no coefficient is stepped.
inline std::unique_ptr<sem::LogScale> variance_model(ordinal_world& w, const index_column& columns,
                                                     const arma::Col<double>& gamma,
                                                     const bool& held = true,
                                                     const unsigned& level = 0) {
  auto m = std::make_unique<sem::LogScale>(&w.owner, columns,
                                           std::vector<sem::estimator::compute>{}, 0, level,
                                           w.view(level));
  m->coefficients = gamma;
  if (held) m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
  return m;
}

}  // namespace sem_test
}  // namespace velto

#endif
