/*
 * Adapts the program's variable list and data matrix to the imputation engine `MI`, which it
 * creates and owns. The constructor turns variables into column indices and type codes, ordering
 * the cluster identifiers on the way, and builds the engine last. The reporting methods then pass
 * it the variable names and an output file, while correlations and Wald tests are refused with an
 * error.
 */
#include "manifest/wrapper.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/variable.hpp"
#include "manifest/convert_type.hpp"
#include "results/summary.hpp"

namespace velto {
namespace manifest {

wrapper::wrapper(const VariableList& variables, const ModelList& models,
                 const arma::Mat<double>& data, const Random& generator,
                 unsigned clusterMeanMode, const bool& mice, const bool& heterogeneous,
                 int* priors, const double& iccCutoff) {
  const std::vector<VariableList::var_ptr> intercepts = variables.subset(data::intercept);
  if (intercepts.empty()) throw error_debug("The variable list holds no intercept.");
  interceptIndex = static_cast<std::int32_t>(intercepts.front()->index);

  if (!models.models.empty())
    throw error(
        "ERROR: MODEL Command is no longer supported for noclmean/manifest."
        "       Please use Velto Version 2.2.2 for this feature.");

  // Identifiers innermost first: the descending order of their levels.
  std::vector<VariableList::var_ptr> ids = variables.subset(data::identifier);
  // Being stable, the sort keeps identifiers of equal level in list order; levels 2, 3 become 3,
  // 2.
  std::stable_sort(ids.begin(), ids.end(),
                   [](const VariableList::var_ptr& a, const VariableList::var_ptr& b) {
                     return a->level > b->level;
                   });
  arma::Col<arma::uword> idCols(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) idCols[k] = ids[k]->index;

  // `data` is const, and the case without identifiers appends a column, so the engine gets this
  // copy.
  arma::Mat<double> copy = data;
  int meanMode = static_cast<int>(clusterMeanMode);
  if (ids.empty()) {
    // Every record its own cluster: two levels, nothing to take means of.
    copy.insert_cols(copy.n_cols, arma::regspace<arma::Col<double>>(0.0, copy.n_rows - 1.0));
    // The new column is last: five data columns become six, and the identifier index is 5.
    idCols = {copy.n_cols - 1};
    meanMode = 0;
    // Writes into the caller's array, so the change outlasts the constructor.
    priors[0] = 0;
  }

  const std::vector<VariableList::var_ptr> columns = variables.covarAndOutMeans();
  // `typeCodes` and `varCols` must both derive from `columns`, since the engine receives them as
  // parallel descriptions of the same variables.
  const arma::Col<int> typeCodes = convert_type(columns);

  std::vector<unsigned long long> out;
  for (const auto& v : variables.subset(data::usage_covariate))
    if (v->type != data::nominal && v->type != data::dummy_code) out.push_back(v->index);
  impCols = arma::Col<unsigned long long>(out);

  const std::vector<unsigned> varIndex = data::convert(columns);
  arma::Col<arma::uword> varCols(varIndex.size());
  std::copy(varIndex.begin(), varIndex.end(), varCols.begin());

  // Allocated as the final step: a constructor that throws never runs its destructor, so an
  // earlier error leaves no engine to free.
  mi = new MI(copy, generator, idCols, varCols, typeCodes, meanMode, priors, heterogeneous, mice,
              iccCutoff);
}

wrapper::~wrapper() { delete mi; }

void wrapper::checkMiss(const VariableList& list) const { mi->checkMiss(list.variableNames()); }

void wrapper::printInfo(FILE* out, const VariableList& list, const ModelList&) const {
  const std::vector<std::string> names = list.variableNames();
  // Warnings come before the variable information and do not go through `out`, which `printWarn`
  // is not given.
  mi->printWarn(names);
  mi->printVarInfo(out, names);
}

void wrapper::printParameterLabels(FILE* out, const VariableList& list, const ModelList&,
                                   const Summary&) const {
  mi->printParameterLabels(out, list.variableNames());
}

void wrapper::printParameterLabelsFile(FILE* out, const VariableList& list,
                                       const ModelList&) const {
  mi->printParameterLabelsFile(out, list.variableNames());
}

void wrapper::printCovariates(FILE* out, const VariableList& list, const Summary& values) const {
  unsigned long long iterations = 0;
  // Each column of a chain's matrix counts as one iteration, so two chains of 500 columns report
  // 1000.
  for (const arma::Mat<double>& draws : values.chains) iterations += draws.n_cols;
  if (values.chains.size() == 1)
    std::fprintf(out, "  Summaries based on %llu iterations using 1 chain.\n\n", iterations);
  else
    std::fprintf(out, "  Summaries based on %llu iterations using %i chains.\n\n", iterations,
                 static_cast<int>(values.chains.size()));
  mi->printCovariates(out, list.variableNames(), values);
}

void wrapper::printCorrelations(FILE*, const ModelList&, const Summary&) const {
  // Throws whatever the arguments, so nothing is written to the output file.
  throw error("ERROR: Residual correlations are unavailable in manifest framework.");
}

void wrapper::printWaldTest(FILE*, const model::waldtest&, const arma::Mat<double>&) const {
  throw error("ERROR: Wald test is unavailable in manifest framework.");
}

}  // namespace manifest
}  // namespace velto
