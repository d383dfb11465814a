// The outcome-model estimates of 500 parameters drawn by 4 chains of 5,000
// iterations, against one summary table of the same draws: the printer
// computes its table once, so the two should take about the same time.
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "manifest/mi.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr arma::uword chain_count = 4;
constexpr arma::uword draws = 5000;
constexpr unsigned outcomes = 31;   // 16 rows each: 496 rows
constexpr unsigned predictors = 6;

// Shared input of the first three benchmarks. The estimates are random normals, not output of the
// sampler, so the timings depend on the size of the table and not on a fit; the models supply the
// row count and the formulas to print.
struct workload {
  velto::VariableList variables;
  velto::ModelList models;
  velto::Summary estimates;
  // Never filled; it is only there because printOutcomes takes a second summary.
  velto::Summary simple;
  std::unique_ptr<velto::sem::Mcmc> sampler;

  workload() {
    // The lambda captures the counter by reference, so each variable gets its place in the list as
    // index: "1" is 0, x0 to x5 are 1 to 6, y0 to y30 are 7 to 37.
    unsigned column = 0;
    const auto add = [&](const std::string& name) {
      variables.variables.push_back(
          std::make_shared<velto::data::variable>(column++, name, 0, velto::data::continuous));
      return variables.variables.back();
    };
    auto one = add("1");
    // add() makes every variable continuous, so the constant is retyped here through the shared
    // pointer it returned.
    one->type = velto::data::intercept;
    one->role = velto::data::usage_constant;
    std::string terms;
    // Each term brings its own leading space, which makes the first formula "y0 ~ x0 x1 x2 x3 x4
    // x5".
    for (unsigned k = 0; k < predictors; ++k) terms += " x" + std::to_string(k);
    for (unsigned k = 0; k < predictors; ++k) add("x" + std::to_string(k));
    for (unsigned k = 0; k < outcomes; ++k) add("y" + std::to_string(k));
    for (unsigned k = 0; k < outcomes; ++k)
      models.add_model(velto::block::one_model("y" + std::to_string(k) + " ~" + terms, ""),
                       variables);

    // Counted from the models rather than from the constants, so the chains keep one row per
    // parameter, standardized value and R-square if the formulas change.
    arma::uword rows = 0;
    for (const auto& m : models.models)
      rows += m.parameters().size() + m.standardized().size() + m.rsquare().size();
    arma::arma_rng::set_seed(11);
    estimates.n_iter = draws;
    // Each chain is a matrix of rows x draws, its columns matching n_iter; four chains of 496 x
    // 5,000 hold 9,920,000 values.
    for (arma::uword c = 0; c < chain_count; ++c) estimates.push_back(arma::randn(rows, draws));

    // The sampler itself is not read: a bare one over the intercept.
    velto::VariableList bare;
    bare.variables.push_back(one);
    sampler = std::make_unique<velto::sem::Mcmc>(bare, arma::ones(10, 1), 3, -1, 0.01);
  }
};

// Built on the first call and then shared; callers fetch it before their timing loop, so the setup
// is not measured.
const workload& work() {
  static const workload w;
  return w;
}

void BM_SummaryTable(benchmark::State& state) {
  const workload& w = work();
  for (auto _ : state) benchmark::DoNotOptimize(w.estimates.summary());
  state.counters["rows"] = static_cast<double>(w.estimates.chains.front().n_rows);
}
BENCHMARK(BM_SummaryTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrintOutcomes(benchmark::State& state) {
  const workload& w = work();
  // Formatting is still timed, but the text is discarded, so disk speed stays out of the result.
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        w.sampler->printOutcomes(sink, w.variables, w.models, w.estimates, w.simple));
  std::fclose(sink);
}
BENCHMARK(BM_PrintOutcomes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both calls alternately in every iteration, so that the load of a shared
// machine weighs on them alike; "ratio" is print time over summary time.
void BM_PrintOverSummary(benchmark::State& state) {
  const workload& w = work();
  FILE* sink = std::fopen("/dev/null", "w");
  double summary_seconds = 0.0;
  double print_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(w.estimates.summary());
    // t1 ends the summary and starts the print, so nothing between the two calls goes uncounted.
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        w.sampler->printOutcomes(sink, w.variables, w.models, w.estimates, w.simple));
    const auto t2 = std::chrono::steady_clock::now();
    summary_seconds += std::chrono::duration<double>(t1 - t0).count();
    print_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  std::fclose(sink);
  // Both sums cover the same iterations, so no division by their number is needed: 1.50 s of
  // printing over 1.25 s of summaries gives 1.2.
  state.counters["ratio"] = print_seconds / summary_seconds;
}
BENCHMARK(BM_PrintOverSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same comparison for the estimates of the fully conditional road: 200
// parameters of ten incomplete variables (two-level records, eight complete
// predictors: 20 parameters each), 4 chains of 5,000 draws.
struct manifest_workload {
  std::unique_ptr<velto::manifest::MI> engine;
  std::vector<std::string> names;
  velto::Summary estimates;

  manifest_workload() {
    constexpr arma::uword incomplete = 10;
    constexpr arma::uword complete = 8;
    constexpr arma::uword records = 500;
    arma::arma_rng::set_seed(17);
    // 19 columns: 0 the cluster, 1 to 10 the incomplete variables, 11 to 18 the complete ones.
    arma::mat data(records, 1 + incomplete + complete, arma::fill::randn);
    // Pushed before the loop so that names[c] belongs to data column c.
    names.push_back("cluster");
    // Integer division: records 0 to 9 form cluster 0 and 490 to 499 cluster 49.
    for (arma::uword r = 0; r < records; ++r) data(r, 0) = static_cast<double>(r / 10);
    for (arma::uword c = 1; c < data.n_cols; ++c) {
      names.push_back("v" + std::to_string(c));
      // Adds one normal shift per cluster, 50 values each repeated ten times in the record order
      // of column 0, so the variables vary between clusters too.
      data.col(c) += arma::repelem(arma::vec(records / 10, arma::fill::randn), 10, 1);
      // Every 37th record from row c is missing, 14 per variable; column 1 loses rows 1, 38, 75
      // and so on. As the starts 1 to 10 differ by less than 37, no record lacks more than one
      // value.
      if (c <= incomplete) data(arma::regspace<arma::uvec>(c, 37, records - 1), arma::uvec{c}).fill(arma::datum::nan);
    }
    const int priors[2] = {2, 2};
    // Column 0 is passed apart from columns 1 to 18, and the zero vector has one entry for each of
    // those 18.
    engine = std::make_unique<velto::manifest::MI>(
        data, velto::Random(5, 1), arma::uvec{0},
        arma::regspace<arma::uvec>(1, data.n_cols - 1), arma::Col<int>(data.n_cols - 1,
        arma::fill::zeros), 0, priors, false, false, 0.01);
    // Asked of the engine, so the random chains have as many rows as it has parameters.
    const arma::uword rows = engine->getParams().n_rows;
    estimates.n_iter = draws;
    for (arma::uword c = 0; c < chain_count; ++c) estimates.push_back(arma::randn(rows, draws));
  }
};

// Separate from work(), so a filtered run builds only the workload it uses.
const manifest_workload& manifest_work() {
  static const manifest_workload w;
  return w;
}

void BM_ManifestPrintCovariates(benchmark::State& state) {
  const manifest_workload& w = manifest_work();
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) w.engine->printCovariates(sink, w.names, w.estimates);
  std::fclose(sink);
  state.counters["rows"] = static_cast<double>(w.estimates.chains.front().n_rows);
}
BENCHMARK(BM_ManifestPrintCovariates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManifestPrintOverSummary(benchmark::State& state) {
  const manifest_workload& w = manifest_work();
  FILE* sink = std::fopen("/dev/null", "w");
  double summary_seconds = 0.0;
  double print_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(w.estimates.summary());
    const auto t1 = std::chrono::steady_clock::now();
    w.engine->printCovariates(sink, w.names, w.estimates);
    const auto t2 = std::chrono::steady_clock::now();
    summary_seconds += std::chrono::duration<double>(t1 - t0).count();
    print_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  std::fclose(sink);
  state.counters["ratio"] = print_seconds / summary_seconds;
}
// Fixed at five pairs of calls; the reported time is that of a pair, the comparison is in the
// ratio.
BENCHMARK(BM_ManifestPrintOverSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
