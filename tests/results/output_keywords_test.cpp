/*
 * Turns OUTPUT words into the summary's column list and checks the result. `Summary::add_column`
 * writes to the static `Summary::cols`, so the fixture empties that list around each test and its
 * helper returns a copy of what a run of words left there. One test walks a table of accepted
 * words, the other feeds words that must throw.
 */
#include "results/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace {

using column = Summary::column;

class SummaryColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override { Summary::cols.clear(); }
  void TearDown() override { Summary::cols.clear(); }

  // Clears first, so a table row does not build on the row before it.
  static std::vector<column> after(const std::vector<std::string>& words) {
    Summary::cols.clear();
    for (const auto& w : words) Summary::add_column(w);
    return Summary::cols;
  }
};

TEST_F(SummaryColumnsTest, KeywordsAppendAndPresetsReplaceInOrder) {
  struct row {
    std::vector<std::string> words;
    std::vector<column> cols;
  };
  // Single keywords append, repeats included, while a preset drops what came before it: psr then
  // default_median leaves just the preset, but default_mean then MAD ends with an extra mad_sd.
  const std::vector<row> rows = {
      {{"", "OUTPUT:", "output:"}, {}},
      {{"mean", "MEAN"}, {column::mean, column::mean}},
      {{"psr", "default_median"},
       {column::median, column::mad_sd, column::central95, column::psr, column::n_eff}},
      {{"default_mean", "MAD"},
       {column::mean, column::stddev, column::central95, column::psr, column::n_eff,
        column::mad_sd}},
      {{"Default"},
       {column::median, column::stddev, column::central95, column::chisq, column::pvalue,
        column::n_eff}},
      {{"DEFAULT_TESTING"},
       {column::median, column::stddev, column::central95, column::pvalue, column::psr,
        column::n_eff}},
      {{"madsd", "mad_sd", "sd", "stddev", "variance", "var"},
       {column::mad_sd, column::mad_sd, column::stddev, column::stddev, column::var,
        column::var}},
      {{"q99", "QUANT99", "q95", "quant95", "q50", "quant50"},
       {column::central99, column::central99, column::central95, column::central95,
        column::central50, column::central50}},
      {{"QuAnTiLe", "quantiles", "quant"}, {column::quantiles, column::quantiles, column::quantiles}},
      {{"rhat", "psrf", "ess", "neff", "n_eff", "mcmcse", "MCMC_SE"},
       {column::psr, column::psr, column::n_eff, column::n_eff, column::n_eff, column::mcmc_se,
        column::mcmc_se}},
      {{"wald", "chisq", "waldstat", "pvalue", "P-Value", "median"},
       {column::chisq, column::chisq, column::chisq, column::pvalue, column::pvalue,
        column::median}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.words));
    EXPECT_EQ(after(r.words), r.cols);
  }
}

TEST_F(SummaryColumnsTest, AWordThatOnlyBeginsLikeAKeywordIsRefusedAndChangesNothing) {
  Summary::add_column("mean");
  // OUTPUT without its colon is refused, although the forms with a colon are skipped without
  // adding a column.
  for (const std::string word : {"means", "quantiles2", "default_", "OUTPUT", "p value"}) {
    try {
      Summary::add_column(word);
      ADD_FAILURE() << word;
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), "ERROR: Unrecognized OUTPUT option: '" + word + "'");
    }
  }
  // The mean added at the start must survive the refusals, with nothing after it.
  EXPECT_EQ(Summary::cols, std::vector<column>{column::mean});
}

}  // namespace
}  // namespace velto
