// One sweep (`Mcmc::oneRep`) of workload A with the incomplete predictor x1m
// left to its covariate model (`sem::OneVar`: level values, grand mean,
// coefficients and variances, and the Metropolis imputation against the
// outcome model) against the same sweep with the complete x1 fixed; the same
// with x1 cut into four ordered categories x1o (missing where x1m is) left
// to the ordinal model (`sem::OneVarOrdinal`: thresholds and latent values
// besides); and the heap allocations of both models' own steps.
//
// Workloads, both y ~ x + x2 with a random intercept per cluster, x2 fixed:
// 100 clusters x 20 records (tests/data/workload_a.csv, x1m 21.8% missing)
// and 2,000 x 50 (drawn as bench/make_workload_a_large.cpp draws it, with
// x1m = x1 missing at random in 20% of the records). x1o = 1 + (x1 > -0.7) +
// (x1 > 0) + (x1 > 0.7). The chains are built from a script through the
// script reader, as a run builds them.
//
// The nominal predictor model (`sem::OneVarNominal`) on the same rows: x1
// cut into three categories g = 1 + (x1 > -0.5) + (x1 > 0.5), missing where
// x1m is; its covariate side (the sweep less the sweep with x1 fixed)
// against the continuous model's, with and without grand-mean-centred
// cluster means of g; its steps' allocations; and its orthant probabilities
// at two limits against the Monte Carlo rule.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <armadillo>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "app/input_file.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "fixture_draws.hpp"
#include "model/model_list.hpp"
#include "sem/models/covariate/orthant_probability.hpp"
#include "sem/sampler/mcmc.hpp"

namespace {

using namespace velto;
namespace fs = std::filesystem;

// The ordinal cut of x1.
int categories_of(const double& x1) { return 1 + (x1 > -0.7) + (x1 > 0.0) + (x1 > 0.7); }
// The nominal cut of x1.
int nominal_of(const double& x1) { return 1 + (x1 > -0.5) + (x1 > 0.5); }

// The data file of a workload, columns cluster y x1 x2 x1m x1o g, in a folder
// of its own that lives as long as the program.
fs::path workload_file(bool large) {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "velto_covariate_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return fs::path(pattern);
  }();
  const fs::path file = folder / (large ? "large.csv" : "workload_a.csv");
  if (fs::exists(file)) return file;
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("cannot write " + file.string());
  const auto row = [out](int j, double y, double x1, int x2, bool x_missing) {
    std::fprintf(out, "%d,%.17g,%.17g,%d,%.17g,%d,%d\n", j, y, x1, x2, x_missing ? -999.0 : x1,
                 x_missing ? -999 : categories_of(x1), x_missing ? -999 : nominal_of(x1));
  };
  if (!large) {
    arma::mat a;
    if (!a.load((fs::path(VELTO_TEST_DATA_DIR) / "workload_a.csv").string(), arma::csv_ascii))
      throw std::runtime_error("cannot read workload A");
    for (arma::uword r = 0; r < a.n_rows; ++r)
      row(static_cast<int>(a(r, 0)), a(r, 1), a(r, 2), static_cast<int>(a(r, 3)),
          !std::isfinite(a(r, 4)) || a(r, 4) == -999.0);
    std::fclose(out);
    return file;
  }
  fixture::draws g(20260);
  for (int j = 1; j <= 2000; ++j) {
    const double u = std::sqrt(0.3) * g.normal();
    const double c = std::sqrt(0.5) * g.normal();
    for (int i = 0; i < 50; ++i) {
      const double x1 = c + g.normal();
      const int x2 = g.uniform() < 0.5 ? 1 : 0;
      const double y = 1.0 + 0.5 * x1 - 0.3 * x2 + u + g.normal();
      const bool y_missing = g.uniform() < (x2 == 1 ? 0.25 : 0.15);
      const bool x_missing = g.uniform() < 0.2;
      row(j, y_missing ? -999.0 : y, x1, x2, x_missing);
    }
  }
  std::fclose(out);
  return file;
}

// What the predictor of a chain is: x1 fixed, x1m continuous, x1o ordinal,
// or g nominal, alone or with its grand-mean-centred cluster means.
enum class predictor { fixed, continuous, ordinal, nominal, nominal_means };

// A chain of one workload. The variable and model lists stay with the
// sampler, whose models were built from them.
struct chain {
  VariableList variables;
  ModelList models;
  std::unique_ptr<sem::Mcmc> mcmc;

  chain(bool large, predictor kind) {
    const fs::path data = workload_file(large);
    const char* names[] = {"fixed.imp", "modelled.imp", "ordinal.imp", "nominal.imp",
                           "nominal_means.imp"};
    const fs::path script = data.parent_path() / names[static_cast<int>(kind)];
    const char* statements[] = {
        "FIXED: x1 x2;\nMODEL: y ~ x1 x2 | 1;\n",
        "FIXED: x2;\nMODEL: y ~ x1m x2 | 1;\nOPTIONS: xprior2;\n",
        "FIXED: x2;\nORDINAL: x1o;\nMODEL: y ~ x1o x2 | 1;\nOPTIONS: xprior2;\n",
        "FIXED: x2;\nNOMINAL: g;\nMODEL: y ~ g x2 | 1;\nOPTIONS: xprior2;\n",
        "FIXED: x2;\nNOMINAL: g;\nMODEL: y ~ g g.mean x2 | 1;\nCENTERING: grandmean = g.mean;\n"
        "OPTIONS: xprior2;\n"};
    std::ofstream(script) << "DATA: " << data.filename().string()
                          << ";\nVARIABLES: cluster y x1 x2 x1m x1o g;\nCLUSTERID: cluster;\n"
                             "MISSING: -999;\nSEED: 27182;\nBURN: 200;\nITERATIONS: 200;\n"
                          << statements[static_cast<int>(kind)];
    InputFile f(script.string());
    arma::mat d = f.data();
    variables = f.variableList(d);
    models = f.modelList(variables);
    f.update(d, variables, models);
    mcmc = std::make_unique<sem::Mcmc>(variables, d, Random(f.seed, 1, 0.0), f.xprior,
                                       f.iccCutoff);
    int priors[2] = {f.resvarPrior, f.raneffPrior};
    mcmc->addOutcomes(variables, models, priors);
    mcmc->rng_corr = std::make_shared<Random>(f.seed, 3, 1.0);
    if ((kind != predictor::fixed) != !mcmc->covariate_models.empty())
      throw std::runtime_error("the workload's covariate models are not as meant");
    // A tuned burn-in, so the Metropolis steps run at their working rates.
    for (int i = 1; i <= 200; ++i) {
      mcmc->oneRep();
      if (i % 50 == 0) mcmc->tune();
    }
  }
};

// range(0): 0 the 100 x 20 workload, 1 the 2,000 x 50 one; range(1): 1 with
// x1m modelled, 0 with x1 fixed.
void BM_OneRep(benchmark::State& state) {
  chain c(state.range(0) != 0, state.range(1) != 0 ? predictor::continuous : predictor::fixed);
  for (auto _ : state) c.mcmc->oneRep();
}
BENCHMARK(BM_OneRep)
    ->ArgNames({"large", "modelled"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// Both sweeps alternately in one run, so a busy machine slows them alike:
// the counter ratio is the modelled sweep's time over the fixed one's.
void BM_ModelledOverFixed(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const bool large = state.range(0) != 0;
  chain modelled(large, predictor::continuous);
  chain fixed(large, predictor::fixed);
  double with_model = 0.0, without = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    modelled.mcmc->oneRep();
    const auto t1 = clock::now();
    fixed.mcmc->oneRep();
    const auto t2 = clock::now();
    with_model += std::chrono::duration<double>(t1 - t0).count();
    without += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = with_model / without;
  state.counters["modelled_us"] = 1e6 * with_model / n;
  state.counters["fixed_us"] = 1e6 * without / n;
}
BENCHMARK(BM_ModelledOverFixed)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The covariate side of a sweep (the sweep less the fixed chain's) of the
// ordinal model over that of the continuous one, all three sweeps
// alternately in one run: counter `ratio`.
void BM_OrdinalOverContinuous(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const bool large = state.range(0) != 0;
  chain ordinal(large, predictor::ordinal);
  chain continuous(large, predictor::continuous);
  chain fixed(large, predictor::fixed);
  double t_ordinal = 0.0, t_continuous = 0.0, t_fixed = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    ordinal.mcmc->oneRep();
    const auto t1 = clock::now();
    continuous.mcmc->oneRep();
    const auto t2 = clock::now();
    fixed.mcmc->oneRep();
    const auto t3 = clock::now();
    t_ordinal += std::chrono::duration<double>(t1 - t0).count();
    t_continuous += std::chrono::duration<double>(t2 - t1).count();
    t_fixed += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = (t_ordinal - t_fixed) / (t_continuous - t_fixed);
  state.counters["ordinal_us"] = 1e6 * t_ordinal / n;
  state.counters["continuous_us"] = 1e6 * t_continuous / n;
  state.counters["fixed_us"] = 1e6 * t_fixed / n;
}
BENCHMARK(BM_OrdinalOverContinuous)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Heap allocations per call of each step of the covariate model, with the
// predictor blocks gathered beforehand as the sweep gathers them: the own
// level's latent step (thresholds and latent values of the ordinal model),
// the Gibbs draws of the level-2 values and of the grand mean, the
// coefficient and variance steps of both levels, and the Metropolis
// imputation less its two likelihood evaluations by the outcome set (whose
// by-value columns are the interface's). range(0): 0 continuous, 1 ordinal.
void BM_StepAllocations(benchmark::State& state) {
  chain c(false, state.range(0) != 0 ? predictor::ordinal : predictor::continuous);
  sem::Mcmc& m = *c.mcmc;
  sem::Variable& model = *m.covariate_models.at(0);
  const arma::Mat<double> X0 = m.level_components[0].cols(model.level_predictors[0]);
  const arma::Mat<double> X1 = m.level_components[1].cols(model.level_predictors[1]);
  const sem::Estimator& outcomes = *m.outcomes;
  const auto count = [](auto&& step) {
    const long before = allocations.load();
    step();
    return allocations.load() - before;
  };
  long own = 0, levels = 0, grand = 0, params = 0, imputation = 0, likelihoods = 0;
  for (auto _ : state) {
    own += count([&] { model.drawComponent(X0); });
    levels += count([&] { model.drawComponent(1, X1, X0); });
    grand += count([&] { model.drawGrandMean(X1); });
    params += count([&] {
      model.drawParam(0, X0);
      model.drawParam(1, X1);
    });
    imputation += count([&] { model.drawImputation(outcomes, m.data, X0); });
    likelihoods += count([&] {
      benchmark::DoNotOptimize(outcomes.computeLL(m.data, 0).memptr());
      benchmark::DoNotOptimize(outcomes.computeLL(m.data, 0).memptr());
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["own_level"] = static_cast<double>(own) / n;
  state.counters["level_values"] = static_cast<double>(levels) / n;
  state.counters["grand_mean"] = static_cast<double>(grand) / n;
  state.counters["coefficients"] = static_cast<double>(params) / n;
  state.counters["imputation_less_likelihoods"] =
      static_cast<double>(imputation - likelihoods) / n;
}
BENCHMARK(BM_StepAllocations)->ArgName("ordinal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The nominal model's covariate side (its sweep less the sweep with x1
// fixed) over the continuous model's on the same rows, all three sweeps
// alternately in one run. range(0): the workload; range(1): 1 with the
// grand-mean-centred cluster means of g.
void BM_NominalOverContinuous(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const bool large = state.range(0) != 0;
  chain nominal(large, state.range(1) != 0 ? predictor::nominal_means : predictor::nominal);
  chain continuous(large, predictor::continuous);
  chain fixed(large, predictor::fixed);
  double t_nominal = 0.0, t_continuous = 0.0, t_fixed = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    nominal.mcmc->oneRep();
    const auto t1 = clock::now();
    continuous.mcmc->oneRep();
    const auto t2 = clock::now();
    fixed.mcmc->oneRep();
    const auto t3 = clock::now();
    t_nominal += std::chrono::duration<double>(t1 - t0).count();
    t_continuous += std::chrono::duration<double>(t2 - t1).count();
    t_fixed += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = (t_nominal - t_fixed) / (t_continuous - t_fixed);
  state.counters["nominal_us"] = 1e6 * t_nominal / n;
  state.counters["continuous_us"] = 1e6 * t_continuous / n;
  state.counters["fixed_us"] = 1e6 * t_fixed / n;
}
BENCHMARK(BM_NominalOverContinuous)
    ->ArgNames({"large", "means"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// One orthant probability at two limits, the exact rule against the Monte
// Carlo rule, alternately on the same limits: the contrasts of a latent mean
// drawn at random (q = 2, W0 = I).
void BM_OrthantTwoLimits(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Random rng(31, 1);
  const arma::Mat<double> S = {{1.0, 1.0}, {1.0, 2.0}};
  arma::Col<double> a(2);
  double exact = 0.0, monte_carlo = 0.0, samples = 0.0, sink = 0.0;
  for (auto _ : state) {
    const double z1 = rng.rnorm(), z2 = rng.rnorm();
    a[0] = z1;
    a[1] = z1 - z2;
    int n = 0;
    const auto t0 = clock::now();
    sink += sem::orthantProbability(a, S, rng, nullptr, nullptr);
    const auto t1 = clock::now();
    sink += sem::orthantMonteCarlo(a, S, rng, nullptr, &n);
    const auto t2 = clock::now();
    exact += std::chrono::duration<double>(t1 - t0).count();
    monte_carlo += std::chrono::duration<double>(t2 - t1).count();
    samples += n;
  }
  benchmark::DoNotOptimize(sink);
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = exact / monte_carlo;
  state.counters["exact_us"] = 1e6 * exact / n;
  state.counters["monte_carlo_us"] = 1e6 * monte_carlo / n;
  state.counters["samples"] = samples / n;
}
BENCHMARK(BM_OrthantTwoLimits)->Unit(benchmark::kMicrosecond);

// Heap allocations per call of each step of the nominal model with
// grand-mean-centred cluster means, the predictor blocks gathered
// beforehand: the level step and the grand-mean step with the outcome
// models, the latent draw, the coefficients, and the imputation, each less
// the outcome set's likelihood evaluations (whose by-value returns are the
// interface's).
void BM_NominalStepAllocations(benchmark::State& state) {
  chain c(false, predictor::nominal_means);
  sem::Mcmc& m = *c.mcmc;
  sem::Variable& model = *m.covariate_models.at(0);
  const arma::Mat<double> X0 = m.level_components[0].cols(model.level_predictors[0]);
  const arma::Mat<double> X1 = m.level_components[1].cols(model.level_predictors[1]);
  const sem::Estimator& outcomes = *m.outcomes;
  const auto count = [](auto&& step) {
    const long before = allocations.load();
    step();
    return allocations.load() - before;
  };
  const sem::Variable::index_column& means = m.latent_mean_columns.at(0);
  long levels = 0, grand = 0, latent = 0, params = 0, imputation = 0, ll_level = 0, ll_all = 0,
       ll_own = 0;
  for (auto _ : state) {
    levels += count([&] { model.drawComponent(outcomes, m.data, means, 1, X1, X0); });
    grand += count([&] { model.drawGrandMean(outcomes, X1, m.data, means); });
    latent += count([&] { model.drawComponent(X0); });
    params += count([&] {
      model.drawParam(0, X0);
      model.drawParam(1, X1);
    });
    imputation += count([&] { model.drawImputation(outcomes, m.data, X0); });
    ll_level += count([&] { benchmark::DoNotOptimize(outcomes.computeLL(m.data, 1).memptr()); });
    ll_all += count([&] { benchmark::DoNotOptimize(outcomes.computeLL(m.data)); });
    ll_own += count([&] { benchmark::DoNotOptimize(outcomes.computeLL(m.data, 0).memptr()); });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["level_less_likelihoods"] = static_cast<double>(levels - 2 * ll_level) / n;
  state.counters["grand_mean_less_likelihoods"] = static_cast<double>(grand - 2 * ll_all) / n;
  state.counters["latent"] = static_cast<double>(latent) / n;
  state.counters["coefficients"] = static_cast<double>(params) / n;
  state.counters["imputation_less_likelihoods"] = static_cast<double>(imputation - 2 * ll_own) / n;
}
BENCHMARK(BM_NominalStepAllocations)->Unit(benchmark::kMicrosecond);

}  // namespace
