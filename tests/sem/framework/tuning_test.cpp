/*
 * Checks acceptance records, which hold counts of accepted and total proposals with a multiplier,
 * a target rate and a band. The step tests turn a record's rate into a new multiplier and look at
 * when the counts restart. The check tests gather the records whose rate is too far off into a
 * thrown error and compare its text. The row tests print the same kind of records through a
 * temporary file and compare whole lines, so column widths count too. A static debug switch is
 * shared by all printing and has to be reset between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sem/framework/error_tuning.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {
namespace {

using sem::tune_obj;
using sem::tune_results;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A record in the band 0.45 to 0.55 with the given counts, target and kind.
tune_obj record(std::uint64_t accepted, std::uint64_t total, double target = 0.5, int kind = 0,
                double multiplier = 2.0) {
  // The initialiser is positional and takes the upper bound before the lower one. The band stays
  // 0.45 to 0.55 whatever target is passed, so a record may have its target outside its band.
  return tune_obj{multiplier, accepted, total, 0.55, 0.45, target, kind};
}

TEST(TuneStep, AdaptsTheMultiplierAndRestartsTheCountsOnlyWhenItChanges) {
  struct Case {
    const char* what;
    tune_obj before;
    double multiplier;  // after the step
    bool restarted;
  };
  // The factor runs from 1/2 at rate 0 to 2 at rate 1, and is 1 at the target. For 3 of 4 it is 2
  // - 0.25 / 0.5 = 1.5, giving 3; for 1 of 4 the divisor is 2 - 0.25 / 0.5 = 1.5, giving 1.333.
  // The low target row has rate 0.5, inside the band, and still moves to 2.667: the target steers
  // the step, not the band.
  const Case cases[] = {
      {"no proposals", record(0, 0), 2.0, false},
      {"on target", record(5, 10), 2.0, false},
      {"rate 1 doubles", record(10, 10), 4.0, true},
      {"rate 0 halves", record(0, 10), 1.0, true},
      {"above: times 2 - (1 - r) / (1 - t)", record(3, 4), 2.0 * 1.5, true},
      {"below: over 2 - r / t", record(1, 4), 2.0 / 1.5, true},
      {"low target", record(1, 2, 0.25), 2.0 * (2.0 - 0.5 / 0.75), true},
      {"logistic kind never tuned", record(10, 10, 0.5, 1), 2.0, false},
      {"NaN target", record(10, 10, nan), 2.0, false},
  };
  for (const Case& c : cases) {
    tune_obj r = c.before;
    r.tune();
    EXPECT_DOUBLE_EQ(r.multiplier, c.multiplier) << c.what;
    EXPECT_EQ(r.accepted, c.restarted ? 0u : c.before.accepted) << c.what;
    EXPECT_EQ(r.total, c.restarted ? 0u : c.before.total) << c.what;
    EXPECT_EQ(r.upper, 0.55) << c.what;  // the band and target stay
    EXPECT_EQ(r.lower, 0.45) << c.what;
    EXPECT_EQ(r.kind, c.before.kind) << c.what;
  }
}

TEST(TuneStep, CountsBeyondThirtyTwoBitsKeepTheirRate) {
  // An imputation record of 100,000 rows passes 2^32 proposals within 43,000
  // iterations; the count must carry on past it.
  tune_obj r = record(2147483647ull, 4294967295ull);
  // Both counts go up by one to 2^31 and 2^32, whose quotient is exactly 0.5, so the rate can be
  // compared without a tolerance. A 32-bit total would wrap to 0 here.
  ++r.total;
  ++r.accepted;
  EXPECT_EQ(r.total, 4294967296ull);
  EXPECT_EQ(r.rate(), 0.5);
  EXPECT_EQ(r.str(), "imputation, 0.500000, 2.000000");
  EXPECT_NO_THROW(tune_results{r}.check());
  r.tune();
  EXPECT_EQ(r.total, 4294967296ull);  // on target: kept counting
}

TEST(TuneCheck, FailsOutsideTheBandByTheToleranceBothEndsInclusive) {
  struct Case {
    const char* what;
    tune_obj r;
    bool fails;
  };
  // 0.55 + tolerance is the double 0.7000000000000001, 0.45 - tolerance the double 0.3.
  const Case cases[] = {
      {"rate 0.7 is inside", record(7, 10), false},
      {"rate 0.71", record(71, 100), true},
      {"rate 0.3 fails", record(3, 10), true},
      {"rate 0.31 is inside", record(31, 100), false},
      {"rate 1", record(10, 10), true},
      {"rate 0", record(0, 10), true},
      {"no proposals", record(0, 0), false},
      {"NaN target", record(0, 10, nan), false},
      {"infinite target", record(0, 10, inf), false},
      {"logistic with NaN target", record(10, 10, nan, 1), false},
  };
  // The limits themselves count as failing: 3/10 equals the lower one and fails, while 7/10 lies
  // just under the upper one and passes. Records without proposals or without a finite target
  // never fail here, even at rate 0 or 1. The predicate and the throwing check must agree on each
  // row.
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.failed(), c.fails) << c.what;
    if (c.fails)
      EXPECT_THROW(tune_results{c.r}.check(), sem::error_tuning) << c.what;
    else
      EXPECT_NO_THROW(tune_results{c.r}.check()) << c.what;
  }
}

TEST(TuneCheck, MessageNumbersTheFailingRecordsInOrder) {
  // The bracketed numbers count failures, not positions: the third record here is reported as [2].
  // The last one has an unknown kind but rate 0.5, so it does not appear.
  const tune_results results{record(9, 10, 0.5, 0, 3.0), record(5, 10), record(1, 10, 0.5, 7, 1.0),
                             record(1, 2, 0.5, 99, 0.5)};
  try {
    results.check();
    FAIL() << "no failure reported";
  } catch (const sem::error_tuning& e) {
    EXPECT_STREQ(e.what(),
                 "  [1] = imputation, 0.900000, 3.000000\n"
                 "  [2] = parameter, 0.100000, 1.000000\n");
    EXPECT_EQ(e.records.size(), 2u);
    EXPECT_EQ(e.records[1].kind, 7);
    EXPECT_TRUE(static_cast<const error&>(e).message.empty());  // the base keeps no text
  }
  // Without records the message must be an empty string, not a null pointer or a stray heading.
  sem::error_tuning empty;
  empty.updateMessage();
  EXPECT_STREQ(empty.what(), "");

  // Records named by the element they tune keep their names through `+=`
  // (a list without names in front counts as unnamed) into the message.
  tune_results named{record(9, 10, 0.5, 7, 1.0), record(5, 10, 0.5, 7, 1.0),
                     record(1, 10, 0.5, 7, 1.0)};
  // Names pair with records by index, so the join has to pad the unnamed record in front;
  // otherwise each name would shift to the record before it. The padded entry prints without a
  // name and colon.
  named.names = {"Var(y1)", "Cov(y1,y2)", "Cov(y1,y3)"};
  tune_results joined{record(0, 10, 0.5, 7, 1.0)};
  joined += named;
  ASSERT_EQ(joined.names.size(), 4u);
  try {
    joined.check();
    FAIL() << "no failure reported";
  } catch (const sem::error_tuning& e) {
    EXPECT_STREQ(e.what(),
                 "  [1] = parameter, 0.000000, 1.000000\n"
                 "  [2] = Var(y1): parameter, 0.900000, 1.000000\n"
                 "  [3] = Cov(y1,y3): parameter, 0.100000, 1.000000\n");
  }
}

TEST(TuneWords, EachKindHasItsMessageAndTableWord) {
  struct Case {
    int kind;
    const char* message;
    const char* table;
  };
  // The two words differ only for kinds 3 and 4. Kinds outside 0 to 7, on either side, give an
  // empty string that can still be printed.
  const Case cases[] = {{0, "imputation", "imputation"},     {1, "logistic imp", "logistic imp"},
                        {2, "imputation", "imputation"},     {3, "latent", "latent imp"},
                        {4, "latent", "latent imp"},         {5, "threshold", "threshold"},
                        {6, "random effect", "random effect"}, {7, "parameter", "parameter"},
                        {8, "", ""},                         {-1, "", ""}};
  for (const Case& c : cases) {
    EXPECT_STREQ(tune_obj::str_word(c.kind), c.message) << c.kind;
    EXPECT_STREQ(tune_obj::table_word(c.kind), c.table) << c.kind;
  }
  EXPECT_EQ(record(1, 4, 0.5, 8, 0.5).str(), ", 0.250000, 0.500000");
}

// What `write` prints into a file.
std::string printed(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  write(f);
  // A stream open for update needs repositioning between writing and reading, and reading has to
  // start at the first byte. The character is kept as an int so that EOF stays distinct from every
  // byte value.
  std::rewind(f);
  std::string text;
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text += static_cast<char>(ch);
  std::fclose(f);
  return text;
}

class AcceptanceRows : public ::testing::Test {
 protected:
  // The switch is static and would otherwise leak the extra column into whichever test runs next.
  void TearDown() override { tune_results::print_debug = false; }

  // failing imputation, passing latent, logistic never tuned, no proposals
  const tune_results results{record(9, 10), record(1, 2, 0.5, 3), record(4, 4, nan, 1),
                             record(0, 0, 0.5, 7)};
};

// The flag chooses between failing rows and all rows, but a record with no proposals is left out
// either way. A NaN target prints as dashes.
TEST_F(AcceptanceRows, OneLabelFailingRowsOrAllRowsWithProposals) {
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, "y", false); }),
            "    y                             imputation          0.900          0.500 \n");
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, "y", true); }),
            "    y                             imputation          0.900          0.500 \n"
            "    y                             latent imp          0.500          0.500 \n"
            "    y                           logistic imp          1.000            --- \n");
}

TEST_F(AcceptanceRows, LabelListOnePerRecordOrAllJoined) {
  const std::vector<std::string> four{"a", "b", "c", "d"};
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, four, true); }),
            "    a                             imputation          0.900          0.500 \n"
            "    b                             latent imp          0.500          0.500 \n"
            "    c                           logistic imp          1.000            --- \n");
  // Two labels cannot be matched to four records, so they are joined by a space into one label. An
  // empty list leaves the label column blank at its usual width.
  const std::vector<std::string> two{"a", "b"};
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, two, false); }),
            "    a b                           imputation          0.900          0.500 \n");
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, std::vector<std::string>{}, false); }),
            "                                  imputation          0.900          0.500 \n");
}

TEST_F(AcceptanceRows, DebugAddsTheMultiplierColumn) {
  tune_results::print_debug = true;
  EXPECT_EQ(printed([&](std::FILE* f) { results.print(f, "y", false); }),
            "    y                             imputation          0.900          0.500 "
            "         2.000 \n");
}

TEST_F(AcceptanceRows, NothingWithoutProposals) {
  const tune_results idle{record(0, 0), record(0, 0, nan, 1)};
  EXPECT_EQ(printed([&](std::FILE* f) { idle.print(f, "y", true); }), "");
  EXPECT_EQ(printed([&](std::FILE* f) { idle.print(f, std::vector<std::string>{"y"}, true); }), "");
}

TEST(TuneResults, AppendsAnotherListInOrder) {
  tune_results a{record(1, 2)};
  a.label = "b";
  const tune_results b{record(3, 4), record(5, 6)};
  a += b;
  ASSERT_EQ(a.records.size(), 3u);
  EXPECT_EQ(a.records[2].accepted, 5u);
  EXPECT_EQ(a.label, "b");
  // Appending a list to itself reads from the storage that is growing, and must still add exactly
  // the three records it began with.
  a += a;
  EXPECT_EQ(a.records.size(), 6u);
}

}  // namespace
}  // namespace velto
