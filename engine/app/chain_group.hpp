#ifndef VELTO_APP_CHAIN_GROUP_HPP
#define VELTO_APP_CHAIN_GROUP_HPP

#include <armadillo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/application.hpp"
#include "app/chain.hpp"
#include "app/chain_progress.hpp"
#include "core/data_writer.hpp"
#include "core/error.hpp"
#include "core/output_file.hpp"
#include "core/warning.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "model/waldtest.hpp"
#include "results/dic.hpp"
#include "core/run_stat.hpp"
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
    for (summary_cache* c : {&iter_cache, &burn_cache, &simple_cache, &corr_cache}) c->clear();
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
  /// Built once and shared by the report sections and the result files.
  const Summary& iterations() const {
    return cached(iter_cache, &chain<T>::iter_store, first().info.iterations);
  }
  /// Burn-in draws of every chain.
  const Summary& burn() const {
    return cached(burn_cache, &chain<T>::burn_store, first().info.burn);
  }
  /// Conditional effects of every chain.
  const Summary& simple() const {
    return cached(simple_cache, &chain<T>::simple_store, first().info.iterations);
  }
  /// Residual correlations of every chain.
  const Summary& resid_cor() const {
    return cached(corr_cache, &chain<T>::corr_store, first().info.iterations);
  }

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
    first().sampler->printInfo(Application::fp, list, models);
  }

  /// The "PARAMETER LABELS:" section.
  void printLabels(const VariableList& list, const ModelList& models) const {
    const T& s = *first().sampler;
    FILE* out = Application::fp;
    std::fputs("\nPARAMETER LABELS:\n\n", out);
    s.printParameterLabels(out, list, models, burn());
    std::fputs("\n", out);
    std::fflush(out);
  }

  /// The acceptance-rate section; with `suppress`, only rates out of tolerance.
  /// Nothing at all when the first chain has no tuning record with proposals.
  void printTune(FILE* out, const VariableList& list, const ModelList& models,
                 bool suppress) const {
    if (!first().sampler->hasTuningInfo()) return;
    std::fputs("\nMETROPOLIS-HASTINGS ACCEPTANCE RATES:\n\n", out);
    if (!suppress) {
      for (std::size_t k = 0; k < chains.size(); ++k) {
        std::fprintf(out, "  Chain %i:\n\n", static_cast<int>(k + 1));
        chains[k].sampler->printTuningInfo(out, list, models, true);
        std::fputs("\n\n", out);
      }
      return;
    }
    const bool off = std::any_of(chains.begin(), chains.end(),
                                 [](const chain<T>& c) { return c.sampler->tune_warning(); });
    if (off) {
      warning::buffer.push_back(
          "WARNING: One or more tuning parameters had a suboptimal acceptance probability.\n"
          "         This generally implies less efficient sampling of parameters.\n"
          "         Check the effective sample size (N_EFF) in estimates below.\n"
          "         See METROPOLIS-HASTINGS ACCEPTANCE RATES section for more information.");
      for (std::size_t k = 0; k < chains.size(); ++k) {
        std::fprintf(out, "  Chain %i:\n", static_cast<int>(k + 1));
        chains[k].sampler->printTuningInfo(out, list, models, false);
        std::fputs("\n", out);
      }
      // The rows shown are chosen by the records' own, wider band; the note
      // names the band of the tuning target.
      std::fputs("\n", out);
      std::fputs("  NOTE: Suppressing printing of tuning info that is within\n", out);
      std::fprintf(out, "        +/- %0.2f of the target acceptance probability.\n", 0.10);
      std::fputs("        Use keyword 'tuneinfo' in options to override.\n", out);
      std::fputs("\n", out);
      return;
    }
    std::fputs("  Chain 1:\n\n", out);
    chains.front().sampler->printTuningInfo(out, list, models, true);
    if (chains.size() > 1) {
      std::fputs("\n", out);
      std::fprintf(out, "  NOTE: Suppressing printing of %lu chains.\n",
                   static_cast<unsigned long>(chains.size() - 1));
      std::fputs("        Use keyword 'tuneinfo' in options to override.\n", out);
    }
    std::fputs("\n", out);
  }

  /// Model fit, Wald tests, residual correlations, outcome and predictor
  /// estimates, then the trace files when a trace folder is set.
  void print(const VariableList& list, const ModelList& models,
             const std::vector<model::waldtest>& tests) const {
    const T& s = *first().sampler;
    FILE* out = Application::fp;
    const Summary& Sp = iterations();

    const sem::DIC F = dic();
    const bool criteria = F.printable();
    if (!tests.empty() || criteria) {
      std::fputs("\nMODEL FIT:\n\n", out);
      if (criteria) {
        std::fputs("\n  INFORMATION CRITERIA\n\n", out);
        F.print(out);
        std::fputs("\n", out);
        std::fflush(out);
      }
      if (!tests.empty()) printWaldTests(out, tests, Sp);
      std::fflush(out);
    }

    if (chain_info::compute_corrs) {
      std::fputs("\nCORRELATIONS AMONG RESIDUALS:\n\n", out);
      s.printCorrelations(out, models, resid_cor());
      std::fflush(out);
    }

    printEstimates(out, "\nOUTCOME MODEL ESTIMATES:\n\n", "\nPREDICTOR MODEL ESTIMATES:\n\n", list,
                   models, Sp, simple());

    if (!Application::traceplotPath.empty()) saveTrace(Application::traceplotPath, list, models);
  }

  /// The parameter label file at `path`, written by the first chain's sampler
  /// (its road line, then one line per parameter ending with the parameter's
  /// position in the parameter vector).
  void saveLabelFile(const std::string& path, const VariableList& list,
                     const ModelList& models) const {
    const T& s = *first().sampler;
    output_file file(path);
    s.printParameterLabelsFile(file.get(), list, models);
    file.close();
  }

  /// The starting values of every chain at `path`, one table column per chain.
  void saveStarts(const std::string& path, const VariableList& list,
                  const ModelList& models) const {
    first();
    Summary starts;
    starts.n_iter = 1;
    starts.chains.reserve(chains.size());
    for (const auto& c : chains) {
      starts.names.push_back("Chain " + std::to_string(c.info.chain_number));
      starts.push_back(arma::Mat<double>(c.iter_store.start));
    }

    output_file file(path);
    printEstimates(file.get(), "\nOUTCOME MODEL STARTING VALUES:\n\n",
                   "\nPREDICTOR MODEL STARTING VALUES:\n\n", list, models, starts, Summary());
    file.close();
  }

  // --- end report sections and chain files ---

 private:
  /// A Summary of one store of every chain, with the shape and address of
  /// each chain's draws when it was built: a store that was replaced since
  /// (another size, another buffer) makes it be built again.
  struct summary_cache {
    std::optional<Summary> value;
    std::vector<const double*> where;
    std::vector<arma::uword> shape;

    void clear() {
      value.reset();
      where.clear();
      shape.clear();
    }
  };
  mutable summary_cache iter_cache, burn_cache, simple_cache, corr_cache;

  const chain<T>& first() const {
    if (chains.empty()) throw error_debug("Number of chains is set to zero!");
    return chains.front();
  }

  const Summary& cached(summary_cache& cache, Estimates chain<T>::*store,
                        const std::uint32_t& count) const {
    std::vector<const double*> where;
    std::vector<arma::uword> shape;
    where.reserve(chains.size());
    shape.reserve(2 * chains.size());
    for (const auto& c : chains) {
      const arma::Mat<double>& d = (c.*store).draws;
      where.push_back(d.memptr());
      shape.push_back(d.n_rows);
      shape.push_back(d.n_cols);
    }
    if (!cache.value || cache.where != where || cache.shape != shape) {
      cache.clear();
      cache.value = gather(store, count);
      cache.where = std::move(where);
      cache.shape = std::move(shape);
    }
    return *cache.value;
  }

  Summary gather(Estimates chain<T>::*store, const std::uint32_t& count) const {
    Summary s;
    s.n_iter = count;
    s.chains.reserve(chains.size());
    for (const auto& c : chains) s.push_back((c.*store).draws);
    return s;
  }

  /// The outcome tables of `values` under their heading when there are
  /// outcome models, then the predictor tables of the rows they left, when at
  /// least two remain.
  void printEstimates(FILE* out, const char* outcome_heading, const char* predictor_heading,
                      const VariableList& list, const ModelList& models, const Summary& values,
                      const Summary& simple_values) const {
    const T& s = *first().sampler;
    arma::uword r = 0;
    if (!models.models.empty()) {
      std::fputs(outcome_heading, out);
      r = static_cast<arma::uword>(s.printOutcomes(out, list, models, values, simple_values));
      std::fputs("\n", out);
      std::fflush(out);
    }
    const arma::uword P = values.chains.front().n_rows;
    if (r + 1 < P) {
      std::fputs(predictor_heading, out);
      s.printCovariates(out, list, values.rows(arma::span(r, P - 1)));
      std::fputs("\n", out);
      std::fflush(out);
    }
  }

  /// The Wald block of the model fit: per test its full, restricted and
  /// constrained listings, then the test on the parameter draws of every
  /// chain joined column-wise in chain order.
  void printWaldTests(FILE* out, const std::vector<model::waldtest>& tests,
                      const Summary& draws) const {
    const T& s = *first().sampler;
    arma::uword columns = 0;
    for (const arma::Mat<double>& d : draws.chains) columns += d.n_cols;
    arma::Mat<double> joined(draws.chains.front().n_rows, columns);
    arma::uword at = 0;
    for (const arma::Mat<double>& d : draws.chains) {
      if (d.n_rows != joined.n_rows) throw error_debug("Estimates don't match!");
      if (d.n_cols > 0) joined.cols(at, at + d.n_cols - 1) = d;
      at += d.n_cols;
    }

    std::fputs("  WALD TESTS (Bayesian Wald test, 2021)\n\n", out);
    for (std::size_t k = 0; k < tests.size(); ++k) {
      const model::waldtest& test = tests[k];
      std::fprintf(out, "  Test #%i\n\n", static_cast<int>(k + 1));
      std::fputs("    Full:\n", out);
      test.print_full(out);
      std::fputs("    Restricted:\n", out);
      test.print_restricted(out);
      if (!test.constraints.empty()) {
        std::fputs("    Constraints in Restricted:\n", out);
        test.print_constraints(out);
      }
      std::fputs("\n", out);
      s.printWaldTest(out, test, joined);
    }
  }

  /// The trace files in `folder`: "burn<k>.csv" per chain k (iteration
  /// number, then every parameter after that burn-in iteration, all in
  /// exponent form), then "labels.dat". The folder is used as given.
  void saveTrace(const std::string& folder, const VariableList& list,
                 const ModelList& models) const {
    for (std::size_t k = 0; k < chains.size(); ++k) {
      const arma::Mat<double>& draws = chains[k].burn_store.draws;
      arma::Mat<double> table(draws.n_cols, draws.n_rows + 1);
      for (arma::uword i = 0; i < draws.n_cols; ++i) table(i, 0) = static_cast<double>(i + 1);
      if (draws.n_rows > 0 && draws.n_cols > 0) table.cols(1, draws.n_rows) = draws.t();
      save_matrix(table, folder + "/burn" + std::to_string(k + 1) + ".csv", "csv", "",
                  arma::datum::nan, true);
    }
    saveLabelFile(folder + "/labels.dat", list, models);
  }
};

}  // namespace velto

#endif
