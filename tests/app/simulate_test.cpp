// Generated data sets: identifier levels, definitions, variable statements,
// their refusals, and the variable-order section of a saved data set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/sim_data.hpp"
#include "core/error.hpp"
#include "evaluate/error.hpp"
#include "model/block.hpp"

namespace velto {
namespace {

using testing_support::ScriptTest;

// Checks the generator at two depths. The SimDataTest cases build sim_data objects straight from
// identifier statements and join them with add_time, += and combine. The SimulateTest cases read a
// whole script into an InputFile and let parseSimulate build the matrix, so statement order, seeds
// and column selection come into play. Refusals are compared as message text, which makes wording
// and spacing part of what is tested. The last cases swap the global report stream to capture the
// printed summary and the variable-order section.
class SimulateTest : public ScriptTest {
 protected:
  /// The data set of a script's SIMULATE command (the rest of the script too).
  arma::mat simulate(const std::string& script, std::vector<std::string>* names = nullptr) {
    // Each call reads its script into a new InputFile, so two calls in one test share no names or
    // statements through that object.
    InputFile f = read(script);
    arma::mat result = f.parseSimulate();
    // The names are taken after parseSimulate, when they describe the columns of the returned
    // matrix, and are copied out because `f` ends with this call.
    if (names) *names = f.variableNames;
    return result;
  }

  /// The message of the `error` that generating the data set throws.
  std::string refusal(const std::string& script) {
    try {
      simulate(script);
    } catch (const error_debug& e) {
      // The prefix keeps an internal failure from matching a row that expects the same text as an
      // ordinary error.
      return std::string("internal: ") + e.what();
    } catch (const error& e) {
      return e.what();
    }
    // Reached only when the data set was generated without an error, so a table can also hold
    // statements that must be accepted.
    return "";
  }
};

/// What `print` writes to the report stream.
template <class F>
std::string report_of(F&& print) {
  // The stream is global, so the old pointer is kept and put back on both ways out. If a throwing
  // `print` left it in place, later output would go to a closed temporary file.
  FILE* out = std::tmpfile();
  FILE* previous = Application::fp;
  Application::fp = out;
  try {
    print();
  } catch (...) {
    Application::fp = previous;
    std::fclose(out);
    throw;
  }
  Application::fp = previous;
  // The position after the last write is the length of the report, so the buffer is sized before
  // the stream goes back to its start. The rewind is also what permits reading after writing on
  // the same stream.
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  // The text is cut to the number of characters actually read, so a short read leaves no trailing
  // zero characters to upset a comparison.
  text.resize(std::fread(&text[0], 1, text.size(), out));
  std::fclose(out);
  return text;
}

// The ending shared by many refusals: the offending statement on a line of its own, without the
// semicolon that closes it in the script.
std::string problem(const std::string& statement) {
  return "\n       Problem command: " + statement;
}

// --- identifier statements -------------------------------------------------

TEST(SimDataTest, ReadsNameLevelAndCount) {
  // Levels are stored one below the number written, so n(2) gives 1, and a name without a level
  // gives 0. The count may be an expression, as in 10 * 10. Text between the level and the equals
  // sign is ignored, and a missing closing parenthesis is tolerated.
  struct row {
    const char* statement;
    const char* name;
    std::uint32_t level;
    arma::uword records;
  } rows[] = {
      {"n = 5", "n", 0, 5},
      {"n(2) = 5", "n", 1, 5},
      {"  school (3)   = 5", "school", 2, 5},
      {"n(2) ignored = 5", "n", 1, 5},
      {"n(2 = 5", "n", 1, 5},
      {"n(0) = 5", "n", 4294967295u, 5},  // wraps, so it sorts above every level
      {"n = 10 * 10", "n", 0, 100},
      {"n = 1", "n", 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.statement);
    const sim_data d(r.statement);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.level, r.level);
    EXPECT_EQ(d.time_count, 0u);
    ASSERT_EQ(d.names, std::vector<std::string>{r.name});
    ASSERT_EQ(d.data.n_cols, 1u);
    // An identifier numbers its records from 0, so a count of 5 gives 0 to 4 and a count of 1
    // gives a single 0. With a tolerance of zero the comparison is exact, and it also fails when
    // the sizes differ.
    EXPECT_TRUE(arma::approx_equal(
        d.data, arma::regspace<arma::vec>(0.0, double(r.records) - 1.0), "absdiff", 0.0));
  }
}

// A bad shape and a bad count have separate messages. When both are wrong the count's message
// wins, because the count is read first.
TEST(SimDataTest, RefusesMalformedStatementsAndCounts) {
  const auto form = [](const std::string& s) {
    return "ERROR: SIMULATE command not correctly specified.\n"
           "       Identifier variables must take on the following form:\n\n"
           "       new_identifier_name(level) = number_observations;\n\n"
           "       Problem command: " +
           s;
  };
  const auto count = [](const std::string& s) {
    return "ERROR: SIMULATE command not correctly specified.\n"
           "       Number of observations must be a positive integer:\n\n"
           "       Problem command: " +
           s;
  };
  // The count rows cover a fraction, zero, a negative number, a NaN from sqrt(-1), and values too
  // large: 4294967296 is 2^32, one more than a 32-bit unsigned integer holds, and 10^400 is beyond
  // the range of a double.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"n ~ 10", form("n ~ 10")},
      {"n == 10", form("n == 10")},
      {"n = 10 = 2", form("n = 10 = 2")},
      {" = 10", form(" = 10")},
      {"n(a) = 10", form("n(a) = 10")},
      {"n(-1) = 10", form("n(-1) = 10")},
      {"n)2( = 10", form("n)2( = 10")},
      {"n) = 10", form("n) = 10")},
      {"(2) = 10", form("(2) = 10")},
      {"n = 10.5", count("n = 10.5")},
      {"n = 0", count("n = 0")},
      {"n = -5", count("n = -5")},
      {"n = sqrt(-1)", count("n = sqrt(-1)")},
      {"n = 4294967296", count("n = 4294967296")},
      {"n = 1e300", count("n = 1e300")},
      {"n = 10^400", count("n = 10^400")},
      // The count is read before the name.
      {"n(a) = 0", count("n(a) = 0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    try {
      sim_data d(c.first);
      // This records the failure without leaving the test, so the remaining statements are still
      // tried.
      ADD_FAILURE() << "accepted";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), c.second);
    }
  }
}

TEST(SimDataTest, CountParseFailureQuotesTheStatement) {
  try {
    sim_data d("n = 10 +");
    FAIL() << "accepted";
  } catch (const error& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // Only the start and the end of the message are fixed here; the parser's own text between them
    // is left open.
    EXPECT_EQ(text.rfind("See the following error in the SIMMULATE Command:\n\n", 0), 0u);
    const std::string tail = "\n       See \"n = 10 +\"";
    // The subtraction below is unsigned and would wrap for a message shorter than the tail, so the
    // test stops here in that case.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// --- joining levels ----------------------------------------------------------

TEST(SimDataTest, TimeColumnCountsWithinClustersAndHigherRowsRepeat) {
  // Twelve records in three clusters make 12 / 3 = 4 records per cluster, the number behind each
  // expected column below.
  sim_data records("n(1) = 12");
  sim_data clusters("id(2) = 3");
  // A cluster-level variable is added by hand. Its name has to be appended as well, since names
  // and columns correspond by position.
  clusters.data.insert_cols(1, arma::vec{10.0, 20.0, 30.0});
  clusters.names.push_back("u");

  // The time column goes in front and takes the name of the lower level, n.time. It counts from 1
  // and starts again in each cluster, unlike identifiers, which count from 0.
  records.add_time(clusters);
  EXPECT_EQ(records.time_count, 1u);
  EXPECT_EQ(records.names, (std::vector<std::string>{"n.time", "n"}));
  const arma::vec time = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  EXPECT_TRUE(arma::approx_equal(records.data.col(0), time, "absdiff", 0.0));

  // Each cluster row is repeated for its four records, and the cluster's columns follow those
  // already present.
  records += clusters;
  EXPECT_EQ(records.names, (std::vector<std::string>{"n.time", "n", "id", "u"}));
  const arma::vec id = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
  EXPECT_TRUE(arma::approx_equal(records.data.col(2), id, "absdiff", 0.0));
  // The ids 0, 1 and 2 map to 10, 20 and 30, so this shows that u was repeated in step with its
  // id.
  EXPECT_TRUE(arma::approx_equal(records.data.col(3), 10.0 * (id + 1.0), "absdiff", 0.0));

  // The result is a separate data set: `records` still has its time column, which is why columns 1
  // to 3 of it are the ones to compare.
  const sim_data plain = records.no_time();
  EXPECT_EQ(plain.names, (std::vector<std::string>{"n", "id", "u"}));
  EXPECT_EQ(plain.time_count, 0u);
  EXPECT_TRUE(arma::approx_equal(plain.data, records.data.cols(1, 3), "absdiff", 0.0));
}

// Eight, four and two records halve at each level, so record 5 belongs to b = 5 / 2 = 2 and c = 5
// / 4 = 1, rounding down. The time columns are added first so that their absence from the result
// means something.
TEST(SimDataTest, CombineJoinsLevelsLowestFirstWithoutTimeColumns) {
  std::vector<sim_data> levels = {sim_data("a(1) = 8"), sim_data("b(2) = 4"), sim_data("c(3) = 2")};
  levels[0].add_time(levels[1]);
  levels[1].add_time(levels[2]);
  const sim_data all = sim_data::combine(levels);
  EXPECT_EQ(all.name, "a");
  EXPECT_EQ(all.names, (std::vector<std::string>{"a", "b", "c"}));
  const arma::mat expected = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0},
                              {4, 2, 1}, {5, 2, 1}, {6, 3, 1}, {7, 3, 1}};
  EXPECT_TRUE(arma::approx_equal(all.data, expected, "absdiff", 0.0));

  // A single level needs no join, yet its time column b.time is still dropped.
  const sim_data one = sim_data::combine({levels[1]});
  EXPECT_EQ(one.names, std::vector<std::string>{"b"});
}

// Equal counts and uneven counts fail with different messages in +=: 100 against 100 cannot be
// combined, while 100 against 30 leaves a remainder of 10 and cannot be converted. Only
// error_debug is caught, so an ordinary error would fail the test.
TEST(SimDataTest, ImproperJoinsAreInternalFailures) {
  const auto message = [](auto&& call) {
    try {
      call();
    } catch (const error_debug& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  sim_data hundred("n = 100");
  const sim_data same("id(2) = 100"), thirty("id(2) = 30");
  EXPECT_EQ(message([&] { hundred += same; }),
            "Cannot combine data sets that are not properly constructed.");
  EXPECT_EQ(message([&] { hundred += thirty; }),
            "Cannot convert data sets that are not properly constructed.");
  EXPECT_EQ(message([&] { hundred.add_time(thirty); }),
            "Cannot convert data sets that are not properly constructed.");
  EXPECT_EQ(message([] { sim_data::combine({}); }), "Cannot combine empy group of data sets.");
}

// --- generated data sets -----------------------------------------------------

TEST_F(SimulateTest, OneLevelDrawsFollowTheirEquations) {
  std::vector<std::string> names;
  const arma::mat d = simulate(
      "SEED: 90291;\n"
      "SIMULATE: n = 1000;\n"
      "  n: x = normal(0, 1);\n"
      "     y = normal(2 * x, 4);\n",
      &names);
  ASSERT_EQ(names, (std::vector<std::string>{"n", "x", "y"}));
  ASSERT_EQ(d.n_rows, 1000u);
  ASSERT_EQ(d.n_cols, 3u);
  EXPECT_TRUE(arma::approx_equal(d.col(0), arma::regspace<arma::vec>(0, 999), "absdiff", 0.0));
  // Moments within four Monte Carlo standard errors (n = 1000).
  const double se = 1.0 / std::sqrt(1000.0);
  // With 1000 draws `se` is about 0.032, so the mean may stray about 0.13 from zero.
  EXPECT_NEAR(arma::mean(d.col(1)), 0.0, 4 * se);
  // The sample variance of normal draws has a standard error of the variance times sqrt(2 / n),
  // here about 0.045, which allows a distance of about 0.18.
  EXPECT_NEAR(arma::var(d.col(1)), 1.0, 4 * std::sqrt(2.0) * se);
  // Taking out 2 * x leaves the noise of y alone. Its variance is expected to be 4, so the second
  // argument of normal is a variance and the standard deviation is 2; that is the factor 2 in the
  // bound on the mean and the 4 in the bound on the variance.
  const arma::vec residual = d.col(2) - 2.0 * d.col(1);
  EXPECT_NEAR(arma::mean(residual), 0.0, 4 * 2.0 * se);
  EXPECT_NEAR(arma::var(residual), 4.0, 4 * 4.0 * std::sqrt(2.0) * se);
  EXPECT_NEAR(arma::as_scalar(arma::cor(d.col(1), residual)), 0.0, 4 * se);
}

// The id block stands before the n block because x needs u to exist already. In the result the
// lower level's columns still come first, each level's identifier ahead of its variables.
TEST_F(SimulateTest, TwoLevelsRepeatClusterValuesAndUseTheTimeColumn) {
  std::vector<std::string> names;
  const arma::mat d = simulate(
      "SEED: 4;\n"
      "SIMULATE: n(1) = 400; id(2) = 100;\n"
      "  id: u = normal(0, 1);\n"
      "  n: x = u + n.time;\n",
      &names);
  ASSERT_EQ(names, (std::vector<std::string>{"n", "x", "id", "u"}));
  ASSERT_EQ(d.n_rows, 400u);
  // Four records share a cluster, so record 7 has id floor(7 / 4) = 1.
  const arma::vec id = arma::floor(arma::regspace<arma::vec>(0, 399) / 4.0);
  EXPECT_TRUE(arma::approx_equal(d.col(2), id, "absdiff", 0.0));
  const arma::vec time = arma::repmat(arma::vec{1, 2, 3, 4}, 100, 1);
  // Subtracting the repeated u from x leaves n.time. The small tolerance is for rounding in the
  // sum and the difference.
  EXPECT_TRUE(arma::approx_equal(d.col(1) - d.col(3), time, "absdiff", 1e-12));
  // One intercept per cluster, not per record.
  EXPECT_EQ(arma::vec(arma::unique(d.col(3))).n_elem, 100u);
}

// Level numbers may skip a value: with 20 records in 5 groups, s acts as the next level above n.
// It is also declared first, and its columns still come last.
TEST_F(SimulateTest, LevelsOneAndThreeFormATwoLevelDesign) {
  std::vector<std::string> names;
  const arma::mat d = simulate("SIMULATE: s(3) = 5; n(1) = 20; s: u = 2; n: x = u + 1;", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"n", "x", "s", "u"}));
  ASSERT_EQ(d.n_rows, 20u);
  EXPECT_TRUE(arma::all(d.col(1) == 3.0));
}

TEST_F(SimulateTest, SameSeedSameDataSet) {
  const std::string body =
      "SIMULATE: n = 50; c(2) = 10;\n"
      "  c: u = normal(0, 1); w = uniform(0, 1);\n"
      "  n: x y = normal(u, 1);\n";
  const arma::mat a = simulate("SEED: 17;\n" + body);
  const arma::mat b = simulate("SEED: 17;\n" + body);
  // A different seed must change the data; without this check, a generator that returned the same
  // numbers for every seed would pass.
  const arma::mat other = simulate("SEED: 18;\n" + body);
  EXPECT_TRUE(arma::approx_equal(a, b, "absdiff", 0.0));
  EXPECT_FALSE(arma::approx_equal(a, other, "absdiff", 0.0));
  // Without SEED the generator's seed is -1, still one fixed sequence.
  EXPECT_TRUE(arma::approx_equal(simulate(body), simulate(body), "absdiff", 0.0));
}

TEST_F(SimulateTest, NamesOfOneStatementDrawApart) {
  std::vector<std::string> names;
  const arma::mat d = simulate("SEED: 3; SIMULATE: n = 200; n: x y = normal(0, 1);", &names);
  ASSERT_EQ(names, (std::vector<std::string>{"n", "x", "y"}));
  // Two names sharing one draw would differ by zero in each record, so the smallest distance must
  // be above zero. The correlation check then rules out a close linear relation, with a bound of
  // about 0.28.
  EXPECT_GT(arma::min(arma::abs(d.col(1) - d.col(2))), 0.0);
  EXPECT_NEAR(arma::as_scalar(arma::cor(d.col(1), d.col(2))), 0.0, 4 / std::sqrt(200.0));
}

// The same seed is used for both spellings, so an exact match shows that they lead to the same
// draws and not merely to the same distribution.
TEST_F(SimulateTest, TildeStandsForTheEqualsSign) {
  const arma::mat tilde = simulate("SEED: 8; SIMULATE: n = 30; n: x ~ normal(1, 2);");
  const arma::mat equals = simulate("SEED: 8; SIMULATE: n = 30; n: x = normal(1, 2);");
  EXPECT_TRUE(arma::approx_equal(tilde, equals, "absdiff", 0.0));
}

// The statement is split at its assigning equals sign, so the ones inside == and != must be left
// alone. The identifier runs from 0 to 5, which puts n == 3 in the fourth record.
TEST_F(SimulateTest, ComparisonsSurviveTheSplitAtEquals) {
  const arma::mat d = simulate(
      "SIMULATE: n = 6; n: a = ifelse(n == 3, 1, 0); b = ifelse(n != 3, 1, 0);");
  EXPECT_TRUE(arma::approx_equal(d.col(1), arma::vec{0, 0, 0, 1, 0, 0}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(d.col(2), arma::vec{1, 1, 1, 0, 1, 1}, "absdiff", 0.0));
}

TEST_F(SimulateTest, DefinitionsResolveByTheirPlaceInTheScript) {
  // Definitions are all read before any equation; a redefinition serves the
  // equations, while a definition read between the two keeps the first value.
  const arma::mat d = simulate(
      "SIMULATE: n = 2;\n"
      "  n: x = a + b + c;\n"
      "  define: a = 1; b = a * 10; a = 2; c = a * 100;\n"
      "  n: k := _pi; y = k;\n");
  // The equations see a = 2, but b was worked out while a was 1, giving 10, and c after the
  // redefinition, giving 200: 2 + 10 + 200 = 212.
  EXPECT_TRUE(arma::all(d.col(1) == 212.0));
  // Column 2 is y, directly after n and x, so the definition k made with := inside the variable
  // block adds no column of its own.
  EXPECT_NEAR(d(0, 2), M_PI, 1e-15);
}

TEST_F(SimulateTest, VariablesCommandSelectsAndOrdersColumns) {
  std::vector<std::string> names;
  const std::string body = "SEED: 2; SIMULATE: n = 5; n: x = n * 2; y = n * 3;";
  const arma::mat all = simulate(body);
  // Names on the VARIABLES command match without regard to case, and the output keeps the spelling
  // of the command: Y selects y and is reported as Y. Nothing in the body is random, so the two
  // runs can be compared exactly.
  const arma::mat picked = simulate("VARIABLES: Y n;" + body, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"Y", "n"}));
  ASSERT_EQ(picked.n_cols, 2u);
  EXPECT_TRUE(arma::approx_equal(picked.col(0), all.col(2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(picked.col(1), all.col(0), "absdiff", 0.0));

  EXPECT_EQ(refusal("VARIABLES: n z;" + body),
            "ERROR: The variable 'z' is listed on the VARIABLES command\n"
            "       but not created in the SIMULATE command.");
}

TEST_F(SimulateTest, SomeMissingValuesAreKept) {
  const arma::mat d = simulate("SIMULATE: n = 4; n: x = ifelse(n > 1, n, log(-1));");
  // The identifier starts at 0, so n > 1 fails for the first two records and they take the NaN of
  // log(-1). Missing values are refused only when they fill the whole variable.
  EXPECT_TRUE(std::isnan(d(0, 1)) && std::isnan(d(1, 1)));
  EXPECT_EQ(d(3, 1), 3.0);
}

// --- refusals ----------------------------------------------------------------

TEST_F(SimulateTest, RefusesFaultyLevels) {
  const std::string none =
      "ERROR: No identifier variables specified for SIMULATE command.\n"
      "       You must specify the sample size for each level\n"
      "       of observations. For single level data, specify only level-1.";
  // The name check ignores case, so N clashes with n. The nesting messages give levels as the
  // script writes them, counted from 1, and a definition alone does not count as a level.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SIMULATE: n: x = 1;", none},
      {"SIMULATE: define: a = 1;", none},
      {"SIMULATE: n = 10; N(2) = 5;",
       "ERROR: Already generated the identifier variable with name 'N'" + problem("N(2) = 5")},
      {"SIMULATE: a-b = 10;",
       "ERROR: Variable name in SIMULATE command contains illegal characters.       "
       "Problem command: a-b = 10"},
      {"SIMULATE: n(2) = 10; m(2) = 5;",
       "ERROR: Already generated the identifier variable for level-2" + problem("m(2) = 5")},
      {"SIMULATE: n(1) = 1000; id(2) = 300;",
       "ERROR: The level structure is not evenly nested.\n"
       "       SIMULATE command requires equal group sizes.\n"
       "       Level-1 has 1000observations.\n"
       "       Level-2 has 300observations."},
      // Equal counts divide evenly, yet a higher level must have fewer records.
      {"SIMULATE: n(1) = 100; id(2) = 100; n: x = id;",
       "ERROR: The level structure is not evenly nested.\n"
       "       SIMULATE command requires equal group sizes.\n"
       "       Level-1 has 100observations.\n"
       "       Level-2 has 100observations."},
      {"SIMULATE: n(1) = 10; id(3) = 20;",
       "ERROR: The level structure is not evenly nested.\n"
       "       SIMULATE command requires equal group sizes.\n"
       "       Level-1 has 10observations.\n"
       "       Level-3 has 20observations."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(refusal(c.first), c.second);
  }
}

TEST_F(SimulateTest, RefusesFaultyDefinitions) {
  const std::string start = "SIMULATE: n = 3; define: ";
  // The definitions are checked against names that exist already, again ignoring case, and the
  // reported statement is trimmed, so "a = ;" is quoted as "a =".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a 1;",
       "ERROR: SIMULATE command not correctly specified.\n"
       "       Command must be new parameter name = statement." +
           problem("a 1")},
      {"= 1;",
       "ERROR: No command specified on the left hand side of simulate equation." + problem("= 1")},
      {"N = 1;",
       "ERROR: Defined value specified in SIMULATE command already exists." + problem("N = 1")},
      {"n.time = 1;", ""},  // a single level has no time column
      {"a|b = 1;",
       "ERROR: Defined value in SIMULATE command contains illegal characters.       "
       "Problem command: a|b = 1"},
      {"a = 2 & 3;",
       "ERROR: SIMULATE command cannot contain parameters references '&'." + problem("a = 2 & 3")},
      {"a = 1; b = a + Z;",
       "ERROR: SIMULATE command not correctly specified.\n"
       "       Defined value not specified \"Z\".\n"
       "       Only defind values are allowed in the define block." +
           problem("b = a + Z")},
      {"a = ;",
       "ERROR: No command specified on the right hand side of simulate equation." + problem("a =")},
      {"a = normal(0, 1);",
       "ERROR: Defined values in SIMULATE command cannot draw random numbers." +
           problem("a = normal(0, 1)")},
      {"a = 2 * uniform(0, 1);",
       "ERROR: Defined values in SIMULATE command cannot draw random numbers." +
           problem("a = 2 * uniform(0, 1)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A valid variable block follows each definition, so the definition is the only thing that can
    // be refused and the accepted row forms a complete script.
    EXPECT_EQ(refusal(start + c.first + " n: x = 1;"), c.second);
  }
}

TEST_F(SimulateTest, TimeColumnNamesAreTaken) {
  EXPECT_EQ(refusal("SIMULATE: n = 4; c(2) = 2; define: n.time = 1;"),
            "ERROR: Defined value specified in SIMULATE command already exists." +
                problem("n.time = 1"));
}

TEST_F(SimulateTest, RefusesFaultyVariableStatements) {
  const std::string start = "SIMULATE: n = 3; define: k = 2; ";
  // In the last row n runs from 0 to 2, so n - 5 is negative throughout and each logarithm is
  // missing, which is what triggers that refusal. The repeated x shows that the later statement is
  // the one quoted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"m: x = 1;", "ERROR: No identifier variable has been specified for 'm'." + problem("x = 1")},
      {"n: x 1;",
       "ERROR: SIMULATE command not correctly specified.\n"
       "       Command must be new variable name = statement." +
           problem("x 1")},
      {"n: = 1;",
       "ERROR: No variable specified on the left hand side of simulate equation." + problem("= 1")},
      {"n: x = n & 2;", "ERROR: SIMULATE command cannot contain parameters." + problem("x = n & 2")},
      {"n: x = n + Zed;", "ERROR: Unable to find variable or definition \"Zed\"."},
      {"n: x = ;",
       "ERROR: No command specified on the right hand side of simulate equation." + problem("x =")},
      {"n: N = 1;", "ERROR: Variable specified in SIMULATE command already exists." + problem("N = 1")},
      {"n: x = 1; x = 2;",
       "ERROR: Variable specified in SIMULATE command already exists." + problem("x = 2")},
      {"n: K = 1;",
       "ERROR: Variable specified in SIMULATE is the name of a defined constant." + problem("K = 1")},
      {"n: x$ = 1;",
       "ERROR: Variable in SIMULATE command contains illegal characters.       "
       "Problem command: x$ = 1"},
      {"n: x = log(n - 5);",
       "ERROR: SIMULATE command produced a variable with all\n"
       "       observations missing. This generally happens when\n"
       "       using commands like 'center', 'mean', and 'scale'." +
           problem("x = log(n - 5)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(refusal(start + c.first), c.second);
  }
}

TEST_F(SimulateTest, MismatchedParenthesesPointAtTheColumn) {
  // The script reader refuses these first; statements stored otherwise meet
  // the same check here.
  const auto refused = [this](const block::one_model& statement) {
    InputFile f = read("SIMULATE: n = 3;");
    // The statement is appended after a valid script has been read, which gets it past the
    // reader's own check. Its first part is the text and its second the block it belongs to.
    f.simulateStatements.push_back(statement);
    try {
      f.parseSimulate();
    } catch (const error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // An unclosed parenthesis is reported at the end: the caret stands one place past the last
  // character, under the closing quote.
  EXPECT_EQ(refused({"a = (1 + 2", "define"}),
            "ERROR: There are mismatched parentheses in the 'a' SIMULATE command:\n"
            "       \"(1 + 2\"\n"
            "              ^");
  // For a surplus closing parenthesis the caret stands under the first one that has no partner,
  // the eleventh character of the right side.
  EXPECT_EQ(refused({"x = log(n + 1)) * 2", "n"}),
            "ERROR: There are mismatched parentheses in the 'x' SIMULATE command:\n"
            "       \"log(n + 1)) * 2\"\n"
            "                  ^");
}

TEST_F(SimulateTest, ParseErrorsQuoteTheRightSideWithSpacedComparisons) {
  const std::string text = refusal("SIMULATE: n = 3; n: x = ifelse(n == 1, 1 +, 0);");
  // The quoted text shows == as "= =", the form the right side has when it reaches the parser, and
  // it omits the name on the left.
  const std::string tail = "\n       See \"ifelse(n = = 1, 1 +, 0)\"";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.rfind("ERROR: ", 0), 0u) << text;
}

TEST_F(SimulateTest, EquationsSeeOnlyEarlierColumns) {
  // The records' block comes first, so the cluster's u does not exist yet.
  EXPECT_EQ(refusal("SIMULATE: n = 4; c(2) = 2; n: x = u; c: u = 1;"),
            "ERROR: Unable to find variable or definition \"u\".");
  // A statement's own names do not see each other.
  EXPECT_EQ(refusal("SIMULATE: n = 4; n: x y = x + 1;"),
            "ERROR: Unable to find variable or definition \"x\".");
}

// --- the summary printed by the data acquisition -----------------------------

TEST_F(SimulateTest, SummaryOfIncompleteDataNotesItAndCountsMissingValues) {
  InputFile f = read("SIMULATE: n = 4; n: x = ifelse(n > 1, n, log(-1));");
  // Missing values are left out column by column. The mean of n uses all of 0 to 3, giving 1.5 and
  // a variance of 5 / 3 = 1.667, while x has only 2 and 3 left, giving 2.5 and 0.5, with 2 of 4
  // missing.
  EXPECT_EQ(report_of([&] { f.data(); }),
            "\nSIMULATED DATA SUMMARIES:\n\n"
            "  NOTE: The summaries are based on complete data only.\n\n"
            "Variables                              Mean        VAR     StdDev  % Missing \n"
            "                                ---------------------------------------------\n"
            "  n                                   1.500      1.667      1.291      0.000 \n"
            "  x                                   2.500      0.500      0.707     50.000 \n"
            "                                ---------------------------------------------\n");
}

// --- variable order of the saved data set ------------------------------------

class VariableOrderTest : public ScriptTest {
 protected:
  std::string printed(const std::vector<std::string>& names, const std::string& path) {
    // The short script only supplies a valid InputFile. Names and path are then replaced, so names
    // of a chosen number and length can be printed without generating any data.
    InputFile f = read("SIMULATE: n = 2;");
    f.variableNames = names;
    f.savePaths["dataset"] = path;
    return report_of([&] { f.simulateSaveInfo(); });
  }

  static std::vector<std::string> names(std::size_t count, std::size_t length) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = "v" + std::to_string(i);
      // The padding length is an unsigned subtraction, so `length` must not be less than the size
      // of "v" plus the number.
      list.push_back(name + std::string(length - name.size(), 'x'));
    }
    return list;
  }

  /// The name lines of a section: the lines after the path, blank ones dropped.
  static std::vector<std::size_t> per_line(const std::string& text) {
    std::vector<std::size_t> counts;
    // The path line ends in a quote and is followed by a blank line, so skipping these three
    // characters lands on the first line of names.
    const std::size_t start = text.find("'\n\n") + 3;
    std::size_t at = start;
    while (at < text.size()) {
      // The loop relies on the text ending in a newline. Otherwise `end` would be npos, and adding
      // one would wrap `at` back to 0.
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      std::size_t words = 0;
      for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) ++words;
      // A line holding only blanks is not empty and is kept with a count of 0; truly empty lines
      // are dropped.
      if (!line.empty()) counts.push_back(words);
      at = end + 1;
    }
    return counts;
  }
};

TEST_F(VariableOrderTest, PrintsTheNamesInLinesOfLimitedWidth) {
  EXPECT_EQ(printed({"n", "x", "id"}, "sim.csv"),
            "\nVARIABLE ORDER IN SIMULATED DATA:\n\n"
            "  dataset = 'sim.csv'\n\n"
            "     n x id\n\n");
  // The first line counts its indent of four; the later lines do not.
  EXPECT_EQ(per_line(printed(names(25, 8), "d.dat")), (std::vector<std::size_t>{8, 9, 8}));
  // One more name fills the third line as well, so a line of blanks follows and counts as 0.
  EXPECT_EQ(per_line(printed(names(26, 8), "d.dat")), (std::vector<std::size_t>{8, 9, 9, 0}));
  // Names of ten take eleven columns, and seven of them fill a line with the indent (81) or
  // without it (77), so 21 names fill three lines exactly.
  EXPECT_EQ(per_line(printed(names(21, 10), "d.dat")), (std::vector<std::size_t>{7, 7, 7, 0}));
  // A last name that passes the width leaves a line of four blanks.
  const std::string full = printed(names(8, 8), "d.dat");
  // Eight names fill the first line. The last eight characters are then the end of the final name,
  // its newline, the four blanks and two newlines.
  EXPECT_EQ(full.substr(full.size() - 8), "x\n    \n\n");
}

TEST_F(VariableOrderTest, PrintsNothingWithoutADataSetPath) {
  EXPECT_EQ(printed({"n"}, ""), "");
}

}  // namespace
}  // namespace velto
