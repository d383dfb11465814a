// TRANSFORM statements: new columns computed in statement order, their
// refusals and their draws from the script's generator.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/transform.hpp"
#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using texts = std::vector<std::string>;
// Marks a missing value, both in the expected columns and in the results.
const double nan = arma::datum::nan;

/// Four records of x and g.
struct small_data {
  // Rows are records and columns follow `names`. The negative fourth x lets one function, log,
  // give three finite values and one missing one.
  arma::mat data = {{1, 0}, {2, 1}, {3, 0}, {-4, 1}};
  texts names = {"x", "g"};
};

/// The message of the `error` that `transform` throws; "" when none.
std::string refusal(const texts& statements, small_data& d,
                    const std::shared_ptr<Random>& rng = nullptr) {
  try {
    // `transform` works on the data and names of `d` in place, so after a refusal the caller can
    // still inspect what was added before it.
    transform(statements, d.data, d.names, rng);
  } catch (const error& e) {
    return e.what();
  }
  return "";
}

TEST(TransformStatements, AppendsOneColumnPerStatementInStatementOrder) {
  // The expected vector is the column of the last statement. In the second case z is 2, 4, 6, -8,
  // so Z - X gives 1, 2, 3, -4. In the ifelse case g is 0, 1, 0, 1, so records 1 and 3 change sign
  // and the others keep x.
  const struct {
    const char* what;
    texts statements;
    arma::vec last;
  } cases[] = {
      {"arithmetic on a column", {" z = x * 2 + 1"}, {3, 5, 7, -7}},
      {"a later statement reads an earlier one, names in any case",
       {" z = x * 2", " w = Z - X"}, {1, 2, 3, -4}},
      {"\"==\" compares and is not cut at \"=\"", {" e = x == 2"}, {0, 1, 0, 0}},
      {"\"!=\" compares", {" e = x != 2"}, {1, 0, 1, 1}},
      {"\"==\" inside a function", {" s = ifelse(g == 1, x, 0 - x)"}, {-1, 2, -3, -4}},
      {"functions and named constants are no names", {" c = abs(x) * _pi / _pi"}, {1, 2, 3, 4}},
      {"some missing values are allowed", {" l = log(x)"}, {0, std::log(2.0), std::log(3.0), nan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    small_data d;
    ASSERT_EQ(refusal(c.statements, d), "");
    ASSERT_EQ(d.data.n_cols, 2 + c.statements.size());
    // With a tolerance of 0.0 the two original columns must be unchanged to the last bit; a
    // statement adds a column and does not touch those it reads.
    EXPECT_TRUE(arma::approx_equal(d.data.cols(0, 1), small_data().data, "absdiff", 0.0));
    const arma::vec last = d.data.col(d.data.n_cols - 1);
    for (arma::uword i = 0; i < 4; ++i)
      if (std::isnan(c.last[i]))
        EXPECT_TRUE(std::isnan(last[i])) << "record " << i;
      else
        EXPECT_DOUBLE_EQ(last[i], c.last[i]) << "record " << i;
    EXPECT_EQ(d.names.size(), 2 + c.statements.size());
  }
  small_data d;
  // The names grow in step with the columns. The blank before each new name belongs to the
  // statement text and is not kept in the name.
  transform({" z = x * 2", " w = Z - X"}, d.data, d.names, nullptr);
  EXPECT_EQ(d.names, (texts{"x", "g", "z", "w"}));
}

TEST(TransformStatements, RefusesStatementsWithTheirMessages) {
  // In the parenthesis messages the caret is counted from the quoted expression, which starts
  // after 7 blanks and a quote. For "x + 1) * 2" the extra ")" is character 6, so 13 blanks come
  // first; the unclosed expression has 11 characters, so 19 blanks put the caret just past its
  // end. In the log(x - 10) case x - 10 is -9, -8, -7 and -14, so no logarithm is finite.
  const struct {
    const char* what;
    std::string statement;
    std::string message;
  } cases[] = {
      {"no equals sign", " z x + 1",
       "ERROR: TRANSFORM command not correctly specified.\n"
       "       Command must be new variable name = statement.\n"
       "       Problem command:  z x + 1"},
      {"a parenthesis left open: caret past the end", " z = log(x + (1)",
       "ERROR: There are mismatched parentheses in the 'z' TRANSFORM command:\n"
       "       \"log(x + (1)\"\n"
       "                   ^"},
      {"a parenthesis that closes nothing: caret under it", " z = x + 1) * 2",
       "ERROR: There are mismatched parentheses in the 'z' TRANSFORM command:\n"
       "       \"x + 1) * 2\"\n"
       "             ^"},
      {"a parameter reference", " z = x & 2",
       "ERROR: TRANSFORM command cannot contain parameters.\n"
       "       Problem command:  z = x & 2"},
      {"an unknown name", " z = x + q * 2",
       "ERROR: The TRANSFORM command had an error.\n"
       "       Unable to find variable \"q\" in data set.\n"
       "       Problem command:  z = x + q * 2"},
      {"a function name in the wrong case is a name", " z = LOG(x)",
       "ERROR: The TRANSFORM command had an error.\n"
       "       Unable to find variable \"LOG\" in data set.\n"
       "       Problem command:  z = LOG(x)"},
      {"no finite value", " z = log(x - 10)",
       "ERROR: TRANSFORM command produced a variable with all\n"
       "       observations missing. This generally happens when\n"
       "       using commands like 'center', 'mean', and 'scale'.\n"
       "       Problem command:  z = log(x - 10)"},
      {"a draw without the script's generator", " z = x + normal(0, 1)",
       "ERROR: Missing SEED command."},
      {"a uniform draw without the script's generator", " z = uniform(0, x)",
       "ERROR: Missing SEED command."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    small_data d;
    // No generator is passed, so the two drawing statements meet a null pointer and must be
    // refused before the first draw.
    EXPECT_EQ(refusal({c.statement}, d), c.message);
    // A refused statement leaves no trace: neither a column nor a name may have been appended by
    // the time its error is thrown.
    EXPECT_EQ(d.data.n_cols, 2u);
    EXPECT_EQ(d.names.size(), 2u);
  }
}

TEST(TransformStatements, QuotesAParseErrorWithTheComparisonSpacedOut) {
  small_data d;
  // The "==" is spaced out to "= =" before parsing, and the message quotes that form. The start
  // and the end of the message are checked; the parser's own wording in between is left open.
  const std::string message = refusal({" e = x == * 2"}, d);
  EXPECT_EQ(message.rfind("ERROR: ", 0), 0u) << message;
  const std::string tail = "\n       See \"x = = * 2\"";
  // Without this guard a shorter message would make the subtraction below wrap around, and
  // `substr` would throw instead of giving a readable failure.
  ASSERT_GE(message.size(), tail.size());
  EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
}

TEST(TransformStatements, KeepsTheColumnsOfStatementsBeforeARefusal) {
  small_data d;
  // The third statement fails on the unknown q after two have succeeded. Nothing is rolled back: z
  // and w stay, with w = (x + 1) * 2 giving 4, 6, 8, -6.
  EXPECT_NE(refusal({" z = x + 1", " w = z * 2", " v = q"}, d), "");
  EXPECT_EQ(d.names, (texts{"x", "g", "z", "w"}));
  ASSERT_EQ(d.data.n_cols, 4u);
  EXPECT_TRUE(arma::approx_equal(d.data.col(3), arma::vec{4, 6, 8, -6}, "absdiff", 0.0));
}

TEST(TransformStatements, DrawsContinueTheScriptsStreamZero) {
  // Both generators start from the same seed and stream, and the reference is advanced by hand in
  // step with what the statements should draw.
  auto rng = std::make_shared<Random>(20240, 0);
  Random reference(20240, 0);
  // One value drawn before TRANSFORM runs: its draws must follow it.
  EXPECT_EQ(rng->rnorm(), reference.rnorm());

  small_data d;
  ASSERT_EQ(refusal({" n = normal(x, 4)", " u = uniform(0, 1)"}, d, rng), "");
  // The second argument of `normal` is a variance: 4 becomes the factor 2.0 on a standard draw.
  // The column is filled record by record, and all four values of n are drawn before the first of
  // u, so the two loops cannot be merged.
  for (arma::uword i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(d.data(i, 2), d.data(i, 0) + 2.0 * reference.rnorm()) << "record " << i;
  for (arma::uword i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(d.data(i, 3), reference.runif());
  // The next draw matches only if TRANSFORM used the same part of the stream as the reference,
  // with no extra draw left behind.
  EXPECT_EQ(rng->rnorm(), reference.rnorm());

  // The values for this seed, so that a change of stream or order shows.
  const arma::mat pinned = {{4.0521657424154807, 0.073463521840609183},
                            {0.34308123438246385, 0.0014719665344385424},
                            {6.5100008969440299, 0.11410778649269786},
                            {-7.4535658711877204, 0.095294941983795539}};
  EXPECT_TRUE(arma::approx_equal(d.data.cols(2, 3), pinned, "absdiff", 1e-12));
}

/// The whole road through the script: an infinite TRANSFORM value passes
/// TRANSFORM and is refused with the data set.
class TransformScriptTest : public testing_support::ScriptTest {};

TEST_F(TransformScriptTest, RefusesInfiniteValuesAfterTransform) {
  // The second record has y = 0, so r = x / y is 2, infinite, 2. The finite values keep it clear
  // of the check for a column with all observations missing.
  write("1 2\n0 3\n2 4\n", "d.dat");
  InputFile f = read("DATA: d.dat; VARIABLES: y x; TRANSFORM: r = x / y; SAVE: dataset = o.csv;");
  try {
    f.data();
    FAIL() << "no error";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(), "ERROR: Data matrix read in an Inf value.");
  }
  // The refusal has to come before the data set is saved, so no output file may exist.
  EXPECT_FALSE(std::filesystem::exists(folder / "o.csv"));
}

}  // namespace
}  // namespace velto
