#ifndef VELTO_TESTS_SEM_SAMPLER_OUTCOMES_FIXTURES_HPP
#define VELTO_TESTS_SEM_SAMPLER_OUTCOMES_FIXTURES_HPP

// A chain sampler over a small data set of the model fixtures' variables, with
// a model list, from which the tests of the outcome set build their sets.

#include <armadillo>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace sem_test {

/// Data columns by variable name; every column not given is missing, the
/// intercept is 1.
using columns = std::map<std::string, std::vector<double>>;

class outcome_chain {
 public:
  model_test::variables v;
  ModelList list;
  arma::Mat<double> given;
  std::unique_ptr<sem::Mcmc> mcmc;
  int priors[2] = {2, 2};

  /// Parses `statements` over `vars` and fills the data; the sampler is made
  /// by `sample`. Predictors should be fixed variables, so that the sampler
  /// builds no covariate models.
  outcome_chain(model_test::variables vars, const std::vector<std::string>& statements,
                const columns& values)
      : v(std::move(vars)), list(model_test::listOf(v, statements)) {
    const std::size_t n = values.begin()->second.size();
    given.set_size(n, v.next_column);
    given.fill(arma::datum::nan);
    given.col(v["1"]->index).ones();
    for (const auto& c : values) given.col(v[c.first]->index) = arma::Col<double>(c.second);
  }

  /// The chain sampler; the start dispersion sets the generator's start pair.
  sem::Mcmc& sample(double dispersion = 0.0) {
    mcmc = std::make_unique<sem::Mcmc>(v.list, given, 91, -1, 0.01, dispersion);
    return *mcmc;
  }

  /// A new outcome set on the sampler's working data.
  std::unique_ptr<sem::Outcomes> build() {
    if (!mcmc) sample();
    return std::make_unique<sem::Outcomes>(mcmc.get(), list, mcmc->data, mcmc->rng, priors);
  }

  /// The working-data column of a variable.
  arma::Col<double> column(const std::string& name) const {
    return mcmc->data.col(v[name]->index);
  }
};

}  // namespace sem_test
}  // namespace velto

#endif
