// One analysis of a script's whole data set or of one BYGROUP group:
// variables, models, one sampler per chain with its own streams (a
// model-based sampler, or a fully conditional engine under the cluster-mean
// frameworks), the chains, then the report sections and the result files, in
// their fixed order.
#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/chain_group.hpp"
#include "app/input_file.hpp"
#include "app/manifest_chains.hpp"
#include "app/mcmc_chains.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/model_list.hpp"
#include "model/model_list_print.hpp"
#include "model/waldtest.hpp"
#include "results/summary.hpp"
#include "results/wald_test.hpp"
#include "sem/framework/error_tuning.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/simple_list.hpp"
#include "sem/sampler/unbuilt_models.hpp"

namespace velto {

namespace {

/// The imputation framework of the model-based road.
constexpr std::int32_t latent_framework = 2;

/// Refuses an outcome whose data column (one of the first `columns`) holds no
/// observed value: nothing could inform its model. `label` names the BYGROUP
/// group, "" outside one.
void refuse_unobserved_outcomes(const ModelList& models, const arma::mat& data,
                                std::size_t columns, const std::string& label) {
  for (const Model& m : models.models) {
    for (const model::anyVariable& term : m.outcomes) {
      const data::variable* v = term.variable.get();
      if (v == nullptr || v->index >= columns || v->index >= data.n_cols) continue;
      const double* x = data.colptr(v->index);
      if (!std::all_of(x, x + data.n_rows, [](double value) { return std::isnan(value); }))
        continue;
      throw error("ERROR: The variable '" + v->given_name + "' has no observed values" +
                  (label.empty() ? std::string(".") : " in GROUP " + label + "."));
    }
  }
}

/// The label, start-value and PSR files of `group`, each when its SAVE key
/// has a path; a BYGROUP group's `label` stands in for every "*".
template <class T>
void write_chain_files(const chain_group<T>& group, const InputFile& script,
                       const VariableList& variables, const ModelList& models,
                       const std::string* label) {
  const auto path = [&](const char* key) {
    return label ? script.writePath(*label, key) : script.writePath(key);
  };
  if (script.isWrite("labelfile")) group.saveLabelFile(path("labelfile"), variables, models);
  if (script.isWrite("starts")) group.saveStarts(path("starts"), variables, models);
  if (script.isWrite("psr")) group.burn().savePSR(path("psr"), script.scientific);
}

/// The fully conditional road from the chain plans on: one engine per chain,
/// its set-up checks before any sampling, the chains, the report sections
/// and the result files (no conditional effects, correlations, likelihoods
/// or Wald tests here).
void analyse_manifest(InputFile& script, const arma::mat& data, const VariableList& variables,
                      const ModelList& models, const std::vector<model::waldtest>& tests,
                      const by_group* part) {
  FILE* fp = Application::fp;
  chain_group<manifest::wrapper> group;
  group.threads = script.processors;
  add_manifest_chains(group, script.chainInfo(), script, variables, data, models,
                      part ? part->number : 1u);
  if (group.chains.empty()) throw error_debug("Number of chains is set to zero!");

  script.savedNames.clear();
  for (const VariableList::var_ptr& v : variables.variables) {
    if (v->type == data::intercept) break;
    script.savedNames.push_back(v->name);
  }

  // The set-up checks run on the starting values, before any sampling, so an
  // unusable set-up ends with its own message whatever the report stream.
  const manifest::wrapper& first = *group.chains.front().sampler;
  first.checkMiss(variables);

  const bool infoFirst = Application::print_iterations;
  if (infoFirst) group.printInfo(variables, models);
  try {
    group.exec();
  } catch (...) {
    if (!infoFirst) group.printInfo(variables, models);
    throw;
  }

  if (script.psr) group.burn().printPSR(fp);
  if (script.labels) group.printLabels(variables, models);
  if (!infoFirst) group.printInfo(variables, models);
  if (part == nullptr) warning::buffer.flush(fp, true, true);
  group.print(variables, models, tests);

  if (part == nullptr) {
    script.writeData();
    if (script.isWrite("iterations")) script.write(group.iterations(), "iterations");
    if (script.isWrite("estimates")) script.write(group.iterations(), "estimates");
    if (script.isWrite("avgimp")) script.writeAvgImp(group.avgImp());
    if (script.isWrite("varimp")) script.writeVarImp(group.avgImp());
    if (script.isWrite("burn")) script.write(group.burn(), "burn");
    write_chain_files(group, script, variables, models, nullptr);
    return;
  }

  const std::string& label = part->label;
  if (script.isWrite("iterations")) script.write(label, group.iterations(), "iterations");
  if (script.isWrite("estimates")) script.write(label, group.iterations(), "estimates");
  if (script.isWrite("burn")) script.write(label, group.burn(), "burn");
  if (script.isWrite("avgimp")) script.writeAvgImp(label, group.avgImp());
  if (script.isWrite("varimp")) script.writeVarImp(label, group.avgImp());
  write_chain_files(group, script, variables, models, &label);
}

}  // namespace

void add_mcmc_chains(chain_group<sem::Mcmc>& group, std::vector<chain_info> plans,
                     const InputFile& script, const VariableList& variables,
                     const arma::mat& data, const ModelList& models,
                     const sem::SimpleList& simple, bool dump, std::uint32_t group_number) {
  if (group_number < 1) throw error_debug("BYGROUP groups are numbered from 1.");
  // The outcome set takes the two prior codes as one array.
  int priors[2] = {script.resvarPrior, script.raneffPrior};
  const int n = static_cast<int>(script.chains);
  const int before = (static_cast<int>(group_number) - 1) * n;  // streams of earlier groups
  group.chains.reserve(group.chains.size() + plans.size());
  for (chain_info& plan : plans) {
    const int k = plan.chain_number;
    const Random first(script.seed, before + k, plan.dispersion);
    auto sampler =
        std::make_shared<sem::Mcmc>(variables, data, first, script.xprior, script.iccCutoff);
    if (k == 1 && dump) std::cout << *sampler << std::endl;
    sampler->addOutcomes(variables, models, priors);
    sampler->rng_corr = std::make_shared<Random>(script.seed, before + n + k, 1.0);
    sampler->addSimpleSlopes(simple);
    group.chains.emplace_back(std::move(sampler), std::move(plan));
  }
}

void Application::analyse(InputFile& script, arma::mat& data, const by_group* part) {
  VariableList variables = script.variableList(data);
  const std::string renamed = variables.truncateNames();
  if (!renamed.empty()) {
    const std::string note = "\n  NOTE: The following variables have been renamed\n        to be " +
                             std::to_string(VariableList::truncate) + " characters or less.\n" +
                             renamed;
    std::fprintf(fp, "%s\n", note.c_str());
  }
  ModelList models = script.modelList(variables);
  sem::refuseUnbuiltModels(models);
  refuse_unobserved_outcomes(models, data, script.variableNames.size(), part ? part->label : "");
  script.update(data, variables, models);
  if (print_debug) std::cout << models << std::endl;
  const std::vector<model::waldtest> tests = script.waldtests(variables, models);
  if (script.framework != latent_framework) {
    analyse_manifest(script, data, variables, models, tests, part);
    return;
  }
  // Each sampler takes its own copy of the list, so one build serves every
  // chain (and queues its warnings once).
  const sem::SimpleList simple = script.simpleSlopes(variables, models);

  chain_group<sem::Mcmc> group;
  group.threads = script.processors;
  // The sampler dump describes the run's first chain only, not each group's.
  add_mcmc_chains(group, script.chainInfo(), script, variables, data, models, simple,
                  print_debug && part == nullptr, part ? part->number : 1u);
  if (group.chains.empty()) throw error_debug("Number of chains is set to zero!");

  const chain_info& plan = group.chains.front().info;
  script.savedNames = group.chains.front().sampler->dataNames(
      variables, models, plan.save_latent, plan.save_predicted, plan.save_residuals);

  // Printed before the chains when their progress lines join the report.
  const bool infoFirst = print_iterations;
  if (infoFirst) group.printInfo(variables, models);

  try {
    group.exec();
  } catch (const sem::error_tuning&) {
    if (!infoFirst) group.printInfo(variables, models);
    if (part == nullptr) {
      group.printLabels(variables, models);
      group.printTune(fp, variables, models, false);
    }
    throw;
  } catch (...) {
    if (!infoFirst) group.printInfo(variables, models);
    throw;
  }

  if (script.psr) group.burn().printPSR(fp);
  if (script.labels) group.printLabels(variables, models);
  if (script.tuneInfo) group.printTune(fp, variables, models, script.tuneAbridged);
  if (!infoFirst) group.printInfo(variables, models);
  // A group's warnings are printed with all the others after the last group.
  if (part == nullptr) warning::buffer.flush(fp, true, true);
  group.print(variables, models, tests);

  if (part == nullptr) {
    script.writeData();
    if (script.isWrite("iterations")) script.write(group.iterations(), "iterations");
    if (script.isWrite("estimates")) script.write(group.iterations(), "estimates");
    if (script.isWrite("burn")) script.write(group.burn(), "burn");
    if (script.isWrite("simple")) script.write(group.simple(), "simple");
    if (script.isWrite("correlations")) script.write(group.resid_cor(), "correlations");
    if (script.isWrite("avgimp")) script.writeAvgImp(group.avgImp());
    if (script.isWrite("varimp")) script.writeVarImp(group.avgImp());
    write_chain_files(group, script, variables, models, nullptr);
    if (script.isWrite("likelihood")) script.writeLikelihoods(group.dic());
    if (script.isWrite("waldtest"))
      script.writeWaldTest(sem::WaldTest::results(tests, group.iterations()));
    return;
  }

  // A group's imputed data sets wait in its store for the merged files; its
  // other files carry its label in place of every "*".
  const std::string& label = part->label;
  if (script.isWrite("iterations")) script.write(label, group.iterations(), "iterations");
  if (script.isWrite("estimates")) script.write(label, group.iterations(), "estimates");
  if (script.isWrite("burn")) script.write(label, group.burn(), "burn");
  if (script.isWrite("avgimp")) script.writeAvgImp(label, group.avgImp());
  if (script.isWrite("varimp")) script.writeVarImp(label, group.avgImp());
  if (script.isWrite("simple")) script.write(label, group.simple(), "simple");
  if (script.isWrite("correlations")) script.write(label, group.resid_cor(), "correlations");
  write_chain_files(group, script, variables, models, &label);
  if (script.isWrite("likelihood")) script.writeLikelihoods(label, group.dic());
  if (script.isWrite("waldtest"))
    script.writeWaldTest(label, sem::WaldTest::results(tests, group.iterations()));
}

void Application::run(InputFile& script) const {
  arma::mat data = script.data();
  analyse(script, data, nullptr);
}

}  // namespace velto
