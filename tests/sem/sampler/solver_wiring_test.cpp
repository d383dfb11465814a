// Conjugate solvers of drawn variables: which models get one, with which
// factors, and that imputations through them draw from the same posterior as
// the models' own samplers.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/node.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "results/summary.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/sampler/chain_fixture.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"
#include "sem/sampler/solver_wiring.hpp"

namespace velto {
namespace {

using sem_test::columns;
using sem_test::outcome_chain;
using normal_solver = sem::autosolver::solver<sem::autosolver::normal>;

const double nan = arma::datum::nan;

/// Sets `Estimator::use_autosolver` for the scope of a test.
class Autosolver {
 public:
  explicit Autosolver(bool on) : saved_(sem::Estimator::use_autosolver) {
    sem::Estimator::use_autosolver = on;
  }
  ~Autosolver() { sem::Estimator::use_autosolver = saved_; }

 private:
  bool saved_;
};

std::shared_ptr<sem::Normal> normal_at(const sem::Outcomes& set, unsigned i) {
  return std::dynamic_pointer_cast<sem::Normal>(set.models.at(i));
}

// y has two missing values; fx is fixed.
columns small_data() {
  return {{"y", {1.0, 2.5, nan, 4.0, 3.0, nan, 0.5, 2.0}},
          {"z", {0.5, -1.0, 2.0, 1.5, 0.0, 1.0, 2.5, -0.5}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 1.0, 0.5}}};
}

/// The normal conditional of y in every row: its own model's prediction
/// (precision 1/sy2) times z's likelihood, z = e + a y + normal(0, sz2).
/// `a` is y's multiplier in z's model and `e` the rest of z's prediction.
sem::autosolver::normal closed_form(const arma::Col<double>& eta_y, double sy2,
                                    const arma::Col<double>& z, const arma::Col<double>& a,
                                    const arma::Col<double>& e, double sz2) {
  const arma::Col<double> precision = 1.0 / sy2 + a % a / sz2;
  const arma::Col<double> mean = (eta_y / sy2 + a % (z - e) / sz2) / precision;
  return sem::autosolver::normal(mean, 1.0 / precision);
}

// Coefficients and variances set by hand so the folded conditional is known.
void set_parameters(sem::Normal& y, sem::Normal& z, const arma::Col<double>& by,
                    const arma::Col<double>& bz) {
  y.beta = by;
  y.resid_var = 0.5;
  z.beta = bz;
  z.resid_var = 2.0;
}

TEST(SolverWiring, IncompleteOutcomeUsedAsPredictorFoldsBothModels) {
  // z ~ Intercept y fx: y's coefficient is z's second one.
  Autosolver on(true);
  outcome_chain chain(model_test::single_level(), {"y ~ fx", "z ~ y fx"}, small_data());
  const auto set = chain.build();
  const auto y = normal_at(*set, 0), z = normal_at(*set, 1);
  ASSERT_TRUE(y && z);
  EXPECT_EQ(z->impute_solver, nullptr);  // z has nothing to draw
  ASSERT_NE(y->impute_solver, nullptr);
  EXPECT_EQ(y->impute_solver->factors.size(), 2u);

  set_parameters(*y, *z, {0.2, 1.5}, {-0.3, 0.8, 0.4});
  const arma::Mat<double>& data = chain.mcmc->data;
  const arma::Col<double> fx = chain.column("fx"), yv = chain.column("y"), zv = chain.column("z");
  const arma::Col<double> a(fx.n_elem, arma::fill::value(0.8));
  const sem::autosolver::normal expected =
      closed_form(0.2 + 1.5 * fx, 0.5, zv, a, -0.3 + 0.4 * fx, 2.0);
  const sem::autosolver::normal folded = y->impute_solver->distribution(data);
  EXPECT_TRUE(arma::approx_equal(folded.mean, expected.mean, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(folded.variance, expected.variance, "absdiff", 1e-12));
}

TEST(SolverWiring, ComputedTermsLinearInTheVariableAreFactored) {
  Autosolver on(true);
  // y enters z only through y*fx, whose coefficient follows the two predictor
  // columns (Intercept, fx).
  outcome_chain chain(model_test::single_level(), {"y ~ fx", "z ~ fx y*fx"}, small_data());
  const auto set = chain.build();
  const auto y = normal_at(*set, 0), z = normal_at(*set, 1);
  ASSERT_TRUE(y && z);
  ASSERT_NE(y->impute_solver, nullptr);
  ASSERT_EQ(y->impute_solver->factors.size(), 2u);

  set_parameters(*y, *z, {0.2, 1.5}, {-0.3, 0.4, 0.7});
  const arma::Col<double> fx = chain.column("fx"), zv = chain.column("z");
  const sem::autosolver::normal expected =
      closed_form(0.2 + 1.5 * fx, 0.5, zv, 0.7 * fx, -0.3 + 0.4 * fx, 2.0);
  const sem::autosolver::normal folded = y->impute_solver->distribution(chain.mcmc->data);
  EXPECT_TRUE(arma::approx_equal(folded.mean, expected.mean, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(folded.variance, expected.variance, "absdiff", 1e-12));
}

TEST(SolverWiring, ModelsGetNoSolverWhenNothingCanBeFolded) {
  struct Case {
    const char* what;
    std::vector<std::string> statements;
    bool autosolver;
  };
  const std::vector<Case> cases = {
      {"the autosolver is off", {"y ~ fx", "z ~ y fx"}, false},
      {"no other model uses the outcome", {"y ~ fx", "z ~ fx"}, true},
      {"the variable occurs twice in a computed term", {"y ~ fx", "z ~ fx y*y"}, true},
      {"the outcome is complete", {"z ~ fx", "y ~ z fx"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Autosolver setting(c.autosolver);
    outcome_chain chain(model_test::single_level(), c.statements, small_data());
    const auto set = chain.build();
    for (unsigned k = 0; k < set->models.size(); ++k) {
      const auto model = normal_at(*set, k);
      ASSERT_NE(model, nullptr);
      EXPECT_EQ(model->impute_solver, nullptr) << "model " << k;
    }
  }
}

// ---- with stand-in models ------------------------------------------------------

/// An outcome model that keeps every solver it is handed, in order.
class SolverLog : public sem_test::FakeOutcome {
 public:
  using index_column = sem::estimator::index_column;
  std::vector<std::shared_ptr<normal_solver>> received;

  SolverLog(const index_column& outcome, const index_column& predictors, bool impute_flag)
      : Outcome(nullptr, 0, outcome, predictors, std::vector<sem::estimator::compute>{},
                std::vector<index_column>{}, std::vector<std::vector<sem::estimator::compute>>{},
                std::vector<index_column>{}, 1, 0, impute_flag),
        FakeOutcome(nullptr, outcome, predictors, std::vector<index_column>{}, 1, 0, impute_flag) {}
  void addDist(std::shared_ptr<normal_solver> solver, const sem::distribution_type&) override {
    received.push_back(std::move(solver));
  }
};

/// Factors in each solver received, -1 for an empty pointer.
std::vector<int> factor_counts(const SolverLog& model) {
  std::vector<int> counts;
  for (const auto& s : model.received)
    counts.push_back(s ? static_cast<int>(s->factors.size()) : -1);
  return counts;
}

TEST(SolverWiring, EveryOutcomeTermOfASeveralOutcomeModelGetsOneCallInTermOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> outcomes;  ///< of model 0, in term order
    std::string user;                   ///< model 1, which may use x
    std::vector<int> counts;            ///< per call to model 0
  };
  const std::vector<Case> cases = {
      {"x second, used", {"y", "x"}, "z ~ x fx", {-1, 1}},
      {"x first, used", {"x", "y"}, "z ~ x fx", {1, -1}},
      {"x not linear in its user", {"x", "y"}, "z ~ fx x*x", {-1, -1}},
      {"neither used", {"x", "y"}, "z ~ fx", {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_test::variables v = model_test::single_level();
    ModelList list = model_test::listOf(v, {c.outcomes.front() + " ~ fx", c.user});
    for (std::size_t j = 1; j < c.outcomes.size(); ++j)
      list.models[0].outcomes.emplace_back(v[c.outcomes[j]], model::plain);

    // Model 0's outcome columns in term order; model 1's predictor columns
    // follow its fixed terms (Intercept, then its variables).
    sem::estimator::index_column own(c.outcomes.size());
    for (std::size_t j = 0; j < c.outcomes.size(); ++j) own(j) = v[c.outcomes[j]]->index;
    const auto multi = std::make_shared<SolverLog>(own, sem::estimator::index_column{}, true);
    const auto user = std::make_shared<SolverLog>(
        sem::estimator::index_column{v["z"]->index},
        sem::estimator::index_column{v["1"]->index, v["x"]->index, v["fx"]->index}, false);
    if (c.user == "z ~ fx x*x") {
      const auto x_data = [&] {
        return new evaluate::node("#DATA", new evaluate::node(static_cast<double>(v["x"]->index)));
      };
      user->predictor_columns = {v["1"]->index, v["fx"]->index};
      user->predictor_computes = {
          std::make_shared<evaluate::node>("*", x_data(), x_data())};
    }
    Random generator(5, 1);
    sem::attachSolvers(list, {multi, user}, &generator);
    EXPECT_EQ(factor_counts(*multi), c.counts);
    EXPECT_TRUE(user->received.empty());
  }
}

TEST(SolverWiring, YeoJohnsonModelsAndSingleOutcomeModelsWithoutSolverGetNoCall) {
  for (const bool yjt : {false, true}) {
    SCOPED_TRACE(yjt ? "Yeo-Johnson link" : "identity link");
    model_test::variables v = model_test::single_level();
    ModelList list = model_test::listOf(v, {"x ~ fx", "z ~ x fx", "y ~ fx"});
    if (yjt) list.models[0].link = model::link_yjt;
    const auto x = std::make_shared<SolverLog>(sem::estimator::index_column{v["x"]->index},
                                               sem::estimator::index_column{}, true);
    const auto z = std::make_shared<SolverLog>(
        sem::estimator::index_column{v["z"]->index},
        sem::estimator::index_column{v["1"]->index, v["x"]->index, v["fx"]->index}, false);
    const auto y = std::make_shared<SolverLog>(sem::estimator::index_column{v["y"]->index},
                                               sem::estimator::index_column{}, true);
    Random generator(5, 1);
    sem::attachSolvers(list, {x, z, y}, &generator);
    // x's own conditional and z's contribution; y is used by nobody.
    EXPECT_EQ(factor_counts(*x), yjt ? std::vector<int>{} : std::vector<int>{2});
    EXPECT_TRUE(z->received.empty());
    EXPECT_TRUE(y->received.empty());
  }
}

/// A stand-in that writes "name:members" to a shared log whenever it is asked
/// for a normal factor (members: the solution's member count, 0 for a single
/// solution, "-" for none).
class FactorLog : public SolverLog {
 public:
  std::string name;
  std::vector<std::string>* log;

  FactorLog(std::string id, std::vector<std::string>* shared, const index_column& outcome,
            const index_column& predictors, bool impute_flag)
      : Outcome(nullptr, 0, outcome, predictors, std::vector<sem::estimator::compute>{},
                std::vector<index_column>{}, std::vector<std::vector<sem::estimator::compute>>{},
                std::vector<index_column>{}, 1, 0, impute_flag),
        SolverLog(outcome, predictors, impute_flag),
        name(std::move(id)),
        log(shared) {}
  normal_factor distributionFunc(const sem::distribution_type& kind,
                                 const sem::autosolver::solution& solution,
                                 const int& level) const override {
    log->push_back(name + ":" + (solution ? std::to_string(solution->size()) : "-"));
    return FakeOutcome::distributionFunc(kind, solution, level);
  }
};

/// A residual block of the named members.
Model block_of(const model_test::variables& v, const std::vector<std::string>& members) {
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  for (const std::string& name : members) block.fixed.emplace_back(v[name], model::plain);
  block.levels = 0;
  return block;
}

TEST(SolverWiring, UsersInResidualBlocksContributeThroughTheirBlockInBlockOrder) {
  // x is drawn; y and z use it. With y and z in one block, the block gives one
  // factor of two members; in two blocks, the one at the lower position first,
  // whatever the order of the users.
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> blocks;  ///< appended after the models
    std::vector<std::string> factors;
  };
  const std::vector<Case> cases = {
      {"no block", {}, {"x:-", "y:0", "z:0"}},
      {"one block", {{"y", "z"}}, {"x:-", "block 3:2"}},
      {"z's block first", {{"z"}, {"y"}}, {"x:-", "block 3:1", "block 4:1"}},
      // x's own conditional then comes from its block, over x's column.
      {"x in a block", {{"x"}}, {"block 3:0", "y:0", "z:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_test::variables v = model_test::single_level();
    ModelList list = model_test::listOf(v, {"x ~ fx", "y ~ x fx", "z ~ x fx"});
    for (const auto& members : c.blocks) list.models.push_back(block_of(v, members));

    std::vector<std::string> log;
    using column = sem::estimator::index_column;
    const column predictors{v["1"]->index, v["x"]->index, v["fx"]->index};
    std::vector<std::shared_ptr<sem::estimator::Outcome>> models = {
        std::make_shared<FactorLog>("x", &log, column{v["x"]->index}, column{}, true),
        std::make_shared<FactorLog>("y", &log, column{v["y"]->index}, predictors, false),
        std::make_shared<FactorLog>("z", &log, column{v["z"]->index}, predictors, false)};
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      models.push_back(std::make_shared<FactorLog>("block " + std::to_string(3 + b), &log,
                                                   column{}, column{}, false));
    }
    Random generator(5, 1);
    sem::attachSolvers(list, models, &generator);
    EXPECT_EQ(log, c.factors);
    const auto& x = dynamic_cast<const SolverLog&>(*models[0]);
    EXPECT_EQ(factor_counts(x), std::vector<int>{static_cast<int>(c.factors.size())});
  }

  // A block member with several outcome columns cannot be folded.
  model_test::variables v = model_test::single_level();
  ModelList list = model_test::listOf(v, {"x ~ fx", "y ~ x fx"});
  list.models.push_back(block_of(v, {"y"}));
  using column = sem::estimator::index_column;
  const column predictors{v["1"]->index, v["x"]->index, v["fx"]->index};
  std::vector<std::shared_ptr<sem::estimator::Outcome>> models = {
      std::make_shared<SolverLog>(column{v["x"]->index}, column{}, true),
      std::make_shared<SolverLog>(column{v["y"]->index, v["z"]->index}, predictors, false),
      std::make_shared<SolverLog>(column{}, column{}, false)};
  Random generator(5, 1);
  EXPECT_EQ(model_test::thrown([&] { sem::attachSolvers(list, models, &generator); }),
            "internal error: Does not work for multivariate models");
}

TEST(SolverWiring, PhantomVariablesAreDrawnOnlyBetweenTwoModels) {
  struct Case {
    const char* what;
    unsigned users;           ///< models 0 and 1 in turn carry the phantom term
    bool columns;             ///< the users list their phantom columns
    std::vector<std::string> factors;
  };
  const std::vector<Case> cases = {
      {"two users", 2, true, {"p:-", "y:0", "z:0"}},
      {"one user", 1, true, {}},
      {"users without phantom columns", 2, false, {"p:-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_test::variables v = model_test::single_level();
    v.list.add_phantom("y#cor#z", 0);
    const auto phantom = v["y#cor#z"];
    ModelList list = model_test::listOf(v, {"y ~ fx", "z ~ fx"});
    for (unsigned k = 0; k < c.users; ++k) list.models[k].phantom.emplace_back(phantom, model::phantom);
    Model correlation(model::anyVariable(phantom, model::phantom));
    correlation.levels = 0;
    list.models.push_back(correlation);

    std::vector<std::string> log;
    using column = sem::estimator::index_column;
    const column predictors{v["1"]->index, v["fx"]->index};
    const auto y = std::make_shared<FactorLog>("y", &log, column{v["y"]->index}, predictors, false);
    const auto z = std::make_shared<FactorLog>("z", &log, column{v["z"]->index}, predictors, false);
    const auto p = std::make_shared<FactorLog>("p", &log, column{phantom->index}, column{}, true);
    if (c.columns) {
      y->phantom_columns = {column{phantom->index}};
      z->phantom_columns = {column{phantom->index}};
    }
    Random generator(5, 1);
    sem::attachSolvers(list, {y, z, p}, &generator);
    EXPECT_EQ(log, c.factors);
    const bool solved = c.factors.size() == 3;
    EXPECT_EQ(factor_counts(*p), solved ? std::vector<int>{3} : std::vector<int>{});
  }
}

// ---- posterior agreement ----------------------------------------------------------

struct run {
  arma::Mat<double> draws;  ///< parameters, then one imputed y value
};

run sample_chain(bool autosolver, const columns& data, arma::uword row) {
  Autosolver setting(autosolver);
  chain_test::normal_chain c(model_test::single_level(), {"y ~ fx", "z ~ y fx"}, data, {"fx"});
  sem::Mcmc& mcmc = c.start(20261218);
  const arma::uword y_column = c.column("y");
  arma::Col<double> imputed(8000);
  arma::Mat<double> draws = chain_test::sample(
      mcmc, 1000, 8000, [&](std::uint32_t i) { imputed(i) = mcmc.data(row, y_column); });
  return {arma::join_cols(draws, imputed.t())};
}

TEST(SolverWiring, AutosolverAndOwnSamplerDrawTheSamePosterior) {
  // 120 records, a quarter of y missing; z depends on y, so y's imputations
  // need z's likelihood, by the solver or by the model's own sampler.
  Random generator(77, 1);
  std::vector<double> y(120), z(120), fx(120);
  for (std::size_t i = 0; i < 120; ++i) {
    fx[i] = generator.rnorm();
    y[i] = 1.0 + 0.5 * fx[i] + generator.rnorm();
    z[i] = -0.5 + 0.8 * y[i] + 0.3 * fx[i] + 0.7 * generator.rnorm();
  }
  for (std::size_t i = 0; i < 120; i += 4) y[i] = nan;
  const columns data = {{"y", y}, {"z", z}, {"fx", fx}};

  const run with = sample_chain(true, data, 0);
  const run without = sample_chain(false, data, 0);
  ASSERT_EQ(with.draws.n_rows, without.draws.n_rows);

  const Summary a(with.draws, with.draws.n_cols), b(without.draws, without.draws.n_cols);
  const arma::Col<double> mean_a = arma::mean(with.draws, 1), mean_b = arma::mean(without.draws, 1);
  const arma::Col<double> sd_a = arma::stddev(with.draws, 0, 1),
                          sd_b = arma::stddev(without.draws, 0, 1);
  const arma::Col<double> se_a = a.mcmc_se(with.draws), se_b = b.mcmc_se(without.draws);
  const arma::Col<double> ess_a = a.ess(), ess_b = b.ess();
  for (arma::uword p = 0; p < with.draws.n_rows; ++p) {
    if (sd_a[p] == 0.0 && sd_b[p] == 0.0) continue;  // a constant row of the parameter vector
    SCOPED_TRACE("row " + std::to_string(p));
    EXPECT_NEAR(mean_a[p], mean_b[p], 4.0 * std::hypot(se_a[p], se_b[p]));
    // The standard deviation of a standard deviation estimate is about
    // sd / sqrt(2 n_eff).
    const double sd_se = std::hypot(sd_a[p] / std::sqrt(2.0 * ess_a[p]),
                                    sd_b[p] / std::sqrt(2.0 * ess_b[p]));
    EXPECT_NEAR(sd_a[p], sd_b[p], 4.0 * sd_se);
  }
}

}  // namespace
}  // namespace velto
