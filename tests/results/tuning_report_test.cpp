// The Metropolis-Hastings acceptance table of one chain.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "results/summary_settings.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/sampler/sweep_fakes.hpp"

namespace velto {
namespace {

using sweep_test::frame;
using sweep_test::shape;
using velto::testing::printed;

// Builds a record whose rate is accepted / total. The constants show up in the tables: 2.0 as the
// multiplier, 0.5 as the target, and 0.55 and 0.45 as the edges of the band around it.
sem::tune_obj record(std::uint64_t accepted, std::uint64_t total, int kind) {
  return sem::tune_obj{2.0, accepted, total, 0.55, 0.45, 0.5, kind};
}

// A model whose only outcome is a new variable of `type`.
Model standIn(model_test::variables& v, const std::string& name, data::type type,
              model::type term) {
  Model m(model::anyVariable(v.add(name, 0, type), term));
  m.levels = 0;
  return m;
}

// The space before the line break belongs to the layout; the expected rows end the same way.
const char* const header =
    "    Variable                            Type    Probability   Target Value \n";

// Every kind of owner of tuning records on the outcome side: a model, a model
// of two outcomes sharing one record, a computation, a residual correlation,
// a block and a shared parameter.
struct outcome_side {
  // Declared before models, because members are initialised in this order and listOf() is given v.
  model_test::variables v = model_test::single_level();
  ModelList models = model_test::listOf(v, {"y ~ fx"});
  frame f{1};

  // Lists line up with models by position: list 0 belongs to y, 1 to y and z, 2 to p, 3 to the
  // correlation and 4 to the block. The last list has no model and is named by its own label, b1.
  // A model added here therefore needs a list at the same place.
  outcome_side() {
    // A copy, so that adding z leaves the first model with y alone.
    Model both = models.models[0];
    both.outcomes.emplace_back(v["z"], model::plain);
    models.models.push_back(both);
    models.models.push_back(standIn(v, "p", data::computation, model::parameter_computation));
    models.models.push_back(standIn(v, "y#cor#z", data::phantom, model::phantom));
    Model block(model::anyVariable(data::variable::_multi, model::multivariate));
    for (const char* name : {"y", "z", "b01"}) block.fixed.emplace_back(v[name], model::plain);
    models.models.push_back(block);

    sem::tune_results shared{record(5, 100, sem::tune_parameter)};
    shared.label = "b1";
    f.outcomes().lists = {
        sem::tune_results{record(20, 100, sem::tune_imputation),
                          record(46, 100, sem::tune_random_effect), record(0, 0, sem::tune_latent)},
        sem::tune_results{record(30, 60, sem::tune_latent)},
        sem::tune_results{record(1, 2, sem::tune_parameter)},
        sem::tune_results{record(25, 50, sem::tune_parameter)},
        sem::tune_results{record(45, 100, sem::tune_parameter)},
        shared};
  }
  std::string table(bool all) const {
    return printed([&](FILE* out) { f.mcmc->printTuningInfo(out, v.list, models, all); });
  }
};

// print_debug is static and outlasts a test. Its value is saved when the fixture is built, and
// TearDown runs even after a failed assertion, so one test cannot change the table of the next.
// The tables without a multiplier column rely on the flag starting out false.
class TuningReport : public ::testing::Test {
 protected:
  void TearDown() override { sem::tune_results::print_debug = saved; }
  const bool saved = sem::tune_results::print_debug;
};

// Eight records give six rows: the latent record with a total of 0 is left out, and so is the
// record of 1 in 2 that belongs to p.
TEST_F(TuningReport, EveryOwnerLabelsItsRows) {
  const outcome_side s;
  EXPECT_EQ(s.table(true),
            std::string(header) +
                "    y                             imputation          0.200          0.500 \n"
                "    y                          random effect          0.460          0.500 \n"
                "    y z                           latent imp          0.500          0.500 \n"
                "    y <-> z                        parameter          0.500          0.500 \n"
                "    CovMat(y z b ...)              parameter          0.450          0.500 \n"
                "    Parameter: b1                  parameter          0.050          0.500 \n");
}

TEST_F(TuningReport, ShortTableKeepsRatesWellOutsideTheBand) {
  // 0.46 lies inside 0.45 - 0.55 and 0.45 on its edge; 0.20 and 0.05 lie
  // more than 0.15 below it.
  const outcome_side s;
  EXPECT_EQ(s.table(false),
            std::string(header) +
                "    y                             imputation          0.200          0.500 \n"
                "    Parameter: b1                  parameter          0.050          0.500 \n");
}

TEST_F(TuningReport, DebugAddsTheMultiplierColumn) {
  const outcome_side s;
  // The flag takes effect when the table is printed, so it can be set after the records are built.
  // The rows kept are those of the short table.
  sem::tune_results::print_debug = true;
  EXPECT_EQ(s.table(false),
            "    Variable                            Type    Probability   Target Value     "
            "Multiplier \n"
            "    y                             imputation          0.200          0.500          "
            "2.000 \n"
            "    Parameter: b1                  parameter          0.050          0.500          "
            "2.000 \n");
}

TEST_F(TuningReport, PredictorModelsFollowTheirModelledVariables) {
  // Built with every covariate fixed; x1 and x2 are then modelled, w stays
  // fixed and gets no model.
  mcmc_test::table t;
  auto x1 = t.covariate("x1", 0, true);
  auto w = t.covariate("w", 0, true);
  auto x2 = t.covariate("x2", 0, true);
  t.set(x1, {1, 2, 3});
  t.set(w, {2, 1, 2});
  t.set(x2, {0, 5, 1});
  t.intercept();
  sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);
  // Covariate models are matched in order to the variables that are not fixed: the rate 60 / 100
  // goes to x1 and 40 / 100 to x2, passing over w.
  x1->fixed(false);
  x2->fixed(false);
  for (const auto& rec : {record(60, 100, sem::tune_imputation), record(40, 100, sem::tune_threshold)}) {
    shape s;
    // Both shapes carry the same name, which the table does not show: the row labels come from the
    // variables.
    s.name = "model";
    s.records = sem::tune_results{rec};
    mcmc.covariate_models.push_back(std::make_unique<sweep_test::SweepVariable>(s, nullptr));
  }
  const ModelList none;
  EXPECT_EQ(printed([&](FILE* out) { mcmc.printTuningInfo(out, t.list, none, true); }),
            std::string(header) +
                "    x1                            imputation          0.600          0.500 \n"
                "    x2                             threshold          0.400          0.500 \n");

  // Without covariate models the header stands alone, although x1 and x2 are still not fixed.
  mcmc.covariate_models.clear();
  EXPECT_EQ(printed([&](FILE* out) { mcmc.printTuningInfo(out, t.list, none, true); }), header);
}

}  // namespace
}  // namespace velto
