/*
 * Checks the numbers in the summary table against small sets of draws worked out by hand. A chain
 * is a matrix with one row per parameter and one column per draw; summary() pools the chains and
 * appends a block of columns for each kind in the static list Summary::cols. A test that wants its
 * own columns sets that list before it builds the table, and the fixture restores it. The static
 * summarize() takes its kinds as an argument instead.
 */
#include "results/summary.hpp"

#include "core/error.hpp"
#include "results/summary_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto {
namespace {

using column = Summary::column;
using testing::thrown;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

class SummaryTable : public testing::SummarySettings {};

// NaN and infinity have their own branches: NaN equals nothing, and infinity minus infinity is
// NaN, so neither suits a distance check. A wrong width ends this helper before the table is read,
// but the calling test goes on.
void expect_row(const arma::Mat<double>& table, arma::uword r, const std::vector<double>& want) {
  ASSERT_EQ(table.n_cols, want.size());
  for (arma::uword j = 0; j < want.size(); ++j) {
    if (std::isnan(want[j]))
      EXPECT_TRUE(std::isnan(table(r, j))) << "row " << r << " column " << j;
    else if (std::isinf(want[j]))
      EXPECT_EQ(table(r, j), want[j]) << "row " << r << " column " << j;
    else
      EXPECT_NEAR(table(r, j), want[j], 1e-10) << "row " << r << " column " << j;
  }
}

// The pooled draws 1 to 5 have mean 3 and variance 2.5, so ChiSq is 9 / 2.5 = 3.6. The quantiles
// agree with position 5p + 0.5 among the sorted draws, held within 1 and 5: 25% gives 1.75, and
// 2.5% gives 0.625, raised to 1.
TEST_F(SummaryTable, StatisticsOfOneToFive) {
  Summary::cols = {column::mean, column::median, column::var, column::quantiles, column::chisq,
                   column::pvalue, column::central50, column::central99};
  // Two chains: the table uses every draw of every chain.
  Summary s({arma::Mat<double>{{4, 1, 5}}, arma::Mat<double>{{3, 2}}}, 3);
  // P(chi-square(1) > 3.6), from pchisq(3.6, 1, lower.tail = FALSE)
  expect_row(s.summary(), 0,
             {3, 3, 2.5, 1, 1.75, 3, 4.25, 5, 3.6, 0.0577795711, 1.75, 4.25, 1, 5});
}

TEST_F(SummaryTable, MadSdScalesTheMedianDeviation) {
  Summary::cols = {column::mad_sd, column::median, column::stddev};
  const Summary s(arma::Mat<double>{{1, 2, 3, 4, 100}, {2, 2, 2, 2, 2}}, 5);
  const arma::Mat<double> t = s.summary();
  // The distances from the median 3 are 2, 1, 0, 1 and 97; their median is 1, which is then scaled
  // by 1.4826. The outlier moves StdDev but not this.
  expect_row(t, 0, {1.4826, 3, std::sqrt(arma::var(arma::vec{1, 2, 3, 4, 100}))});
  expect_row(t, 1, {0, 2, 0});
}

TEST_F(SummaryTable, RowWithNanHasNanOrderStatisticsOnly) {
  Summary::cols = {column::median, column::mad_sd, column::quantiles, column::central95,
                   column::mean};
  const Summary s(arma::Mat<double>{{1, 2, 3, 4, 5}, {1, nan_value, 3, 4, 5}, {5, 4, 3, 2, 1}}, 5);
  const arma::Mat<double> t = s.summary();
  const double n = nan_value;
  expect_row(t, 0, {3, 1.4826, 1, 1.75, 3, 4.25, 5, 1, 5, 3});
  // The NaN spoils the mean too, but not the rows above and below.
  expect_row(t, 1, {n, n, n, n, n, n, n, n, n, n});
  expect_row(t, 2, {3, 1.4826, 1, 1.75, 3, 4.25, 5, 1, 5, 3});
  expect_row(Summary::summarize(s.chains.front(), {column::median, column::mean}), 1, {n, n});
}

TEST_F(SummaryTable, ConstantRowsGiveNonFiniteTestStatistics) {
  // PValue is whatever the incomplete gamma function gives: 0 for +inf, NaN for NaN.
  Summary::cols = {column::stddev, column::var, column::chisq, column::pvalue};
  const Summary s(arma::Mat<double>{{2, 2, 2}, {0, 0, 0}}, 3);
  const arma::Mat<double> t = s.summary();
  // ChiSq is the squared mean over the variance: 4 / 0 is infinite and 0 / 0 is NaN.
  expect_row(t, 0, {0, 0, std::numeric_limits<double>::infinity(), 0});
  expect_row(t, 1, {0, 0, nan_value, nan_value});

  // One draw counts as variance 0, so 49 / 0 is infinite as well.
  const Summary single(arma::Mat<double>(1, 1, arma::fill::value(7.0)), 1);
  expect_row(single.summary(), 0, {0, 0, std::numeric_limits<double>::infinity(), 0});
}

TEST_F(SummaryTable, EmptySummaryIsZeroBySeven) {
  EXPECT_EQ(arma::size(Summary().summary()), arma::size(0, 7));
  // One chain without draws empties the whole table, although the other chain has two.
  const Summary one_empty({arma::Mat<double>{{1, 2}}, arma::Mat<double>(1, 0)}, 2);
  EXPECT_EQ(arma::size(one_empty.summary()), arma::size(0, 7));
}

TEST_F(SummaryTable, DefaultTableHasSevenColumnsInOrder) {
  const Summary s(arma::Mat<double>{{1, 2, 3, 4, 5}}, 5);
  const arma::Mat<double> t = s.summary();
  EXPECT_EQ(s.colNames(), (std::vector<std::string>{"Median", "StdDev", "2.5%", "97.5%", "ChiSq",
                                                    "PValue", "N_Eff"}));
  ASSERT_EQ(arma::size(t), arma::size(1, 7));
  expect_row(t, 0,
             {3, std::sqrt(2.5), 1, 5, 3.6, 0.0577795711, s.ess()(0)});
}

TEST_F(SummaryTable, ChainsMustHoldTheSameParameters) {
  Summary s(arma::Mat<double>(2, 3, arma::fill::ones), 3);
  EXPECT_EQ(thrown<error_debug>([&] { s.push_back(arma::Mat<double>(3, 3)); }),
            "Estimates don't match!");
  EXPECT_EQ(s.chains.size(), 1u);

  // Assigning chains directly bypasses the check in push_back, so rows() has to find the mismatch
  // itself.
  Summary broken;
  broken.chains = {arma::Mat<double>(2, 3), arma::Mat<double>(3, 3)};
  EXPECT_EQ(thrown<error_debug>([&] { broken.rows(arma::span::all); }),
            "Estimates don't match!");
  EXPECT_EQ(thrown<error_debug>([] { Summary().n_cols(); }), "No Data present!");
}

TEST_F(SummaryTable, RowsKeepTheSpanOfEveryChain) {
  const arma::Mat<double> a = arma::reshape(arma::regspace(1, 12), 3, 4);
  const arma::Mat<double> b = a + 100;
  const Summary s({a, b.cols(0, 1)}, 4);
  const Summary part = s.rows(arma::span(1, 2));
  ASSERT_EQ(part.chains.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(part.chains[0], a.rows(1, 2), "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(part.chains[1], b(arma::span(1, 2), arma::span(0, 1)), "absdiff", 0));
  // The chains hold 4 and 2 draws, and n_cols() gives the smaller count, while n_iter is carried
  // over unchanged.
  EXPECT_EQ(part.n_iter, 4u);
  EXPECT_EQ(part.n_cols(), 2u);

  const Summary all = s.rows(arma::span::all);
  EXPECT_TRUE(arma::approx_equal(all.chains[1], s.chains[1], "absdiff", 0));
}

TEST_F(SummaryTable, NamedSummaryGivesItsStoredColumns) {
  Summary s({arma::Mat<double>(arma::vec{1, 2}), arma::Mat<double>(arma::vec{3, 4})}, 1);
  s.names = {"Chain 1", "Chain 2"};
  EXPECT_TRUE(arma::approx_equal(s.summary(), arma::Mat<double>{{1, 3}, {2, 4}}, "absdiff", 0));
  EXPECT_EQ(s.colNames(), s.names);
  // With names set, the stored values are the table, one column per chain here, and the default
  // list is not filled in.
  EXPECT_TRUE(Summary::cols.empty());
  EXPECT_EQ(s.rows(arma::span(1, 1)).names, s.names);
}

TEST_F(SummaryTable, SummarizeAppendsBlocksInOrder) {
  const arma::Mat<double> m{{1, 2, 3, 4, 5}, {2, 4, 6, 8, 10}};
  const arma::Mat<double> t =
      Summary::summarize(m, {column::var, column::mean, column::central95, column::stddev});
  expect_row(t, 0, {2.5, 3, 1, 5, std::sqrt(2.5)});
  expect_row(t, 1, {10, 6, 2, 10, std::sqrt(10.0)});
}

}  // namespace
}  // namespace velto
