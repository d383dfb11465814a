/*
 * Checks how chainInfo turns the settings of one run into a plan per chain. It shares out the
 * iterations, deals the imputation numbers round the chains, draws the dispersions of the starting
 * values and supplies callbacks that store imputed data. The callbacks write into the InputFile
 * that made them, so that object has to outlive the plans while they are in use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/input_file.hpp"
#include "core/random.hpp"
#include "input_file_fixture.hpp"

namespace velto {
namespace {

class ChainPlansTest : public testing_support::ScriptTest {
 protected:
  InputFile record(const std::uint32_t& chains, const std::uint32_t& iterations,
                   const std::uint32_t& nimps) {
    InputFile f = read("");
    f.chains = chains;
    f.iterations = iterations;
    f.nimps = nimps;
    // With random starts off no dispersion is drawn, so a record made here needs no generator.
    f.randomStarts = false;
    return f;
  }
};

// Imputations are dealt like cards: with 3 chains, number 4 goes back to chain 1. The iterations
// left over from the division go to the first chains, so 10 over 3 chains gives 4, 3, 3. An unset
// number of imputations gives empty lists.
TEST_F(ChainPlansTest, ImputationNumbersInterleaveAndIterationsShare) {
  struct row {
    std::uint32_t chains, iterations, nimps;
    std::vector<std::vector<std::int32_t>> numbers;
    std::vector<std::uint32_t> shares;
  };
  const std::vector<row> rows = {
      {3, 10, 6, {{1, 4}, {2, 5}, {3, 6}}, {4, 3, 3}},
      {3, 9, 7, {{1, 4, 7}, {2, 5}, {3, 6}}, {3, 3, 3}},
      {2, 1001, 1, {{1}, {}}, {501, 500}},
      {2, 10, 5, {{1, 3, 5}, {2, 4}}, {5, 5}},
      {3, 3, 2, {{1}, {2}, {}}, {1, 1, 1}},
      {2, 4, InputFile::unset, {{}, {}}, {2, 2}},
  };
  for (const row& r : rows) {
    InputFile f = record(r.chains, r.iterations, r.nimps);
    const auto plans = f.chainInfo();
    ASSERT_EQ(plans.size(), r.chains);
    for (std::size_t k = 0; k < plans.size(); ++k) {
      EXPECT_EQ(plans[k].chain_number, static_cast<std::int32_t>(k + 1));
      EXPECT_EQ(plans[k].imp_numbers, r.numbers[k]) << r.chains << "/" << r.nimps << " chain " << k;
      EXPECT_EQ(plans[k].save_functions.size(), r.numbers[k].size());
      EXPECT_EQ(plans[k].iterations, r.shares[k]);
    }
  }
}

// With 2 iterations a third chain would get none. Equal numbers are still accepted, as the 3 and 3
// row above shows.
TEST_F(ChainPlansTest, MoreChainsThanIterationsIsRefused) {
  InputFile f = record(3, 2, 1);
  try {
    f.chainInfo();
    ADD_FAILURE() << "must refuse";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(), "ERROR: More chains than iterations requested.");
  }
}

// One normal value is drawn per chain, also for chain 1, whose value is not used. The others are
// scaled by the dispersion setting with alternating sign: -2 z[1], 2 z[2], -2 z[3].
TEST_F(ChainPlansTest, DispersionsAlternateAndTheFirstChainStartsUndispersed) {
  InputFile f = record(4, 100, InputFile::unset);
  f.rng = std::make_shared<Random>(41, 0);
  f.randomStarts = true;
  f.startsDispersion = 2.0;
  // Same seed as the record's generator, so it yields the same values and can predict the plans.
  Random copy(41, 0);
  const auto plans = f.chainInfo();
  std::vector<double> z(4);
  for (double& v : z) v = copy.rnorm();
  EXPECT_EQ(plans[0].dispersion, 0.0);
  EXPECT_DOUBLE_EQ(plans[1].dispersion, -2.0 * z[1]);
  EXPECT_DOUBLE_EQ(plans[2].dispersion, 2.0 * z[2]);
  EXPECT_DOUBLE_EQ(plans[3].dispersion, -2.0 * z[3]);
  EXPECT_DOUBLE_EQ(f.rng->rnorm(), copy.rnorm()) << "four draws taken, no more";

  InputFile fixed = record(4, 100, InputFile::unset);
  fixed.rng = std::make_shared<Random>(41, 0);
  for (const auto& p : fixed.chainInfo()) EXPECT_EQ(p.dispersion, 0.0);
  Random untouched(41, 0);
  EXPECT_DOUBLE_EQ(fixed.rng->rnorm(), untouched.rnorm()) << "nothing drawn without random starts";
}

TEST_F(ChainPlansTest, PlansCarryTheRecordsSettingsAndCallbacksWriteTheirOwnSlot) {
  InputFile f = read("SAVE: stacked = s.dat, avgimp = a.dat;");
  f.chains = 2;
  f.iterations = 10;
  f.nimps = 3;
  f.burn = 7;
  f.tuneCheck = 50;
  f.saveLatent = true;
  f.randomStarts = false;
  // Imputations are numbered from 1 and stored under their number, so 3 of them need 4 slots and
  // slot 0 stays empty.
  f.imputations.assign(4, arma::mat());
  const auto plans = f.chainInfo();
  EXPECT_EQ(plans[1].burn, 7u);
  EXPECT_EQ(plans[1].tune_interval, 50u);
  EXPECT_TRUE(plans[1].save_latent);
  EXPECT_FALSE(plans[1].save_residuals);
  EXPECT_TRUE(plans[1].save_stats);
  for (const auto& p : plans) {
    for (std::size_t j = 0; j < p.imp_numbers.size(); ++j) {
      // Hands each callback a matrix holding its own number, so a value in the wrong slot is seen
      // below.
      p.save_functions[j](arma::mat(1, 1, arma::fill::value(p.imp_numbers[j])));
    }
  }
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.imputations[i](0, 0), i);
  EXPECT_TRUE(f.imputations[0].is_empty());
}

}  // namespace
}  // namespace velto
