/*
 * Tests a single chain's run and the group that runs several chains on threads. A chain goes
 * through burn-in with tuning, a tuning check and the sampling iterations, filling its stores,
 * handing over imputations and keeping an exception instead of letting it out. The group runs the
 * chains in batches, rethrows a kept failure and joins the stores into summaries. The fake sampler
 * counts its sweeps, so a stored value tells which sweep it came from. Chains read static
 * switches, which is why the fixture resets them around each test.
 */
#include "app/chain.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "app/time_text.hpp"
#include "core/error.hpp"
#include "fake_sampler.hpp"

namespace velto {
namespace {

using testing_support::fake_sampler;

/// Restores the run-wide switches that chains read.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    chain_info::compute_corrs = true;
    chain_info::compute_DIC = true;
    chain_info::crash_on_tune_fail = true;
    Application::print_iterations = false;
    // One test points this at a temporary file that it closes, so it must not stay there for the
    // next test.
    Application::fp = stdout;
  }

  // Builds a plan whose imputation numbers start at 10, so that a printed number cannot be
  // mistaken for its position in the list. Each number gets a callback that does nothing, which
  // keeps the two lists equally long; tests that care replace the callbacks before building the
  // chain.
  static chain_info plan(const std::uint32_t& burn, const std::uint32_t& iterations,
                         const std::uint32_t& imputations = 0, const std::int32_t& number = 1) {
    chain_info p;
    p.burn = burn;
    p.iterations = iterations;
    p.chain_number = number;
    for (std::uint32_t j = 0; j < imputations; ++j) {
      p.imp_numbers.push_back(static_cast<std::int32_t>(10 + j));
      p.save_functions.emplace_back([](const arma::Mat<double>&) {});
    }
    return p;
  }

  /// Runs one chain, returning the lines it printed.
  static std::vector<std::string> run(chain<fake_sampler>& c) {
    ::testing::internal::CaptureStdout();
    // An exception inside the chain does not leave this call; it is found in the chain's failure
    // member afterwards.
    c.run();
    return lines(::testing::internal::GetCapturedStdout());
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  /// The counts of the lines that begin with `prefix`, read from "... %i ...".
  static std::vector<long> counts(const std::vector<std::string>& out, const std::string& what) {
    // The whole line has to match, not just its beginning. With "burn-in iteration" as the
    // searched words, a line that goes on with "3 " gives 3, and lines of another kind are
    // skipped.
    std::vector<long> n;
    const std::regex re("  Chain \\d+ " + what + " (\\d+) .*");
    std::smatch m;
    for (const auto& l : out)
      if (std::regex_match(l, m, re)) n.push_back(std::stol(m[1]));
    return n;
  }
};

// The parameters start at 0.25, so four burn-in sweeps store 1.25 to 4.25 and the five sampling
// sweeps go on with 5.25 to 9.25. This shows that sampling continues from the burn-in and that
// columns follow the iterations.
TEST_F(ChainTest, StoresHoldEveryDrawInIterationOrder) {
  auto s = std::make_shared<fake_sampler>(3);
  // Has to come before the chain is built, which takes its start vector from these parameters.
  s->params.fill(0.25);
  chain<fake_sampler> c(s, plan(4, 5));
  EXPECT_EQ(c.burn_store.draws.n_rows, 3u);
  EXPECT_EQ(c.burn_store.draws.n_cols, 4u);
  EXPECT_EQ(c.iter_store.draws.n_cols, 5u);
  EXPECT_EQ(c.simple_store.draws.n_rows, 2u);
  EXPECT_EQ(c.corr_store.draws.n_rows, 2u);
  EXPECT_TRUE(c.corr_store.start.is_empty());
  EXPECT_DOUBLE_EQ(c.burn_store.start(0), 0.25);
  run(c);
  EXPECT_FALSE(c.failure);
  // The index of the next free column, and so the number of draws stored; it equals the number of
  // columns once a store is full.
  EXPECT_EQ(c.burn_store.next, 4u);
  EXPECT_EQ(c.iter_store.next, 5u);
  EXPECT_EQ(c.corr_store.next, 5u);
  for (arma::uword i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.burn_store.draws(2, i), 1.25 + i);
  for (arma::uword i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(c.iter_store.draws(0, i), 5.25 + i);
    EXPECT_DOUBLE_EQ(c.simple_store.draws(1, i), 5.0 + i);  // sweeps so far
  }
  EXPECT_EQ(c.fit.log_likelihood.count, 5u);
  EXPECT_EQ(c.fit.log_sum_exp.count, 5u);
}

TEST_F(ChainTest, SwitchedOffCorrelationsAndFitLeaveTheirStoresEmpty) {
  // Switched off before the chain is built, because its stores get their size at construction.
  chain_info::compute_corrs = false;
  chain_info::compute_DIC = false;
  auto s = std::make_shared<fake_sampler>(1);
  s->n_simple = 0;
  chain<fake_sampler> c(s, plan(0, 3));
  run(c);
  EXPECT_TRUE(c.corr_store.draws.is_empty());
  EXPECT_EQ(c.corr_store.next, 0u);
  EXPECT_EQ(c.simple_store.draws.n_rows, 0u);
  // A store without rows still counts its draws, unlike the correlation store, which is not
  // touched when switched off.
  EXPECT_EQ(c.simple_store.next, 3u);
  EXPECT_EQ(c.fit.log_likelihood.count, 0u);
}

// Tuning happens at multiples of the interval that lie strictly below half the burn-in. With 1000
// and 100 the multiple 500 is already too late; with 200 and 100 the first multiple is the half
// itself, so nothing is tuned. An interval of 0 means no tuning and must not be used as a divisor.
TEST_F(ChainTest, TuningRunsInTheFirstHalfOfTheBurnInOnly) {
  struct row {
    std::uint32_t burn, interval;
    std::vector<std::int64_t> tuned;
  };
  for (const row& r : std::vector<row>{{1000, 100, {100, 200, 300, 400}},
                                      {200, 100, {}},
                                      {8, 3, {3}},
                                      {8, 0, {}},
                                      {0, 100, {}}}) {
    auto s = std::make_shared<fake_sampler>(1);
    chain_info p = plan(r.burn, 1);
    p.tune_interval = r.interval;
    chain<fake_sampler> c(s, p);
    run(c);
    EXPECT_EQ(s->tuned_at, r.tuned) << "burn " << r.burn << " interval " << r.interval;
    EXPECT_EQ(s->checks, 1) << "the check runs also without burn-in";
  }
}

// With the switch on, bad tuning ends the chain after burn-in, before a sampling draw is stored.
// With it off the check is not made at all, so its count stays 0 and the chain stores its three
// draws.
TEST_F(ChainTest, FailedTuningCheckEndsTheChainUnlessAllowed) {
  for (const bool crash : {true, false}) {
    chain_info::crash_on_tune_fail = crash;
    auto s = std::make_shared<fake_sampler>(1);
    s->bad_tuning = true;
    chain<fake_sampler> c(s, plan(2, 3));
    const auto out = run(c);
    EXPECT_EQ(static_cast<bool>(c.failure), crash);
    EXPECT_EQ(c.iter_store.next, crash ? 0u : 3u);
    EXPECT_EQ(s->checks, crash ? 1 : 0);
    EXPECT_EQ(out.back().find("  Chain 1 had an error on ") == 0, crash) << out.back();
  }
}

// The step between lines is the count divided by 4, rounded down, but at least 1. So 3 sweeps give
// a line each, 16 give four lines, and 10 have a step of 2 and give five lines instead of four.
TEST_F(ChainTest, ProgressLinesFollowTheQuarters) {
  struct row {
    std::uint32_t burn, iterations;
    std::vector<long> burn_lines, iteration_lines;
  };
  for (const row& r : std::vector<row>{{3, 0, {1, 2, 3}, {}},
                                      {8, 2, {2, 4, 6, 8}, {1, 2}},
                                      {0, 16, {}, {4, 8, 12, 16}},
                                      {0, 10, {}, {2, 4, 6, 8, 10}}}) {
    auto s = std::make_shared<fake_sampler>(1);
    chain<fake_sampler> c(s, plan(r.burn, r.iterations, 0, 7));
    const auto out = run(c);
    EXPECT_EQ(counts(out, "burn-in iteration"), r.burn_lines) << r.burn;
    EXPECT_EQ(counts(out, "completed iteration"), r.iteration_lines) << r.iterations;
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front().find("  Chain 7 burn-in started on "), 0u);
    EXPECT_EQ(out.back().find("  Chain 7 finished on "), 0u);
    // Index of the line that ends the burn-in: the start line comes first, then the burn-in lines.
    // For 3 of those it is index 4.
    const std::size_t end_of_burn = 1 + r.burn_lines.size();
    EXPECT_EQ(out[end_of_burn].find("  Chain 7 completed burn-in on "), 0u);
    if (r.iterations == 0) {
      // Without sampling iterations only the finishing line follows, so the index plus two is the
      // number of lines.
      EXPECT_EQ(out.size(), end_of_burn + 2);
    }
  }
}

// The save step is the iterations divided by the imputations, rounded down and at least 1, and
// saving stops when the imputations run out. Thus 10 and 4 save after 2, 4, 6 and 8 but not after
// 10. With 3 iterations and 5 imputations just the first three are saved.
TEST_F(ChainTest, ImputationsAreHandedOverAtTheSavePoints) {
  struct row {
    std::uint32_t iterations, imputations;
    std::vector<double> saved_after;  // sweeps done at each hand-over
  };
  for (const row& r : std::vector<row>{{10, 3, {3, 6, 9}},
                                      {10, 4, {2, 4, 6, 8}},
                                      {10, 0, {}},
                                      {3, 5, {1, 2, 3}},
                                      {1, 1, {1}}}) {
    auto s = std::make_shared<fake_sampler>(1);
    chain_info p = plan(0, r.iterations, r.imputations);
    p.save_latent = true;
    std::vector<double> saved;
    // The callbacks are replaced before the chain gets the plan. They hold a reference to the
    // list, which therefore has to live until the run is over.
    for (auto& f : p.save_functions) f = [&saved](const arma::Mat<double>& d) {
      EXPECT_EQ(d.n_cols, 3u);  // the latent flag reaches getData
      saved.push_back(d(0, 0));
    };
    chain<fake_sampler> c(s, p);
    const auto out = run(c);
    EXPECT_EQ(saved, r.saved_after) << r.iterations << " / " << r.imputations;
    std::vector<long> numbers(saved.size());
    // Only hand-overs that took place are announced, so the expected numbers follow the saved list
    // and not the planned count: 10, 11, 12 for 5 planned imputations over 3 iterations.
    for (std::size_t j = 0; j < saved.size(); ++j) numbers[j] = 10 + static_cast<long>(j);
    EXPECT_EQ(counts(out, "saved imputation"), numbers);
  }
}

// The fake's data hold the sweep number, so the mean over sweeps 1 to 4 is 2.5. The average covers
// every sampling iteration and needs no planned imputations.
TEST_F(ChainTest, ImputedDataAreAveragedWhenAsked) {
  auto s = std::make_shared<fake_sampler>(1);
  chain_info p = plan(0, 4);
  p.save_stats = true;
  chain<fake_sampler> c(s, p);
  run(c);
  EXPECT_EQ(c.imp_stats.count, 4u);
  EXPECT_DOUBLE_EQ(c.imp_stats.mean(1, 1), 2.5);
}

// Three ways to fail inside a run: an exception in a sweep, a failed correlation model and a
// likelihood that the chain rejects. The draws stored before the failure stay in the store.
TEST_F(ChainTest, FailuresEndTheChainAndAreKept) {
  {
    auto s = std::make_shared<fake_sampler>(1);
    s->fail_at = 4;
    chain<fake_sampler> c(s, plan(2, 5));
    const auto out = run(c);
    ASSERT_TRUE(c.failure);
    // Sweeps 1 and 2 are burn-in, sweep 3 stores one draw and sweep 4 fails before storing.
    EXPECT_EQ(c.iter_store.next, 1u);
    EXPECT_EQ(out.back().find("  Chain 1 had an error on "), 0u);
  }
  {
    auto s = std::make_shared<fake_sampler>(1);
    s->bad_correlations = true;
    chain<fake_sampler> c(s, plan(0, 2));
    run(c);
    ASSERT_TRUE(c.failure);
    try {
      // The kept exception can be read only by throwing it again; here its type and text must be
      // those a user gets to see.
      std::rethrow_exception(c.failure);
    } catch (const error& e) {
      EXPECT_STREQ(e.what(),
                   "ERROR: The model for correlations among residuals failed.\n"
                   "       Disable estimating this model using 'OPTIONS: disable_corrs'");
    }
  }
  {
    auto s = std::make_shared<fake_sampler>(1);
    s->growing_likelihood = true;
    chain<fake_sampler> c(s, plan(0, 3));
    run(c);
    ASSERT_TRUE(c.failure);
    // Two draws are in the store when the third iteration fails.
    EXPECT_EQ(c.iter_store.next, 2u);
  }
}

// The layout is that of ctime without the weekday and its blank, which is what dropping four
// characters does. Both sides use the local time zone, so the test holds in any zone.
TEST_F(ChainTest, TimeTextHasTheLayoutOfTheCalendarClock) {
  const std::time_t t = 1766000000;  // fixed instant
  const std::string text = time_text(t);
  EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [ 123][0-9] "
                                                "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}\n")))
      << text;
  EXPECT_EQ(text, std::string(std::ctime(&t)).substr(4));
}

// Progress always goes to the screen. With the switch off the report gets a single newline in its
// place; with it on, the same text as the screen.
TEST_F(ChainTest, ProgressReachesTheReportOnlyWhenIterationsArePrinted) {
  for (const bool print : {false, true}) {
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    Application::fp = report;
    Application::print_iterations = print;
    chain_group<fake_sampler> g;
    g.chains.emplace_back(std::make_shared<fake_sampler>(1), plan(1, 1));
    ::testing::internal::CaptureStdout();
    g.exec();
    const std::string screen = ::testing::internal::GetCapturedStdout();
    // The stream was written last, and C requires repositioning before it may be read.
    std::rewind(report);
    std::string copied;
    for (int ch; (ch = std::fgetc(report)) != EOF;) copied += static_cast<char>(ch);
    std::fclose(report);
    // The file is closed now, so the static pointer must not go on pointing to it.
    Application::fp = stdout;
    EXPECT_EQ(screen.find("\nITERATION HISTORY:\n\n"), 0u);
    EXPECT_EQ(copied, print ? screen : "\n");
  }
}

// A failure does not stop the group: when chain 2 fails in the first batch, chain 3 still runs and
// stores its 4 draws. The exception is thrown after that, and if chains 2 and 3 both fail it is
// the one of chain 2.
TEST_F(ChainTest, GroupRunsBatchesAndRethrowsTheFirstFailureInChainOrder) {
  for (const std::vector<int>& failing : std::vector<std::vector<int>>{{}, {2}, {2, 3}, {3}}) {
    chain_group<fake_sampler> g;
    g.threads = 2;
    g.chains.reserve(3);
    for (int k = 1; k <= 3; ++k) {
      auto s = std::make_shared<fake_sampler>(1);
      for (int f : failing)
        if (f == k) {
          // After one burn-in sweep, failing at sweep 2 + k leaves exactly k draws: chain 2 stores
          // sweeps 2 and 3 and fails at 4. The different counts show that each chain kept its own
          // store.
          s->fail_at = 2 + k;
          s->fail_text = std::to_string(k);
        }
      g.chains.emplace_back(s, plan(1, 4, 0, k));
    }
    ::testing::internal::CaptureStdout();
    std::string thrown;
    try {
      g.exec();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    const auto out = lines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(thrown, failing.empty() ? "" : std::to_string(failing.front())) << thrown;
    // No line of chain 3 before both chains of the first batch have ended.
    std::size_t first3 = out.size(), last12 = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].find("  Chain 3 ") == 0) first3 = std::min(first3, i);
      if (out[i].find("  Chain 1 ") == 0 || out[i].find("  Chain 2 ") == 0) last12 = i;
    }
    EXPECT_LT(last12, first3);
    for (int k = 1; k <= 3; ++k) {
      const bool failed = std::find(failing.begin(), failing.end(), k) != failing.end();
      EXPECT_EQ(static_cast<bool>(g.chains[k - 1].failure), failed) << k;
      EXPECT_EQ(g.chains[k - 1].iter_store.next, failed ? static_cast<unsigned>(k) : 4u);
    }
  }
}

TEST_F(ChainTest, AnEmptyGroupOrNoThreadsIsAnInternalError) {
  chain_group<fake_sampler> g;
  EXPECT_THROW(
      {
        try {
          g.exec();
        } catch (const error_debug& e) {
          EXPECT_STREQ(e.what(), "Number of chains is set to zero!");
          // Thrown on after the text is checked, so that EXPECT_THROW sees the exception and can
          // check its type.
          throw;
        }
      },
      error_debug);
  g.chains.emplace_back(std::make_shared<fake_sampler>(1), plan(0, 1));
  // The group has a chain by now, so this reaches the check for threads and not the one for
  // chains.
  g.threads = 0;
  ::testing::internal::CaptureStdout();
  try {
    g.exec();
    ADD_FAILURE() << "no threads must fail";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Number of threads is set to zero!");
  }
  ::testing::internal::GetCapturedStdout();
}

// The chains get the same seeds in each round, so the draws may not depend on how many chains run
// at once. The round with one thread, where the chains run one after another, is the reference for
// the other two.
TEST_F(ChainTest, TheSameSeedGivesTheSameStoresWhateverTheThreads) {
  std::vector<arma::Mat<double>> first;
  for (const std::uint32_t threads : {1u, 2u, 3u}) {
    chain_group<fake_sampler> g;
    g.threads = threads;
    g.chains.reserve(3);
    for (int k = 1; k <= 3; ++k) {
      g.chains.emplace_back(std::make_shared<fake_sampler>(4, 90 + k), plan(20, 50, 0, k));
    }
    ::testing::internal::CaptureStdout();
    g.exec();
    ::testing::internal::GetCapturedStdout();
    const Summary s = g.iterations();
    if (first.empty()) {
      first = s.chains;
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      // A tolerance of zero demands equal values: a different order of random draws would show at
      // once.
      EXPECT_TRUE(arma::approx_equal(s.chains[k], first[k], "absdiff", 0.0)) << threads;
    }
  }
}

// An empty group has no draws to gather, which is an error for the summaries, but the merged fit
// and averages just come back with a count of 0.
TEST_F(ChainTest, GatheringJoinsTheChainsInChainOrder) {
  chain_group<fake_sampler> g;
  EXPECT_THROW(g.iterations(), error_debug);
  EXPECT_EQ(g.dic().log_likelihood.count, 0u);
  EXPECT_EQ(g.avgImp().count, 0u);

  g.threads = 2;
  g.chains.reserve(2);
  for (int k = 1; k <= 2; ++k) {
    // Unequal lengths of 6 and 5 iterations, so that the joining has to cope with chains of
    // different column counts.
    chain_info p = plan(3, k == 1 ? 6 : 5, 0, k);
    p.save_stats = true;
    g.chains.emplace_back(std::make_shared<fake_sampler>(2), p);
  }
  ::testing::internal::CaptureStdout();
  g.exec();
  ::testing::internal::GetCapturedStdout();

  const Summary it = g.iterations();
  ASSERT_EQ(it.chains.size(), 2u);
  EXPECT_EQ(it.n_iter, 6u);  // the first chain's count
  EXPECT_EQ(it.chains[0].n_cols, 6u);
  EXPECT_EQ(it.chains[1].n_cols, 5u);
  EXPECT_EQ(g.burn().n_iter, 3u);
  EXPECT_EQ(g.simple().chains[1].n_rows, 2u);
  EXPECT_EQ(g.resid_cor().chains[0].n_rows, 2u);

  // Merged accumulators equal one pass over every chain's draws.
  RunStat<arma::Mat<double>> direct;
  RunStat<arma::Cube<double>> fit;
  for (int k = 1; k <= 2; ++k) {
    // The sampling sweeps follow 3 burn-in sweeps, so they are 4 to 9 for chain 1 and 4 to 8 for
    // chain 2, 11 in total. The imputed data hold the sweep number and the likelihood its
    // negative.
    for (int i = 4; i <= (k == 1 ? 9 : 8); ++i) {
      arma::Mat<double> d(2, 2);
      d.fill(i);
      direct += d;
      arma::Cube<double> c(2, 2, 1);
      c.fill(-i);
      fit += c;
    }
  }
  const auto merged = g.avgImp();
  EXPECT_EQ(merged.count, direct.count);
  // Merging two accumulators rounds differently from adding the draws one by one, so the values
  // are compared with a small tolerance.
  EXPECT_NEAR(merged.mean(0, 0), direct.mean(0, 0), 1e-12);
  EXPECT_NEAR(merged.sum_sq(1, 1), direct.sum_sq(1, 1), 1e-12);
  const auto dic = g.dic();
  EXPECT_EQ(dic.log_likelihood.count, 11u);
  EXPECT_NEAR(dic.log_likelihood.sum_sq(0, 0, 0), fit.sum_sq(0, 0, 0), 1e-12);

  // Gives chain 2 a third row while its 5 columns stay. Different column counts were accepted
  // above, so it must be the rows that make the join fail.
  g.chains[1].iter_store.draws.set_size(3, 5);
  try {
    g.iterations();
    ADD_FAILURE() << "chains of different row counts must fail";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Estimates don't match!");
  }
}

}  // namespace
}  // namespace velto
