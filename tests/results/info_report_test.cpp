// The data and model information of the report: a run without outcome models
// (the imputation model's variables), a two-level run with outcome models
// (every block that applies), and the warning on excluded predictors.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/patterns.hpp"
#include "core/warning.hpp"
#include "model/block.hpp"
#include "model/fixtures.hpp"
#include "results/summary_settings.hpp"
#include "model/model_list.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader.hpp"
#include "model/model_reader_support.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/sampler_shell.hpp"

namespace velto {
namespace {

using var_ptr = std::shared_ptr<data::variable>;
using index_column = sem::estimator::index_column;

std::string captured(const std::function<void(FILE*)>& print) { return testing::printed(print); }

// getIndex gives plain unsigned column numbers, so they are widened to arma::uword here. A nominal
// variable with several dummy codes can yield several columns, which is why the whole vector is
// passed on.
index_column columns_of(const var_ptr& v) {
  const std::vector<unsigned> c = v->getIndex();
  return index_column(std::vector<arma::uword>(c.begin(), c.end()));
}

// The warnings queued while alive; the run's buffer comes back afterwards.
struct warnings_guard {
  // The member initializer copies the queue before the constructor body clears it, so the copy
  // holds the messages from before the test.
  std::vector<warning::message> saved = warning::buffer.messages;
  warnings_guard() { warning::buffer.messages.clear(); }
  // Assigning the copy back also drops whatever the test itself queued, so its warnings don't leak
  // into later tests.
  ~warnings_guard() { warning::buffer.messages = saved; }
};

// Tests fill v.list first, then call model_covariates and patterns_of with it, set the remaining
// fields of mcmc by hand and finally print. Members are destroyed in reverse order, so mcmc is
// gone before the guard puts the warning queue back.
struct InfoReport : ::testing::Test {
  model_test::switches defaults;
  warnings_guard warnings;
  std::unique_ptr<sem::Mcmc> mcmc = sem_test::sampler_shell();

  // One covariate model per modelled variable of the covariate side, in
  // order; `missing` names the variables with missing values.
  std::vector<sem_test::ReportVariable*> model_covariates(const VariableList& list,
                                                          const std::vector<std::string>& missing) {
    // The returned pointers are borrowed. mcmc->covariate_models owns the objects, so the pointers
    // hold until the next call clears that vector or the fixture ends.
    std::vector<sem_test::ReportVariable*> out;
    mcmc->covariate_models.clear();
    for (const var_ptr& v : list.covarAndOutMeans()) {
      // A fixed variable gets no model, so positions in the result count the modelled variables
      // only. With x, z, fx, b01 and fx fixed, index 2 is b01.
      if (v->fixed()) continue;
      const bool incomplete =
          std::find(missing.begin(), missing.end(), v->name) != missing.end();
      auto model = std::make_unique<sem_test::ReportVariable>(columns_of(v), incomplete,
                                                              v->type == data::nominal);
      // Two parameters per model make the printed totals easy to check: twelve modelled variables
      // give the 24 of the imputation run, six give the 12 predictor parameters of the two-level
      // run.
      model->estimated = 2;
      // 20.0 agrees with patterns_of, where one record of five is missing.
      model->missing_percent = incomplete ? 20.0 : 0.0;
      // The raw pointer has to be taken before the move on the next line leaves the unique_ptr
      // empty.
      out.push_back(model.get());
      mcmc->covariate_models.push_back(std::move(model));
    }
    return out;
  }

  // Five records of the model variables, the first missing in some columns.
  void patterns_of(const VariableList& list, const std::vector<std::string>& missing) {
    // The order of modelvars fixes the columns of d, so a column can be matched to its variable by
    // position alone.
    const std::vector<var_ptr> vars = list.modelvars();
    arma::mat d(5, vars.size(), arma::fill::ones);
    for (std::size_t j = 0; j < vars.size(); ++j) {
      // NaN marks a missing value, and it is set in the first record only. With at least one name
      // in the list this gives two patterns, shared 80 to 20 among the five records; with an empty
      // list the five rows are identical.
      if (std::find(missing.begin(), missing.end(), vars[j]->name) != missing.end())
        d(0, j) = arma::datum::nan;
    }
    mcmc->missing_patterns = patterns(d);
    // Five rows, to agree with the five records of d and the sample size in the expected texts.
    mcmc->data.zeros(5, 3);
  }
};

// The comparison is exact, so trailing spaces count. The label column takes 26 characters and four
// names of ten with their spaces take 43, which ends the line at 69; a fifth name would bring it
// to 80. The three categories of nom show up as two dummy codes, the first category having none.
const char* const imputation_golden =
    "\n"
    "DATA INFORMATION:\n"
    "\n"
    "  Sample Size:              5\n"
    "  Nominal Dummy Codes:\n"
    "\n"
    "                      nom = nom.2 nom.3\n"
    "  Missing Data Info:\n"
    "                          miss %       1     2\n"
    "                                 --------------\n"
    "               variable01 =  0.0       -     -  \n"
    "               variable02 =  0.0       -     -  \n"
    "               variable03 =  0.0       -     -  \n"
    "               variable04 =  0.0       -     -  \n"
    "               variable05 =  0.0       -     -  \n"
    "               variable06 =  0.0       -     -  \n"
    "               variable07 =  0.0       -     -  \n"
    "               variable08 =  0.0       -     -  \n"
    "               variable09 =  0.0       -     -  \n"
    "               variable10 =  0.0       -     -  \n"
    "                      ord = 20.0       -     M  \n"
    "                      nom = 20.0       -     M  \n"
    "                   fixed1 =  0.0       -     -  \n"
    "                                 --------------\n"
    "                                 %  80.0  20.0\n"
    "\n"
    "\n"
    "VARIABLES IN IMPUTATION MODEL:\n"
    "\n"
    "  Fixed variables:        fixed1\n"
    "  Complete continuous:    variable01 variable02 variable03 variable04\n"
    "                          variable05 variable06 variable07 variable08\n"
    "                          variable09 variable10\n"
    "  Incomplete ordinal:     ord\n"
    "  Incomplete nominal:     nom\n"
    "\n"
    "  NUMBER OF PARAMETERS\n"
    "    Imputation Models:      24\n";

// No outcome set is given to mcmc and the model list is empty, so the variables are expected under
// the imputation heading, sorted by completeness and type, with no MODEL INFORMATION part.
TEST_F(InfoReport, ARunWithoutOutcomeModelsListsTheImputationModel) {
  model_test::variables v;
  // Ten names of ten characters: the list wraps before the fifth and the ninth.
  for (int k = 1; k <= 10; ++k) {
    const std::string number = std::to_string(k);
    // Pads the number to two digits, as in variable01 and variable10, to keep the names equally
    // long. The count 2 - size would wrap around for a number of three digits.
    v.add("variable" + std::string(2 - number.size(), '0') + number, 0)->covariate();
  }
  v.categorical("ord", 0, data::ordinal, {1, 2})->covariate();
  v.categorical("nom", 0, data::nominal, {1, 2, 3})->covariate();
  v.categorical("unused", 0, data::nominal, {1, 2});  // no role: no dummy-code line
  const var_ptr fixed = v.add("fixed1", 0);
  fixed->covariate();
  // The flag keeps fixed1 out of model_covariates and moves it to the line of fixed variables,
  // while it still has a row in the missing data table.
  fixed->fixed(true);
  model_test::add_intercept(v);
  // Comes after the last variable is added and before the column numbers are read by
  // model_covariates.
  v.list.update_id();

  const std::vector<std::string> missing = {"ord", "nom"};
  model_covariates(v.list, missing);
  patterns_of(v.list, missing);
  const ModelList empty;
  const std::string text = captured([&](FILE* out) { mcmc->printInfo(out, v.list, empty); });
  EXPECT_EQ(text, imputation_golden);
  EXPECT_TRUE(warning::buffer.messages.empty());
}

// Values set by hand in the test can be traced here: y shows the 12.5 of the outcome set and not
// the 20.0 of its covariate model. The centred g is listed twice, as many times as it has dummy
// codes. The tenth random effect checks that the bracketed numbers stay right-aligned when they
// reach two digits.
const char* const model_golden =
    "\n"
    "DATA INFORMATION:\n"
    "\n"
    "  Level-2 identifier:       ID\n"
    "  Sample Size:              5\n"
    "  Level-2 Clusters:         3\n"
    "  Nominal Dummy Codes:\n"
    "\n"
    "                        g = g.2 g.3\n"
    "  Missing Data Info:\n"
    "                          miss %       1     2\n"
    "                                 --------------\n"
    "                        y = 12.5       -     M  \n"
    "                      b12 =  0.0       -     -  \n"
    "                        x =  0.0       -     -  \n"
    "                        z = 20.0       -     M  \n"
    "                       fx =  0.0       -     -  \n"
    "                      b01 =  0.0       -     -  \n"
    "                        g = 20.0       -     M  \n"
    "                        w =  0.0       -     -  \n"
    "                                 --------------\n"
    "                                 %  80.0  20.0\n"
    "\n"
    "\n"
    "MODEL INFORMATION:\n"
    "\n"
    "  NUMBER OF PARAMETERS\n"
    "    Outcome Models:         11\n"
    "    Predictor Models:       12\n"
    "\n"
    "  SAMPLING WEIGHTS\n"
    "    Level-1:                wt\n"
    "\n"
    "  PREDICTORS\n"
    "    Fixed variables:        fx\n"
    "    Complete continous:     x w\n"
    "    Complete ordinal:       b01\n"
    "    Incomplete continuous:  z\n"
    "    Incomplete nominal:     g\n"
    "\n"
    "  FACTORS\n"
    "    Level-1:                f\n"
    "\n"
    "  CENTERED PREDICTORS\n"
    "    Grand Mean Centered:    x fx\n"
    "    Group Mean Centered:    g g\n"
    "\n"
    "  LATENT CLUSTER MEANS\n"
    "    Grand Mean Centered:    z\n"
    "    Group Mean Centered:    y\n"
    "    Uncentered:             x\n"
    "\n"
    "  NAMED RANDOM EFFECTS\n"
    "    [1]  u = y | x[ID]\n"
    "    [2]  r2 = y | z[ID]\n"
    "    [3]  r3 = y | z[ID]\n"
    "    [4]  r4 = y | z[ID]\n"
    "    [5]  r5 = y | z[ID]\n"
    "    [6]  r6 = y | z[ID]\n"
    "    [7]  r7 = y | z[ID]\n"
    "    [8]  r8 = y | z[ID]\n"
    "    [9]  r9 = y | z[ID]\n"
    "   [10]  r10 = y | z[ID]\n"
    "\n"
    "  DEFINED VARIABLES\n"
    "    [1]  d = x*z \n"
    "\n"
    "  MODELS\n"
    "    [1]  f ~ Intercept\n"
    "    [2]  y ~ Intercept x z b01 g.2 g.3 w fx f\n"
    "\n"
    "   Block1:\n"
    "    [3]  b12 ~ Intercept x\n"
    "\n"
    "  PRIORS SPECIFIED\n"
    "    [1]  a_parameter ~ normal(0, 1)\n"
    "\n"
    "  GENERATED PARAMETERS\n"
    "    [1]  g_parameter = a_parameter*2\n"
    "\n";

TEST_F(InfoReport, ATwoLevelRunPrintsEveryBlockThatApplies) {
  model_test::variables v = model_test::two_level();
  // Nine effects on top of the fixture's u bring the list to ten, the first number with two
  // digits.
  for (int k = 2; k <= 10; ++k)
    v.random_effect("r" + std::to_string(k) + " = y | z[ID]");
  const var_ptr weight = v.add("wt", 1, data::weight);
  v.list.update_id();

  block::map blocks;
  blocks.insert("Block1");
  // The order matters below: add_define takes the third statement by its index. The empty block
  // name leaves a statement outside the named blocks, so only b12 appears under Block1.
  std::vector<block::one_model> statements = {
      {"y ~ x z b01 g w fx f", ""},
      {"b12 ~ x", "Block1"},
      {"d = x*z", ""},
  };
  ModelList models = sem::parse(statements, v.list, blocks);
  // The definition is registered separately from the parsed equations and is expected under
  // DEFINED VARIABLES, not among the numbered models.
  models.add_define(statements[2], v.list);
  models.add_parameter("a_parameter ~ normal(0, 1)");
  models.add_computation("g_parameter = a_parameter*2");
  // fx is fixed and therefore has no covariate model to carry a centering_kind, so its centering
  // is set on the variable itself. It joins x on the grand mean line.
  v["fx"]->setCentered(data::center_grand);
  warning::buffer.messages.clear();  // the reader's note on the factor's own model

  const std::vector<std::string> missing = {"z", "g", "y"};
  const auto covariates = model_covariates(v.list, missing);
  // Zero keeps a variable out of the LATENT CLUSTER MEANS block. The three set afterwards cover
  // its lines: 1 prints as uncentered, 2 as grand mean centered and 3 as group mean centered.
  for (sem_test::ReportVariable* model : covariates) model->means_kind = 0;
  // For centering_kind, 2 lands x on the grand mean line and 3, used below, lands g on the group
  // mean line. The indexes rely on the order in which model_covariates built the models: x, z,
  // b01, g, w, y.
  covariates[0]->centering_kind = 2;  // x
  covariates[0]->means_kind = 1;
  covariates[1]->means_kind = 2;      // z
  covariates.back()->means_kind = 3;  // y
  // g is found by its nominal flag, so this step doesn't depend on its position.
  for (sem_test::ReportVariable* model : covariates) {
    if (model->nominal) model->centering_kind = 3;  // g
  }
  patterns_of(v.list, missing);
  mcmc->levels = 2;
  // One count for the one grouping level, printed as the number of level-2 clusters.
  mcmc->cluster_counts = std::make_unique<std::vector<unsigned>>(std::vector<unsigned>{3});
  // One weight per record, matching the five rows of the data.
  mcmc->sampling_weights.combined = arma::vec(5, arma::fill::ones);
  auto outcomes = std::make_unique<sem_test::ReportEstimator>();
  outcomes->estimated = 11;
  // The values go by position in the model list, not by name, so an equation added before y would
  // shift the 12.5 to another variable.
  outcomes->missing = {0.0, 12.5, 0.0, 0.0, 0.0};  // f, y, b12 and the two parameters
  mcmc->outcomes = std::move(outcomes);

  const std::string text = captured([&](FILE* out) { mcmc->printInfo(out, v.list, models); });
  EXPECT_EQ(text, model_golden);
  // The queue was emptied after parsing, so this checks that the setup and printing added nothing.
  EXPECT_TRUE(warning::buffer.messages.empty());
  (void)weight;
}

// A predictor is reported at a level where its variance flag is 0, unless its column is fixed.
// Level-2 flags 1 0 0 0 1 point at z, fx and w2, level-3 flags 0 1 0 1 1 at x and fx; with fx
// skipped that leaves z, w2 and then x, gathered in one message.
TEST_F(InfoReport, ExcludedPredictorsGiveOneWarningInLevelAndColumnOrder) {
  model_test::variables v = model_test::three_level();
  const ModelList models = model_test::listOf(v, {"y ~ x z fx w2"});
  model_covariates(v.list, {});
  patterns_of(v.list, {});
  mcmc->levels = 3;
  mcmc->outcomes = std::make_unique<sem_test::ReportEstimator>();
  // The cast is needed because mcmc->outcomes is declared with a more general type, while the
  // missing field is set on the report's test estimator. One statement needs one entry.
  static_cast<sem_test::ReportEstimator&>(*mcmc->outcomes).missing = {0.0};
  // Covariate columns x, z, fx (fixed), w2, then y's own column.
  mcmc->column_fixed = {0, 0, 1, 0, 0};
  // The first column belongs to level-2 and the second to level-3, each with one flag per
  // covariate column in the order given above.
  mcmc->level_variance = {arma::Col<arma::uword>{1, 0, 0, 0, 1},
                          arma::Col<arma::uword>{0, 1, 0, 1, 1}};
  // The printed text is dropped; the call is made for the warning it queues.
  captured([&](FILE* out) { mcmc->printInfo(out, v.list, models); });
  // An assertion that stops the test, since the next line reads element 0 and there would be none
  // in an empty queue.
  ASSERT_EQ(warning::buffer.messages.size(), 1u);
  EXPECT_EQ(warning::buffer.messages[0].text,
            "WARNING: Excluding the following variables as predictors at the listed level.\n"
            "         Their latent cluster means will not be estimated at the listed level.\n"
            "\n"
            "           Variable \"z\" excluded from level-2.\n"
            "           Variable \"w2\" excluded from level-2.\n"
            "           Variable \"x\" excluded from level-3.\n"
            "\n"
            "         These variables are orthogonal to all variables at that level\n"
            "         (e.g., because they lack variation at that level).");
}

TEST_F(InfoReport, CountLinesPhantomCorrelationsAndAnEmptyModelList) {
  model_test::variables v = model_test::single_level();
  const model_test::switches keep_correlations(true, false, true);
  ModelList with_phantom = model_test::read(v, {"y ~ x", "z ~ x", "y <-> z"});
  // Zero for the modelled covariates, so no latent cluster means block gets between the sections
  // compared below.
  for (sem_test::ReportVariable* model : model_covariates(v.list, {})) model->means_kind = 0;
  patterns_of(v.list, {});
  auto outcomes = std::make_unique<sem_test::ReportEstimator>();
  outcomes->missing = std::vector<double>(8, 0.0);
  // The reference stays valid after the move, because moving a unique_ptr hands over the object
  // without relocating it. It lets the test change the counts between prints.
  sem_test::ReportEstimator& set = *outcomes;
  mcmc->outcomes = std::move(outcomes);
  // Cuts the text at the first occurrence of the heading. When the heading is absent the full text
  // comes back, so a failed comparison shows what was printed.
  const auto section = [&](const ModelList& models, const std::string& from) {
    const std::string text = captured([&](FILE* out) { mcmc->printInfo(out, v.list, models); });
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.substr(at);
  };

  // The generated-parameter count only when the outcome set computes some.
  set.estimated = 6;
  // An empty list beside an outcome set still prints the MODELS heading, with nothing below it.
  // The predictor count of 2 comes from the single covariate model, x.
  EXPECT_EQ(section(ModelList(), "  NUMBER"),
            "  NUMBER OF PARAMETERS\n"
            "    Outcome Models:         6\n"
            "    Predictor Models:       2\n"
            "\n"
            "  PREDICTORS\n"
            "    Complete continous:     x\n"
            "\n"
            "  FACTORS\n"
            "    Level-1:                f\n"
            "\n"
            "  MODELS\n"
            "\n");
  set.computed = 3;
  // The search string spans a line break, so it also pins the position of the new line directly
  // above the predictor count.
  EXPECT_NE(section(ModelList(), "  NUMBER").find("    Generated Parameters:   3\n    Predictor"),
            std::string::npos);

  // A residual correlation is listed by the names it joins, numbered with
  // the equations.
  std::string models_lines;
  // Prints the section only if the list holds a residual correlation. Otherwise the string stays
  // empty and the assertion below names the cause, where a failed text search would not.
  for (const Model& m : with_phantom.models) {
    if (m.kind() == data::phantom) models_lines = section(with_phantom, "  MODELS");
  }
  ASSERT_FALSE(models_lines.empty()) << "the list kept no residual-correlation model";
  // The factor's own equation and y take numbers 1 and 2, so z is third and the correlation
  // fourth.
  EXPECT_NE(models_lines.find("    [3]  z ~ Intercept x\n    [4]  y <-> z\n"), std::string::npos) << models_lines;
}

}  // namespace
}  // namespace velto
