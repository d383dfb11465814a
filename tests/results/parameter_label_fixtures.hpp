#ifndef VELTO_TESTS_RESULTS_PARAMETER_LABEL_FIXTURES_HPP
#define VELTO_TESTS_RESULTS_PARAMETER_LABEL_FIXTURES_HPP

// A chain sampler whose covariate side and outcome set are set by hand, fake
// covariate models with the fields the label walk reads, and model lists
// with the phantom, PARAMETER and computed-term models the walk treats apart.

#include <armadillo>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/block.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace label_test {

using index_column = sem::estimator::index_column;

/// Levels above the own level of a model that has none.
constexpr unsigned no_level = 4294967295u;

/// A covariate model with chosen fields and number of thresholds.
class LabelFakeVariable : public sem_test::FakeVariable {
 public:
  unsigned thresholds;

  LabelFakeVariable(bool missing, const std::vector<bool>& skipped,
                    const std::vector<index_column>& predictors, const index_column& columns,
                    unsigned above, unsigned own, bool is_nominal, unsigned n_thresholds)
      : Variable(missing, skipped, predictors, columns, columns, above, own, is_nominal,
                 is_nominal ? 3 : (n_thresholds > 0 ? 1 : 0)),
        FakeVariable(missing, skipped, predictors, columns, columns, above, own, is_nominal,
                     is_nominal ? 3 : (n_thresholds > 0 ? 1 : 0)),
        thresholds(n_thresholds) {}

  unsigned numThresh() const override { return thresholds; }
};

/// A sampler over a one-column table; the tests fill its covariate side.
class hand_sampler {
 public:
  std::unique_ptr<sem::Mcmc> mcmc;

  hand_sampler() {
    mcmc_test::table t;
    t.set(t.covariate("c", 0, true), {1, 2, 3});
    t.intercept();
    mcmc = std::make_unique<sem::Mcmc>(t.list, t.data(), 5, -1, 0.01);
  }

  void with_outcomes() { mcmc->outcomes = std::make_unique<sem_test::FakeEstimator>(); }

  /// Appends a covariate model.
  void add(bool missing, const std::vector<bool>& skipped,
           const std::vector<index_column>& predictors, unsigned above, unsigned own,
           bool is_nominal = false, unsigned thresholds = 0, unsigned columns = 1) {
    mcmc->covariate_models.push_back(std::make_unique<LabelFakeVariable>(
        missing, skipped, predictors, arma::regspace<index_column>(0, columns - 1), above, own,
        is_nominal, thresholds));
  }
};

/// Draws of `parameters` rows over two chains of `iterations` columns; the
/// chains part in a way that differs by parameter and iteration, so every
/// parameter and window has its own PSR.
inline Summary burn_draws(arma::uword parameters, arma::uword iterations) {
  arma::Mat<double> a(parameters, iterations);
  arma::Mat<double> b(parameters, iterations);
  for (arma::uword p = 0; p < parameters; ++p) {
    for (arma::uword t = 0; t < iterations; ++t) {
      a(p, t) = std::sin(0.7 * t + p) + 0.01 * p * t;
      b(p, t) = std::cos(1.3 * t + 2 * p) - 0.02 * t;
    }
  }
  return Summary(std::vector<arma::Mat<double>>{a, b}, iterations);
}

/// A phantom correlation model over the variable `name` in `block_name`.
inline Model phantom_model(model_test::variables& v, const std::string& name,
                           const std::string& block_name) {
  auto phantom = v.list.find(name);
  if (!phantom) phantom = v.add(name, 0, data::phantom);
  Model m(model::anyVariable(phantom, model::phantom));
  m.blockName = block_name;
  return m;
}

/// One statement in a named block.
inline void add(ModelList& list, const model_test::variables& v, const std::string& statement,
                const std::string& block_name = block::predef::none) {
  list.blocks.insert(block_name);
  list.add_model(block::one_model(statement, block_name), v.list);
}

/// Marks every variable of the covariate side fixed except the named ones.
inline void model_only(model_test::variables& v, const std::vector<std::string>& names) {
  for (const auto& var : v.list.variables) {
    if (var->usage() != data::usage_covariate) continue;
    bool keep = false;
    for (const std::string& n : names) keep = keep || var->name == n;
    if (!keep) var->fixed(true);
  }
}

/// The covariate side of a two-level run (`model_test::two_level`): x, a
/// continuous predictor with missing values and predictors at both levels;
/// o3, an ordinal one (four categories) whose level-2 part is skipped; g, a
/// nominal one with the category values `categories`; w, a level-2 variable
/// without predictors; y, an outcome with cluster means.
inline void two_level_covariates(model_test::variables& v, hand_sampler& chain,
                                 const arma::Col<double>& categories = {1, 2, 3}) {
  for (const char* name : {"x", "o3", "g", "w"}) v[name]->covariate();
  v["y"]->outcome();
  chain.mcmc->covariate_columns = data::convert(v.list.covarAndOutMeans());
  ASSERT_EQ(chain.mcmc->covariate_columns.size(), 6u);  // x o3 g.2 g.3 w y
  chain.add(true, {false, false}, {{1, 2, 3}, {4}}, 1, 0);
  chain.add(false, {false, true}, {{0}, {4}}, 1, 0, false, 3);
  chain.add(false, {false, false}, {{0}, {4}}, 1, 0, true, 0, 2);
  chain.add(false, {false}, {{}}, 0, 1);
  chain.add(true, {false, false}, {{0}, {}}, 1, 0);
  chain.mcmc->nominal_categories = {categories};
}

}  // namespace label_test
}  // namespace velto

#endif
