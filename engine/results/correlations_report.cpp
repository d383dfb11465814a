#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

std::string pair_label(const std::pair<std::string, std::string>& names) {
  return names.first + ", " + names.second;
}

// The pairs whose correlation a multivariate block estimates as a parameter
// of its own, over all blocks in list order.
std::vector<std::string> modelled_pairs(const ModelList& models) {
  std::vector<std::string> labels;
  for (const unsigned b : models.subset_multi()) {
    for (const auto& names : models.models[b].nonzero_correlations())
      labels.push_back(pair_label(names));
  }
  return labels;
}

bool is_modelled(const std::vector<std::string>& modelled,
                 const std::pair<std::string, std::string>& names) {
  const std::string forward = pair_label(names);
  const std::string backward = names.second + ", " + names.first;
  return std::any_of(modelled.begin(), modelled.end(), [&](const std::string& label) {
    return label == forward || label == backward;
  });
}

void print_rule(FILE* out, const uword& columns, const char* end) {
  std::fprintf(out, "\n%s", "                                -");
  for (uword c = 0; c < columns; ++c) std::fprintf(out, "-----------");
  std::fprintf(out, "%s", end);
}

}  // namespace

void Mcmc::printCorrelations(FILE* out, const ModelList& models, const Summary& summary) const {
  if (out == nullptr) throw error_debug("No stream to print the residual correlations to.");

  const bool all = print_all_rcorrs;
  const std::vector<std::string> modelled = all ? std::vector<std::string>() : modelled_pairs(models);
  const unsigned n_correlations = outcomes ? outcomes->n_correlations() : 0;
  if (all ? n_correlations == 0 : modelled.size() == n_correlations) {
    std::fprintf(out, "  No residual correlations.\n\n\n");
    return;
  }

  const arma::Mat<double> table = summary.summary();
  const std::vector<std::string> headers = summary.colNames();
  arma::Mat<double> joined;
  for (const arma::Mat<double>& chain : summary.chains)
    joined = joined.is_empty() ? chain : arma::join_rows(joined, chain);
  const arma::Col<double> means =
      joined.is_empty() ? arma::Col<double>() : arma::Col<double>(arma::mean(joined, 1));

  uword iterations = 0;
  for (const arma::Mat<double>& chain : summary.chains) iterations += chain.n_cols;
  if (summary.chains.size() == 1) {
    std::fprintf(out, "  Summaries based on %i iterations using 1 chain.\n\n",
                 static_cast<int>(iterations));
  } else {
    std::fprintf(out, "  Summaries based on %i iterations using %i chains.\n\n",
                 static_cast<int>(iterations), static_cast<int>(summary.chains.size()));
  }

  uword offset = 0;
  for (unsigned printed = 1; printed <= levels; ++printed) {
    const auto pairs = models.rcorr_names(levels - printed);
    if (pairs.empty()) continue;
    const uword n = pairs.size();
    if (offset + n > table.n_rows || offset + n > means.n_elem)
      throw error_debug("The residual-correlation draws hold fewer rows than the model's pairs.");

    std::vector<bool> flagged(n, false);
    if (!all) {
      for (uword i = 0; i < n; ++i) flagged[i] = is_modelled(modelled, pairs[i]);
    }
    std::vector<uword> order(n);
    std::iota(order.begin(), order.end(), uword{0});
    if (sort_rcorrs) {
      std::stable_sort(order.begin(), order.end(), [&](const uword& a, const uword& b) {
        return std::fabs(means[offset + a]) > std::fabs(means[offset + b]);
      });
    }

    if (std::all_of(flagged.begin(), flagged.end(), [](bool f) { return f; })) {
      std::fprintf(out, "   No residual correlations at Level-%i.\n", static_cast<int>(printed));
      offset += n;
      continue;
    }

    if (levels > 1) std::fprintf(out, "\n   Level-%i:\n", static_cast<int>(printed));
    std::fprintf(out, "\n");
    std::fprintf(out, "%-32.32s ", "Correlations");
    for (const std::string& h : headers) std::fprintf(out, "%10s ", h.c_str());
    print_rule(out, table.n_cols, "\n\n");
    for (const uword i : order) {
      if (flagged[i]) continue;
      std::fprintf(out, "  %-30.30s ", pair_label(pairs[i]).c_str());
      for (uword c = 0; c < table.n_cols; ++c)
        std::fprintf(out, " %9.3f ", table(offset + i, c));
      std::fprintf(out, "\n");
    }
    print_rule(out, table.n_cols, "\n\n\n");
    offset += n;
  }
}

}  // namespace sem
}  // namespace velto
