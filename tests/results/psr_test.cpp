/*
 * Checks the potential scale reduction of stored draws, from hand-computed values up to printed
 * tables, saved files and reference results. Draws enter a Summary with a row per parameter and a
 * column per iteration. psr() then gives one value per parameter, psr(t) the same for the window
 * ending at iteration t, and the tables and files walk the windows spaced by Summary::interval.
 * interval and Summary::splitChain are static, shared by every Summary, and several tests leave
 * them changed, so the starting values must be back before the next test runs.
 */
#include "results/summary.hpp"

#include "core/error.hpp"
#include "results/summary_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace velto {
namespace {

using testing::printed;
using testing::thrown;

class Psr : public testing::SummarySettings {};

double psr_of(const std::vector<arma::Mat<double>>& chains) {
  return Summary(chains, 0).psr()(0);
}

// PSR is sqrt((A + B/n) / A), with B/n the variance of the segment means, W the mean variance
// within segments and A = (n - 1)/n * W. For (1, 2) and (3, 4) the means are 1.5 and 3.5, so
// 2.25/0.25 = 9.
TEST_F(Psr, HandExamplesOfTheSegments) {
  const arma::Mat<double> one_to_four{{1, 2, 3, 4}};
  // Segments (1, 2) and (3, 4): B/n = 2, A = (1/2) * 0.5, so sqrt(9); dividing by W would give sqrt(4.5).
  EXPECT_DOUBLE_EQ(psr_of({one_to_four}), 3.0);
  // An odd draw at the end is left out; the second chain is cut to the shortest.
  EXPECT_DOUBLE_EQ(psr_of({arma::Mat<double>{{1, 2, 3, 4, 99}}}), 3.0);
  // Split: four segments (1, 2), (3, 4), (1, 2), (3, 4): B/n = 4/3, A = 1/4.
  EXPECT_DOUBLE_EQ(psr_of({one_to_four, arma::Mat<double>{{1, 2, 3, 4, -50}}}), std::sqrt(19.0 / 3));

  Summary::splitChain = false;
  EXPECT_DOUBLE_EQ(psr_of({one_to_four}), 3.0);  // a single chain is split anyway
  // Whole chains: means 2.5 and 3.5, B/n = 0.5, W = 5/3, A = 5/4.
  EXPECT_DOUBLE_EQ(psr_of({one_to_four, one_to_four + 1}), std::sqrt(1.4));
}

TEST_F(Psr, ShortOrConstantDrawsGiveNan) {
  // Halving three draws leaves one per segment, and one draw has no variance, so each parameter
  // gives NaN. NaN never equals itself, hence find_nan.
  const arma::Col<double> short_chain = Summary(arma::Mat<double>(3, 3, arma::fill::randu), 3).psr();
  ASSERT_EQ(short_chain.n_elem, 3u);
  EXPECT_EQ(arma::uvec(arma::find_nan(short_chain)).n_elem, 3u);

  const arma::Col<double> constant =
      Summary({arma::Mat<double>{{1, 1, 1, 1}, {1, 2, 4, 3}}, arma::Mat<double>{{1, 1, 1, 1}, {2, 1, 3, 4}}}, 4)
          .psr();
  EXPECT_TRUE(std::isnan(constant(0)));
  // A + B/n can't fall below A, so 1 is the lower bound. The segment means 1.5, 3.5, 1.5 and 3.5
  // give about 2.517 here.
  EXPECT_GE(constant(1), 1.0);
  EXPECT_EQ(thrown<error_debug>([] { Summary().psr(); }), "No data to compute psr!");
  EXPECT_EQ(thrown<error_debug>([] { Summary().psr(100); }), "No data to compute psr!");
}

struct window_case {
  int chains;
  bool split;
};

TEST_F(Psr, WindowDiscardsItsFirstHalf) {
  // Window t = 400 uses iterations 201-400 (columns 200-399) of every chain.
  arma::arma_rng::set_seed(7);
  for (const window_case c : {window_case{1, true}, window_case{1, false}, window_case{3, true},
                              window_case{3, false}}) {
    Summary::splitChain = c.split;
    Summary full;
    Summary window;
    for (int k = 0; k < c.chains; ++k) {
      arma::Mat<double> draws = arma::randn(4, 1000) + 0.2 * k;
      draws.cols(0, 199) += 10.0;  // outside the window: would dominate if used
      draws.cols(400, 999) -= 10.0;
      full.push_back(draws);
      // The same draws cut down to the window, so psr() over all of them must match psr(400) up to
      // rounding.
      window.push_back(draws.cols(200, 399));
    }
    const arma::Col<double> got = full.psr(400);
    EXPECT_TRUE(arma::approx_equal(got, window.psr(), "reldiff", 1e-14))
        << c.chains << " chains, split " << c.split;
  }
}

/// One chain whose windows t = 8 and t = 16 have hand-computed PSRs:
/// t = 8 compares columns 4-5 with 6-7, t = 16 columns 8-11 with 12-15.
arma::Mat<double> window_chain() {
  // Row 2 has the halves (1, 2) and (1, 2) at t = 8, so B/n = 0 and PSR is 1. At t = 16 its means
  // 0.5 and 3.5 give B/n = 4.5, with A = 3/4 * 1/3 = 1/4, and 4.75/0.25 = 19.
  return {{0, 0, 0, 0, 1, 2, 3, 4, 0, 1, 0, 1, 1, 2, 1, 2},
          {0, 0, 0, 0, 1, 2, 1, 2, 0, 1, 0, 1, 3, 4, 3, 4}};
}

TEST_F(Psr, PrintedTableOfOneChain) {
  // Sixteen draws at a step of 8 give two windows. A table row names the parameter with the larger
  // value: 3 against 1, then 4.359 against 1.732.
  Summary::interval = 8;
  const Summary s(window_chain(), 16);
  // t = 8: parameter 1 gives 3, parameter 2 gives 1; t = 16: sqrt(3) and sqrt(19).
  EXPECT_EQ(printed([&](FILE* f) { s.printPSR(f); }),
            "\nBURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:\n\n"
            "  Comparing iterations within 1 chain      Highest PSR       Param #  \n"
            "       5 to 6      with      7 to 8              3.000             1  \n"
            "       9 to 12     with     13 to 16             4.359             2  \n"
            "\n");
}

TEST_F(Psr, PrintedTableOfTwoSplitChains) {
  Summary::interval = 8;
  // Repeating the chain gives four segments. For parameter 1 at t = 8 the variance of the means
  // drops from 2 to 4/3, so 3 becomes 2.517.
  const Summary s({window_chain(), window_chain()}, 16);
  // t = 8: sqrt(19/3) and 1; t = 16: sqrt(7/3) and sqrt(13).
  EXPECT_EQ(printed([&](FILE* f) { s.printPSR(f); }),
            "\nBURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:\n\n"
            "  NOTE: Split chain PSR is being used. This splits each chain's\n"
            "        iterations to create twice as many chains.\n\n"
            "  Comparing iterations across 2 chains     Highest PSR   Parameter #  \n"
            "                            5 to 8               2.517             1  \n"
            "                            9 to 16              3.606             2  \n"
            "\n");
}

TEST_F(Psr, HighestSkipsNanParameters) {
  Summary::interval = 8;
  arma::Mat<double> chain = window_chain();
  // The new first row moves the old parameters to numbers 2 and 3. Comparisons with NaN are false,
  // so a maximum that started from it would never be replaced.
  chain.insert_rows(0, arma::Mat<double>(1, 16, arma::fill::value(5.0)));  // constant: NaN
  const std::string text = printed([&](FILE* f) { Summary(chain, 16).printPSR(f); });
  EXPECT_NE(text.find("3.000             2  \n"), std::string::npos) << text;
  EXPECT_NE(text.find("4.359             3  \n"), std::string::npos) << text;
}

TEST_F(Psr, WithoutWindowsOnlyTheRequirementLine) {
  const std::string requirement =
      "\nBURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:\n\n"
      "  Requires at least 100 burn-in iterations for PSR to be computed.\n\n";
  const Summary s(arma::Mat<double>(2, 99, arma::fill::randu), 99);
  for (const std::uint64_t step : {100, 0, 200}) {  // a step of 0 gives no windows
    Summary::interval = step;
    EXPECT_EQ(printed([&](FILE* f) { s.printPSR(f); }), requirement) << step;
    EXPECT_TRUE(s.psrMatrix().is_empty()) << step;
  }
  Summary::interval = 0;
  EXPECT_EQ(printed([&](FILE* f) { s.printPSRHeader(f, 5); }),
            "       Comparing iterations within 1 chain\n");

  // The step is read at the call, not at construction, so the same Summary now has a window at t =
  // 50; one at t = 100 would need another draw. Rows are windows, columns are parameters.
  Summary::interval = 50;
  EXPECT_EQ(arma::size(s.psrMatrix()), arma::size(1, 2));
  EXPECT_TRUE(arma::approx_equal(s.psrMatrix(), s.psr(50).t(), "absdiff", 0));
}

TEST_F(Psr, HeaderLegendOfTheLastWindows) {
  const arma::Mat<double> draws(1, 1000, arma::fill::zeros);
  // Five rows are asked for, so the legend covers the last five windows, t = 600 to 1000. At t =
  // 600 the second half, 301 to 600, splits into 301 to 450 and 451 to 600.
  EXPECT_EQ(printed([&](FILE* f) { Summary(draws, 1000).printPSRHeader(f, 5); }),
            "       Comparing iterations within 1 chain\n"
            "  [1]     301 to 450    with    451 to 600   \n"
            "  [2]     351 to 525    with    526 to 700   \n"
            "  [3]     401 to 600    with    601 to 800   \n"
            "  [4]     451 to 675    with    676 to 900   \n"
            "  [5]     501 to 750    with    751 to 1000  \n");
  Summary::splitChain = false;
  EXPECT_EQ(printed([&](FILE* f) { Summary({draws, draws, draws}, 1000).printPSRHeader(f, 5); }),
            "  Comparing iterations across 3 chains  \n"
            "                  [1]     301 to 600   \n"
            "                  [2]     351 to 700   \n"
            "                  [3]     401 to 800   \n"
            "                  [4]     451 to 900   \n"
            "                  [5]     501 to 1000  \n");
  Summary::splitChain = true;
  EXPECT_EQ(printed([&](FILE* f) { Summary({draws, draws}, 1000).printPSRHeader(f, 0); }),
            "  NOTE: Split chain PSR is being used. This splits each chain's\n"
            "        iterations to create twice as many chains.\n\n"
            "  Comparing iterations across 2 chains  \n");
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Psr, SavedWindowsFollowTheExtension) {
  Summary::interval = 8;
  const Summary s(window_chain(), 16);
  const std::string dir = ::testing::TempDir();
  s.savePSR(dir + "psr_windows.csv", false);
  EXPECT_EQ(file_text(dir + "psr_windows.csv"), "3,1\n1.7321,4.3589\n");
  s.savePSR(dir + "psr_windows.dat", false);
  EXPECT_EQ(file_text(dir + "psr_windows.dat"),
            "      3.0000       1.0000\n      1.7321       4.3589\n");
  // The format named here overrides the .dat extension, and the final true switches to scientific
  // notation with ten decimals.
  s.savePSR(dir + "psr_windows.dat", "csv", true);
  EXPECT_EQ(file_text(dir + "psr_windows.dat"),
            "3.0000000000e+00,1.0000000000e+00\n1.7320508076e+00,4.3588989435e+00\n");

  Summary::interval = 0;
  // Without windows the save must still replace the two rows that the first save left in this
  // file.
  s.savePSR(dir + "psr_windows.csv", false);
  EXPECT_EQ(file_text(dir + "psr_windows.csv"), "");
}

TEST_F(Psr, AgreesWithTheReferenceScriptOnAutoregressiveDraws) {
  // tests/results/reference/psr_neff.R on the stored draws; rows phi = 0, 0.5, 0.9.
  const Summary s(testing::ar1_chains(), 5000);
  const arma::vec split{1.0003534840288186, 1.0006732303772417, 1.0056282869383872};
  const arma::vec whole{1.0001270667911919, 1.0000726538758085, 1.0010022980466886};
  EXPECT_TRUE(arma::approx_equal(s.psr(), split, "reldiff", 1e-9)) << s.psr();
  EXPECT_TRUE(arma::all(s.psr() < 1.01));
  Summary::splitChain = false;
  EXPECT_TRUE(arma::approx_equal(s.psr(), whole, "reldiff", 1e-9)) << s.psr();
  Summary::splitChain = true;

  // The first chain shifted by two marginal standard deviations.
  Summary shifted = s;
  // A first-order autoregression with unit innovations has the marginal variance 1/(1 - phi^2), so
  // 1/0.75 for phi = 0.5 and 1/0.19 for phi = 0.9.
  const arma::vec sd{1.0, 1.0 / std::sqrt(0.75), 1.0 / std::sqrt(0.19)};
  shifted.chains[0].each_col() += 2.0 * sd;
  const arma::vec moved{1.3538532220115469, 1.3746191645072023, 1.3522462019752042};
  EXPECT_TRUE(arma::approx_equal(shifted.psr(), moved, "reldiff", 1e-9)) << shifted.psr();
  EXPECT_TRUE(arma::all(shifted.psr() > 1.3));
}

}  // namespace
}  // namespace velto
