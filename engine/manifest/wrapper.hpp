#ifndef VELTO_MANIFEST_WRAPPER_HPP
#define VELTO_MANIFEST_WRAPPER_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>

#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "manifest/mi.hpp"
#include "model/model_list.hpp"

namespace velto {

class Summary;
namespace model { class waldtest; }

namespace manifest {

/// What one chain of the fully conditional road owns: the chain's imputation
/// engine, built from the run's variables, data and settings, and the two
/// facts a chain needs to assemble an imputed data set. The chain driver
/// reaches the engine through the operations below, which keep the shape of
/// the model-based sampler's so one chain template serves both roads.
class wrapper {
 public:
  MI* mi = nullptr;
  /// Data columns receiving the continuous and ordinal imputations, in the
  /// order of the engine's continuous and ordinal working columns.
  arma::Col<unsigned long long> impCols;
  /// Column of the intercept: the number of leading columns of a data set.
  std::int32_t interceptIndex = 0;

  /// Data without a cluster identifier get a record-number identifier, no
  /// cluster means, and 0 written into `priors[0]` (the residual-variance
  /// prior). Refuses a non-empty model list (PARAMETER statements) before
  /// any engine is built.
  wrapper(const VariableList& variables, const ModelList& models, const arma::Mat<double>& data,
          const Random& generator, unsigned clusterMeanMode, const bool& mice,
          const bool& heterogeneous, int* priors, const double& iccCutoff);
  ~wrapper();
  wrapper(const wrapper&) = delete;
  wrapper& operator=(const wrapper&) = delete;

  // --- what a chain calls ---
  void oneRep() { mi->impute(); }
  arma::Col<double> getParams() const { return arma::Col<double>(mi->getParams()); }
  void tune() { mi->adaptThresholds(); }
  void tune_check() const {}
  /// No likelihoods on this road: the model fit never becomes available.
  arma::Cube<double> getLikelihoods() const { return arma::Cube<double>(); }
  /// The completed data set; the three content flags have no meaning here.
  arma::Mat<double> getData(bool, bool, bool) const {
    return mi->getData(impCols, interceptIndex);
  }
  bool hasTuningInfo() const { return false; }

  // --- what the report and the chain files call, on the first chain's engine ---
  /// The engine's set-up checks; throws `error` for data it cannot impute.
  void checkMiss(const VariableList& list) const;
  /// The excluded-predictor warning (queued), then the data information and
  /// the variables of the imputation model. The checks have run before.
  void printInfo(FILE* out, const VariableList& list, const ModelList& models) const;
  void printParameterLabels(FILE* out, const VariableList& list, const ModelList& models,
                            const Summary& burn) const;
  void printParameterLabelsFile(FILE* out, const VariableList& list,
                                const ModelList& models) const;
  /// No outcome models on this road: no rows taken.
  int printOutcomes(FILE*, const VariableList&, const ModelList&, const Summary&,
                    const Summary&) const {
    return 0;
  }
  /// The line that counts the iterations and chains of `values`, then the
  /// tables of the imputation models.
  void printCovariates(FILE* out, const VariableList& list, const Summary& values) const;
  /// Refused: this road estimates no residual correlations.
  void printCorrelations(FILE* out, const ModelList& models, const Summary& values) const;
  /// Refused: this road has no Wald tests.
  void printWaldTest(FILE* out, const model::waldtest& test,
                     const arma::Mat<double>& draws) const;
};

}  // namespace manifest
}  // namespace velto

#endif
