#ifndef VELTO_TESTS_SEM_MODELS_FACTOR_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_FACTOR_FIXTURES_HPP

// Factor models over the nested data set of the normal-model tests, whose
// outcome column 1 stands for the factor's current values.

#include <armadillo>

#include <memory>

#include "sem/framework/likelihood.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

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

/// A factor on `predictors` of `w` with its residual variance `v` held and
/// zero coefficients, read through an indicator's coefficients.
inline std::shared_ptr<sem::Factor> held_variance_factor(normal_world& w,
                                                         const index_column& predictors,
                                                         const double& v) {
  normal_setup s;
  s.predictors = predictors;
  s.draw_resid = false;
  const auto m = make_factor(w, s);
  m->addIndicator({}, sem::estimator::indicator_coefficients);
  m->beta.zeros();
  m->resid_var = v;
  return m;
}

/// Dependants that reject every move of column `c` away from `column`, so
/// that a factor's draw runs its other steps on a held latent column.
inline sem::estimator::likelihood* holding(const arma::Col<double>& column, const unsigned& c) {
  return new sem::estimator::likelihood{[column, c](const arma::Mat<double>& data, const int&) {
    arma::Col<double> ll(data.n_rows, arma::fill::zeros);
    for (arma::uword i = 0; i < data.n_rows; ++i)
      if (data(i, c) != column[i]) ll[i] = -arma::datum::inf;
    return ll;
  }};
}

}  // namespace sem_test
}  // namespace velto

#endif
