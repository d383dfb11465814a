// Adding the outcome set to a chain sampler: centring of fixed variables,
// centring and cluster-mean kinds of modelled ones, and the links from
// outcome models to covariate models.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/core/regression_core.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_link_fakes.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace {

using model_test::thrown;
using mcmc_test::fake;
using mcmc_test::fake_factory;

// NaN marks a missing cell. It compares unequal to itself, so whole-matrix comparisons have to
// replace it with a number first.
const double nan = arma::datum::nan;

// Six records in three level-2 clusters of sizes 3, 2 and 1 (three levels:
// five level-2 clusters in three level-3 clusters).
struct chain {
  // The order of the members matters: `list` is built from `v` in the initialiser list, so `v` has
  // to be declared, and therefore constructed, before it.
  model_test::variables v;
  ModelList list;
  arma::Mat<double> given;
  std::unique_ptr<sem::Mcmc> mcmc;
  int priors[2] = {2, 2};

  // Without `y_means` the outcome y has no cluster means, so it is not on the
  // covariate side unless it is centred.
  chain(model_test::variables vars, const std::vector<std::string>& statements,
        bool y_means = false)
      : v(std::move(vars)), list(model_test::listOf(v, statements)) {
    // Runs after the model list is built, so the statements are still read with y's cluster means
    // in place; the sampler, built later from the same variables, no longer finds any.
    if (!y_means) v["y"]->means.clear();
  }

  // Fills the data once the test has set centring and fixed flags (a
  // centred outcome needs its copy's column first).
  sem::Mcmc& sample() {
    // The width is taken from next_column at this moment, so a test that reserves a column for a
    // centred copy has to do so before calling sample(). Cells that are not set below stay NaN.
    given.set_size(6, v.next_column);
    given.fill(nan);
    given.col(v["1"]->index).ones();
    set("ID", {1, 1, 1, 2, 2, 3});
    // The three-level list carries L3 and L2 where the two-level one carries ID. set() skips names
    // that the list lacks, so the same statements serve both layouts.
    if (v.list.find("L3")) {
      set("L3", {1, 1, 1, 2, 3, 3});
      set("L2", {1, 1, 2, 3, 4, 5});
    }
    set("y", {1.0, 2.5, nan, 4.0, 3.0, 2.0});
    set("q", {1.0, 2.0, nan, 3.0, 1.0, 2.0});
    // The centred copy starts out equal to its source column, missing cells included. The loop
    // must follow the two calls that fill y and q, or it would copy NaN throughout.
    for (const char* name : {"y", "q"}) {
      const auto var = v.list.find(name);
      if (var && var->centered() != data::center_none)
        given.col(var->centered_column) = given.col(var->index);
    }
    set("x", {0.5, -1.0, 2.0, 1.5, 0.0, 1.0});
    set("z", {3.0, 1.0, 2.0, 6.0, 4.0, 9.0});
    set("w", {2.0, 2.0, 2.0, 5.0, 5.0, 8.0});
    // The sampler reads the centring and fixed flags from the variables here, so a test sets them
    // before sample(). The raw matrix stays in `given`, while the tests look at the sampler's own
    // `data`.
    mcmc = std::make_unique<sem::Mcmc>(v.list, given, 91, -1, 0.01);
    return *mcmc;
  }
  void set(const std::string& name, const std::vector<double>& x) {
    const auto var = v.list.find(name);
    if (var) given.col(var->index) = arma::Col<double>(x);
  }
  // Needs sample() to have run, because `mcmc` is null until then. It is kept apart from sample()
  // so that a test can prepare the covariate models in between, or catch an error from this step
  // alone.
  void add() { mcmc->addOutcomes(v.list, list, priors); }
  arma::Col<double> column(const std::string& name) const {
    return mcmc->data.col(v[name]->index);
  }
};

// Every predictor is fixed and y has no cluster means, so no covariate model exists to do the
// centring; the working data columns themselves must change.
TEST(McmcAddOutcomes, FixedVariablesAreCentredInPlace) {
  chain c(model_test::two_level(), {"y ~ x z w"});
  for (const char* name : {"x", "z", "w"}) c.v[name]->fixed(true);
  c.v["x"]->setCentered(data::center_grand);
  c.v["z"]->setCentered(data::center_group);
  c.v["w"]->setCentered(data::center_grand);
  c.sample();
  c.add();

  EXPECT_NEAR(arma::mean(c.column("x")), 0.0, 1e-12);
  // The six x values sum to 4, so their grand mean is 4/6 and the first record moves from 0.5 to
  // about -0.167.
  EXPECT_NEAR(c.column("x")(0), 0.5 - 4.0 / 6.0, 1e-12);
  // Within each level-2 cluster z has mean 0: 3 1 2 | 6 4 | 9.
  EXPECT_TRUE(arma::approx_equal(c.column("z"), arma::Col<double>{1, -1, 0, 1, -1, 0}, "absdiff",
                                 1e-12));
  // A level-2 variable is centred at its mean over the records (4), not over
  // the clusters (5).
  EXPECT_TRUE(arma::approx_equal(c.column("w"), arma::Col<double>{-2, -2, -2, 1, 1, 4}, "absdiff",
                                 1e-12));
  EXPECT_TRUE(c.mcmc->outcomes != nullptr);
}

// x asks for grand-mean centring, yet with no outcome model in the list the call has to leave the
// data, the outcome set and the covariate model's kinds as they were.
TEST(McmcAddOutcomes, AnEmptyModelListChangesNothing) {
  fake_factory factory(6);
  chain c(model_test::two_level(), {"y ~ x"});
  c.v["x"]->setCentered(data::center_grand);
  ModelList empty;
  sem::Mcmc& mcmc = c.sample();
  // A copy, not a reference, since the call under test works on the same matrix.
  const arma::Mat<double> before = mcmc.data;
  mcmc.addOutcomes(c.v.list, empty, c.priors);

  // Both sides get -99 for NaN, as a missing cell would otherwise make the comparison fail even
  // when nothing changed. No fixture value is -99, so the replacement hides no difference.
  EXPECT_TRUE(arma::approx_equal(mcmc.data.replace(nan, -99.0),
                                 arma::Mat<double>(before).replace(nan, -99.0), "absdiff", 0.0));
  EXPECT_FALSE(mcmc.outcomes);
  EXPECT_TRUE(mcmc.latent_mean_columns.empty());
  ASSERT_EQ(mcmc.covariate_models.size(), 1u);
  // Kind 1 is the uncentred kind. Had the request on x been passed on, the fake would report 2,
  // the grand-mean kind.
  EXPECT_EQ(fake(mcmc, 0).centering_kind, 1);
  EXPECT_EQ(fake(mcmc, 0).means_kind, 1);
}

// Each row sets one request on one variable and expects the complete message, line breaks and
// indentation included.
TEST(McmcAddOutcomes, CentringRequestsThatCannotHoldAreRefused) {
  struct row {
    const char* what;
    bool three_levels;
    const char* statement;
    const char* variable;
    bool fixed;
    data::center centering, means;
    std::string expected;
  };
  const std::vector<row> rows{
      {"fixed level-2 variable, group-mean centred", false, "y ~ w", "w", true,
       data::center_group, data::center_none,
       "ERROR: Cannot group mean center the variable \"w\".\n"
       "       The variable is observed at the highest level."},
      {"modelled level-2 variable, group-mean centred", false, "y ~ w", "w", false,
       data::center_group, data::center_none,
       "ERROR: Cannot group mean center the variable \"w\".\n"
       "       The variable is observed at the highest level."},
      {"cluster means group-mean centred with one level above", false, "y ~ x", "x", false,
       data::center_none, data::center_group,
       "ERROR: Cannot group mean center the variable \"x\" latent cluster means.\n"
       "       The variable needs to have three-levels."},
      {"cluster means asked of a variable without them", false, "y ~ w", "w", false,
       data::center_none, data::center_grand,
       "ERROR: Cannot specify a cluster mean for \"w\".\n"
       "       The variable is observed at the highest level.\n"
       "       Remove \"w.mean\" from the MODEL command."},
      {"a covariate model without cluster means", false, "y ~ x", "x", false, data::center_none,
       data::center_none, "ERROR: Variable 'x' cannot estimate a cluster mean."},
  };
  for (const row& r : rows) {
    fake_factory factory(6);
    chain c(r.three_levels ? model_test::three_level() : model_test::two_level(), {r.statement});
    const auto var = c.v[r.variable];
    var->fixed(r.fixed);
    var->setCentered(r.centering);
    var->setCenteredMeans(r.means);
    // Stays outside thrown(), so the refusal must come from addOutcomes and not from building the
    // sampler. An error raised here would fail the test.
    c.sample();
    // In the last row the request itself is plain. What is refused is the covariate model, whose
    // fake was given no cluster-mean matrix, although x has cluster means.
    EXPECT_EQ(thrown([&] { c.add(); }), r.expected) << r.what;
  }
}

// As the rows show, kind 1 stands for uncentred, 2 for grand-mean and 3 for group-mean centring. A
// means kind of 0 belongs to w, which sits at the highest level and has no cluster means.
TEST(McmcAddOutcomes, ModelledVariablesGetCentringAndMeanKinds) {
  struct row {
    bool three_levels;
    const char* variable;
    data::center centering, means;
    int centering_kind, means_kind;
  };
  const std::vector<row> rows{
      {false, "x", data::center_none, data::center_none, 1, 1},
      {false, "x", data::center_grand, data::center_grand, 2, 2},
      {false, "x", data::center_group, data::center_none, 3, 1},
      {false, "w", data::center_grand, data::center_none, 2, 0},
      {true, "x", data::center_none, data::center_group, 1, 3},
  };
  for (const row& r : rows) {
    fake_factory factory(6);
    chain c(r.three_levels ? model_test::three_level() : model_test::two_level(),
            {std::string("y ~ ") + r.variable});
    const auto var = c.v[r.variable];
    var->setCentered(r.centering);
    var->setCenteredMeans(r.means);
    sem::Mcmc& mcmc = c.sample();
    ASSERT_EQ(mcmc.covariate_models.size(), 1u);
    mcmc_test::LinkFake& model = fake(mcmc, 0);
    // One column per cluster-mean column of the variable, with values 200, 201 and so on that tell
    // the columns apart. For w this gives a matrix with no columns. It has to be filled before
    // add(), which reads it.
    model.means.set_size(6, var->means.size());
    for (arma::uword j = 0; j < model.means.n_cols; ++j) model.means.col(j).fill(200.0 + j);
    c.add();

    const std::string where = std::string(r.variable) + (r.three_levels ? " (3 levels)" : "");
    EXPECT_EQ(model.centering_kind, r.centering_kind) << where;
    EXPECT_EQ(model.means_kind, r.means_kind) << where;
    // A centred variable's column holds its model's data, the cluster-mean
    // columns the model's cluster means.
    const double own = mcmc.data(0, var->index);
    // The fake's own data are recognisable as 100 plus the column index. An uncentred variable
    // must not receive them: x keeps its first value, 0.5.
    if (r.centering_kind == 1) {
      EXPECT_NE(own, 100.0 + var->index) << where;
    } else {
      EXPECT_EQ(own, 100.0 + var->index) << where;
    }
    ASSERT_EQ(mcmc.latent_mean_columns.size(), 1u);
    EXPECT_EQ(std::vector<unsigned>(mcmc.latent_mean_columns[0].begin(),
                                    mcmc.latent_mean_columns[0].end()),
              var->means)
        << where;
    // Looks at the last record, so a block that reached only the first rows would be noticed.
    for (std::size_t j = 0; j < var->means.size(); ++j)
      EXPECT_EQ(mcmc.data(5, var->means[j]), 200.0 + j) << where;
  }
}

// y keeps its cluster means here, so it has a covariate model whether or not it is centred. The
// two passes differ only in whether a separate centred column exists.
TEST(McmcAddOutcomes, AnOutcomeWithACovariateModelIsLinkedToItsOutcomeModel) {
  for (const bool centred : {true, false}) {
    fake_factory factory(6);
    chain c(model_test::two_level(), {"y ~ z"}, true);
    c.v["z"]->fixed(true);
    const auto y = c.v["y"];
    unsigned copy = 0;
    if (centred) {
      // The column is reserved before sample() sizes the matrix; sample() then fills it with a
      // copy of y.
      copy = c.v.next_column++;
      y->setCentered(copy, data::center_grand);
    }
    sem::Mcmc& mcmc = c.sample();
    ASSERT_EQ(mcmc.covariate_models.size(), 1u);  // y: it has cluster means
    mcmc_test::LinkFake& model = fake(mcmc, 0);
    model.means.set_size(6, 1);
    model.means.fill(7.0);
    c.add();

    const auto& set = dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
    const auto* normal = dynamic_cast<const sem::RegressionCore*>(set.models.at(0).get());
    ASSERT_NE(normal, nullptr);
    const sem::estimator::covariate_link* link = normal->centering_link;
    ASSERT_NE(link, nullptr) << centred;
    EXPECT_EQ(link->column, y->index);
    // Without centring there is no second column, which the link shows as -1, and write_back is
    // off as well.
    EXPECT_EQ(link->centered_column, centred ? static_cast<int>(copy) : -1);
    EXPECT_EQ(link->write_back, centred);
    // A normal outcome has no thresholds, so this callback stays empty. The ordinal test below
    // covers the case where it is set.
    EXPECT_FALSE(link->thresholds);
    // The link reaches the covariate model in both directions.
    arma::Mat<double> values(6, 1);
    // 3.0 is an arbitrary marker: finding it in last_score proves that the call reached this
    // model. The getter is then compared with the model's current data for the way back.
    values.fill(3.0);
    link->score(values);
    EXPECT_EQ(model.last_score(0, 0), 3.0);
    EXPECT_EQ(link->data_getter()(0, 0), model.current(0, 0));
  }
}

// An ordinal outcome q whose covariate model exists (q is centred): the
// covariate model stops drawing q's latent values, and the thresholds the
// outcome model accepts reach the covariate model's own-level part. q's
// missing record, which the outcome model imputes, adds no category.
TEST(McmcAddOutcomes, AnOrdinalOutcomeHandsItsThresholdsToItsCovariateModel) {
  model_test::variables vars = model_test::two_level();
  // q is made categorical before the list moves into the chain, because the chain's constructor
  // builds the model list from it.
  vars.categorical("q", 1, data::ordinal, {1, 2, 3});
  chain c(std::move(vars), {"q ~ z"});
  c.v["z"]->fixed(true);
  c.v["q"]->setCentered(c.v.next_column++, data::center_grand);
  sem::Mcmc& mcmc = c.sample();
  ASSERT_EQ(mcmc.covariate_models.size(), 1u);
  // No fake factory is in place in this test, so the sampler builds its real ordinal covariate
  // model.
  auto* model = dynamic_cast<sem::OneVarOrdinal*>(mcmc.covariate_models[0].get());
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(arma::approx_equal(model->own().categories, arma::vec{1, 2, 3}, "absdiff", 0.0));
  c.add();
  EXPECT_TRUE(model->score_function_set);
  const auto& set = dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
  const auto* ordinal = dynamic_cast<const sem::Ordinal*>(set.models.at(0).get());
  ASSERT_NE(ordinal, nullptr);
  ASSERT_NE(ordinal->centering_link, nullptr);
  ASSERT_TRUE(ordinal->centering_link->thresholds);
  // Three categories need two thresholds. Calling the callback by hand, before any sweep, checks
  // the hand-over without depending on random draws.
  ordinal->centering_link->thresholds(arma::Mat<double>(arma::Col<double>{0.0, 0.77}));
  EXPECT_TRUE(arma::approx_equal(model->own().threshold_values, arma::vec{0.0, 0.77}, "absdiff", 0.0));

  // Through the sweeps, the covariate part holds the outcome's last accepted
  // thresholds.
  for (int k = 0; k < 30; ++k) mcmc.oneRep();
  // At least one proposal must have been accepted, otherwise the comparison below would say
  // nothing about passing accepted thresholds on.
  ASSERT_GT(ordinal->thresh_tune.accepted, 0u);
  EXPECT_TRUE(arma::approx_equal(model->own().threshold_values, ordinal->thresholds, "absdiff", 0.0));
}

}  // namespace
}  // namespace velto
