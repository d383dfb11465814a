#include "results/summary.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"

namespace velto {

std::vector<Summary::column> Summary::cols;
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

}  // namespace velto
