// Conditional effects: conversion rows, the closed form of intercept and
// slope per draw, the grouping of a run's list, binding to one chain's
// coefficients and standard deviations (the covariate models' or the data's
// at the moderator's level), and chains computing at once.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"
#include "allocation_count.hpp"
#include "sem/models/covariate/one_var.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_link_fakes.hpp"
#include "sem/sampler/sampler_shell.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {
namespace {

using sem::sstype;
using model_test::thrown;

// A covariate model without a standard deviation for its columns (as an
// ordinal or nominal one).
class NullSdVariable : public sem_test::ReportVariable {
 public:
  // Variable is a virtual base, so this most derived class has to initialise it itself; the
  // arguments ReportVariable passes to Variable are ignored when a NullSdVariable is built.
  explicit NullSdVariable(const sem::estimator::index_column& data_cols)
      : sem::Variable(false, {false}, {sem::estimator::index_column()}, data_cols, data_cols, 0,
                      0, false, 0),
        ReportVariable(data_cols) {}
  // One null per data column rather than an empty vector, so code that indexes the result by
  // column finds an entry and has to test the pointer itself.
  std::vector<const double*> sd() const override {
    return std::vector<const double*>(data_columns.n_elem, nullptr);
  }
};

// One setting of the moderator z for the focal predictor x.
struct setting {
  // With `sd` the number below counts standard deviations of z, with `value` it is on z's own
  // scale, and with `none` it is ignored.
  sstype type;
  double value;
};

// The single-level variables and a model of y on x, z and their product.
struct ProductModel : ::testing::Test {
  model_test::variables v = model_test::single_level();
  // Parsed from `v`, so it must stay declared after it: members are initialised in declaration
  // order. Its coefficients run intercept, x, z, x*z, the order the tests below index by.
  Model model = model_test::parse(v, "y ~ x z x*z");

  unsigned col(const std::string& name) const { return v[name]->index; }

  // Both tables have one entry per data column, not per model term. Only z's entry is filled, so
  // the other columns stay `none` and x is the focal predictor. The record comes back unbound: it
  // has no coefficients or deviations until a sampler takes it through addSimpleSlopes.
  sem::SimpleSlopes effect(const Model& m, setting s) const {
    std::vector<sstype> types(v.next_column, sstype::none);
    arma::vec values(v.next_column, arma::fill::zeros);
    types[col("z")] = s.type;
    values[col("z")] = s.value;
    return sem::SimpleSlopes(col("x"), m, values, types);
  }

  // A sampler whose outcome set hands out `betas` for model 0 and whose
  // covariate models give x and z the standard deviations 0.5 and `sd_z`.
  std::unique_ptr<sem::Mcmc> chain(const arma::vec& betas, double sd_z) const {
    auto mcmc = sem_test::sampler_shell();
    // The shell's own table knows nothing of `v`, so the data are replaced by a table with a
    // column for each index `v` has handed out. The zeros do not matter here, since the covariate
    // models below supply the deviations.
    mcmc->data.zeros(3, v.next_column);
    auto outcomes = std::make_unique<sem_test::ReportEstimator>();
    outcomes->coefficients_of[0] = betas;
    mcmc->outcomes = std::move(outcomes);
    // The order counts: z's model must land at position 1, where sd_of_z looks for it.
    for (const auto& [name, sd] : {std::pair<std::string, double>{"x", 0.5}, {"z", sd_z}}) {
      auto model = std::make_unique<sem_test::ReportVariable>(
          sem::estimator::index_column{col(name)});
      model->sds[0] = sd;
      mcmc->covariate_models.push_back(std::move(model));
    }
    return mcmc;
  }

  // The reference is to the very matrix whose address ReportEstimator::betas hands out, so a test
  // that assigns through it changes what bound records read at their next compute, without binding
  // again.
  static arma::Mat<double>& betas_of(sem::Mcmc& mcmc) {
    return static_cast<sem_test::ReportEstimator&>(*mcmc.outcomes).coefficients_of[0];
  }
  static double& sd_of_z(sem::Mcmc& mcmc) {
    return dynamic_cast<sem_test::ReportVariable&>(*mcmc.covariate_models[1]).sds[0];
  }
};

// The smallest list a sampler accepts with something in it: one group of records, all for outcome
// model number `model`.
sem::SimpleList one_group(unsigned model, std::vector<sem::SimpleSlopes> slopes) {
  sem::SimpleList list;
  list.push_back(sem::SimpleGroup{std::move(slopes), model});
  return list;
}

// Checks the rows that turn coefficients into an intercept before any sampler is involved. A
// setting of 2.5 on z's scale goes straight into the intercept row, giving b0 + 2.5 * b2. A
// setting of -2 deviations goes into the separate deviation row, because its size in z's units is
// known only once a draw's standard deviation is. The `none` case carries 9 to show that the
// number is dropped.
TEST_F(ProductModel, ConversionRowsPlaceTheModeratorByItsKind) {
  struct Case {
    setting s;
    arma::rowvec sd, icept;
  };
  // Coefficients: intercept, x, z, x*z.
  const std::vector<Case> cases = {
      {{sstype::sd, 1.0}, {0, 0, 1, 0}, {1, 0, 0, 0}},
      {{sstype::sd, -2.0}, {0, 0, -2, 0}, {1, 0, 0, 0}},
      {{sstype::value, 2.5}, {0, 0, 0, 0}, {1, 0, 2.5, 0}},
      {{sstype::none, 9.0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
  };
  ASSERT_EQ(model.xind(), (std::vector<unsigned>{col("1"), col("x"), col("z")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.value);
    const sem::SimpleSlopes e = effect(model, c.s);
    EXPECT_TRUE(arma::approx_equal(e.sdConvert, c.sd, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(e.iceptConvert, c.icept, "absdiff", 0.0));
    // The slope row picks x alone. The share of x*z depends on the moderator and comes from the
    // computed term counted in the next check.
    EXPECT_TRUE(arma::approx_equal(e.slopeConvert, arma::rowvec{0, 1, 0, 0}, "absdiff", 0.0));
    EXPECT_EQ(e.computes.size(), 1u);
    EXPECT_EQ(e.isSD(), c.s.type == sstype::sd);
    // Construction leaves the record unbound; both of these are filled by addSimpleSlopes.
    EXPECT_EQ(e.betas, nullptr);
    EXPECT_TRUE(e.sdPointers.empty());
  }
}

// With z the moderator's value, the intercept is b0 + b2 * z and the slope b1 + b3 * z. For b =
// (1, 2, 3, 4), a deviation of 0.5 and the setting -1, z is -0.5, so the pair is (-0.5, 0).
// Without an intercept b0 drops out and the pair is (-1.5, 0).
TEST_F(ProductModel, EveryDrawMatchesTheClosedForm) {
  // Settings of z: +1, -1 and 0 standard deviations, and 2.5 on its scale;
  // the same for a model without intercept.
  const Model no_intercept = model_test::parse(v, "y ~ 1@0 x z x*z");
  ASSERT_FALSE(no_intercept.fixedIntercept);
  const std::vector<setting> settings = {
      {sstype::sd, 1.0}, {sstype::sd, -1.0}, {sstype::sd, 0.0}, {sstype::value, 2.5}};
  std::vector<sem::SimpleSlopes> with, without;
  for (const setting& s : settings) {
    with.push_back(effect(model, s));
    without.push_back(effect(no_intercept, s));
  }
  sem::SimpleList list = one_group(0, with);
  list.push_back(sem::SimpleGroup{without, 1});

  auto mcmc = chain(arma::vec(4, arma::fill::zeros), 1.0);
  auto& outcomes = static_cast<sem_test::ReportEstimator&>(*mcmc->outcomes);
  // Given its three entries before binding, because addSimpleSlopes compares the column's length
  // with the model's number of terms. Each draw below overwrites the values.
  outcomes.coefficients_of[1] = arma::vec(3);  // x, z, x*z
  mcmc->addSimpleSlopes(list);

  arma::arma_rng::set_seed(20261217);
  for (int draw = 0; draw < 50; ++draw) {
    const arma::vec b = arma::randn<arma::vec>(4);
    // The exponential keeps the random deviation above zero.
    const double sd = std::exp(arma::randn());
    betas_of(*mcmc) = b;
    // Leaves out b[0] and keeps the other three, so both models must give the same slopes.
    outcomes.coefficients_of[1] = b.tail(3);
    sd_of_z(*mcmc) = sd;
    mcmc->computeSimpleSlopes();
    const arma::vec got = mcmc->getSimpleSlopes();
    // Two groups of four settings, each an intercept followed by a slope: entries 0 to 7 belong to
    // the model with an intercept and 8 to 15 to the one without.
    ASSERT_EQ(got.n_elem, 16u);
    for (std::size_t k = 0; k < settings.size(); ++k) {
      const double z = settings[k].type == sstype::sd ? settings[k].value * sd : settings[k].value;
      const double slope = b[1] + b[3] * z;
      EXPECT_NEAR(got[2 * k], b[0] + b[2] * z, 1e-12) << draw << " " << k;
      EXPECT_NEAR(got[2 * k + 1], slope, 1e-12) << draw << " " << k;
      EXPECT_NEAR(got[8 + 2 * k], b[2] * z, 1e-12) << draw << " " << k;
      EXPECT_NEAR(got[8 + 2 * k + 1], slope, 1e-12) << draw << " " << k;
    }
  }
}

// The values of z serve only as marks that show where each record went; nothing is computed.
// Groups 2, 0, 2 must become 0, 2, and the records of model 2 must stay in list order, 1 and 2
// from its first group before 4 from its second.
TEST_F(ProductModel, ReduceMergesGroupsOfOneModelAndOrdersThem) {
  sem::SimpleList list;
  const std::vector<double> marks = {1, 2, 3, 4};
  // Groups for models 2, 0, 2; each record marked by its moderator value.
  list.push_back(sem::SimpleGroup{{effect(model, {sstype::value, 1}),
                                   effect(model, {sstype::value, 2})}, 2});
  list.push_back(sem::SimpleGroup{{effect(model, {sstype::value, 3})}, 0});
  list.push_back(sem::SimpleGroup{{effect(model, {sstype::value, 4})}, 2});
  list.reduce();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].model, 0u);
  EXPECT_EQ(list[1].model, 2u);
  std::vector<double> order0, order2;
  for (const auto& e : list[0].slopes) order0.push_back(e.values[col("z")]);
  for (const auto& e : list[1].slopes) order2.push_back(e.values[col("z")]);
  EXPECT_EQ(order0, (std::vector<double>{3}));
  EXPECT_EQ(order2, (std::vector<double>{1, 2, 4}));

  // Three groups of one model keep the records' list order.
  sem::SimpleList same;
  for (double m : marks) same.push_back(sem::SimpleGroup{{effect(model, {sstype::value, m})}, 5});
  same.reduce();
  ASSERT_EQ(same.size(), 1u);
  std::vector<double> order;
  for (const auto& e : same[0].slopes) order.push_back(e.values[col("z")]);
  // Merging has to be stable, since results are read by position and a reordered record would swap
  // its numbers with another's.
  EXPECT_EQ(order, marks);
}

TEST_F(ProductModel, BindingPointsEveryRecordAtItsChainsModels) {
  // An empty list binds nothing, even without an outcome set.
  auto bare = sem_test::sampler_shell();
  // The shell has no outcome set, so this passes only if the empty list is dealt with before the
  // outcome set is asked for. The same sampler refuses a list with a record in it.
  EXPECT_NO_THROW(bare->addSimpleSlopes(sem::SimpleList()));
  EXPECT_TRUE(bare->simple_list.empty());
  EXPECT_EQ(bare->getSimpleSlopes().n_elem, 0u);
  EXPECT_EQ(thrown([&] { bare->addSimpleSlopes(one_group(0, {effect(model, {sstype::sd, 1})})); }),
            "internal error: NO OUTCOME HAS BEEN SPECIFIED!");

  auto mcmc = chain(arma::vec{1, 2, 3, 4}, 2.0);
  // A later covariate model of z's column overrides the earlier one.
  auto later = std::make_unique<sem_test::ReportVariable>(
      sem::estimator::index_column{col("z")});
  later->sds[0] = 7.0;
  // The address is taken before the pointer is moved away. Moving a unique_ptr leaves the object
  // where it is, so the address still identifies this model's deviation afterwards.
  const double* later_sd = &later->sds[0];
  mcmc->covariate_models.push_back(std::move(later));
  mcmc->addSimpleSlopes(one_group(0, {effect(model, {sstype::sd, 1}), effect(model, {sstype::sd, 2})}));

  const sem::SimpleSlopes& bound = mcmc->simple_list[0].slopes[1];
  EXPECT_EQ(bound.betas, &betas_of(*mcmc));
  // One pointer per data column, null where the record needs no deviation, as for y below.
  ASSERT_EQ(bound.sdPointers.size(), v.next_column);
  EXPECT_EQ(bound.sdPointers[col("z")], later_sd);
  EXPECT_EQ(bound.sdPointers[col("y")], nullptr);
  // The second record asks for 2 deviations of z, and 2 * 7 = 14 stands in z's place. The earlier
  // model's deviation of 2 would have given 4.
  EXPECT_TRUE(arma::approx_equal(bound.sdIcept(), arma::rowvec{0, 0, 14, 0}, "absdiff", 0.0));

  // Copies share the coefficient column, the deviations and the trees.
  const sem::SimpleSlopes copy = bound;
  EXPECT_EQ(copy.betas, bound.betas);
  EXPECT_EQ(copy.sdPointers, bound.sdPointers);
  // The same object, not an equal one: copying a record shares the compiled term, which is what
  // lets several chains work from one list.
  EXPECT_EQ(copy.computes[0].get(), bound.computes[0].get());

  // A coefficient column of the wrong length is an internal fault.
  betas_of(*mcmc) = arma::vec{1, 2, 3};
  EXPECT_EQ(thrown([&] { mcmc->addSimpleSlopes(one_group(0, {effect(model, {sstype::sd, 1})})); }),
            "internal error: Conditional effect of model 0: 3 coefficients for 4 terms.");
}

TEST_F(ProductModel, RecordsRefuseSettingsThatDoNotFitTheData) {
  std::vector<sstype> types(v.next_column, sstype::none);
  arma::vec values(v.next_column, arma::fill::zeros);
  types[col("x")] = sstype::sd;
  EXPECT_EQ(thrown([&] { sem::SimpleSlopes(col("x"), model, values, types); }),
            "internal error: Conditional effect: the focal column is also a moderator.");
  // `types` still marks x as a moderator, so the message expected here also shows that the lengths
  // are compared before the focal column is looked at.
  EXPECT_EQ(thrown([&] { sem::SimpleSlopes(col("x"), model, values.head(2), types); }),
            "internal error: Conditional effect: 2 moderator values for " +
                std::to_string(types.size()) + " moderator types.");
  // A table of col("z") entries ends just before z, so z as the focal column is the first index
  // outside it.
  const std::vector<sstype> few(col("z"), sstype::none);
  EXPECT_EQ(thrown([&] { sem::SimpleSlopes(col("z"), model, values.head(few.size()), few); }),
            "internal error: Conditional effect: focal column " + std::to_string(col("z")) +
                " outside the " + std::to_string(few.size()) + " data columns.");
  // One entry more takes in z, and the focal x passes too. The model's intercept column still lies
  // outside, and it is the first column the model reads.
  const std::vector<sstype> short_types(col("z") + 1, sstype::none);
  EXPECT_EQ(thrown([&] {
              sem::SimpleSlopes(col("x"), model, values.head(short_types.size()), short_types);
            }),
            "internal error: Conditional effect: model column " + std::to_string(col("1")) +
                " outside the " + std::to_string(short_types.size()) + " data columns.");
  // A well-formed record that never went through addSimpleSlopes has no coefficient column, and
  // compute must say so instead of following a null pointer.
  sem::SimpleSlopes unbound = effect(model, {sstype::sd, 1});
  EXPECT_EQ(thrown([&] { unbound.compute(); }),
            "internal error: Conditional effect computed before it was bound.");
}

// Both samplers bind copies of one list, so their records evaluate the same term objects from two
// threads. Anything a term stored while computing would mix the chains' numbers, which is why
// coefficients and deviations differ between them.
TEST_F(ProductModel, ChainsSharingTheTreesComputeAtOnce) {
  const sem::SimpleList list =
      one_group(0, {effect(model, {sstype::sd, 1}), effect(model, {sstype::value, -1.5})});
  auto first = chain(arma::vec{0.5, 1.0, -2.0, 0.25}, 1.5);
  auto second = chain(arma::vec{-1.0, 3.0, 0.5, -0.75}, 0.8);
  first->addSimpleSlopes(list);
  second->addSimpleSlopes(list);
  // Without this sharing the test would pass for the wrong reason.
  ASSERT_EQ(first->simple_list[0].slopes[0].computes[0].get(),
            second->simple_list[0].slopes[0].computes[0].get());

  // For the first chain, b = (0.5, 1, -2, 0.25) and a deviation of 1.5 give -2.5 and 1.375 at one
  // deviation, then 3.5 and 0.625 at z = -1.5.
  const auto expected = [](const arma::vec& b, double sd) {
    return arma::vec{b[0] + b[2] * sd, b[1] + b[3] * sd, b[0] - 1.5 * b[2], b[1] - 1.5 * b[3]};
  };
  const arma::vec want_first = expected(betas_of(*first), 1.5);
  const arma::vec want_second = expected(betas_of(*second), 0.8);
  // Each thread touches its own sampler and its own counter and only reads the expected values.
  // Mismatches are counted here and asserted after the joins, so the counters are not read while a
  // thread may still write them.
  const auto run = [](sem::Mcmc* mcmc, const arma::vec* want, int* mismatches) {
    for (int i = 0; i < 2000; ++i) {
      mcmc->computeSimpleSlopes();
      if (!arma::approx_equal(mcmc->getSimpleSlopes(), *want, "absdiff", 1e-12)) ++*mismatches;
    }
  };
  int bad_first = 0, bad_second = 0;
  std::thread a(run, first.get(), &want_first, &bad_first);
  std::thread b(run, second.get(), &want_second, &bad_second);
  a.join();
  b.join();
  EXPECT_EQ(bad_first, 0);
  EXPECT_EQ(bad_second, 0);
}

TEST_F(ProductModel, AChainsOwnRegressionDrawsFeedTheClosedForm) {
  // A real chain whose predictors are fixed: no covariate model gives z a
  // standard deviation, so a setting in standard deviations counts that of
  // z's values, never 0.
  const ModelList list = model_test::listOf(v, {"y ~ x z x*z"});
  // Set before the sampler is built: fixed predictors get no covariate model, which the check
  // after addOutcomes confirms.
  v["x"]->fixed(true);
  v["z"]->fixed(true);
  arma::mat given(6, v.next_column);
  // Columns not filled below stay missing rather than zero.
  given.fill(arma::datum::nan);
  given.col(col("1")).ones();
  given.col(col("y")) = arma::vec{1.0, 2.5, arma::datum::nan, 4.0, 3.0, 2.0};
  given.col(col("x")) = arma::vec{0.5, -1.0, 2.0, 1.5, 0.0, 1.0};
  given.col(col("z")) = arma::vec{3.0, 1.0, 2.0, 6.0, 4.0, 9.0};
  sem::Mcmc mcmc(v.list, given, 11, -1, 0.01);
  int priors[2] = {2, 2};
  mcmc.addOutcomes(v.list, list, priors);
  ASSERT_TRUE(mcmc.covariate_models.empty());
  mcmc.addSimpleSlopes(one_group(0, {effect(list.models[0], {sstype::sd, 1}),
                                     effect(list.models[0], {sstype::value, -2})}));

  const arma::Mat<double>* betas = mcmc.outcomes->betas(0);
  ASSERT_EQ(mcmc.simple_list[0].slopes[0].betas, betas);
  ASSERT_EQ(betas->n_elem, 4u);
  // A copy, since `betas` points at the matrix the chain overwrites with each draw.
  const arma::vec start = arma::vectorise(*betas);
  // All six rows count, also the one whose y is missing. The divisor is n - 1, which gives about
  // 2.93.
  const double sd_z = arma::stddev(given.col(col("z")));  // 3 1 2 6 4 9
  for (int draw = 0; draw < 20; ++draw) {
    mcmc.oneRep();
    mcmc.computeSimpleSlopes();
    const arma::vec b = arma::vectorise(*betas);
    const arma::vec expected{b[0] + b[2] * sd_z, b[1] + b[3] * sd_z, b[0] - 2 * b[2],
                             b[1] - 2 * b[3]};
    EXPECT_TRUE(arma::approx_equal(mcmc.getSimpleSlopes(), expected, "absdiff", 1e-12)) << draw;
  }
  // Guards against a chain that never moved, for which the checks above would hold just as well.
  EXPECT_FALSE(arma::approx_equal(arma::vectorise(*betas), start, "absdiff", 1e-9));
}

TEST_F(ProductModel, AnIncompleteModeratorReadsItsCovariateModelsTotalSdOfEachDraw) {
  const ModelList list = model_test::listOf(v, {"y ~ x z x*z"});
  // Only x is fixed. z has a missing value in the third row and so gets the one covariate model
  // expected below.
  v["x"]->fixed(true);
  arma::mat given(8, v.next_column);
  given.fill(arma::datum::nan);
  given.col(col("1")).ones();
  given.col(col("y")) = arma::vec{1.0, 2.5, 0.5, 4.0, 3.0, 2.0, 1.5, 3.5};
  given.col(col("x")) = arma::vec{0.5, -1.0, 2.0, 1.5, 0.0, 1.0, -0.5, 0.25};
  given.col(col("z")) = arma::vec{3.0, 1.0, arma::datum::nan, 6.0, 4.0, 9.0, 2.0, 5.0};
  sem::Mcmc mcmc(v.list, given, 11, -1, 0.01);
  int priors[2] = {2, 2};
  mcmc.addOutcomes(v.list, list, priors);
  ASSERT_EQ(mcmc.covariate_models.size(), 1u);
  const auto& z_model = dynamic_cast<const sem::OneVar&>(*mcmc.covariate_models[0]);
  mcmc.addSimpleSlopes(one_group(0, {effect(list.models[0], {sstype::sd, -2})}));
  // The record points at the model's member itself, not at a copy, and so follows each draw.
  // Nothing has to be computed from the data, hence the empty simple_sds.
  EXPECT_EQ(mcmc.simple_list[0].slopes[0].sdPointers[col("z")], &z_model.total_sd);
  EXPECT_TRUE(mcmc.simple_sds.empty());

  const arma::Mat<double>* betas = mcmc.outcomes->betas(0);
  std::vector<double> sds;
  for (int draw = 0; draw < 5; ++draw) {
    mcmc.oneRep();
    mcmc.computeSimpleSlopes();
    const arma::vec b = arma::vectorise(*betas);
    const double z = -2.0 * z_model.total_sd;
    EXPECT_TRUE(arma::approx_equal(mcmc.getSimpleSlopes(), arma::vec{b[0] + b[2] * z, b[1] + b[3] * z},
                                   "absdiff", 1e-12))
        << draw;
    sds.push_back(z_model.total_sd);
  }
  // If the deviation stayed constant, a value copied once at binding would pass the loop above
  // unnoticed.
  EXPECT_NE(sds.front(), sds.back()) << "the deviation is the current draw's";
}

// Where a moderator in standard deviations takes its standard deviation
// from, in a two-level chain (clusters of 3, 2 and 1 rows) whose incomplete x
// has a covariate model and whose z (records) and w (clusters) are fixed.
struct SdSources : ::testing::Test {
  model_test::variables v = model_test::two_level();
  ModelList models;
  // Declared before the sampler and therefore destroyed after it. It is also created first in
  // SetUp, so that x's covariate model is the LinkFake that x_sd casts to.
  std::unique_ptr<mcmc_test::fake_factory> factory;
  std::unique_ptr<sem::Mcmc> mcmc;

  unsigned col(const std::string& name) const { return v[name]->index; }
  unsigned mean_of_x() const { return v["x"]->means.at(0); }

  void SetUp() override {
    v["y"]->means.clear();
    v["z"]->means.clear();
    models = model_test::listOf(v, {"y ~ fx x z w x.mean"});
    v["z"]->fixed(true);
    v["w"]->fixed(true);
    arma::mat given(6, v.next_column);
    given.fill(arma::datum::nan);
    given.col(col("1")).ones();
    given.col(col("ID")) = arma::vec{1, 1, 1, 2, 2, 3};
    given.col(col("y")) = arma::vec{1.0, 2.5, 0.5, 4.0, 3.0, 2.0};
    given.col(col("fx")) = arma::vec{1, 0, 1, 0, 1, 0};
    given.col(col("x")) = arma::vec{0.5, arma::datum::nan, 2.0, 1.5, 0.0, 1.0};
    given.col(col("z")) = arma::vec{3.0, 1.0, 2.0, 6.0, 4.0, 9.0};
    // Constant within each cluster, as a level-2 variable must be: 2, 5 and 8 for clusters of 3, 2
    // and 1 rows. The unequal sizes make a deviation over rows differ from one over clusters.
    given.col(col("w")) = arma::vec{2.0, 2.0, 2.0, 5.0, 5.0, 8.0};
    factory = std::make_unique<mcmc_test::fake_factory>(6);
    mcmc = std::make_unique<sem::Mcmc>(v.list, given, 5, -1, 0.01);
    ASSERT_EQ(mcmc->covariate_models.size(), 1u);
    auto outcomes = std::make_unique<sem_test::ReportEstimator>();
    // In the order intercept, fx, x, z, w, x.mean. There is no product with fx, so a moderator can
    // shift the intercept but not the slope.
    outcomes->coefficients_of[0] = arma::vec{0.5, -1.0, 2.0, 3.0, -4.0, 0.25};
    mcmc->outcomes = std::move(outcomes);
    // x's cluster means of this draw, at every row of the cluster.
    mcmc->data.col(mean_of_x()) = arma::vec{1.0, 1.0, 1.0, 4.0, 4.0, 10.0};
  }

  // The effect of fx with the moderator in column `c` at `k` deviations.
  sem::SimpleSlopes effect(unsigned c, double k) const {
    std::vector<sstype> types(v.next_column, sstype::none);
    arma::vec values(v.next_column, arma::fill::zeros);
    types.at(c) = sstype::sd;
    values[c] = k;
    return sem::SimpleSlopes(col("fx"), models.models[0], values, types);
  }
  // Returned by reference so that a test can play the part of the next draw by assigning a new
  // deviation.
  double& x_sd() const {
    return dynamic_cast<mcmc_test::LinkFake&>(*mcmc->covariate_models[0]).sd_value;
  }
};

// Each record sets one moderator to 2 deviations, so its intercept is b0 + b * 2 * sd. For w that
// is 0.5 - 4 * 2 * 3 = -23.5; counted over the six rows, the deviation would be about 2.45 instead
// of 3.
TEST_F(SdSources, EachModeratorTakesTheDeviationOfItsOwnSourceEveryDraw) {
  // Coefficients: intercept, fx, x, z, w, x.mean.
  struct row {
    const char* what;
    unsigned column;
    arma::uword coefficient;
    double sd;
  };
  const std::vector<row> rows = {
      {"an incomplete moderator: its covariate model's", col("x"), 2, 1.5},
      {"a fixed record-level moderator: its values over the rows", col("z"), 3,
       arma::stddev(arma::vec{3, 1, 2, 6, 4, 9})},
      // Over the three clusters (2 5 8), not the six rows (2 2 2 5 5 8).
      {"a fixed level-2 moderator: its values over the clusters", col("w"), 4, 3.0},
      {"a cluster mean: the current means over the clusters", mean_of_x(), 5,
       arma::stddev(arma::vec{1, 4, 10})},
  };
  sem::SimpleList list;
  std::vector<sem::SimpleSlopes> effects;
  for (const row& r : rows) effects.push_back(effect(r.column, 2.0));
  list.push_back(sem::SimpleGroup{effects, 0});
  mcmc->addSimpleSlopes(list);
  const arma::vec b = *mcmc->outcomes->betas(0);

  mcmc->computeSimpleSlopes();
  arma::vec got = mcmc->getSimpleSlopes();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_NEAR(got[2 * k], b[0] + b[rows[k].coefficient] * 2.0 * rows[k].sd, 1e-12);
    // Compared exactly: with no product term the slope is the coefficient of fx, untouched by any
    // deviation.
    EXPECT_EQ(got[2 * k + 1], b[1]);
  }

  // The next draw: the model's deviation and the cluster means move, and
  // the effects follow without rebinding.
  x_sd() = 0.75;
  // Written into the sampler's data without binding again, so the following compute has to work
  // out the deviation of the means afresh. Entries 0 and 6 of the result are the intercepts of the
  // x and x.mean records; the first becomes 0.5 + 2 * 2 * 0.75 = 3.5.
  mcmc->data.col(mean_of_x()) = arma::vec{-2.0, -2.0, -2.0, 0.0, 0.0, 5.0};
  mcmc->computeSimpleSlopes();
  got = mcmc->getSimpleSlopes();
  EXPECT_NEAR(got[0], b[0] + b[2] * 2.0 * 0.75, 1e-12);
  EXPECT_NEAR(got[6], b[0] + b[5] * 2.0 * arma::stddev(arma::vec{-2, 0, 5}), 1e-12);
}

// A deviation that cannot be found must raise an error. Counting it as 0 would quietly report the
// effect at a moderator value of zero.
TEST_F(SdSources, AColumnWithoutASourceIsRefusedWhenBound) {
  // o3's latent column belongs to no variable's level.
  const unsigned latent = v["o3"]->latents.at(0);
  std::vector<sstype> types(v.next_column, sstype::none);
  arma::vec values(v.next_column, arma::fill::zeros);
  types[latent] = sstype::sd;
  values[latent] = 1.0;
  sem::SimpleList list;
  list.push_back(sem::SimpleGroup{{sem::SimpleSlopes(col("fx"), models.models[0], values, types)}, 0});
  EXPECT_EQ(thrown([&] { mcmc->addSimpleSlopes(list); }),
            "internal error: Conditional effect: data column " + std::to_string(latent) +
                " has no standard deviation.");

  // A covariate model that gives no deviation for its column.
  mcmc->covariate_models.push_back(
      std::make_unique<NullSdVariable>(sem::estimator::index_column{col("x")}));
  // The model just added is the later one for x's column and overrides the working one. Its null
  // is an error; binding does not fall back on the earlier model or on the data.
  sem::SimpleList on_x;
  on_x.push_back(sem::SimpleGroup{{effect(col("x"), 1.0)}, 0});
  EXPECT_EQ(thrown([&] { mcmc->addSimpleSlopes(on_x); }),
            "internal error: Conditional effect: the covariate model of data column " +
                std::to_string(col("x")) + " gives no standard deviation.");

  // A record never bound to a source does not count it as 0.
  sem::SimpleSlopes loose = effect(col("z"), 1.0);
  // The record keeps only a pointer, so this copy has to outlive the compute call below.
  const arma::mat betas = *mcmc->outcomes->betas(0);
  loose.betas = &betas;
  // Full length but all null: the record looks bound, and the fault shows only when compute needs
  // z's entry.
  loose.sdPointers.assign(v.next_column, nullptr);
  EXPECT_EQ(thrown([&] { loose.compute(); }),
            "internal error: Conditional effect: no standard deviation for data column " +
                std::to_string(col("z")) + ".");
}

#if VELTO_COUNTS_ALLOCATIONS
// Neither z nor the cluster mean has a covariate model, so both deviations are held in simple_sds.
// Binding may allocate; the compute step, which runs for each draw, may not.
TEST_F(SdSources, RefreshingTheDeviationsAllocatesNothing) {
  sem::SimpleList list;
  list.push_back(sem::SimpleGroup{{effect(col("z"), 1.0), effect(mean_of_x(), -1.0)}, 0});
  mcmc->addSimpleSlopes(list);
  ASSERT_EQ(mcmc->simple_sds.size(), 2u);
  EXPECT_EQ(counting::allocations_of([&] { mcmc->computeSimpleSlopes(); }), 0);
}
#endif

// Other numbers keep three significant digits, as -1.234 printing as -1.23 shows. Both ends of the
// 32-bit range still print as integers. From 2147483648 on, converting to a 32-bit integer would
// be undefined, and the text ends in a decimal point instead.
TEST(SimpleValueText, WholeNumbersWithin32BitsPrintAsIntegers) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"},
      {-1.0, "-1"},
      {0.0, "0"},
      {2.0, "2"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {0.25, "0.25"},
      {-1.234, "-1.23"},
      {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"},
      // Beyond the 32-bit range the number is never converted to an integer.
      {2147483648.0, "2147483648."},
      {-4e10, "-40000000000."},
  };
  for (const auto& c : cases) EXPECT_EQ(sem::simpleValueText(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace velto
