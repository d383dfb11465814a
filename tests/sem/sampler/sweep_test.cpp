// One Gibbs sweep of a chain: the order of the outcome side, the four passes
// over the covariate models and what each step writes back.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"
#include "sem/sampler/sweep_fakes.hpp"
#include "allocation_count.hpp"

namespace velto {
namespace {

using arma::uword;
using counting::allocations_of;
using sweep_test::journal;
using sweep_test::shape;
using sweep_test::SweepConstraint;
using sweep_test::SweepEstimator;
using sweep_test::SweepOutcome;
using sweep_test::SweepVariable;
using sweep_test::frame;
using sweep_test::outcome_set;
using index_column = sem::estimator::index_column;

// A predictor of the data rows with a part at the cluster level: own column
// 0, data column 2, cluster means in data column 3; its predictors are
// columns 1 and 2 at the records and column 2 at the clusters.
shape two_level_predictor() {
  shape s;
  s.name = "x";
  s.parts = {true, true};
  s.grand_level = 1;
  s.missing = true;
  s.columns = {0};
  s.data_columns = {2};
  s.predictors = {index_column{1, 2}, index_column{2}};
  s.units = {12, 4};
  s.mean_columns = 1;
  return s;
}

journal joined(std::initializer_list<journal> parts) {
  journal out;
  for (const journal& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Sweep, CovariatePassesFollowCentringAndClusterMeans) {
  const journal plain_part = {"x component(1)", "x deviation(1)", "x deviation(0)"};
  const journal plain_mean = {"x grand mean(4x1)", "x deviation(1)"};
  const journal weighed_mean = {"x grand mean(est)", "x data", "x deviation(1)", "x means"};
  struct row {
    int centering, means;
    journal level_parts, grand_mean;
  };
  const std::vector<row> table = {
      {1, 0, plain_part, plain_mean},
      // group-mean centred: the cluster part weighs the outcome models and
      // the centred values go back into the data before the deviations
      {3, 0, {"x component(1, est)", "x data", "x deviation(1)", "x deviation(0)"}, plain_mean},
      {2, 0, plain_part, {"x grand mean(est)", "x data", "x deviation(1)"}},
      {1, 1, {"x component(1, est)", "x deviation(1)", "x deviation(0)", "x means"}, plain_mean},
      {1, 2, {"x component(1, est)", "x deviation(1)", "x deviation(0)", "x means"}, weighed_mean},
      {1, 3, {"x component(1, est)", "x deviation(1)", "x deviation(0)", "x means"}, weighed_mean},
      {3, 2,
       {"x component(1, est)", "x data", "x deviation(1)", "x deviation(0)", "x means"},
       weighed_mean},
  };
  for (const row& r : table) {
    frame f(2);
    f.outcomes();
    SweepVariable& x = f.add(two_level_predictor(), {3});
    x.centering_kind = r.centering;
    x.means_kind = r.means;
    f.mcmc->oneRep();
    const journal expected = joined({{"outcomes draw"},
                                     r.level_parts,
                                     r.grand_mean,
                                     {"x param(0, 12x2)", "x param(1, 4x1)"},
                                     {"x impute(est)", "x deviation(0)", "x data"}});
    EXPECT_EQ(f.log, expected) << "centring " << r.centering << ", means " << r.means;
  }
}

TEST(Sweep, StepsReadAndWriteTheirOwnColumns) {
  frame f(2);
  f.outcomes();
  SweepVariable& x = f.add(two_level_predictor(), {3});
  x.centering_kind = 3;
  x.means_kind = 1;
  x.keep_blocks = true;
  const arma::Mat<double> W0 = f.mcmc->data;
  const arma::Mat<double> C0 = f.mcmc->level_components[0];
  const arma::Mat<double> C1 = f.mcmc->level_components[1];

  f.mcmc->oneRep();

  // The cluster part saw the cluster block of its predictors and the record
  // block below it, as they were (the sweep rewrote only column 0).
  EXPECT_TRUE(arma::approx_equal(x.last_Y, C1.cols(index_column{2}), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(x.last_X, C0.cols(index_column{1, 2}), "absdiff", 0.0));

  const arma::Mat<double>& W = f.mcmc->data;
  EXPECT_TRUE(arma::all(W.col(2) == 1001.0));  // the values, data column
  EXPECT_TRUE(arma::all(W.col(3) == 2001.0));  // the cluster means
  for (const uword c : {0, 1, 4, 5}) EXPECT_TRUE(arma::all(W.col(c) == W0.col(c))) << c;
  // Own column: the cluster part (n = 1) and the record part written by the
  // imputation pass; the other columns untouched.
  EXPECT_TRUE(arma::all(f.mcmc->level_components[1].col(0) == 201.0));
  EXPECT_TRUE(arma::all(f.mcmc->level_components[0].col(0) == 101.0));
  EXPECT_TRUE(arma::approx_equal(f.mcmc->level_components[1].cols(1, 2), C1.cols(1, 2), "absdiff",
                                 0.0));
  EXPECT_TRUE(arma::approx_equal(f.mcmc->level_components[0].cols(1, 2), C0.cols(1, 2), "absdiff",
                                 0.0));
}

TEST(Sweep, SingleLevelDrawsCategoricalPartsAndLevelOneParameters) {
  frame f(1);
  f.outcomes();
  shape o;
  o.name = "o";
  o.kind = 1;
  o.missing = true;
  o.columns = {0};
  o.data_columns = {1};
  o.predictors = {index_column{1}};
  o.units = {12};
  shape z = o;
  z.name = "z";
  z.kind = 0;
  z.missing = false;
  z.columns = {1};
  z.data_columns = {2};
  z.predictors = {index_column{0}};
  f.add(o, {});
  f.add(z, {});

  f.mcmc->oneRep();

  const journal expected = {"outcomes draw",
                            "o component(X 12x1)", "o deviation(0)",
                            "o grand mean(12x1)", "o deviation(0)",
                            "z grand mean(12x1)", "z deviation(0)",
                            "o param(0, 12x1)", "z param(0, 12x1)",
                            "o impute(est)", "o deviation(0)", "o data",
                            "z impute(est)"};
  EXPECT_EQ(f.log, expected);
}

TEST(Sweep, WithoutOutcomeSetNoStepWeighsOutcomesAndTuningSaysSo) {
  frame f(2);
  // Cluster means in use (the default kind) need the outcome models; without
  // them the plain draws run and the means are not written.
  f.add(two_level_predictor(), {3});
  f.mcmc->oneRep();
  f.mcmc->tune();
  const journal expected = {"x component(1)", "x deviation(1)", "x deviation(0)",
                            "x grand mean(4x1)", "x deviation(1)",
                            "x param(0, 12x2)", "x param(1, 4x1)",
                            "x impute", "x deviation(0)", "x data",
                            "x tune(alone)"};
  EXPECT_EQ(f.log, expected);

  frame g(2);
  g.outcomes();
  g.add(two_level_predictor(), {3});
  g.mcmc->tune();
  EXPECT_EQ(g.log, (journal{"outcomes tune", "x tune(with outcomes)"}));
}

TEST(Sweep, WithoutCovariateModelsEndsAfterTheOutcomeSide) {
  frame f(2);
  f.outcomes();
  const arma::Mat<double> C1 = f.mcmc->level_components[1];
  f.mcmc->oneRep();
  EXPECT_EQ(f.log, journal{"outcomes draw"});
  EXPECT_TRUE(arma::approx_equal(f.mcmc->level_components[1], C1, "absdiff", 0.0));

  frame empty(2);
  empty.mcmc->oneRep();
  empty.mcmc->tune();
  empty.mcmc->tune_check();
  EXPECT_TRUE(empty.log.empty());
}

class OptimizeDraws : public ::testing::Test {
 protected:
  void TearDown() override { sem::Estimator::optimize_draws = saved; }
  const bool saved = sem::Estimator::optimize_draws;
};

TEST_F(OptimizeDraws, LatentAndPhantomModelsDrawFirstOnlyWhenSet) {
  const std::vector<std::pair<std::string, int>> list = {
      {"y", data::continuous}, {"f", data::latent}, {"z", data::continuous},
      {"p", data::phantom}};
  const struct {
    bool optimize;
    journal expected;
  } cases[] = {
      {true, {"f draw", "p draw", "y draw", "z draw", "b1 draw", "b2 draw"}},
      {false, {"y draw", "f draw", "z draw", "p draw", "b1 draw", "b2 draw"}},
  };
  for (const auto& c : cases) {
    sem::Estimator::optimize_draws = c.optimize;
    outcome_set s;
    s.models(list);
    s.constraints({"b1", "b2"});
    s.set->draw(s.chain.mcmc->data);
    EXPECT_EQ(s.log, c.expected) << "optimize_draws " << c.optimize;
  }
}

TEST(Sweep, ThousandSweepsAllocateNothingOfTheSamplersOwn) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  // The count sees allocations at all.
  ASSERT_GT(allocations_of([] {
              std::string text(100, 'a');
              volatile char c = text[50];
              (void)c;
            }),
            0);

  frame f(2);
  f.outcomes(true);
  SweepVariable& x = f.add(two_level_predictor(), {3}, true);
  x.centering_kind = 3;
  x.means_kind = 2;
  shape o;
  o.name = "o";
  o.kind = 1;
  o.missing = true;
  o.parts = {true, true};
  o.grand_level = 1;
  o.columns = {1};
  o.data_columns = {4};
  o.predictors = {index_column{0, 2}, index_column{0}};
  o.units = {12, 4};
  f.add(o, {}, true);
  f.mcmc->oneRep();  // the first sweep sizes the blocks' memory
  EXPECT_EQ(allocations_of([&] {
              for (int i = 0; i < 1000; ++i) f.mcmc->oneRep();
            }),
            0);

  outcome_set s;
  s.models({{"y", data::continuous}, {"f", data::latent}}, true);
  s.constraints({"b1"}, true);
  arma::Mat<double>& W = s.chain.mcmc->data;
  EXPECT_EQ(allocations_of([&] {
              for (int i = 0; i < 1000; ++i) s.set->draw(W);
            }),
            0);
}

}  // namespace
}  // namespace velto
