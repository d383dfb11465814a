/*
 * Checks how output words become the columns and headers of the summary table. Summary::add_column
 * changes the static list Summary::cols, and colNames() reads it even on a Summary without data.
 * The tests share this run-wide state, so the OutputWords fixture clears it before each of its
 * tests and puts the old values back afterwards.
 */
#include "results/summary.hpp"

#include "core/error.hpp"
#include "results/summary_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using testing::SummarySettings;
using testing::thrown;
using strings = std::vector<std::string>;

class OutputWords : public SummarySettings {};

struct words_case {
  strings words;
  strings headers;
};

// Words match in any case and append in the order given, duplicates included. A default word
// replaces what came before it: psr then default_median leaves one PSR, while default_mean then
// MAD puts MAD SD at the end.
TEST_F(OutputWords, ChooseTheHeadersOfTheTable) {
  const strings defaults = {"Median", "StdDev", "2.5%", "97.5%", "ChiSq", "PValue", "N_Eff"};
  const std::vector<words_case> cases = {
      {{}, defaults},
      {{"", "OUTPUT:", "output:"}, defaults},
      {{"mean", "default"}, defaults},
      {{"DEFAULT_MEAN"}, {"Mean", "StdDev", "2.5%", "97.5%", "PSR", "N_Eff"}},
      {{"default_median"}, {"Median", "MAD SD", "2.5%", "97.5%", "PSR", "N_Eff"}},
      {{"default_testing"}, {"Median", "StdDev", "2.5%", "97.5%", "PValue", "PSR", "N_Eff"}},
      {{"mean", "mean"}, {"Mean", "Mean"}},
      {{"psr", "default_median"}, {"Median", "MAD SD", "2.5%", "97.5%", "PSR", "N_Eff"}},
      {{"default_mean", "MAD"},
       {"Mean", "StdDev", "2.5%", "97.5%", "PSR", "N_Eff", "MAD SD"}},
      {{"QuAnTiLe"}, {"2.5%", "25%", "50%", "75%", "97.5%"}},
      {{"Median", "madsd", "MAD_SD", "stddev", "SD", "variance", "var"},
       {"Median", "MAD SD", "MAD SD", "StdDev", "StdDev", "VAR", "VAR"}},
      {{"q99", "QUANT99", "q95", "quant95", "Q50", "quant50"},
       {"0.5%", "99.5%", "0.5%", "99.5%", "2.5%", "97.5%", "2.5%", "97.5%", "25%", "75%", "25%",
        "75%"}},
      {{"quantiles", "quant"},
       {"2.5%", "25%", "50%", "75%", "97.5%", "2.5%", "25%", "50%", "75%", "97.5%"}},
      {{"PSR", "rhat", "psrf", "n_eff", "ESS", "neff", "mcmcse", "MCMC_SE"},
       {"PSR", "PSR", "PSR", "N_Eff", "N_Eff", "N_Eff", "MCMC_SE", "MCMC_SE"}},
      {{"wald", "ChiSq", "waldstat", "pvalue", "P-Value"},
       {"ChiSq", "ChiSq", "ChiSq", "PValue", "PValue"}},
  };
  for (const auto& c : cases) {
    // cols outlives the Summary objects, so without this a case would also see the words of the
    // case before it.
    Summary::cols.clear();
    std::string said;
    for (const auto& w : c.words) {
      Summary::add_column(w);
      said += "'" + w + "' ";
    }
    EXPECT_EQ(Summary().colNames(), c.headers) << said;
  }
}

TEST_F(OutputWords, OtherWordsAreRefusedAndChangeNothing) {
  Summary::add_column("mean");
  for (const std::string w : {"means", "quantil", "default_", "OUTPUT", "mean;", " mean"}) {
    EXPECT_EQ(thrown<error>([&] { Summary::add_column(w); }),
              "ERROR: Unrecognized OUTPUT option: '" + w + "'");
  }
  EXPECT_EQ(Summary::cols, std::vector<Summary::column>{Summary::column::mean});
}

TEST_F(OutputWords, FirstTableFillsTheDefaultListOnce) {
  Summary s(arma::Mat<double>{{1, 2, 3, 4}}, 4);
  EXPECT_EQ(s.summary().n_cols, 7u);
  // Six kinds give seven columns because one of them yields both 2.5% and 97.5%. Building the
  // table stored them in cols, so mean joins the defaults here.
  ASSERT_EQ(Summary::cols.size(), 6u);
  Summary::add_column("mean");
  EXPECT_EQ(s.colNames().back(), "Mean");
}

TEST(SummaryColumns, UnknownKindsAreInternalFailures) {
  const auto beyond = static_cast<Summary::column>(14);
  EXPECT_EQ(thrown<error_debug>([&] { Summary::column_strs(beyond); }), "No name for column.");
  EXPECT_EQ(thrown<error_debug>([&] { Summary().compute(beyond, arma::Mat<double>(1, 3)); }),
            "Failed to compute output.");
  // psr and chisq have names, but summarize() on a bare matrix refuses them like the unknown kind.
  for (const auto c : {Summary::column::psr, Summary::column::chisq, beyond})
    EXPECT_EQ(thrown<error_debug>([&] { Summary::summarize(arma::Mat<double>(1, 3), {c}); }),
              "Summary not available.");
}

// Unlike add_column, supress() compares case exactly, and it hides a header only while
// supress_print is true, as SetUp leaves it.
TEST_F(OutputWords, SupressHidesOnlyTheExactTestHeaders) {
  EXPECT_TRUE(Summary::supress("ChiSq"));
  EXPECT_TRUE(Summary::supress("PValue"));
  for (const std::string h : {"chisq", "PVALUE", "StdDev", "N_Eff", ""})
    EXPECT_FALSE(Summary::supress(h)) << h;
  Summary::supress_print = false;
  EXPECT_FALSE(Summary::supress("ChiSq"));
  EXPECT_FALSE(Summary::supress("PValue"));
}

}  // namespace
}  // namespace velto
