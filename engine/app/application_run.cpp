// One analysis of a script's whole data set on the model-based road: data,
// variables, models, one sampler per chain with its own streams, the chains,
// then the report sections and the result files, in their fixed order.
#include <armadillo>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "app/input_file.hpp"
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

namespace velto {

namespace {

/// The imputation framework of the model-based road.
constexpr std::int32_t latent_framework = 2;

}  // namespace

void add_mcmc_chains(chain_group<sem::Mcmc>& group, std::vector<chain_info> plans,
                     const InputFile& script, const VariableList& variables,
                     const arma::mat& data, const ModelList& models,
                     const sem::SimpleList& simple, bool dump) {
  // The outcome set takes the two prior codes as one array.
  int priors[2] = {script.resvarPrior, script.raneffPrior};
  group.chains.reserve(group.chains.size() + plans.size());
  for (chain_info& plan : plans) {
    const int k = plan.chain_number;
    const Random first(script.seed, k, plan.dispersion);
    auto sampler =
        std::make_shared<sem::Mcmc>(variables, data, first, script.xprior, script.iccCutoff);
    if (k == 1 && dump) std::cout << *sampler << std::endl;
    sampler->addOutcomes(variables, models, priors);
    sampler->rng_corr =
        std::make_shared<Random>(script.seed, static_cast<int>(script.chains) + k, 1.0);
    sampler->addSimpleSlopes(simple);
    group.chains.emplace_back(std::move(sampler), std::move(plan));
  }
}

void Application::run(InputFile& script) const {
  if (script.framework != latent_framework)
    throw error_debug("The fully conditional road is not built into this engine.");

  arma::mat data = script.data();
  VariableList variables = script.variableList(data);
  const std::string renamed = variables.truncateNames();
  if (!renamed.empty()) {
    const std::string note = "\n  NOTE: The following variables have been renamed\n        to be " +
                             std::to_string(VariableList::truncate) + " characters or less.\n" +
                             renamed;
    std::fprintf(fp, "%s\n", note.c_str());
  }
  ModelList models = script.modelList(variables);
  script.update(data, variables, models);
  if (print_debug) std::cout << models << std::endl;
  const std::vector<model::waldtest> tests = script.waldtests(variables, models);
  const sem::SimpleList simple = script.simpleSlopes(variables, models);

  chain_group<sem::Mcmc> group;
  group.threads = script.processors;
  add_mcmc_chains(group, script.chainInfo(), script, variables, data, models, simple, print_debug);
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
    group.printLabels(variables, models);
    group.printTune(fp, variables, models, false);
    throw;
  } catch (...) {
    if (!infoFirst) group.printInfo(variables, models);
    throw;
  }

  if (script.psr) group.burn().printPSR(fp);
  if (script.labels) group.printLabels(variables, models);
  if (script.tuneInfo) group.printTune(fp, variables, models, script.tuneAbridged);
  if (!infoFirst) group.printInfo(variables, models);
  warning::buffer.flush(fp, true, true);
  group.print(variables, models, tests);

  script.writeData();
  if (script.isWrite("iterations")) script.write(group.iterations(), "iterations");
  if (script.isWrite("estimates")) script.write(group.iterations(), "estimates");
  if (script.isWrite("burn")) script.write(group.burn(), "burn");
  if (script.isWrite("simple")) script.write(group.simple(), "simple");
  if (script.isWrite("correlations")) script.write(group.resid_cor(), "correlations");
  if (script.isWrite("avgimp")) script.writeAvgImp(group.avgImp());
  if (script.isWrite("varimp")) script.writeVarImp(group.avgImp());
  if (script.isWrite("labelfile"))
    group.saveLabelFile(script.writePath("labelfile"), variables, models);
  if (script.isWrite("starts")) group.saveStarts(script.writePath("starts"), variables, models);
  if (script.isWrite("psr")) group.burn().savePSR(script.writePath("psr"), script.scientific);
  if (script.isWrite("likelihood")) script.writeLikelihoods(group.dic());
  if (script.isWrite("waldtest"))
    script.writeWaldTest(sem::WaldTest::results(tests, group.iterations()));
}

}  // namespace velto
