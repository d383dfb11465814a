// One Gibbs sweep (`draw`) of the normal model on random-intercept workloads:
// A-small (100 clusters x 20 rows) and A-large (2,000 x 50), 20% of y
// missing. The heap allocations made by a draw after the first are counted
// (should be zero): those of operator new, and apart from them the
// aligned blocks through which Armadillo takes the memory of its matrices. With y a predictor of a second model, the missing values
// are drawn by random-walk Metropolis against both models' likelihoods.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "sem/framework/codes.hpp"
#include "sem/framework/likelihood.hpp"

#include "allocation_counter.hpp"
#include "normal_workload.hpp"

namespace {

std::atomic<long> aligned_allocations{0};

}  // namespace

// Armadillo's allocator; counted, then served by aligned_alloc (the size
// rounded up to the alignment, as aligned_alloc requires).
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  aligned_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

namespace {

using velto::bench::normal_workload;

struct allocation_marks {
  long news = allocations.load();
  long aligned = aligned_allocations.load();
};

void report_allocations(benchmark::State& state, const allocation_marks& before) {
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_draw"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before.news) / n);
  state.counters["arma_allocs_per_draw"] =
      benchmark::Counter(static_cast<double>(aligned_allocations.load() - before.aligned) / n);
}

void BM_NormalDraw(benchmark::State& state) {
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  model->draw(w.data);  // sizes the buffers

  const allocation_marks before;
  for (auto _ : state) {
    model->draw(w.data);
    benchmark::DoNotOptimize(model->beta.memptr());
  }
  report_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalDraw)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);

// z ~ 1 + y + x1 + (1 | cluster) reads y: the first model's data list holds
// its own term and the second model's.
void BM_NormalDrawMetropolisImputation(benchmark::State& state) {
  using velto::sem::estimator::likelihood_data;
  normal_workload w(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    0.2);
  auto model = w.outcome_model();
  auto dependant = w.model(normal_workload::z,
                           {normal_workload::ones, normal_workload::y, normal_workload::x1}, {});
  model->addLL(new velto::sem::estimator::likelihood{model->likelihoodFunc(likelihood_data),
                                                     dependant->likelihoodFunc(likelihood_data)},
               likelihood_data);
  model->draw(w.data);
  dependant->draw(w.data);

  const allocation_marks before;
  for (auto _ : state) {
    model->draw(w.data);
    benchmark::DoNotOptimize(model->beta.memptr());
  }
  report_allocations(state, before);
  state.counters["acceptance"] = model->impute_tune.rate();
  state.SetItemsProcessed(state.iterations() * static_cast<long>(w.data.n_rows));
}
BENCHMARK(BM_NormalDrawMetropolisImputation)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
