#ifndef VELTO_BENCH_ALIGNED_ALLOCATION_COUNTER_HPP
#define VELTO_BENCH_ALIGNED_ALLOCATION_COUNTER_HPP

// Counts the aligned blocks through which Armadillo takes the memory of its
// matrices, by replacing posix_memalign, besides the operator-new count of
// allocation_counter.hpp. Include it in exactly one source of a benchmark
// program.

#include <armadillo>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "allocation_counter.hpp"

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

/// Both counts at one moment.
struct allocation_marks {
  long news = allocations.load();
  long aligned = aligned_allocations.load();
};

/// Allocations per draw since `before`: operator new, then Armadillo's.
inline void report_draw_allocations(benchmark::State& state, const allocation_marks& before) {
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_draw"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before.news) / n);
  state.counters["arma_allocs_per_draw"] =
      benchmark::Counter(static_cast<double>(aligned_allocations.load() - before.aligned) / n);
}

/// Times `model.draw(data)` after one untimed draw that sizes its buffers;
/// `watched` is kept alive against the optimiser.
template <class Model>
void time_model_draws(benchmark::State& state, Model& model, arma::Mat<double>& data,
                      const double* watched) {
  model.draw(data);
  const allocation_marks before;
  for (auto _ : state) {
    model.draw(data);
    benchmark::DoNotOptimize(watched);
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(data.n_rows));
}

}  // namespace

#endif
