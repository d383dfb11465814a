#ifndef VELTO_TESTS_APP_FAKE_SAMPLER_HPP
#define VELTO_TESTS_APP_FAKE_SAMPLER_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/chain_access.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "model/waldtest.hpp"
#include "results/summary.hpp"
#include "sem/framework/error_tuning.hpp"

namespace velto {
namespace testing_support {

/// A deterministic sampler: every sweep adds one to each parameter and
/// records what the chain asked of it. With a seed it adds normal draws of
/// its own generator instead, so stores depend on the seed only.
struct fake_sampler {
  arma::Col<double> params;
  arma::uword n_corr = 2;
  arma::uword n_simple = 2;  ///< values of the conditional effects
  std::int64_t sweeps = 0;
  std::vector<std::int64_t> tuned_at;  ///< sweeps completed at each tuning step
  int checks = 0;
  std::int64_t fail_at = -1;  ///< sweep that throws
  std::string fail_text = "sweep failed";
  bool bad_tuning = false;    ///< the tuning check fails
  bool bad_correlations = false;
  bool growing_likelihood = false;  ///< the likelihood cube changes size
  std::unique_ptr<Random> rng;
  // The report printers: each writes one line naming what it was given.
  bool tuning_record = true;      ///< some tuning record has proposals
  bool out_of_tolerance = false;  ///< some acceptance rate is out of tolerance
  int outcome_rows = 1;           ///< parameter rows the outcome tables take

  explicit fake_sampler(const arma::uword& p, const int& seed = -1)
      : params(p, arma::fill::zeros) {
    if (seed >= 0) rng = std::make_unique<Random>(seed, 0);
  }

  void oneRep() {
    ++sweeps;
    if (sweeps == fail_at) throw std::runtime_error(fail_text);
    if (rng) {
      for (auto& v : params) v += rng->rnorm();
    } else {
      params += 1.0;
    }
  }
  arma::Col<double> getParams() const { return params; }
  void tune() { tuned_at.push_back(sweeps); }
  void tune_check() {
    ++checks;
    if (bad_tuning) throw sem::error_tuning("ERROR: tuning failed.");
  }
  arma::Cube<double> getLikelihoods() const {
    const arma::uword rows = growing_likelihood ? 2 + static_cast<arma::uword>(sweeps) : 2;
    arma::Cube<double> c(rows, 2, 1);
    c.fill(-static_cast<double>(sweeps));
    return c;
  }
  bool hasTuningInfo() const { return tuning_record; }
  bool tune_warning() const { return out_of_tolerance; }
  void printInfo(FILE* out, const VariableList&, const ModelList&) const {
    std::fputs("[info]\n", out);
  }
  void printParameterLabels(FILE* out, const VariableList&, const ModelList&,
                            const Summary& burn) const {
    std::fprintf(out, "[labels of %lu burn-in draws]\n",
                 static_cast<unsigned long>(burn.chains.front().n_cols));
  }
  /// The road line, then the parameters numbered from the last, as a label
  /// writer need not follow the vector's order.
  void printParameterLabelsFile(FILE* out, const VariableList&, const ModelList&) const {
    std::fputs("\"latent\" \"latent\" \"latent\" 0\n", out);
    for (arma::uword n = params.n_elem; n >= 1; --n) {
      std::fprintf(out, "\"g\" \"Beta\" \"p%lu\" %lu\n", static_cast<unsigned long>(n),
                   static_cast<unsigned long>(n));
    }
  }
  void printTuningInfo(FILE* out, const VariableList&, const ModelList&, const bool& all) const {
    std::fputs(all ? "[all rates]\n" : "[rates out of tolerance]\n", out);
  }
  void printCorrelations(FILE* out, const ModelList&, const Summary& s) const {
    std::fprintf(out, "[%lu correlations]\n", static_cast<unsigned long>(s.chains.front().n_rows));
  }
  int printOutcomes(FILE* out, const VariableList&, const ModelList&, const Summary& estimates,
                    const Summary& simple) const {
    std::fprintf(out, "[outcomes: %lu rows, %lu columns, %lu conditional]\n",
                 static_cast<unsigned long>(estimates.chains.front().n_rows),
                 static_cast<unsigned long>(estimates.summary().n_cols),
                 static_cast<unsigned long>(simple.chains.size()));
    return outcome_rows;
  }
  void printCovariates(FILE* out, const VariableList&, const Summary& s) const {
    std::fprintf(out, "[covariates: %lu rows]\n",
                 static_cast<unsigned long>(s.chains.front().n_rows));
  }
  /// Keeps the draws a Wald test was given, so the caller's joining of the
  /// chains can be checked.
  mutable std::vector<arma::Mat<double>> wald_draws;
  void printWaldTest(FILE* out, const model::waldtest&, const arma::Mat<double>& draws) const {
    wald_draws.push_back(draws);
    std::fprintf(out, "[wald test on %lu x %lu draws]\n", static_cast<unsigned long>(draws.n_rows),
                 static_cast<unsigned long>(draws.n_cols));
  }
  arma::Mat<double> getData(const bool& latent, const bool&, const bool&) const {
    arma::Mat<double> d(2, latent ? 3 : 2);
    d.fill(static_cast<double>(sweeps));
    return d;
  }
};

}  // namespace testing_support

template <>
struct chain_access<testing_support::fake_sampler> {
  using T = testing_support::fake_sampler;
  static void compute_simple(T&) {}
  static arma::Col<double> simple_estimates(const T& s) {
    return arma::Col<double>(s.n_simple, arma::fill::value(static_cast<double>(s.sweeps)));
  }
  static arma::uword n_correlations(const T& s) { return s.n_corr; }
  static arma::Col<double> correlations(const T& s) {
    if (s.bad_correlations) throw std::runtime_error("not positive definite");
    return arma::Col<double>(s.n_corr, arma::fill::value(0.5));
  }
};

}  // namespace velto

#endif
