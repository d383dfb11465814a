// The Metropolis-Hastings acceptance table of one chain: one row per tuning
// record with proposals, labelled by the model, shared parameter or predictor
// model that owns it.

#include <cstdio>
#include <string>
#include <vector>

#include "core/variable_type.hpp"
#include "model/correlation.hpp"
#include "model/model_list.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

// A block's label; beyond 12 characters it is cut there and marked, so that
// it stays well inside the 25-character label column.
std::string block_label(const Model& block) {
  static const std::string::size_type kept = 12;
  const std::string text = "CovMat(" + block.name();
  if (text.size() <= kept) return text + ")";
  return text.substr(0, kept) + " ...)";
}

// Covariate-side variables that own a predictor model, in the models' order.
bool has_predictor_model(const data::variable& var) {
  if (var.fixed()) return false;
  return var.type == data::continuous || var.type == data::latent ||
         var.type == data::ordinal || var.type == data::nominal;
}

}  // namespace

void Mcmc::printTuningInfo(FILE* out, const VariableList& list, const ModelList& models,
                           const bool& all) const {
  if (tune_results::print_debug) {
    std::fprintf(out, "    %-25s  %13s  %13s  %13s  %13s \n", "Variable", "Type", "Probability",
                 "Target Value", "Multiplier");
  } else {
    std::fprintf(out, "    %-25s  %13s  %13s  %13s \n", "Variable", "Type", "Probability",
                 "Target Value");
  }

  if (outcomes) {
    const std::vector<tune_results> lists = outcomes->acceptance();
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const tune_results& records = lists[i];
      if (i >= models.models.size()) {
        records.print(out, "Parameter: " + records.label, all);
        continue;
      }
      const Model& model = models.models[i];
      switch (model.kind()) {
        case data::multi_marker:
          // A block with fixed correlations names the element of each record.
          if (!records.names.empty() && records.names.size() == records.records.size()) {
            records.print(out, records.names, all);
          } else {
            records.print(out, block_label(model), all);
          }
          break;
        case data::computation:
          break;
        case data::phantom:
          records.print(out, correlationParse(model.parameters().front(), list), all);
          break;
        default:
          records.print(out, model.names(), all);
          break;
      }
    }
  }

  std::size_t m = 0;
  for (const auto& var : list.covarAndOutMeans()) {
    if (m >= covariate_models.size()) break;
    if (!has_predictor_model(*var)) continue;
    covariate_models[m++]->tuneResults().print(out, var->name, all);
  }
}

}  // namespace sem
}  // namespace velto
