// The estimates and starting-values tables of the imputation models.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"
#include "report_fixtures.hpp"
#include "results/summary.hpp"
#include "results/summary_settings.hpp"

namespace velto {
namespace {

// Adds nothing to its base; it gives these tests a suite name of their own while each still runs
// inside the SummarySettings fixture.
class ManifestEstimatesTest : public testing::SummarySettings {};

// Indexed by data column, so the engines built on columns {2, 4} print y and w.
const std::vector<std::string> names = {"id2", "id3", "y", "x", "w", "z"};

// A starting-values table: one column per chain.
Summary starts(const std::vector<arma::vec>& chains) {
  // Every chain adds one matrix and one name in the same pass, which keeps the k-th heading with
  // the k-th column. The vector becomes a matrix of a single column, one row per parameter.
  Summary s;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    s.push_back(arma::mat(chains[k]));
    s.names.push_back("Chain " + std::to_string(k + 1));
  }
  return s;
}

// Column format is settled over all tables together, while the rows are shared out by parameter
// number.
TEST_F(ManifestEstimatesTest, StartingValuesAndExponentColumns) {
  // y at level 1 (5 parameters), w at level 2 (4 parameters). Chain 2 has a
  // value above 1e7 in the second table: exponent form in both; chain 3
  // holds exactly 1e7 and a large negative value: fixed point.
  const auto mi = manifest_test::engine(manifest_test::three_levels_kept(), {0, 1}, {2, 4});
  // The vectors below have 9 entries each, so the test stops here if the engine has another number
  // of parameters.
  ASSERT_EQ(mi->getParams().n_rows, 9u);
  // Entries 1 to 5 fill the table of y and entries 6 to 9 that of w. The 2.5e7 of chain 2 is entry
  // 7, the residual variance of w, yet it also turns the 1 in the first row of y into 1.00000e+00.
  // In chain 3 a value too wide for its column, such as -500000000.000, lengthens the row and is
  // not cut.
  const Summary s = starts({{1.5, 2.25, -3, 0.125, 10, 0.5, 1, 2, 4},
                            {1, 2, 3, 4, 5, 6, 2.5e7, 8, 9},
                            {1e7, -5e8, 0, 0, 0, 0, 0, -1, 0}});
  const std::string text = testing::printed([&](FILE* f) { mi->printCovariates(f, names, s); });
  const char* const rule = "                                ----------------------------------\n";
  // The first piece is made a std::string because rule is a plain character pointer, and two
  // pointers cannot be joined with +.
  EXPECT_EQ(text,
            std::string("\nLevel - 1\n------------\n"
                        "\nMissing variable: y          \n"
                        "\nParameters                          Chain 1    Chain 2    Chain 3 \n") +
                rule +
                "Variances:                                                        \n"
                "  L2 Intercept (i)                    1.500  1.00000e+00  10000000.000 \n"
                "  L3 Intercept (i)                    2.250  2.00000e+00  -500000000.000 \n"
                "  Residual Var.                      -3.000  3.00000e+00      0.000 \n"
                "Coefficients:                                                     \n"
                "  Intercept                           0.125  4.00000e+00      0.000 \n"
                "  w                                  10.000  5.00000e+00      0.000 \n"
                "                                                                  \n" +
                rule +
                "\n"
                "\nLevel - 2\n------------\n"
                "\nMissing variable: w          \n"
                "\nParameters                          Chain 1    Chain 2    Chain 3 \n" +
                rule +
                "Variances:                                                        \n"
                "  L3 Intercept (i)                    0.500  6.00000e+00      0.000 \n"
                "  Residual Var.                       1.000  2.50000e+07      0.000 \n"
                "Coefficients:                                                     \n"
                "  Intercept                           2.000  8.00000e+00     -1.000 \n"
                "  y                                   4.000  9.00000e+00      0.000 \n"
                "                                                                  \n" +
                rule + "\n");
}

// The row count must be checked before the first heading is written, so that a refused call leaves
// no partial table behind.
TEST_F(ManifestEstimatesTest, TooFewRowsAreRefusedBeforeAnyOutput) {
  const auto mi = manifest_test::engine(manifest_test::three_levels_kept(), {0, 1}, {2, 4});
  // Eight rows, one fewer than the 9 parameters of this engine.
  const Summary s = starts({arma::vec(8, arma::fill::ones)});
  char* buffer = nullptr;
  std::size_t size = 0;
  // The test opens the memory stream itself so that it can still inspect the buffer after the
  // exception.
  FILE* f = open_memstream(&buffer, &size);
  EXPECT_THROW(mi->printCovariates(f, names, s), error_debug);
  // The size is only brought up to date by a flush or a close, so closing has to come before the
  // check below.
  std::fclose(f);
  EXPECT_EQ(size, 0u);
  // The buffer belongs to the caller once the stream is closed, even when nothing was written.
  std::free(buffer);
}

// With no column names given, the table shows the default statistics computed from the draws of
// both chains.
TEST_F(ManifestEstimatesTest, DefaultColumnsOverDraws) {
  const auto mi = manifest_test::engine(manifest_test::three_levels(), {0}, {2, 3});
  const arma::uword P = mi->getParams().n_rows;
  // Two variances, the intercept and the slope of x.
  ASSERT_EQ(P, 4u);
  // The expected digits depend on these exact draws, so the seed is set immediately before them,
  // after the engine has been built.
  arma::arma_rng::set_seed(3);
  // Rows are parameters and columns are draws. The values are standard normal, not real estimates,
  // which is why a residual variance can have a median of -0.015. N_Eff stays below the 2 x 200 =
  // 400 draws in all four rows.
  const Summary s({arma::mat(P, 200, arma::fill::randn), arma::mat(P, 200, arma::fill::randn)},
                  200);
  const std::string text = testing::printed([&](FILE* f) { mi->printCovariates(f, names, s); });
  // Here rule is only the blank label part. The full width is 32 for the label, 7 columns of 11
  // and one closing space, 110 in all; the dashes cover the last 78.
  const std::string rule(32, ' ');
  EXPECT_EQ(text,
            "\nLevel - 1\n------------\n"
            "\nMissing variable: y          \n"
            "\nParameters                           Median     StdDev       2.5%      97.5%      ChiSq"
            "     PValue      N_Eff \n" +
                rule + std::string(78, '-') +
                "\n"
                "Variances:                       " + std::string(77, ' ') + "\n"
                "  L2 Intercept (i)                    0.033      1.043     -1.803      2.436      0.003"
                "      0.957    365.863 \n"
                "  Residual Var.                      -0.015      1.022     -2.034      2.010      0.000"
                "      0.984    343.374 \n"
                "Coefficients:                    " + std::string(77, ' ') + "\n"
                "  Intercept                          -0.018      1.039     -2.005      2.195      0.000"
                "      0.984    395.458 \n"
                "  x                                  -0.118      0.943     -1.704      1.820      0.003"
                "      0.957    367.499 \n" +
                std::string(110, ' ') + "\n" + rule + std::string(78, '-') + "\n\n");
}

}  // namespace
}  // namespace velto
