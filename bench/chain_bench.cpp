// Cost of the chain driver per iteration: a chain over a sampler that does
// nothing, against the same sampler calls made in a bare loop.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>

#include "allocation_counter.hpp"
#include "app/chain.hpp"

namespace velto {

struct idle_sampler {
  arma::Col<double> params = arma::Col<double>(1000, arma::fill::ones);
  arma::Cube<double> likelihoods = arma::Cube<double>(1, 2, 1, arma::fill::zeros);
  void oneRep() {}
  arma::Col<double> getParams() const { return params; }
  void tune() {}
  void tune_check() const {}
  arma::Cube<double> getLikelihoods() const { return likelihoods; }
  arma::Mat<double> getData(const bool&, const bool&, const bool&) const { return {}; }
};

template <>
struct chain_access<idle_sampler> {
  static void compute_simple(idle_sampler&) {}
  static arma::Col<double> simple_estimates(const idle_sampler&) { return {}; }
  static arma::uword n_correlations(const idle_sampler&) { return 0; }
  static arma::Col<double> correlations(const idle_sampler&) { return {}; }
};

namespace {

constexpr std::uint32_t kIterations = 100000;

// One chain of 100,000 sampling iterations (it prints its six progress
// lines); the stores are built outside the timing.
void BM_ChainDriver(benchmark::State& state) {
  auto sampler = std::make_shared<idle_sampler>();
  chain_info plan;
  plan.burn = 0;
  plan.iterations = kIterations;
  long allocated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<chain<idle_sampler>>(sampler, plan);
    const long before = allocations.load();
    state.ResumeTiming();
    c->run();
    state.PauseTiming();
    allocated = allocations.load() - before;
    if (c->failure) state.SkipWithError("chain failed");
    c.reset();
    state.ResumeTiming();
  }
  state.counters["allocs_per_iteration"] = static_cast<double>(allocated) / kIterations;
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainDriver)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sampler's own calls in a bare loop: what the driver cannot avoid.
void BM_SamplerCallsAlone(benchmark::State& state) {
  idle_sampler sampler;
  arma::Mat<double> store(1000, kIterations);
  long allocated = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    for (std::uint32_t i = 0; i < kIterations; ++i) {
      sampler.oneRep();
      store.col(i) = sampler.getParams();
      benchmark::DoNotOptimize(sampler.getLikelihoods());
      benchmark::DoNotOptimize(chain_access<idle_sampler>::correlations(sampler));
    }
    allocated = allocations.load() - before;
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_iteration"] = static_cast<double>(allocated) / kIterations;
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_SamplerCallsAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velto
