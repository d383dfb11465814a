// The data information and the variables of the imputation model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"
#include "report_fixtures.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

// Names are looked up by data column, so the list must follow the column order of the engine's
// data.
std::string info(const manifest::MI& mi, const std::vector<std::string>& names) {
  return testing::printed([&](FILE* f) { mi.printVarInfo(f, names); });
}

// The same report for three depths of nesting: each further level adds one cluster count and one
// identifier line.
TEST(ManifestVarInfoTest, OneTwoAndThreeLevels) {
  // Without identifiers the engine has one record-number column, past the
  // names: no cluster line, no identifier line.
  const arma::mat d = manifest_test::nominal_predictors();
  const arma::mat single = arma::join_rows(d, arma::regspace(0, 39));
  // Three missing values of y in 40 records give the 7.50% expected below.
  const auto one = manifest_test::typed(single, {8}, {1, 3, 4, 5, 7}, {0, 5, 5, 0, 9});
  EXPECT_EQ(info(*one, manifest_test::nominal_predictor_names()),
            "\nDATA INFORMATION:\n\n"
            "  Sample Size:            40\n"
            "  Missing Data Rates:\n\n"
            "                     y =  7.50%\n"
            "\n"
            "\nVARIABLES IN IMPUTATION MODEL:\n\n"
            "  Complete variables:     x#2 x#3 z g#2.500000\n"
            "  Incomplete continuous:  y\n"
            "\n");

  // With a real identifier the report gains the cluster count and the identifier line, and the
  // rest stays the same. Category labels show whole values plainly, as in x#2, and others with six
  // decimals, as in g#2.500000.
  EXPECT_EQ(info(*manifest_test::nominal_engine(), manifest_test::nominal_predictor_names()),
            "\nDATA INFORMATION:\n\n"
            "  Sample Size:            40\n"
            "  Level-2 Clusters:       8\n"
            "  Missing Data Rates:\n\n"
            "                     y =  7.50%\n"
            "\n"
            "\nVARIABLES IN IMPUTATION MODEL:\n\n"
            "  Level-2 identifier:     id\n"
            "  Complete variables:     x#2 x#3 z g#2.500000\n"
            "  Incomplete continuous:  y\n"
            "\n");

  // The rate of 4.17% is 5 of 120 records, or equally 1 of 24 clusters; 16.67% is 20 of 120
  // records, or 1 of 6 schools.
  const auto three = manifest_test::engine(manifest_test::three_levels(), {0, 1}, {2, 3, 4, 5});
  EXPECT_EQ(info(*three, {"cluster", "school", "y", "x", "w", "z"}),
            "\nDATA INFORMATION:\n\n"
            "  Sample Size:            120\n"
            "  Level-2 Clusters:       24\n"
            "  Level-3 Clusters:       6\n"
            "  Missing Data Rates:\n\n"
            "                     y =  4.17%\n"
            "                     w =  4.17%\n"
            "                     z = 16.67%\n"
            "\n"
            "\nVARIABLES IN IMPUTATION MODEL:\n\n"
            "  Level-2 identifier:     cluster\n"
            "  Level-3 identifier:     school\n"
            "  Complete variables:     x\n"
            "  Incomplete continuous:  y w z\n"
            "\n");
}

TEST(ManifestVarInfoTest, ClusterLinesStopAtOneRecordPerCluster) {
  // The level-2 identifier numbers the records: neither level is listed.
  arma::mat d = manifest_test::three_levels();
  // Every record becomes its own level-2 cluster, so that count would only repeat the sample size
  // of 120. The 6 schools remain in the data, but their line is left out as well.
  d.col(0) = arma::regspace(1, 120);
  const auto mi = manifest_test::engine(d, {0, 1}, {2, 3});
  const std::string text = info(*mi, {"record", "school", "y", "x"});
  // The searched text spans two lines, which proves that no cluster line stands between them.
  EXPECT_NE(text.find("  Sample Size:            120\n  Missing Data Rates:\n"), std::string::npos)
      << text;
  // The identifiers are still named even though their counts are not.
  EXPECT_NE(text.find("  Level-2 identifier:     record\n  Level-3 identifier:     school\n"),
            std::string::npos);
}

TEST(ManifestVarInfoTest, ListsWrapAfterFiveNineCharacterNames) {
  arma::arma_rng::set_seed(6);
  arma::mat d(40, 8, arma::fill::randn);
  // Integer division puts rows 0 to 4 in cluster 0 and rows 35 to 39 in cluster 7, 8 clusters of 5
  // records.
  for (arma::uword r = 0; r < 40; ++r) d(r, 0) = static_cast<double>(r / 5);
  // Only y, in rows 2 and 11, has missing values, so the other six variables all land in the
  // complete list.
  d(arma::uvec{2, 11}, arma::uvec{1}).fill(arma::datum::nan);
  const auto mi = manifest_test::engine(d, {0}, {1, 2, 3, 4, 5, 6, 7});
  const std::string text = info(*mi, {"id", "y", "variable1", "variable2", "variable3",
                                      "variable4", "variable5", "variable6"});
  // The indent of 26 plus five names and four spaces makes 75 characters; a sixth name would make
  // 85. It moves to the next line under the same indent, with no space left before the break.
  EXPECT_NE(text.find("  Complete variables:     variable1 variable2 variable3 variable4 variable5\n"
                      "                          variable6\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace velto
