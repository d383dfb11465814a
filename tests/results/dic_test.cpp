/*
 * Checks the fit criteria, the printed block and the likelihood table that sem::DIC derives from
 * log-likelihood draws it does not store. Each draw is a cube of units by marginal and conditional
 * column by model, with the sum over models as last slice. fed() adds the draws to the two
 * accumulators of a fit and merge() joins the fits of several chains, while direct() computes the
 * same quantities from the stored draws for comparison. The tests with random draws set the seed
 * first, so their input is repeatable.
 */
#include "results/dic.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace velto {
namespace {

// Compares unequal to every number and to itself, so a marginal column filled with it would pass
// as different from the conditional one; the finiteness check has to catch it.
const double NA = std::numeric_limits<double>::quiet_NaN();

std::string printed(const sem::DIC& fit) {
  char* buf = nullptr;
  std::size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  fit.print(f);
  // Closing the stream flushes it and makes `buf` and `len` final, so the string is built after
  // this. The buffer then belongs to the caller and is freed once copied.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// A likelihood cube of `units` rows, two columns and one slice per model plus
// the per-unit sum slice last, as the samplers hand it over.
arma::Cube<double> with_sum(const arma::Cube<double>& models) {
  arma::Cube<double> cube(models.n_rows, 2, models.n_slices + 1);
  cube.head_slices(models.n_slices) = models;
  // Sums along the third dimension: a unit with -1 under one model and -2 under the other gets -3.
  // A sum of logs is the log of the joint likelihood.
  cube.slice(models.n_slices) = arma::sum(models, 2);
  return cube;
}

// Random draws: marginal and conditional log-likelihoods of every unit and model.
std::vector<arma::Cube<double>> random_draws(arma::uword iterations, arma::uword units,
                                             arma::uword models) {
  std::vector<arma::Cube<double>> draws;
  for (arma::uword i = 0; i < iterations; ++i) {
    arma::Cube<double> m(units, 2, models, arma::fill::randn);
    // Shifts the draws to about -40 with a spread of 0.8, where the plain likelihoods are tiny and
    // working on the log scale matters.
    m = m * 0.8 - 40.0;
    draws.push_back(with_sum(m));
  }
  return draws;
}

// Takes the half-open range [from, to). The default `to` is the largest size and is cut to the
// number of draws. Both accumulators must see the same draws, since the criteria combine them.
sem::DIC fed(const std::vector<arma::Cube<double>>& draws, std::size_t from = 0,
             std::size_t to = std::size_t(-1)) {
  sem::DIC fit;
  for (std::size_t i = from; i < std::min(to, draws.size()); ++i) {
    fit.log_likelihood += draws[i];
    fit.log_sum_exp += draws[i];
  }
  return fit;
}

// Here += takes a whole accumulator, not a single draw. `into` may still be empty, as it is for
// the first chain.
void merge(sem::DIC& into, const sem::DIC& chain) {
  into.log_likelihood += chain.log_likelihood;
  into.log_sum_exp += chain.log_sum_exp;
}

// Per unit and likelihood column c of slice s, straight from the stored draws.
struct Direct {
  // Shaped like one draw, so column 0 is marginal, column 1 conditional, and the last slice
  // belongs to the sum over models.
  arma::Cube<double> log_mean_lik, mean_ll, var_ll;
};

// Needs at least one draw, because the shape is taken from the first.
Direct direct(const std::vector<arma::Cube<double>>& draws) {
  const arma::Cube<double>& first = draws.front();
  Direct d{arma::Cube<double>(arma::size(first), arma::fill::zeros),
           arma::Cube<double>(arma::size(first), arma::fill::zeros),
           arma::Cube<double>(arma::size(first), arma::fill::zeros)};
  // A flat index reaches the same unit, column and slice in each cube, as all have one shape.
  for (arma::uword e = 0; e < first.n_elem; ++e) {
    arma::vec x(draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) x(i) = draws[i](e);
    // Taking out the largest value makes the largest exponent 0, so the exponentials cannot all
    // underflow. For draws of -40 and -41 the result is -40 + log((1 + 0.368) / 2) = -40.380.
    const double top = x.max();
    d.log_mean_lik(e) = top + std::log(arma::mean(arma::exp(x - top)));
    d.mean_ll(e) = arma::mean(x);
    d.var_ll(e) = arma::var(x);  // divisor n - 1
  }
  return d;
}

// lppd = sum of log mean exp, penalty = sum of variances, both on the sum slice;
// the mean log-likelihood summed over the model slices only.
TEST(ModelFit, CriteriaEqualTheirDefinitionsOnStoredDraws) {
  arma::arma_rng::set_seed(42);
  const auto draws = random_draws(300, 6, 2);
  const Direct d = direct(draws);
  const arma::uword sum = 2;

  // One chain, and three chains of unequal length merged in chain order.
  sem::DIC merged;
  // The chains have 97, 1 and 202 draws. The chain of one has no variance of its own, yet its draw
  // must still count in the merged variance.
  merge(merged, fed(draws, 0, 97));
  merge(merged, fed(draws, 97, 98));
  merge(merged, fed(draws, 98));
  for (const sem::DIC& fit : {fed(draws), merged}) {
    const auto v = fit.criteria();
    for (arma::uword c = 0; c < 2; ++c) {
      SCOPED_TRACE(c);
      const double lppd = arma::accu(d.log_mean_lik.slice(sum).col(c));
      const double penalty = arma::accu(d.var_ll.slice(sum).col(c));
      const double mean_ll = arma::accu(d.mean_ll.slice(0).col(c) + d.mean_ll.slice(1).col(c));
      // Twice the mean deviance minus the deviance at the log mean likelihood.
      const double dic2 = 2.0 * (-2.0 * mean_ll) - (-2.0 * lppd);
      const double waic = -2.0 * lppd + 2.0 * penalty;
      // The tolerance is relative because running updates and sums over stored draws round
      // differently.
      EXPECT_NEAR(v.dic2[c], dic2, 1e-9 * std::abs(dic2));
      EXPECT_NEAR(v.waic[c], waic, 1e-9 * std::abs(waic));
    }
  }
}

TEST(ModelFit, ConstantLikelihoodsGiveMinusTwiceTheSummedLogLikelihood) {
  // Two units, two models; marginal sum -4 - 6 = -10, conditional -7 - 7 = -14.
  arma::Cube<double> models(2, 2, 2);
  models.slice(0) = arma::Mat<double>{{-1, -2}, {-3, -4}};
  models.slice(1) = arma::Mat<double>{{-2, -0.5}, {-4, -0.5}};
  // Five equal draws have zero variance, and their log mean likelihood is the value itself.
  // Marginal: slices -4 and -6 give -10, hence DIC2 = 2 * 20 - 20 = 20 and WAIC = 20 + 0.
  // Conditional: slices -6 and -1 give -7, hence 14 for both.
  const sem::DIC fit = fed(std::vector<arma::Cube<double>>(5, with_sum(models)));
  const auto v = fit.criteria();
  EXPECT_DOUBLE_EQ(v.dic2[0], 20.0);
  EXPECT_DOUBLE_EQ(v.waic[0], 20.0);
  EXPECT_DOUBLE_EQ(v.dic2[1], 14.0);
  EXPECT_DOUBLE_EQ(v.waic[1], 14.0);
  EXPECT_EQ(printed(fit),
            "    Marginal Likelihood\n"
            "      DIC2                  20.000\n"
            "      WAIC                  20.000\n"
            "\n"
            "    Conditional Likelihood\n"
            "      DIC2                  14.000\n"
            "      WAIC                  14.000\n");
}

TEST(ModelFit, MarginalBlockOnlyWhenItDiffersAndIsFinite) {
  arma::arma_rng::set_seed(7);
  const std::string conditional_only_prefix = "    Conditional Likelihood\n      DIC2  ";

  // Single-level design: the marginal column is not a number throughout.
  auto single_level = random_draws(20, 4, 1);
  // Overwrites the column in each slice, the sum included, after with_sum has run.
  for (auto& cube : single_level) cube.col(0).fill(NA);
  // Marginal and conditional columns equal everywhere.
  auto equal = random_draws(20, 4, 1);
  for (auto& cube : equal) cube.col(0) = cube.col(1);

  for (const auto& draws : {single_level, equal}) {
    const std::string text = printed(fed(draws));
    // A match at position 0 means that the text starts with the conditional heading, with no blank
    // line before it. The three newlines counted below are the heading and its two criteria.
    EXPECT_EQ(text.rfind(conditional_only_prefix, 0), 0u) << text;
    EXPECT_EQ(text.find("Marginal"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  }
}

TEST(ModelFit, NothingIsPrintedWithoutTwoObservationsOfACube) {
  const arma::Cube<double> cube = with_sum(arma::Cube<double>(3, 2, 1, arma::fill::value(-2.0)));
  struct Case {
    const char* what;
    sem::DIC fit;
  };
  // A variance with divisor n - 1 needs two draws, which rules out the first two cases. The last
  // has four observations, but of cubes without elements.
  const std::vector<Case> cases = {
      {"no observation", sem::DIC{}},
      {"one sampling iteration", fed({cube})},
      {"empty cubes (no outcome models, or weights)",
       fed(std::vector<arma::Cube<double>>(4, arma::Cube<double>()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.fit.printable());
    EXPECT_EQ(printed(c.fit), "");
    // Asking for the criteria is an error here, whereas print writes nothing and likel_mat returns
    // a table without rows, so callers should ask printable() before criteria().
    EXPECT_THROW(c.fit.criteria(), error_debug);
    // The likelihood file gets an empty table of its seven columns.
    const arma::Mat<double> table = c.fit.likel_mat();
    EXPECT_EQ(table.n_rows, 0u);
    EXPECT_EQ(table.n_cols, 7u);
  }
}

TEST(ModelFit, LikelihoodTableHasTheSumBlockFirstThenEachModel) {
  arma::arma_rng::set_seed(3);
  const arma::uword units = 4;
  const auto draws = random_draws(50, units, 2);
  const Direct d = direct(draws);
  const arma::Mat<double> table = fed(draws).likel_mat();
  ASSERT_EQ(table.n_rows, 3 * units);
  ASSERT_EQ(table.n_cols, 7u);
  // Maps table blocks to cube slices: the sum is stored last but listed first, as block 0, and
  // models 1 and 2 come from slices 0 and 1.
  const arma::uword slice_of_block[] = {2, 0, 1};
  for (arma::uword b = 0; b < 3; ++b) {
    const arma::uword s = slice_of_block[b];
    for (arma::uword r = 0; r < units; ++r) {
      // Block 1, unit 2 is row 1 * 4 + 2 = 6 and is compared with slice 0.
      const arma::uword row = b * units + r;
      SCOPED_TRACE(row);
      EXPECT_EQ(table(row, 0), double(b));
      for (arma::uword c = 0; c < 2; ++c) {
        // After the block number come three pairs of columns, marginal before conditional: log
        // mean likelihood, mean and variance.
        EXPECT_NEAR(table(row, 1 + c), d.log_mean_lik(r, c, s), 1e-9);
        EXPECT_NEAR(table(row, 3 + c), d.mean_ll(r, c, s), 1e-9);
        EXPECT_NEAR(table(row, 5 + c), d.var_ll(r, c, s), 1e-9);
      }
    }
  }
}

TEST(ModelFit, AccumulatorsOfDifferentShapesAreAnInternalFailure) {
  const arma::Cube<double> cube = with_sum(arma::Cube<double>(3, 2, 1, arma::fill::value(-2.0)));
  sem::DIC fit = fed({cube, cube});
  // The replacement also gets two observations, so the counts agree and just the shapes differ, 3
  // x 2 x 2 against 2 x 2 x 2. Unlike a fit with too few draws, this one makes print throw.
  fit.log_sum_exp = LogSumExp<arma::Cube<double>>{};
  fit.log_sum_exp += arma::Cube<double>(2, 2, 2, arma::fill::zeros);
  fit.log_sum_exp += arma::Cube<double>(2, 2, 2, arma::fill::zeros);
  EXPECT_THROW(fit.likel_mat(), error_debug);
  EXPECT_THROW(fit.print(stdout), error_debug);
}

// The size test comes first so that memcmp never reads past the smaller cube. Comparing bytes is
// stricter than ==, as it tells 0.0 from -0.0.
bool identical(const arma::Cube<double>& a, const arma::Cube<double>& b) {
  return arma::size(a) == arma::size(b) &&
         std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0;
}

// Each chain thread feeds its own accumulators; the main thread merges them in
// chain order once all are joined, so the finishing order cannot matter.
TEST(ModelFit, MergingChainsInChainOrderIsBitIdenticalWhateverTheFinishingOrder) {
  arma::arma_rng::set_seed(11);
  const std::size_t chains = 4;
  const auto draws = random_draws(4 * 150, 5, 2);

  auto run = [&](const std::vector<int>& delay_ms) {
    // Sized before the threads start, so no slot moves while they run. Each thread writes its own
    // slot and only reads the shared draws, which is why no lock is needed.
    std::vector<sem::DIC> per_chain(chains);
    std::vector<std::thread> threads;
    // `k` is captured by value because the loop changes it while earlier threads may still be
    // starting.
    for (std::size_t k = 0; k < chains; ++k)
      threads.emplace_back([&, k] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms[k]));
        per_chain[k] = fed(draws, k * 150, (k + 1) * 150);
      });
    // Merging reads all slots, so each thread must have ended. Floating-point addition depends on
    // order, so the loop below goes by chain number and not by finishing time.
    for (auto& t : threads) t.join();
    sem::DIC all;
    for (const sem::DIC& chain : per_chain) merge(all, chain);
    return all;
  };

  const sem::DIC first = run({0, 10, 20, 30});   // chains end in order
  const sem::DIC second = run({30, 20, 10, 0});  // in reverse order
  const sem::DIC third = run({20, 0, 30, 10});
  for (const sem::DIC* other : {&second, &third}) {
    EXPECT_EQ(other->log_likelihood.count, first.log_likelihood.count);
    EXPECT_EQ(other->log_sum_exp.count, first.log_sum_exp.count);
    EXPECT_TRUE(identical(other->log_likelihood.mean, first.log_likelihood.mean));
    EXPECT_TRUE(identical(other->log_likelihood.sum_sq, first.log_likelihood.sum_sq));
    EXPECT_TRUE(identical(other->log_sum_exp.max, first.log_sum_exp.max));
    EXPECT_TRUE(identical(other->log_sum_exp.scaled_sum, first.log_sum_exp.scaled_sum));
    EXPECT_EQ(printed(*other), printed(first));
    // With a tolerance of 0.0 the tables must agree exactly.
    EXPECT_TRUE(arma::approx_equal(other->likel_mat(), first.likel_mat(), "absdiff", 0.0));
  }
}

}  // namespace
}  // namespace velto
