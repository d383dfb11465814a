/*
 * Turns OUTPUT words into the list of statistic columns and each column into its header texts. A
 * word is tried against the presets first and the single-column keywords second, and the outcome
 * is kept in static state that all Summary objects share. The order of the words therefore
 * matters: a later preset discards what earlier words chose.
 */
#include "results/summary.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"

namespace velto {

std::vector<Summary::column> Summary::cols;
bool Summary::supress_print = true;
bool Summary::splitChain = true;
std::uint64_t Summary::interval = 100;

namespace {

using column = Summary::column;

struct preset {
  const char* word;
  std::vector<column> list;
};

struct keyword {
  std::vector<const char*> words;
  column appends;
};

// The table is a function-local static, built on the first call, so it is ready even if a static
// initializer elsewhere asks for it.
const std::vector<preset>& presets() {
  static const std::vector<preset> table = {
      {"default",
       {column::median, column::stddev, column::central95, column::chisq, column::pvalue,
        column::n_eff}},
      {"default_mean",
       {column::mean, column::stddev, column::central95, column::psr, column::n_eff}},
      {"default_median",
       {column::median, column::mad_sd, column::central95, column::psr, column::n_eff}},
      {"default_testing",
       {column::median, column::stddev, column::central95, column::pvalue, column::psr,
        column::n_eff}},
  };
  return table;
}

const std::vector<keyword>& keywords() {
  static const std::vector<keyword> table = {
      {{"Mean"}, column::mean},
      {{"Median"}, column::median},
      {{"MADSD", "MAD_SD", "MAD"}, column::mad_sd},
      {{"StdDev", "sd"}, column::stddev},
      {{"VARIANCE", "VAR"}, column::var},
      {{"q99", "quant99"}, column::central99},
      {{"q95", "quant95"}, column::central95},
      {{"q50", "quant50"}, column::central50},
      {{"quantiles", "quantile", "quant"}, column::quantiles},
      {{"psr", "rhat", "psrf"}, column::psr},
      {{"n_eff", "ess", "neff"}, column::n_eff},
      {{"mcmcse", "mcmc_se"}, column::mcmc_se},
      {{"wald", "chisq", "waldstat"}, column::chisq},
      {{"pvalue", "p-value"}, column::pvalue},
  };
  return table;
}

}  // namespace

// Duplicates are kept: "default_mean" and then "psr" gives mean, stddev, central95, psr, n_eff,
// psr. In the reverse order the first psr is lost. An unknown word throws before cols is touched.
void Summary::add_column(const std::string& word) {
  if (word.empty() || iequals(word, "OUTPUT:")) return;
  for (const auto& p : presets()) {
    if (iequals(word, p.word)) {
      cols = p.list;
      return;
    }
  }
  for (const auto& k : keywords()) {
    for (const char* w : k.words) {
      if (iequals(word, w)) {
        cols.push_back(k.appends);
        return;
      }
    }
  }
  throw error("ERROR: Unrecognized OUTPUT option: '" + word + "'");
}

// The number of texts is the number of table columns the statistic takes, so mean with central95
// needs three headers. A new enumerator needs a case here, or it ends in the throw below.
std::vector<std::string> Summary::column_strs(column c) {
  switch (c) {
    case column::mean: return {"Mean"};
    case column::median: return {"Median"};
    case column::stddev: return {"StdDev"};
    case column::var: return {"VAR"};
    case column::mad_sd: return {"MAD SD"};
    case column::quantiles: return {"2.5%", "25%", "50%", "75%", "97.5%"};
    case column::central99: return {"0.5%", "99.5%"};
    case column::central95: return {"2.5%", "97.5%"};
    case column::central50: return {"25%", "75%"};
    case column::psr: return {"PSR"};
    case column::n_eff: return {"N_Eff"};
    case column::mcmc_se: return {"MCMC_SE"};
    case column::chisq: return {"ChiSq"};
    case column::pvalue: return {"PValue"};
  }
  throw error_debug("No name for column.");
}

bool Summary::supress(const std::string& header) {
  // Byte for byte: the table passes its own header texts.
  return supress_print && (header == "ChiSq" || header == "PValue");
}

}  // namespace velto
