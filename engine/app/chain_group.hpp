#ifndef VELTO_APP_CHAIN_GROUP_HPP
#define VELTO_APP_CHAIN_GROUP_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>
#include <string>
#include <exception>
#include <thread>
#include <vector>

#include "app/chain.hpp"
#include "app/chain_progress.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "model/waldtest.hpp"
#include "results/dic.hpp"
#include "results/run_stat.hpp"
#include "results/summary.hpp"

namespace velto {

/// All chains of one analysis, run in batches of at most `threads` threads.
/// Build the chains in place (`chains.reserve`, then `emplace_back`): a copy
/// would duplicate their pre-sized stores.
template <class T>
class chain_group {
 public:
  std::vector<chain<T>> chains;  ///< in chain order
  std::uint32_t threads = 1;     ///< most chains run at the same time

  /// Runs every chain once, batch after batch, then rethrows the failure of
  /// the first failed chain in chain order.
  void exec() {
    if (chains.empty()) throw error_debug("Number of chains is set to zero!");
    progress_text("\nITERATION HISTORY:\n\n", false);
    if (threads == 0) throw error_debug("Number of threads is set to zero!");
    std::size_t next = 0;
    while (next < chains.size()) {
      std::vector<std::thread> batch;
      batch.reserve(threads);
      for (; next < chains.size() && batch.size() < threads; ++next) {
        batch.emplace_back(chains[next].spawn());
      }
      for (auto& t : batch) t.join();
    }
    progress_text("\n", true);
    for (const auto& c : chains) {
      if (c.failure) std::rethrow_exception(c.failure);
    }
  }

  /// Sampling draws of every chain; the iteration count is the first chain's.
  Summary iterations() const {
    return gather(&chain<T>::iter_store, first().info.iterations);
  }
  /// Burn-in draws of every chain.
  Summary burn() const { return gather(&chain<T>::burn_store, first().info.burn); }
  /// Conditional effects of every chain.
  Summary simple() const { return gather(&chain<T>::simple_store, first().info.iterations); }
  /// Residual correlations of every chain.
  Summary resid_cor() const { return gather(&chain<T>::corr_store, first().info.iterations); }

  /// The chains' model-fit accumulators merged in chain order.
  sem::DIC dic() const {
    sem::DIC all;
    for (const auto& c : chains) {
      all.log_likelihood += c.fit.log_likelihood;
      all.log_sum_exp += c.fit.log_sum_exp;
    }
    return all;
  }

  /// The chains' imputed-data accumulators merged in chain order.
  RunStat<arma::Mat<double>> avgImp() const {
    RunStat<arma::Mat<double>> all;
    for (const auto& c : chains) all += c.imp_stats;
    return all;
  }

  // --- report sections and chain files (completed with the analysis run) ---
  /// Data and model information, by the first chain's sampler.
  void printInfo(const VariableList& list, const ModelList& models) const {
    (void)list, (void)models;
    throw error_debug("chain_group::printInfo is not built yet.");
  }
  /// The "PARAMETER LABELS:" section.
  void printLabels(const VariableList& list, const ModelList& models) const {
    (void)list, (void)models;
    throw error_debug("chain_group::printLabels is not built yet.");
  }
  /// The acceptance-rate section; with `suppress`, only rates out of tolerance.
  void printTune(FILE* out, const VariableList& list, const ModelList& models,
                 bool suppress) const {
    (void)out, (void)list, (void)models, (void)suppress;
    throw error_debug("chain_group::printTune is not built yet.");
  }
  /// Model fit, Wald tests, residual correlations, outcome and predictor
  /// estimates, then the trace files when a trace folder is set.
  void print(const VariableList& list, const ModelList& models,
             const std::vector<model::waldtest>& tests) const {
    (void)list, (void)models, (void)tests;
    throw error_debug("chain_group::print is not built yet.");
  }
  /// The parameter label file at `path`.
  void saveLabelFile(const std::string& path, const VariableList& list,
                     const ModelList& models) const {
    (void)path, (void)list, (void)models;
    throw error_debug("chain_group::saveLabelFile is not built yet.");
  }
  /// The starting values of every chain at `path`.
  void saveStarts(const std::string& path, const VariableList& list,
                  const ModelList& models) const {
    (void)path, (void)list, (void)models;
    throw error_debug("chain_group::saveStarts is not built yet.");
  }
  // --- end report sections and chain files ---

 private:
  const chain<T>& first() const {
    if (chains.empty()) throw error_debug("Number of chains is set to zero!");
    return chains.front();
  }

  Summary gather(Estimates chain<T>::*store, const std::uint32_t& count) const {
    Summary s;
    s.n_iter = count;
    s.chains.reserve(chains.size());
    for (const auto& c : chains) s.push_back((c.*store).draws);
    return s;
  }
};

}  // namespace velto

#endif
