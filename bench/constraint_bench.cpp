// One Metropolis step of a shared parameter over a cheap likelihood, with the
// value held in three model slots; the heap allocations made inside the step
// and the tuning step are counted (both should be zero).
#include "core/random.hpp"
#include "sem/framework/constraint.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "allocation_counter.hpp"

namespace {

using velto::sem::estimator::constraint;

void BM_ConstraintDraw(benchmark::State& state) {
  velto::Random rng(1, 1);
  double slots[3] = {0.0, 0.0, 0.0};
  constraint c(&rng, {0.0, 3, {&slots[0], &slots[1], &slots[2]}}, 1.0);
  c.tuner.multiplier = 2.4;
  c.funcs.push_back([&slots](const double&, const arma::Mat<double>&) {
    return -0.5 * slots[0] * slots[0];
  });
  const arma::Mat<double> data;

  const long before = allocations.load();
  for (auto _ : state) {
    c.draw(data);
    benchmark::DoNotOptimize(slots[2]);
  }
  state.counters["allocs_per_step"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["acceptance"] = c.tuner.rate();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConstraintDraw);

void BM_ConstraintTune(benchmark::State& state) {
  velto::Random rng(1, 1);
  double slot = 0.0;
  constraint c(&rng, {0.0, 1, {&slot}}, 1.0);
  const long before = allocations.load();
  for (auto _ : state) {
    c.tuner.multiplier = 1.0;
    c.tuner.accepted = 3;
    c.tuner.total = 10;
    c.tuner.tune();
    benchmark::DoNotOptimize(c.tuner.multiplier);
  }
  state.counters["allocs_per_step"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ConstraintTune);

}  // namespace
