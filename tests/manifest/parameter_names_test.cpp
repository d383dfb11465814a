// Parameter labels of the fully conditional engine: the label lists, the
// printed table and the label file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"
#include "report_fixtures.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

using manifest_test::EngineSettings;
using Labels = std::vector<std::vector<std::string>>;

// Position in this list is the data column, so the column numbers given to the engines below read
// off it: {2, 3, 5} means y, x and z, and {0, 1} the two identifiers.
const std::vector<std::string> threeLevelNames = {"id2", "id3", "y", "x", "w", "z"};

// The matrix comes in by value, so the caller's data keep their missing entries and only the
// returned copy is filled. A filled column counts as complete: its variable gets no model of its
// own and appears only as a predictor.
arma::mat withoutMissing(arma::mat d, const arma::uvec& cols) {
  for (const arma::uword c : cols) d.col(c).replace(arma::datum::nan, 0.0);
  return d;
}

// Each case builds an engine and compares its labels with one inner list per incomplete variable.
// Within a list the variances come first, then the intercept, the predictors and, with mode 1, the
// cluster means.
TEST(ManifestLabelsTest, LabelLists) {
  EngineSettings means;
  means.mode = 1;
  const arma::mat d = manifest_test::three_levels_kept();
  // Column 2 is y, the only level-1 variable with missing values here, so filling it leaves no
  // model at level 1.
  const arma::mat level1Complete = withoutMissing(d, {2});
  arma::mat level3Flat = d;
  // Row r takes the x of row r % 20, for example row 47 that of row 7. Reading from d rather than
  // from the matrix being changed keeps the source values intact.
  for (arma::uword r = 0; r < d.n_rows; ++r) level3Flat(r, 3) = d(r % 20, 3);
  const std::vector<std::string> nominalNames = manifest_test::nominal_predictor_names();
  struct Case {
    const char* what;
    std::unique_ptr<manifest::MI> mi;
    // A reference, not a copy: the list has to outlive the cases, which is why nominalNames is
    // declared before them.
    const std::vector<std::string>& names;
    Labels expected;
  };
  // In the first case y and z are incomplete and x is complete, hence two lists. The second list
  // has no cluster intercept because z is a level-2 variable and level 2 is the highest level
  // there.
  const Case cases[] = {
      {"two levels", manifest_test::engine(d, {0}, {2, 3, 5}), threeLevelNames,
       {{"L2 Intercept (i)", "Residual Var.", "Intercept", "x", "z"},
        {"Residual Var.", "Intercept", "y", "x"}}},
      {"three levels", manifest_test::engine(d, {0, 1}, {2, 3}), threeLevelNames,
       {{"L2 Intercept (i)", "L3 Intercept (i)", "Residual Var.", "Intercept", "x"}}},
      {"cluster means", manifest_test::engine(d, {0, 1}, {2, 3, 4}, means), threeLevelNames,
       {{"L2 Intercept (i)", "L3 Intercept (i)", "Residual Var.", "Intercept", "x", "w",
         "L2: x.mean", "L3: x.mean", "L3: w.mean"},
        {"L3 Intercept (i)", "Residual Var.", "Intercept", "y", "x", "L3: y.mean", "L3: x.mean"}}},
      // x repeats one pattern in every level-3 cluster: its level-3 mean is
      // screened out, its level-2 mean is kept and keeps its number.
      {"a screened-out mean", manifest_test::engine(level3Flat, {0, 1}, {2, 3, 4}, means),
       threeLevelNames,
       {{"L2 Intercept (i)", "L3 Intercept (i)", "Residual Var.", "Intercept", "x", "w",
         "L2: x.mean", "L3: w.mean"},
        {"L3 Intercept (i)", "Residual Var.", "Intercept", "y", "x", "L3: y.mean"}}},
      {"nominal predictors", manifest_test::nominal_engine(), nominalNames,
       {{"L2 Intercept (i)", "Residual Var.", "Intercept", "x#2", "x#3", "z", "g#2.500000"}}},
      {"nominal means", manifest_test::nominal_engine(means), nominalNames,
       {{"L2 Intercept (i)", "Residual Var.", "Intercept", "x#2", "x#3", "z", "g#2.500000",
         "L2: x#2.mean", "L2: x#3.mean", "L2: z.mean", "L2: g#2.500000.mean"}}},
      // Level numbers are the levels', not positions in the list of levels.
      {"complete level 1 of three", manifest_test::engine(level1Complete, {0, 1}, {2, 3, 4, 5}),
       threeLevelNames,
       {{"L3 Intercept (i)", "Residual Var.", "Intercept", "y", "x", "z"},
        {"Residual Var.", "Intercept", "x", "w"}}},
      {"complete level 1 of two", manifest_test::engine(level1Complete, {0}, {2, 3, 4}),
       threeLevelNames, {{"Residual Var.", "Intercept", "y", "x"}}},
  };
  // The unique_ptr member makes a Case impossible to copy, so the loop has to bind by reference.
  for (const Case& c : cases) {
    // The comparison covers the order of the labels and their split into lists, not just their
    // presence.
    EXPECT_EQ(c.mi->parameterNames(c.names), c.expected) << c.what;
    std::size_t labels = 0;
    for (const auto& list : c.expected) labels += list.size();
    // There must be one parameter row per label, or labels and estimates would drift apart. The
    // first case gives 5 + 4 = 9 rows.
    EXPECT_EQ(c.mi->getParams().n_rows, labels) << c.what;
  }
}

// A heading is expected only for a level that has an incomplete variable, and it keeps that
// level's own number. With y filled, the first heading is therefore "Level - 2".
TEST(ManifestLabelsTest, HeadingsCarryTheLevelNumber) {
  const arma::mat d = manifest_test::three_levels_kept();
  // The record numbers 0 to 39 are appended as column 8, which then serves as the identifier of
  // the single-level engine. Joining requires the predictor data to have 40 rows too.
  const arma::mat single =
      arma::join_rows(manifest_test::nominal_predictors(), arma::regspace(0, 39));
  struct Case {
    std::unique_ptr<manifest::MI> mi;
    // Held by value, unlike in the test above, so a case can take the result of a function call
    // directly.
    std::vector<std::string> names;
    std::vector<std::string> headings;
  };
  const Case cases[] = {
      {manifest_test::engine(d, {0, 1}, {2, 3, 4, 5}), threeLevelNames,
       {"Level - 1", "Level - 2", "Level - 3"}},
      {manifest_test::engine(withoutMissing(d, {2}), {0, 1}, {2, 3, 4, 5}), threeLevelNames,
       {"Level - 2", "Level - 3"}},
      {manifest_test::engine(withoutMissing(d, {2}), {0}, {2, 3, 4}), threeLevelNames,
       {"Level - 2"}},
      {manifest_test::typed(single, {8}, {1, 3, 4, 5, 7}, {0, 5, 5, 0, 9}),
       manifest_test::nominal_predictor_names(), {"Single level"}},
  };
  for (const Case& c : cases) {
    const std::string text =
        testing::printed([&](FILE* f) { c.mi->printParameterLabels(f, c.names); });
    std::vector<std::string> found;
    // Only a line of exactly twelve dashes matches. The rules inside the tables are indented and
    // so are not taken for headings. Searching on from at + 1 keeps the same match from being
    // found again.
    for (std::size_t at = text.find("\n------------\n"); at != std::string::npos;
         at = text.find("\n------------\n", at + 1)) {
      // The match begins at the newline that ends the heading, so the search for the heading's
      // start must begin one character earlier. In "\nLevel - 1\n------------\n" the match is at
      // 10, the previous newline at 0, and the heading is the 9 characters from 1.
      const std::size_t start = text.rfind('\n', at - 1) + 1;
      found.push_back(text.substr(start, at - start));
    }
    EXPECT_EQ(found, c.headings);
  }
}

// The table and the file must give every parameter the same number, since both describe the same
// rows of parameters.
TEST(ManifestLabelsTest, TableAndFile) {
  EngineSettings means;
  means.mode = 1;
  const auto mi =
      manifest_test::engine(manifest_test::three_levels_kept(), {0, 1}, {2, 3, 4}, means);
  // Numbering runs on across the tables: y ends at 9 and w starts at 10. The match is exact, so
  // trailing spaces and the padded blank line before each closing rule count as well.
  EXPECT_EQ(testing::printed([&](FILE* f) { mi->printParameterLabels(f, threeLevelNames); }),
            "\nLevel - 1\n------------\n"
            "\nMissing variable: y          \n"
            "\n"
            "Parameters                        Param # \n"
            "                                ----------\n"
            "Variances:                                \n"
            "  L2 Intercept (i)                     1  \n"
            "  L3 Intercept (i)                     2  \n"
            "  Residual Var.                        3  \n"
            "Coefficients:                             \n"
            "  Intercept                            4  \n"
            "  x                                    5  \n"
            "  w                                    6  \n"
            "  L2: x.mean                           7  \n"
            "  L3: x.mean                           8  \n"
            "  L3: w.mean                           9  \n"
            "                                          \n"
            "                                ----------\n"
            "\nLevel - 2\n------------\n"
            "\nMissing variable: w          \n"
            "\n"
            "Parameters                        Param # \n"
            "                                ----------\n"
            "Variances:                                \n"
            "  L3 Intercept (i)                    10  \n"
            "  Residual Var.                       11  \n"
            "Coefficients:                             \n"
            "  Intercept                           12  \n"
            "  y                                   13  \n"
            "  x                                   14  \n"
            "  L3: y.mean                          15  \n"
            "  L3: x.mean                          16  \n"
            "                                          \n"
            "                                ----------\n");
  // The file has no level headings; the variable name in the first field tells the models apart.
  // The leading row carries number 0, so parameter n stands on line n + 1.
  EXPECT_EQ(testing::printed([&](FILE* f) { mi->printParameterLabelsFile(f, threeLevelNames); }),
            "\"manifest\" \"manifest\" \"manifest\" 0\n"
            "\"y\" \"Variance\" \"L2 Intercept (i)\" 1\n"
            "\"y\" \"Variance\" \"L3 Intercept (i)\" 2\n"
            "\"y\" \"Variance\" \"Residual Var.\" 3\n"
            "\"y\" \"Beta\" \"Intercept\" 4\n"
            "\"y\" \"Beta\" \"x\" 5\n"
            "\"y\" \"Beta\" \"w\" 6\n"
            "\"y\" \"Beta\" \"L2: x.mean\" 7\n"
            "\"y\" \"Beta\" \"L3: x.mean\" 8\n"
            "\"y\" \"Beta\" \"L3: w.mean\" 9\n"
            "\"w\" \"Variance\" \"L3 Intercept (i)\" 10\n"
            "\"w\" \"Variance\" \"Residual Var.\" 11\n"
            "\"w\" \"Beta\" \"Intercept\" 12\n"
            "\"w\" \"Beta\" \"y\" 13\n"
            "\"w\" \"Beta\" \"x\" 14\n"
            "\"w\" \"Beta\" \"L3: y.mean\" 15\n"
            "\"w\" \"Beta\" \"L3: x.mean\" 16\n");
  // The last number printed equals the row count: 9 parameters for y and 7 for w.
  EXPECT_EQ(mi->getParams().n_rows, 16u);
}

}  // namespace
}  // namespace velto
