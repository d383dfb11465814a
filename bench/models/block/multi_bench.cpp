// The unstructured residual block of three normal regressions over 10,000
// records with five fixed predictors (as in sweep_bench.cpp): the block's
// draw of its covariance matrix and the members' draws inside the block,
// against the draws of the same three regressions without a block, in the
// same run. Allocation counters per draw: operator new and Armadillo's
// aligned blocks.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aligned_allocation_counter.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"
#include "model/model_reader.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"
#include "normal_workload.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_scale.hpp"
#include "sem/models/normal/normal_scale.hpp"

namespace {

using namespace velto;

constexpr arma::uword n_records = 10000;

class three_regressions {
 public:
  VariableList list;
  ModelList models;
  arma::Mat<double> data;
  int priors[2] = {2, 2};
  std::unique_ptr<sem::Mcmc> mcmc;

  /// With `block`, the three outcomes' residuals are correlated pairwise;
  /// with `fixed` too, the correlation of y1 and y2 is held at 0 (the
  /// structured block).
  explicit three_regressions(bool block, arma::uword n_records = ::n_records,
                             bool fixed = false) {
    unsigned column = 0;
    auto add = [&](const std::string& name, data::type t) {
      list.variables.push_back(std::make_shared<data::variable>(column++, name, 0, t));
      return list.variables.back();
    };
    for (int k = 1; k <= 3; ++k) add("y" + std::to_string(k), data::continuous);
    for (int k = 1; k <= 5; ++k) {
      auto x = add("x" + std::to_string(k), data::continuous);
      x->covariate();
      x->fixed(true);
    }
    add("1", data::intercept)->role = data::usage_constant;

    Random g(20263, 3);
    data.set_size(n_records, column);
    for (arma::uword r = 0; r < n_records; ++r) {
      double mean = 1.0;
      for (arma::uword k = 0; k < 5; ++k) {
        data(r, 3 + k) = g.rnorm();
        mean += 0.2 * (k + 1) * data(r, 3 + k);
      }
      const double e = g.rnorm();
      data(r, 0) = g.runif() < 0.1 ? arma::datum::nan : mean + e;
      data(r, 1) = 0.5 * mean + 0.6 * e + g.rnorm();
      data(r, 2) = -mean + 0.3 * e + g.rnorm();
      data(r, 8) = 1.0;
    }
    std::vector<block::one_model> statements;
    for (int k = 1; k <= 3; ++k)
      statements.emplace_back("y" + std::to_string(k) + " ~ x1 x2 x3 x4 x5", "");
    if (block) {
      for (const char* pair : {fixed ? "y1 <-> y2@0" : "y1 <-> y2", "y1 <-> y3", "y2 <-> y3"})
        statements.emplace_back(pair, "");
    }
    models = sem::_parse(statements, list, block::map(), false);
    mcmc = std::make_unique<sem::Mcmc>(list, data, Random(20264, 1), -1, 0.01);
    mcmc->addOutcomes(list, models, priors);
    for (int i = 0; i < 20; ++i) mcmc->oneRep();
  }

  const std::vector<std::shared_ptr<sem::estimator::Outcome>>& set() const {
    return dynamic_cast<const sem::Outcomes&>(*mcmc->outcomes).models;
  }
  /// The block: the model of the set that is no regression.
  sem::estimator::Outcome& block() const {
    for (const auto& m : set())
      if (m->data_type == data::multi_marker) return *m;
    throw std::runtime_error("no residual block");
  }
  void member_draws() const {
    for (const auto& m : set())
      if (m->data_type != data::multi_marker) m->draw(mcmc->data);
  }
};

// part 0: the block's draw; 1: the three members' draws inside the block;
// 2: the three regressions' draws without a block.
void BM_BlockDraws(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  three_regressions chain(part != 2);
  arma::Mat<double>& W = chain.mcmc->data;
  // One untimed call sizes the buffers.
  if (part == 0) {
    chain.block().draw(W);
  } else {
    chain.member_draws();
  }
  const allocation_marks before;
  for (auto _ : state) {
    if (part == 0) {
      chain.block().draw(W);
    } else {
      chain.member_draws();
    }
    benchmark::DoNotOptimize(W.memptr());
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n_records));
}
BENCHMARK(BM_BlockDraws)->ArgName("part")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The block's draw and the members' draws inside it against the three
// regressions' draws without a block, alternately in one run so that a busy
// machine slows them alike: block_ratio is the block's draw over the three
// plain draws, members_ratio the members' draws inside the block over them.
void BM_BlockRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  three_regressions joined(true), plain(false);
  double block = 0.0, members = 0.0, alone = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    joined.block().draw(joined.mcmc->data);
    const auto t1 = clock::now();
    joined.member_draws();
    const auto t2 = clock::now();
    plain.member_draws();
    const auto t3 = clock::now();
    block += std::chrono::duration<double>(t1 - t0).count();
    members += std::chrono::duration<double>(t2 - t1).count();
    alone += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["block_ratio"] = block / alone;
  state.counters["members_ratio"] = members / alone;
  state.counters["block_us"] = 1e6 * block / n;
  state.counters["normal_draws_us"] = 1e6 * alone / n;
}
BENCHMARK(BM_BlockRatio)->Unit(benchmark::kMicrosecond);

// The structured block (y1 <-> y2 held at 0, five free elements stepped by
// Metropolis) against the unstructured block's inverse-Wishart draw on the
// same data, alternately in one run, at 2,000 and 100,000 records (the
// sizes of workloads A-small and A-large): struct_ratio is the structured
// draw over the unstructured one. Both draws take one residual pass and one
// scatter; the structured one then spends O(p^3) per candidate.
void BM_StructuredBlockRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const arma::uword rows = static_cast<arma::uword>(state.range(0));
  three_regressions structured(true, rows, true), unstructured(true, rows);
  sem::estimator::Outcome& fixed = structured.block();
  sem::estimator::Outcome& free = unstructured.block();
  fixed.draw(structured.mcmc->data);
  free.draw(unstructured.mcmc->data);
  double a = 0.0, b = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    fixed.draw(structured.mcmc->data);
    const auto t1 = clock::now();
    free.draw(unstructured.mcmc->data);
    const auto t2 = clock::now();
    a += std::chrono::duration<double>(t1 - t0).count();
    b += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["struct_ratio"] = a / b;
  state.counters["struct_us"] = 1e6 * a / n;
  state.counters["unstruct_us"] = 1e6 * b / n;
}
BENCHMARK(BM_StructuredBlockRatio)->ArgName("records")->Arg(2000)->Arg(100000)->Unit(
    benchmark::kMicrosecond);

// The structured block's draw alone, for its allocations after the first.
void BM_StructuredBlockDraw(benchmark::State& state) {
  three_regressions chain(true, static_cast<arma::uword>(state.range(0)), true);
  time_model_draws(state, chain.block(), chain.mcmc->data, chain.mcmc->data.memptr());
}
BENCHMARK(BM_StructuredBlockDraw)->ArgName("records")->Arg(2000)->Arg(100000)->Unit(
    benchmark::kMicrosecond);

}  // namespace

// ---- location-scale block ---------------------------------------------------------------
// Two location-scale regressions of the normal workload (y and z on 1, x1, x2
// with a random intercept), each with a variance model of two coefficients
// (log v = g0 + g1 x1): the location-scale block's draw (its members'
// variance models and the correlation) against the two models' own draws
// outside a block (each with its variance-model step), alternately in one
// run, on A-small (100 x 20) and A-large (2,000 x 50).

namespace {

using namespace velto;

class scale_pair {
 public:
  using index_column = velto::bench::index_column;
  using workload = velto::bench::normal_workload;
  workload w;
  std::vector<std::shared_ptr<sem::NormalScale>> models;
  std::vector<std::unique_ptr<sem::LogScale>> scales;
  std::shared_ptr<sem::MultiScale> block;

  scale_pair(unsigned clusters, unsigned rows, bool joined) : w(clusters, rows, 0.0) {
    static const int priors[2] = {2, 2};
    for (const unsigned outcome : {workload::y, workload::z}) {
      models.push_back(std::make_shared<sem::NormalScale>(
          &w.owner, index_column{}, outcome, index_column{workload::ones, workload::x1, workload::x2},
          std::vector<sem::estimator::compute>{},
          std::vector<index_column>{index_column{workload::ones}},
          std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
          0u, w.tables.view(1), priors, true, true, std::vector<unsigned>{1}));
      scales.push_back(std::make_unique<sem::LogScale>(
          &w.owner, index_column{workload::ones, workload::x1},
          std::vector<sem::estimator::compute>{}, 0u, 0u, w.tables.view(1)));
    }
    if (joined) {
      block = std::make_shared<sem::MultiScale>(
          &w.owner, std::vector<std::shared_ptr<sem::estimator::Outcome>>(models.begin(), models.end()),
          0u, w.tables.view(1), index_column{}, arma::Col<double>{});
      block->register_ptrs();
    }
    for (std::size_t i = 0; i < models.size(); ++i) models[i]->addLogScale(scales[i].get());
    for (int t = 0; t < 20; ++t) sweep();
  }
  void sweep() {
    for (const auto& m : models) m->draw(w.data);
    if (block) block->draw(w.data);
  }
  void own_draws() {
    for (const auto& m : models) m->draw(w.data);
  }
};

// part 0: the block's draw; 1: the two models' draws outside a block.
void BM_ScaleBlockDraws(benchmark::State& state) {
  const int part = static_cast<int>(state.range(2));
  scale_pair chain(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                   part == 0);
  const allocation_marks before;
  for (auto _ : state) {
    if (part == 0) {
      chain.block->draw(chain.w.data);
    } else {
      chain.own_draws();
    }
    benchmark::DoNotOptimize(chain.w.data.memptr());
  }
  report_draw_allocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(chain.w.data.n_rows));
}
BENCHMARK(BM_ScaleBlockDraws)
    ->ArgNames({"clusters", "rows", "part"})
    ->Args({100, 20, 0})
    ->Args({100, 20, 1})
    ->Args({2000, 50, 0})
    ->Args({2000, 50, 1})
    ->Unit(benchmark::kMicrosecond);

// block_ratio: the block's draw over the two models' own draws, timed
// alternately.
void BM_ScaleBlockRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  scale_pair joined(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                    true);
  scale_pair plain(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                   false);
  double block = 0.0, alone = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    joined.block->draw(joined.w.data);
    const auto t1 = clock::now();
    plain.own_draws();
    const auto t2 = clock::now();
    block += std::chrono::duration<double>(t1 - t0).count();
    alone += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["block_ratio"] = block / alone;
  state.counters["block_us"] = 1e6 * block / n;
  state.counters["scale_draws_us"] = 1e6 * alone / n;
}
BENCHMARK(BM_ScaleBlockRatio)
    ->ArgNames({"clusters", "rows"})
    ->Args({100, 20})
    ->Args({2000, 50})
    ->Unit(benchmark::kMicrosecond);


// ---- location-scale block of constant-variance members -----------------------------------
// The location-scale block over the three regressions without variance
// models (three variance steps and three correlation steps, each from the
// kept sums) against the structured block's draw of the same regressions
// (y1 <-> y2 held at 0, five free elements), alternately in one run, at
// 2,000 and 100,000 records: scale_ratio is the location-scale draw over
// the structured one.
void BM_ConstantScaleBlockRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const arma::uword rows = static_cast<arma::uword>(state.range(0));
  three_regressions structured(true, rows, true), plain(false, rows);
  sem::estimator::Outcome& fixed = structured.block();
  std::vector<std::shared_ptr<sem::estimator::Outcome>> members(plain.set().begin(),
                                                                plain.set().begin() + 3);
  sem::estimator::cluster view;
  view.n_units = static_cast<int>(rows);
  auto scale = std::make_shared<sem::MultiScale>(
      &dynamic_cast<const sem::Outcomes&>(*plain.mcmc->outcomes), members, 0u, view,
      sem::estimator::index_column{}, arma::Col<double>{});
  scale->register_ptrs();
  fixed.draw(structured.mcmc->data);
  scale->draw(plain.mcmc->data);
  const allocation_marks before;
  double a = 0.0, b = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    scale->draw(plain.mcmc->data);
    const auto t1 = clock::now();
    fixed.draw(structured.mcmc->data);
    const auto t2 = clock::now();
    a += std::chrono::duration<double>(t1 - t0).count();
    b += std::chrono::duration<double>(t2 - t1).count();
  }
  report_draw_allocations(state, before);
  const double n = static_cast<double>(state.iterations());
  state.counters["scale_ratio"] = a / b;
  state.counters["scale_us"] = 1e6 * a / n;
  state.counters["struct_us"] = 1e6 * b / n;
}
BENCHMARK(BM_ConstantScaleBlockRatio)->ArgName("records")->Arg(2000)->Arg(100000)->Unit(
    benchmark::kMicrosecond);

}  // namespace
