// Cost of the chain driver on the fully conditional road: a chain over the
// workload A engine (y incomplete, x1 and x2 complete, noclmean), against
// the engine's own calls, impute and getParams, in a bare loop.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/chain.hpp"
#include "app/input_file.hpp"
#include "app/manifest_access.hpp"
#include "manifest/wrapper.hpp"

namespace velto {
namespace {

constexpr std::uint32_t kIterations = 2000;

/// The workload A script's lists and prepared data.
struct workload {
  arma::mat data;
  VariableList variables;
  ModelList models;
  std::int32_t seed = 0;

  workload() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path script = folder / "velto_manifest_chain_bench.imp";
    std::ofstream(script) << "DATA: " << VELTO_TEST_DATA_DIR << "/workload_a.csv;\n"
                          << "VARIABLES: cluster y x1 x2 x1m;\nCLUSTERID: cluster;\n"
                             "MISSING: -999;\nFCS: y x1 x2;\nOPTIONS: noclmean;\nSEED: 90291;\n"
                             "BURN: 0;\nITERATIONS: 10;\n";
    InputFile f(script.string());
    data = f.data();
    variables = f.variableList(data);
    models = f.modelList(variables);
    f.update(data, variables, models);
    seed = f.seed;
    std::filesystem::remove(script);
  }

  std::shared_ptr<manifest::wrapper> engine() const {
    int priors[2] = {2, 2};
    return std::make_shared<manifest::wrapper>(variables, models, data, Random(seed, 1), 0u,
                                               false, false, priors, 0.01);
  }
};

const workload& shared_workload() {
  static const workload w;
  return w;
}

// One chain of 2,000 sampling iterations (it prints its progress lines); the
// engine and the stores are built outside the timing.
void BM_ManifestChainDriver(benchmark::State& state) {
  chain_info plan;
  plan.burn = 0;
  plan.iterations = kIterations;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<chain<manifest::wrapper>>(shared_workload().engine(), plan);
    state.ResumeTiming();
    c->run();
    state.PauseTiming();
    if (c->failure) state.SkipWithError("chain failed");
    c.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManifestChainDriver)->Unit(benchmark::kMillisecond)->Iterations(5);

// The engine's calls in a bare loop, into a store of the same size.
void BM_ManifestCallsAlone(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto engine = shared_workload().engine();
    arma::Mat<double> store(engine->getParams().n_elem, kIterations);
    state.ResumeTiming();
    for (std::uint32_t i = 0; i < kIterations; ++i) {
      engine->mi->impute();
      store.col(i) = engine->mi->getParams();
    }
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManifestCallsAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velto
