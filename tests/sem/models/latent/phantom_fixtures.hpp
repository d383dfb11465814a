#ifndef VELTO_TESTS_SEM_MODELS_PHANTOM_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_PHANTOM_FIXTURES_HPP

// A phantom variable between two normal loading models, wired as the
// outcome set wires it.

#include <armadillo>

#include <functional>

#include "sem/framework/fakes.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/latent/phantom.hpp"

namespace velto {
namespace sem_test {

/// A model set whose likelihood at a level is a function of the data.
class target_estimator : public FakeEstimator {
 public:
  std::function<arma::Col<double>(const arma::Mat<double>&, int)> target;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override {
    return target(data, level);
  }
  using FakeEstimator::logLiklihood;
};

/// Two normal models loading on P in column 5 of `world`: column 1 on
/// columns 0 and 2, column 4 on columns 0 and 3.
inline void make_two_loadings(normal_world& world, std::shared_ptr<sem::Normal>& first,
                              std::shared_ptr<sem::Normal>& second) {
  normal_setup a;
  a.predictors = {0, 2};
  a.phantoms = {sem::estimator::index_column{5}};
  normal_setup b = a;
  b.outcome = 4;
  b.predictors = {0, 3};
  first = world.make(a);
  second = world.make(b);
}

/// P's correlation over both models' loadings; as its likelihood terms the
/// two models' data terms and P's own prior, each behind a plain closure when
/// `hidden`, so that the draw cannot tell what they are.
inline void wire_two_loadings(sem::Phantom& p, sem::Normal& first, sem::Normal& second,
                              const bool& hidden) {
  using likelihood_function = sem::estimator::likelihood_function;
  sem::estimator::constraint merged("rho");
  merged += first.constraint(sem::param_loading, 0, 0);
  merged += second.constraint(sem::param_loading, 0, 0);
  p.addRho(merged);
  const auto wrap = [hidden](likelihood_function f) -> likelihood_function {
    if (!hidden) return f;
    return [f](const arma::Mat<double>& d, const int& level) { return f(d, level); };
  };
  p.addLL(new sem::estimator::likelihood{
              wrap(first.likelihoodFunc(sem::estimator::likelihood_data)),
              wrap(second.likelihoodFunc(sem::estimator::likelihood_data)),
              wrap(p.likelihoodFunc(sem::estimator::likelihood_data))},
          sem::estimator::likelihood_data);
}

}  // namespace sem_test
}  // namespace velto

#endif
