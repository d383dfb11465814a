// The residual-correlation table of the report: which pairs are shown, their
// order, the level headings and the layout.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "results/summary.hpp"
#include "results/summary_settings.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace {

using testing::printed;

/// An outcome set that reports a given number of residual correlations.
class CorrelationCount : public sem_test::FakeEstimator {
 public:
  // Returned as it stands by n_correlations, so a test sets the count directly. The report then
  // needs at least that many rows of draws, one for each pair.
  unsigned correlations;
  explicit CorrelationCount(unsigned n) : correlations(n) {}
  unsigned n_correlations() const override { return correlations; }
};

// Starts on a new line and puts its dash in the last place of the label area that row() builds: 2
// + 30 + 1 = 33 characters.
const std::string rule = "\n                                -";
// One run for each statistic column, eleven wide like a cell of row(): a space, nine places for
// the value and a space.
const std::string dashes = "-----------";

// Expected text of one table line. The label may have at most 30 characters and a cell at most 9,
// because the padding lengths are unsigned subtractions that would wrap around. For example
// "0.100" gets 1 + 4 spaces in front and one behind.
std::string row(const std::string& label, const std::vector<std::string>& cells) {
  std::string out = "  " + label + std::string(30 - label.size(), ' ') + " ";
  for (const std::string& c : cells) out += " " + std::string(9 - c.size(), ' ') + c + " ";
  return out + "\n";
}

// Holds everything printCorrelations reads. A test fills `list` first, then calls sampler(), which
// creates `mcmc`, and only then report().
class CorrelationsReport : public testing::SummarySettings {
 protected:
  model_test::variables v = model_test::two_level();
  ModelList list;
  mcmc_test::table t;
  std::unique_ptr<sem::Mcmc> mcmc;

  // The base set-up goes first, so the single column chosen here stands whatever the base does. A
  // test that needs more columns replaces the list itself.
  void SetUp() override {
    SummarySettings::SetUp();
    Summary::cols = {Summary::column::mean};
  }
  // Both flags are static members and outlive the fixture, so a test that sets one would otherwise
  // change the output of the tests after it.
  void TearDown() override {
    sem::Mcmc::print_all_rcorrs = false;
    sem::Mcmc::sort_rcorrs = false;
    SummarySettings::TearDown();
  }

  /// A sampler of one or two levels whose outcome set counts `n` correlations
  /// (none when `n` is negative).
  void sampler(unsigned levels, int n) {
    // With two levels the identifier becomes column 0 and y column 1; with one level y is column
    // 0. The first t.set below therefore fills the cluster ids (two clusters of two records) in
    // one case and y itself in the other.
    if (levels == 2) t.add("id", 0, data::identifier);
    t.add("y", levels - 1)->outcome();
    t.intercept();
    t.set(0, {1, 1, 2, 2});
    if (levels == 2) t.set(1, {0.5, 1.5, 2.5, 3.5});
    mcmc = std::make_unique<sem::Mcmc>(t.list, t.data(), 4, -1, 0.01);
    // Zero still installs an outcome set, one that counts no correlations. A negative `n` leaves
    // the sampler without the set, which is a separate case for the report.
    if (n >= 0) mcmc->outcomes = std::make_unique<CorrelationCount>(static_cast<unsigned>(n));
  }

  /// A block holding the residual correlations of the named outcomes.
  void block(const std::vector<std::string>& members) {
    // The block goes to the end of `list`, so the outcome models have to be in the list already;
    // assigning `list` afterwards would drop it.
    Model b(model::anyVariable(data::variable::_multi, model::multivariate));
    b.levels = 1;
    for (const std::string& m : members) b.fixed.emplace_back(v[m], model::plain);
    list.models.push_back(b);
  }

  // Dereferences `mcmc`, so sampler() must have run. The list and the static flags are read at the
  // time of the call, which lets one test print the same draws under several settings.
  std::string report(const Summary& draws) const {
    return printed([&](FILE* f) { mcmc->printCorrelations(f, list, draws); });
  }
};

TEST_F(CorrelationsReport, NothingToShowPrintsOneLine) {
  list = model_test::listOf(v, {"y ~ fx"});
  // Rows are correlations and columns are draws; the second argument is the number of draws in a
  // chain.
  const Summary none(arma::Mat<double>(0, 10), 10);
  for (const bool all : {false, true}) {
    sem::Mcmc::print_all_rcorrs = all;
    // Adds its columns to `t`, which is why each pass ends with a fresh table.
    sampler(2, 0);
    EXPECT_EQ(report(none), "  No residual correlations.\n\n\n") << all;
    t = mcmc_test::table();
  }
  sampler(1, -1);  // no outcome set at all
  EXPECT_EQ(report(none), "  No residual correlations.\n\n\n");
}

TEST_F(CorrelationsReport, OneLevelSortedByAbsoluteMeanWithoutLevelHeading) {
  v = model_test::single_level();
  list = model_test::listOf(v, {"y ~ fx", "z ~ fx", "x ~ fx"});
  // Pairs (y, z), (y, x), (z, x) with means 0.1, -0.5 and 0.3.
  const arma::Mat<double> chain{{0.1, 0.1}, {-0.5, -0.5}, {0.3, 0.3}};
  // Two chains of two draws each give the 4 iterations of the count line.
  Summary draws(std::vector<arma::Mat<double>>{chain, chain}, 2);
  sampler(1, 3);

  const std::string header = "Correlations                     " + std::string("      Mean ");
  const std::string table_end = rule + dashes + "\n\n\n";
  EXPECT_EQ(report(draws), "  Summaries based on 4 iterations using 2 chains.\n\n\n" + header +
                               rule + dashes + "\n\n" + row("y, z", {"0.100"}) +
                               row("y, x", {"-0.500"}) + row("z, x", {"0.300"}) + table_end);

  // Only the order of the rows changes: 0.5, 0.3, 0.1 by absolute value, while the sign is still
  // printed.
  sem::Mcmc::sort_rcorrs = true;
  EXPECT_EQ(report(draws), "  Summaries based on 4 iterations using 2 chains.\n\n\n" + header +
                               rule + dashes + "\n\n" + row("y, x", {"-0.500"}) +
                               row("z, x", {"0.300"}) + row("y, z", {"0.100"}) + table_end);

  // Equal absolute means keep the pair order.
  const arma::Mat<double> tied = arma::Col<double>{0.2, -0.4, 0.4};
  const std::string sorted = report(Summary(tied, 1));
  // Without a tie rule -0.4 and 0.4 could come out either way; y, x is the earlier pair and must
  // stay ahead of z, x.
  EXPECT_LT(sorted.find("y, x"), sorted.find("z, x"));
  EXPECT_LT(sorted.find("z, x"), sorted.find("y, z"));
  EXPECT_NE(sorted.find("using 1 chain.\n"), std::string::npos);
}

// A pair the block estimates is referred to the block's table, not left
// out as if the model held no correlation.
TEST_F(CorrelationsReport, PairsModelledByABlockAreReferredToItUnlessAllAreAsked) {
  list = model_test::listOf(v, {"y ~ fx", "z ~ fx"});
  block({"z", "y"});  // either order of the names matches
  const Summary draws(arma::Mat<double>(1, 3, arma::fill::value(0.25)), 3);
  sampler(2, 1);
  // The pair is named in list order, y before z, but the matrix in the block's own order, z y.
  // With no other pair on the level, no table is printed.
  EXPECT_EQ(report(draws),
            "  Summaries based on 3 iterations using 1 chain.\n\n"
            "\n   Level-1:\n\n   y, z: estimated by the model, under Covariance Matrix: z y.\n\n");

  // The table row now replaces the referral, and the level heading stays.
  sem::Mcmc::print_all_rcorrs = true;
  EXPECT_EQ(report(draws), "  Summaries based on 3 iterations using 1 chain.\n\n"
                           "\n   Level-1:\n\nCorrelations                     " +
                               std::string("      Mean ") + rule + dashes + "\n\n" +
                               row("y, z", {"0.250"}) + rule + dashes + "\n\n\n");
}

TEST_F(CorrelationsReport, TwoLevelsWithAllRecordLevelPairsModelledReferLevelOneToTheBlock) {
  v.add("w2", 0);
  list = model_test::listOf(v, {"y ~ fx", "z ~ fx", "w ~ 1", "w2 ~ 1"});
  block({"y", "z"});
  Summary::cols = {Summary::column::mean, Summary::column::stddev};
  // Rows: (y, z) at level 1, then (w, w2) at level 2.
  const Summary draws(arma::Mat<double>{{0.9, 0.9}, {0.1, 0.3}}, 2);
  // One pair on each level. The referred pair still owns row 0 of the draws, so (w, w2) must be
  // read from row 1: mean 0.2 and deviation sqrt(0.02 / 1) = 0.141.
  sampler(2, 2);

  const std::vector<std::string> headers = draws.colNames();
  ASSERT_EQ(headers.size(), 2u);
  std::string header = "Correlations                     ";
  for (const std::string& h : headers) header += std::string(10 - h.size(), ' ') + h + " ";
  EXPECT_EQ(report(draws), "  Summaries based on 2 iterations using 1 chain.\n\n"
                           "\n   Level-1:\n\n"
                           "   y, z: estimated by the model, under Covariance Matrix: y z.\n\n"
                           "\n   Level-2:\n\n" +
                               header + rule + dashes + dashes + "\n\n" +
                               row("w, w2", {"0.200", "0.141"}) + rule + dashes + dashes +
                               "\n\n\n");
}

TEST_F(CorrelationsReport, LongLabelsAreCutAtThirtyCharacters) {
  v.add("an_outcome_with_a_long_name", 1);
  v.add("another_long_outcome_name", 1);
  list = model_test::listOf(v, {"an_outcome_with_a_long_name ~ fx", "another_long_outcome_name ~ fx"});
  sampler(2, 1);
  const std::string text = report(Summary(arma::Mat<double>(1, 1, arma::fill::value(0.5)), 1));
  // The first name has 27 characters, so the comma, the space and one letter of the second name
  // fill the 30. The leading newline ties the match to the start of a line.
  EXPECT_NE(text.find("\n" + row("an_outcome_with_a_long_name, a", {"0.500"})), std::string::npos)
      << text;
}

TEST_F(CorrelationsReport, DrawsWithFewerRowsThanPairsAreAnInternalFailure) {
  list = model_test::listOf(v, {"y ~ fx", "z ~ fx", "x ~ fx"});
  // Three pairs are counted but the draws have two rows, so the last pair has nothing to read.
  sampler(2, 3);
  EXPECT_THROW(report(Summary(arma::Mat<double>(2, 1, arma::fill::value(0.5)), 1)), error_debug);
}

}  // namespace
}  // namespace velto
