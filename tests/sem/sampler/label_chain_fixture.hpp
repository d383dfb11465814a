#ifndef VELTO_TESTS_SEM_SAMPLER_LABEL_CHAIN_FIXTURE_HPP
#define VELTO_TESTS_SEM_SAMPLER_LABEL_CHAIN_FIXTURE_HPP

// Chains of one-level normal models that share labelled parameters, with
// PARAMETER statements, built as the script reader and the chain set-up
// build them: the list read and sorted, the PARAMETER statements added after
// it, the generated names declared in the list's defines.

#include <armadillo>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_reader_support.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace labels_test {

/// Data columns by variable name; every other column is missing, the
/// intercept is 1.
using columns = std::map<std::string, std::vector<double>>;

class label_chain {
 public:
  model_test::switches defaults;
  model_test::variables v;
  ModelList list;
  arma::Mat<double> given;
  int priors[2] = {2, 2};  ///< the models keep a pointer
  std::unique_ptr<sem::Mcmc> mcmc;

  /// MODEL `statements`, then PARAMETER statements (priors with "~",
  /// generated parameters with "="); the predictors in `fixed` get no
  /// covariate model.
  label_chain(const std::vector<std::string>& statements,
              const std::vector<std::string>& parameters, const columns& values,
              const std::vector<std::string>& fixed = {"x", "fx"},
              model_test::variables vars = model_test::single_level())
      : v(std::move(vars)) {
    // The reader would give the latent variable a factor model of its own.
    auto& all = v.list.variables;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const auto& var) { return var->type == data::latent; }),
              all.end());
    for (const auto& var : all) var->means.clear();
    for (const std::string& name : fixed) v[name]->fixed(true);
    list = model_test::read(v, statements);
    for (const std::string& p : parameters) {
      if (p.find('~') != std::string::npos) list.add_parameter(p);
    }
    for (const std::string& p : parameters) {
      if (p.find('~') == std::string::npos) list.add_computation(p);
    }
    // Names as the script reader declares them; a list whose labels the map
    // refuses is left for the outcome set to refuse.
    try {
      for (const auto& entry : list.generate_map())
        list.defines->define_var(entry.first, entry.second.index);
    } catch (const error&) {
    }
    const std::size_t n = values.begin()->second.size();
    given.set_size(n, v.next_column);
    given.fill(arma::datum::nan);
    given.col(v["1"]->index).ones();
    for (const auto& c : values) given.col(v[c.first]->index) = arma::Col<double>(c.second);
  }
  label_chain(const label_chain&) = delete;
  label_chain& operator=(const label_chain&) = delete;

  /// The chain sampler with its outcome set, the generator on stream 1.
  sem::Mcmc& start(int seed) {
    mcmc = std::make_unique<sem::Mcmc>(v.list, given, Random(seed, 1), -1, 0.01);
    mcmc->addOutcomes(v.list, list, priors);
    mcmc->rng_corr = std::make_shared<Random>(seed, 2);
    return *mcmc;
  }

  /// The outcome set of the started chain.
  sem::Outcomes& set() const { return dynamic_cast<sem::Outcomes&>(*mcmc->outcomes); }
};

}  // namespace labels_test
}  // namespace velto

#endif
