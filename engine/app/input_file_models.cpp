// The run's model list: MODEL and PARAMETER statements parsed, complete
// covariates fixed when nothing asks otherwise, run-wide switches applied,
// generated names and MODEL defines registered.
#include <memory>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/model_list.hpp"
#include "model/model_reader.hpp"

namespace velto {

namespace {

using var_ptr = VariableList::var_ptr;

bool holds(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

/// Whether the column behind a covariate holds a missing value. A dummy code
/// answers for its nominal variable.
bool incomplete(const var_ptr& v, const std::vector<std::uint32_t>& status) {
  // A dummy code's own index is not used for the lookup; the index of its nominal variable
  // replaces it.
  unsigned column = v->index;
  if (v->type == data::dummy_code) {
    const auto* code = dynamic_cast<const data::dummy*>(v.get());
    if (code == nullptr) throw error_debug("Not a dummy effect!");
    column = code->nominal()->index;
  }
  if (column >= status.size()) throw error_debug("Covariate without a data column.");
  return status[column] != 0;
}

/// Every covariate complete: all of them are treated as fixed.
void fix_complete_covariates(const VariableList& variables,
                             const std::vector<std::uint32_t>& status) {
  // All covariates are checked before the first one is changed, so a single incomplete covariate
  // leaves every one as it was.
  const std::vector<var_ptr> covariates = variables.subset(data::usage_covariate);
  for (const var_ptr& v : covariates)
    if (incomplete(v, status)) return;
  for (const var_ptr& v : covariates) v->fixed(true);
}

std::string no_models(const std::vector<block::one_model>& statements) {
  std::string text =
      "ERROR: No Models were parsed and no FCS command.\n"
      "       Recheck your MODEL command:";
  for (std::size_t k = 0; k < statements.size(); ++k)
    text += "\n       [" + std::to_string(k + 1) + "] = \"" + statements[k].text + "\"";
  return text;
}

// Only queues a warning; the run goes on with the duplicates in place.
void warn_duplicates(const Model& m) {
  const std::vector<model::anyVariable> fixed = m.duplicateFixed();
  const std::vector<model::anyVariable> random = m.duplicateRandom();
  if (fixed.empty() && random.empty()) return;
  std::string text = "WARNING: The outcome model for '" + m.name() +
                     "'' has duplicate predictors.\n"
                     "         This will most likely cause computational errors.\n"
                     "         Problem predictor(s):\n";
  for (const auto* list : {&fixed, &random})
    for (const model::anyVariable& term : *list) text += "           " + term.name() + "\n";
  warning::buffer.push_back(text);
}

}  // namespace

// Parsing comes first because the later steps adjust, check or name the models it returns. Any
// failure is thrown, so the caller gets a complete list or none.
ModelList InputFile::modelList(VariableList& variables) {
  ModelList models = sem::_parse(modelStatements, variables, blockMap, false);

  // Fixing everything is a default for scripts that say nothing on the matter. A FIXED command
  // with "(none)" leaves fixedNames empty but sets fixedGiven, and so turns this default off.
  if (fcsNames.empty() && !fixedGiven && simpleStatements.empty() && grandMeanNames.empty() &&
      groupMeanNames.empty())
    fix_complete_covariates(variables, missingStatus);
  // A complete count predictor needs no model whatever the other predictors.
  for (const var_ptr& v : variables.subset(data::usage_covariate))
    if (v->type == data::count && !incomplete(v, missingStatus)) v->fixed(true);

  // Two passes put every "~" statement ahead of every "=" statement, whatever their order in the
  // script. A statement holding both signs goes through both calls.
  for (const std::string& statement : parameterStatements)
    if (holds(statement, "~")) models.add_parameter(statement);
  for (const std::string& statement : parameterStatements)
    if (holds(statement, "=")) models.add_computation(statement);

  // An empty model list is accepted only with an FCS command, and then at least one variable must
  // remain unfixed, or there would be nothing to estimate.
  if (models.models.empty()) {
    if (fcsNames.empty()) throw error(no_models(modelStatements));
    bool estimated = false;
    for (const var_ptr& v : variables.covarAndOutMeans()) estimated = estimated || !v->fixed();
    if (!estimated) throw error("ERROR: All variables in FCS command are fixed.");
  }

  for (Model& m : models.models) {
    // The run-wide switch changes only identity links of kind 0 models with levels above zero; a
    // link given for the model itself wins.
    if (hev && m.link == model::link_identity && !m.linkGiven && m.levels > 0 && m.kind() == 0)
      m.link = model::link_hev;
    if (!weightNames.empty()) m.setWeights();
  }
  for (const Model& m : models.models) warn_duplicates(m);

  // The map is drawn after links and weights are settled. A name that is already taken stops the
  // run instead of silently keeping its earlier index.
  for (const auto& entry : models.generate_map())
    if (!models.defines->define_var(entry.first, entry.second.index))
      throw error_debug("Could not add parameter because it was already defined");

  // What has no regression or arrow sign is a define: "a = b * 2" qualifies, while "f =~ y1" does
  // not because it contains "~". "<->" is excluded as well, since it contains "<-".
  for (const block::one_model& statement : modelStatements) {
    const std::string& text = statement.text;
    if (!holds(text, "~") && !holds(text, "<-") && !holds(text, "->"))
      models.add_define(statement, variables);
  }
  return models;
}

}  // namespace velto
