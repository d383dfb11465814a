#include "core/levels.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <limits>
#include <string>
#include <vector>

namespace velto {
namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Builds a records x variables matrix from columns.
arma::Mat<double> columns(const std::vector<std::vector<double>>& cols) {
  arma::Mat<double> m(cols.front().size(), cols.size());
  for (arma::uword c = 0; c < cols.size(); ++c) m.col(c) = arma::Col<double>(cols[c]);
  return m;
}

std::string error_text(const arma::Mat<double>& data, const std::vector<int>& ids) {
  try {
    determineNLevels(data, ids);
  } catch (const error_debug& e) {
    return std::string("debug: ") + e.what();
  } catch (const error& e) {
    return e.what();
  }
  return "no error";
}

TEST(DetermineMissing, FlagsColumnsWithNaNOnly) {
  const arma::Mat<double> d = columns({{1, 2, 3}, {1, NA, 3}, {INF, -INF, 0}, {NA, NA, NA}});
  EXPECT_EQ(determineMissing(d), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_TRUE(determineMissing(arma::Mat<double>()).empty());
}

TEST(DetermineNLevels, WithoutIdentifiersEveryColumnIsLevelZero) {
  const arma::Mat<double> d = columns({{1, 2, 3}, {5, 5, 5}, {NA, 1, 2}});
  EXPECT_EQ(determineNLevels(d, {}), (std::vector<int>{0, 0, 0}));
}

TEST(DetermineNLevels, OneIdentifier) {
  const arma::Mat<double> d = columns({
      {1, 1, 2, 2, 3, 3},        // identifier
      {1, 2, 3, 4, 5, 6},        // varies within clusters
      {5, 5, 6, 6, 7, 7},        // constant within clusters
      {5, NA, 6, 6, 7, 7},       // constant where observed, partly missing
      {5, INF, 6, 6, 7, 7},      // an infinite value counts as missing here
      {NA, NA, 6, 6, 7, 7},      // one cluster wholly missing
      {NA, NA, NA, NA, NA, NA},  // nothing observed
      {1, NA, 3, 4, 5, 6},       // varies, and partly missing
      {4, 4, 4, 4, 4, 4},        // constant everywhere
  });
  EXPECT_EQ(determineNLevels(d, {0}), (std::vector<int>{0, 1, 0, -1, -1, 0, 0, 1, 0}));
}

// 12 records in 6 classes in 3 schools; the identifiers are given in either order.
TEST(DetermineNLevels, TwoIdentifiers) {
  const std::vector<double> school = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  const std::vector<double> klass = {11, 11, 12, 12, 21, 21, 22, 22, 31, 31, 32, 32};
  const arma::Mat<double> d = columns({
      klass,
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},   // records
      {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6},      // class level
      {7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9},      // school level
      school,
      {5, 5, NA, NA, 6, 6, 6, 6, 7, 7, 7, 7},    // school level, a whole class missing
      {1, 1, 2, NA, 3, 3, 4, 4, 5, 5, 6, 6},     // class level, partly missing in a class
  });
  const std::vector<int> expected = {1, 2, 1, 0, 0, -1, -1};
  EXPECT_EQ(determineNLevels(d, {4, 0}), expected);
  EXPECT_EQ(determineNLevels(d, {0, 4}), expected);
}

TEST(DetermineNLevels, ThreeIdentifiers) {
  arma::Mat<double> d(16, 6);
  for (arma::uword r = 0; r < 16; ++r) {
    d(r, 0) = 100 + r / 8;            // district: 2
    d(r, 1) = 10 + r / 4;             // school: 4
    d(r, 2) = r / 2;                  // class: 8
    d(r, 3) = static_cast<double>(r) * 0.5;  // records
    d(r, 4) = (r / 4) % 2;            // school level
    d(r, 5) = -static_cast<double>(r / 8);   // district level
  }
  EXPECT_EQ(determineNLevels(d, {2, 0, 1}), (std::vector<int>{0, 1, 2, 3, 1, 0}));
}

TEST(DetermineNLevels, RefusesCrossClassifiedIdentifiers) {
  const std::string tied =
      "ERROR: The identifier variables have the same number of unique clusters.\n"
      "       This is indicative of a cross-classified data set.\n"
      "       Cross-classified data is not supported.";
  const std::string not_nested =
      "ERROR: The identifiers are not fully nested within each other.\n"
      "       This results in a cross-classified data structure.\n"
      "       Cross-classified data is not supported.";
  // Class labels reused across schools: 2 labels against 3 schools.
  const arma::Mat<double> reused = columns({{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
                                            {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}});
  EXPECT_EQ(error_text(reused, {0, 1}), not_nested);
  // Crossed factors with equal numbers of levels.
  const arma::Mat<double> crossed = columns({{1, 1, 2, 2}, {1, 2, 1, 2}});
  EXPECT_EQ(error_text(crossed, {0, 1}), tied);
  // A class that spans two schools.
  const arma::Mat<double> spans = columns({{1, 1, 1, 2, 2, 2}, {1, 1, 2, 2, 3, 3}});
  EXPECT_EQ(error_text(spans, {0, 1}), not_nested);
  // A missing higher identifier inside a lower cluster breaks the nesting.
  const arma::Mat<double> gap = columns({{1, 1, NA, 2, 2, 2}, {1, 1, 2, 2, 3, 3}});
  EXPECT_EQ(error_text(gap, {0, 1}), not_nested);
  EXPECT_EQ(error_text(reused, {2}), "debug: Identifier column out of range.");
}

}  // namespace
}  // namespace velto
