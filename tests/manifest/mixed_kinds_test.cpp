// Printed output of engines with continuous, ordinal and nominal incomplete
// variables: thresholds, dummy-code blocks and the agreement of the labels,
// the label file, the estimates tables and the parameter vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"
#include "report_fixtures.hpp"
#include "results/summary.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

using manifest_test::EngineSettings;

// Two-level records, 10 clusters of 6. Columns: 0 id; 1 y, continuous; 2 o,
// ordinal 1-4; 3 n, nominal with `categories` categories 1, 2, ...; then
// its dummy codes for categories 2, 3, ...; last x, complete. y, o and n
// are incomplete.
arma::mat mixed(const int& categories) {
  // Reseeding makes each call with the same `categories` return the same data. The number of
  // random draws does not depend on `categories`, so x, y and o are also the same for two, three
  // or four categories.
  arma::arma_rng::set_seed(31);
  const arma::uword D = static_cast<arma::uword>(categories - 1);
  arma::mat d(60, 5 + D);
  double a = 0.0;
  for (arma::uword r = 0; r < 60; ++r) {
    // A new cluster effect is drawn at the first record of each cluster and shared by its six
    // records, which gives x, y and o variance between clusters.
    if (r % 6 == 0) a = arma::randn();
    const double x = arma::randn() + 0.5 * a;
    d(r, 0) = static_cast<double>(r / 6);
    d(r, 4 + D) = x;
    d(r, 1) = x + a + arma::randn();
    const double lo = 0.5 * x + a + arma::randn();
    // Three cut points, -0.7, 0 and 0.7, make four categories, hence the three thresholds expected
    // in the output.
    d(r, 2) = lo < -0.7 ? 1 : (lo < 0 ? 2 : (lo < 0.7 ? 3 : 4));
    // Adding the cluster number shifts the cycle by one per cluster. With three categories,
    // cluster 0 starts at k = 0 and cluster 1 at (6 + 1) % 3 = 1; r alone would start each cluster
    // at 0.
    const arma::uword k = (r + r / 6) % static_cast<arma::uword>(categories);
    d(r, 3) = static_cast<double>(k + 1);
    // Category 1 is the reference and has zeros in all its dummy columns.
    for (arma::uword j = 0; j < D; ++j) d(r, 4 + j) = k == j + 1 ? 1 : 0;
  }
  d(arma::uvec{2, 13, 40}, arma::uvec{1}).fill(arma::datum::nan);
  d(arma::uvec{5, 22, 47}, arma::uvec{2}).fill(arma::datum::nan);
  // The span covers n and its D dummy columns and stops just before x at 4 + D. Hiding n alone
  // would leave its category readable from the dummies.
  for (const arma::uword r : {8, 31, 55}) d(r, arma::span(3, 3 + D)).fill(arma::datum::nan);
  return d;
}

// Column 3, n itself, is not an imputation column. Its dummy columns stand in for it, tied to it
// by type code 6, which is data column 3 plus 3.
std::unique_ptr<manifest::MI> mixedEngine(const int& categories, const EngineSettings& s = {}) {
  const arma::uword D = static_cast<arma::uword>(categories - 1);
  arma::uvec cols = {1, 2};
  arma::Col<int> types = {0, 1};
  for (arma::uword j = 0; j < D; ++j) {
    cols = arma::join_cols(cols, arma::uvec{4 + j});
    types = arma::join_cols(types, arma::Col<int>{6});
  }
  cols = arma::join_cols(cols, arma::uvec{4 + D});
  types = arma::join_cols(types, arma::Col<int>{0});
  return manifest_test::typed(mixed(categories), {0}, cols, types, s);
}

// Names are indexed by data column. The dummy columns are called "n_2" and so on, unlike the "n#2"
// expected in the output, so a label copied from a dummy column's own name would be noticed.
std::vector<std::string> mixedNames(const int& categories) {
  std::vector<std::string> names = {"id", "y", "o", "n"};
  for (int c = 2; c <= categories; ++c) names.push_back("n_" + std::to_string(c));
  names.push_back("x");
  return names;
}

// The lines of `text`.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The rows of a printed table: label and the last field of every line that
// starts with two blanks and a label.
struct Row {
  std::string label;
  double value;
  // Exact comparison of doubles is enough because the values compared are whole parameter numbers.
  bool operator==(const Row& o) const { return label == o.label && value == o.value; }
};

std::vector<Row> tableRows(const std::string& text) {
  std::vector<Row> out;
  for (const std::string& line : lines(text)) {
    // Headings start in the first column, and blank or ruled lines have a blank in the third, so
    // neither counts as a row. The length check also keeps the cuts at 32 in range.
    if (line.size() < 34 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    std::string label = line.substr(2, 30);
    // The third character is not blank, so the search finds a character and the erase is well
    // defined.
    label.erase(label.find_last_not_of(' ') + 1);
    out.push_back({label, std::stod(line.substr(32))});
  }
  return out;
}

// The lines of the label file after the road line, as rows.
std::vector<Row> fileRows(const std::string& text, std::vector<std::string>* names) {
  std::vector<Row> out;
  const std::vector<std::string> all = lines(text);
  // Starts at 1 to skip the road line, which names no parameter.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::string& line = all[i];
    // For `"o" "Beta" "x" 14`, q1 is 2, q2 is 9 and q3 is 13, which yields the owner "o Beta", the
    // label "x" and the value 14. Searching for quotes keeps labels with blanks, such as "Residual
    // Var.", in one piece.
    const std::size_t q1 = line.find("\" \"");
    const std::size_t q2 = line.find("\" \"", q1 + 3);
    const std::size_t q3 = line.rfind("\" ");
    names->push_back(line.substr(1, q1 - 1) + " " + line.substr(q1 + 3, q2 - q1 - 3));
    out.push_back({line.substr(q2 + 3, q3 - q2 - 3), std::stod(line.substr(q3 + 2))});
  }
  return out;
}

TEST(ManifestMixedKindsTest, ThresholdsAndDummyCodeBlocks) {
  const auto three = mixedEngine(3);
  // One list per incomplete variable, without the variable itself. The nominal list is given once
  // but used for both dummy codes, so the vector has 7 + 10 + 6 + 6 = 29 entries: y 1 to 7, o 8 to
  // 17, n#2 18 to 23 and n#3 24 to 29.
  EXPECT_EQ(three->parameterNames(mixedNames(3)),
            (std::vector<std::vector<std::string>>{
                {"L2 Intercept (i)", "Residual Var.", "Intercept", "o", "n#2", "n#3", "x"},
                {"L2 Intercept (i)", "Residual Var.", "Intercept", "y", "n#2", "n#3", "x", "Tau 1",
                 "Tau 2", "Tau 3"},
                {"L2 Intercept (i)", "Residual Var.", "Intercept", "y", "o", "x"}}));
  const std::string table =
      testing::printed([&](FILE* f) { three->printParameterLabels(f, mixedNames(3)); });
  EXPECT_NE(table.find("  x                                   14  \n"
                       "Thresholds:                               \n"
                       "  Tau 1                               15  \n"
                       "  Tau 2                               16  \n"
                       "  Tau 3                               17  \n"
                       "                                          \n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\nMissing variable: n          \n"
                       "\n"
                       "Parameters                        Param # \n"
                       "                                ----------\n"
                       "                                          \n"
                       "dummy code 2                              \n"
                       "                                          \n"
                       "Variances:                                \n"
                       "  L2 Intercept (i)                    18  \n"),
            std::string::npos)
      << table;
  // Numbering runs on across the dummy-code blocks: the first ends at 23 and the next begins at
  // 24.
  EXPECT_NE(table.find("  x                                   23  \n"
                       "                                          \n"
                       "dummy code 3                              \n"
                       "                                          \n"
                       "Variances:                                \n"
                       "  L2 Intercept (i)                    24  \n"),
            std::string::npos)
      << table;
  const std::string file =
      testing::printed([&](FILE* f) { three->printParameterLabelsFile(f, mixedNames(3)); });
  // The file has no headings, so each line carries its owner, and a dummy code is written as
  // variable, # and category.
  EXPECT_NE(file.find("\"o\" \"Beta\" \"x\" 14\n"
                      "\"o\" \"Threshold\" \"Tau 1\" 15\n"
                      "\"o\" \"Threshold\" \"Tau 2\" 16\n"
                      "\"o\" \"Threshold\" \"Tau 3\" 17\n"
                      "\"n#2\" \"Variance\" \"L2 Intercept (i)\" 18\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("\"n#2\" \"Beta\" \"x\" 23\n"
                      "\"n#3\" \"Variance\" \"L2 Intercept (i)\" 24\n"),
            std::string::npos);
  const std::string info =
      testing::printed([&](FILE* f) { three->printVarInfo(f, mixedNames(3)); });
  // Three of the 60 records lack n, which is 5.00%.
  EXPECT_NE(info.find("                     n =  5.00%\n\n"), std::string::npos) << info;
  EXPECT_NE(info.find("  Complete variables:     x\n"
                      "  Incomplete continuous:  y\n"
                      "  Incomplete ordinal:     o\n"
                      "  Incomplete nominal:     n\n\n"),
            std::string::npos)
      << info;

  // Four categories: three blocks, headed by the second to fourth.
  const auto four = mixedEngine(4);
  const std::string table4 =
      testing::printed([&](FILE* f) { four->printParameterLabels(f, mixedNames(4)); });
  std::vector<std::string> headings;
  for (const std::string& line : lines(table4))
    if (line.compare(0, 11, "dummy code ") == 0) headings.push_back(line);
  EXPECT_EQ(headings, (std::vector<std::string>{"dummy code 2                              ",
                                                "dummy code 3                              ",
                                                "dummy code 4                              "}));

  // Two categories: one block without a dummy-code heading; the file still
  // names the category.
  const auto two = mixedEngine(2);
  EXPECT_EQ(testing::printed([&](FILE* f) { two->printParameterLabels(f, mixedNames(2)); })
                .find("dummy code"),
            std::string::npos);
  const std::string file2 =
      testing::printed([&](FILE* f) { two->printParameterLabelsFile(f, mixedNames(2)); });
  EXPECT_NE(file2.find("\"n#2\" \"Variance\" \"Residual Var.\""), std::string::npos) << file2;
  // The bare name never owns a line, not even when the variable has a single dummy code.
  EXPECT_EQ(file2.find("\"n\" "), std::string::npos);
}

class ManifestMixedKindsReport : public testing::SummarySettings {};

// Under `manifest`, with cluster means: the rows that the estimates tables
// consume, the parameter vector, the label table and the label file agree
// in number, order and labels.
TEST_F(ManifestMixedKindsReport, LabelsFileTablesAndParameterVectorAgree) {
  EngineSettings means;
  // Cluster means add predictors, so the lists are longer than those spelled out in the test
  // above.
  means.mode = 1;
  for (const int categories : {3, 4}) {
    SCOPED_TRACE(categories);
    const auto mi = mixedEngine(categories, means);
    const std::vector<std::string> names = mixedNames(categories);
    for (int i = 0; i < 3; ++i) mi->impute();
    const arma::uword P = mi->getParams().n_rows;

    const std::string file =
        testing::printed([&](FILE* f) { mi->printParameterLabelsFile(f, names); });
    const std::string road = "\"manifest\" \"manifest\" \"manifest\" 0\n";
    // Searching backwards from position 0 can match only at the start, so this checks the prefix;
    // the next check rules out a second road line.
    ASSERT_EQ(file.rfind(road, 0), 0u);
    EXPECT_EQ(file.find(road, 1), std::string::npos);
    std::vector<std::string> owners;
    const std::vector<Row> inFile = fileRows(file, &owners);
    ASSERT_EQ(inFile.size(), P);
    // The file must number the parameters 1 to P without a gap or a repeat, which makes it the
    // reference for the two tables below.
    for (arma::uword r = 0; r < P; ++r) EXPECT_EQ(inFile[r].value, static_cast<double>(r + 1));

    const std::vector<Row> inTable = tableRows(
        testing::printed([&](FILE* f) { mi->printParameterLabels(f, names); }));
    EXPECT_EQ(inTable, inFile);

    // Estimates whose value is the parameter's position in the vector.
    Summary s;
    // Each estimate equals its own position, so a row that the table skips, repeats or takes out
    // of order shows up as a wrong number beside its label.
    s.push_back(arma::regspace(1, static_cast<double>(P)));
    s.names = {"Chain 1"};
    const std::string estimates =
        testing::printed([&](FILE* f) { mi->printCovariates(f, names, s); });
    EXPECT_EQ(tableRows(estimates), inFile);
    // The padding fills heading lines to 44 characters: 12 + 32 for a dummy code and 11 + 33 for
    // the thresholds.
    const std::string cells(19 + 2 + 11, ' ');
    for (int c = 2; c <= categories; ++c)
      EXPECT_NE(estimates.find("\ndummy code " + std::to_string(c) + cells + "\n"),
                std::string::npos)
          << estimates;
    EXPECT_NE(estimates.find("\nThresholds:" + std::string(21 + 1 + 11, ' ') + "\n  Tau 1 "),
              std::string::npos);

    // Labels per block: the nominal variable's list once per dummy code.
    std::size_t listed = 0;
    const auto lists = mi->parameterNames(names);
    // The nominal variable comes last, so its list counts categories - 1 times and the others
    // once.
    for (std::size_t v = 0; v < lists.size(); ++v)
      listed += lists[v].size() * (v + 1 == lists.size() ? categories - 1 : 1);
    EXPECT_EQ(listed, P);
    // The last dummy code owns as many Beta lines as the nominal list has entries beyond its two
    // variances; it has no thresholds to leave out.
    EXPECT_EQ(std::count(owners.begin(), owners.end(), "n#" + std::to_string(categories) + " Beta"),
              static_cast<long>(lists.back().size() - 2));
  }
}

}  // namespace
}  // namespace velto
