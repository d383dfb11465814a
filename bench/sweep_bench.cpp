// One sampling iteration of a chain: the sweep, the parameter vector, the
// likelihood cube and one residual-correlation draw, for two normal
// regressions over 10,000 records with five fixed predictors (10% of the
// first outcome missing). The iteration is timed against the same model
// calls made directly, so the difference is the sampler's own share.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"

namespace {

using namespace velto;

constexpr arma::uword n_records = 10000;

class two_regressions {
 public:
  VariableList list;
  ModelList models;
  arma::Mat<double> data;
  int priors[2] = {2, 2};
  std::unique_ptr<sem::Mcmc> mcmc;

  two_regressions() {
    unsigned column = 0;
    auto add = [&](const std::string& name, data::type t) {
      list.variables.push_back(std::make_shared<data::variable>(column++, name, 0, t));
      return list.variables.back();
    };
    add("y1", data::continuous);
    add("y2", data::continuous);
    for (int k = 1; k <= 5; ++k) {
      auto x = add("x" + std::to_string(k), data::continuous);
      x->covariate();
      x->fixed(true);
    }
    add("1", data::intercept)->role = data::usage_constant;

    Random g(20261, 3);
    data.set_size(n_records, column);
    for (arma::uword r = 0; r < n_records; ++r) {
      double mean = 1.0;
      for (arma::uword k = 0; k < 5; ++k) {
        data(r, 2 + k) = g.rnorm();
        mean += 0.2 * (k + 1) * data(r, 2 + k);
      }
      data(r, 0) = g.runif() < 0.1 ? arma::datum::nan : mean + g.rnorm();
      data(r, 1) = 0.5 * mean + g.rnorm();
      data(r, 7) = 1.0;
    }
    models.add_model(block::one_model("y1 ~ x1 x2 x3 x4 x5", ""), list);
    models.add_model(block::one_model("y2 ~ x1 x2 x3 x4 x5", ""), list);
    mcmc = std::make_unique<sem::Mcmc>(list, data, Random(20262, 1), -1, 0.01);
    mcmc->addOutcomes(list, models, priors);
    mcmc->rng_corr = std::make_shared<Random>(20262, 2);
  }

  const sem::Outcomes& set() const { return dynamic_cast<const sem::Outcomes&>(*mcmc->outcomes); }

  // What the chain driver asks of the sampler per sampling iteration; the
  // residual correlations only when asked.
  void iteration(bool correlations = true) {
    mcmc->oneRep();
    benchmark::DoNotOptimize(mcmc->getParams().memptr());
    benchmark::DoNotOptimize(mcmc->getLikelihoods().memptr());
    if (correlations) benchmark::DoNotOptimize(mcmc->getCorrelations().memptr());
  }

  // The models' own calls of that iteration, made directly.
  void model_calls(bool correlations = true) {
    arma::Mat<double>& W = mcmc->data;
    for (const auto& m : set().models) m->draw(W);
    for (const auto& m : set().models) {
      benchmark::DoNotOptimize(m->params(W).memptr());
      benchmark::DoNotOptimize(m->logLiklihood(W, 0).memptr());
      if (correlations) benchmark::DoNotOptimize(m->compute_residual(W).memptr());
    }
  }
};

// The scale and degrees of freedom of a correlation draw made now (prior
// code 2), formed from the models' residuals outside any timing.
struct wishart_arguments {
  arma::Mat<double> scale;
  int df = 0;

  explicit wishart_arguments(const two_regressions& chain) {
    arma::Mat<double> R;
    for (const auto& m : chain.set().models)
      R = arma::join_rows(R, m->compute_residual(chain.mcmc->data));
    scale = R.t() * R;
    df = static_cast<int>(R.n_rows) - static_cast<int>(R.n_cols) - 1;
  }
};

// Seconds taken by the inverse Wishart draw of a correlation draw, made again
// from a copy of the correlation generator taken before that draw: the same
// random values, so the same work.
double wishart_seconds(Random& generator, const wishart_arguments& a) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(generator.riwish_bartlett(a.df, a.scale).memptr());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The inverse Wishart draw of a correlation draw alone, with the scale and
// degrees of freedom of the chain's residuals.
void BM_CorrelationWishartDraw(benchmark::State& state) {
  two_regressions chain;
  for (int i = 0; i < 50; ++i) chain.iteration();
  const wishart_arguments a(chain);
  Random generator(*chain.mcmc->rng_corr);
  for (auto _ : state) benchmark::DoNotOptimize(generator.riwish_bartlett(a.df, a.scale).memptr());
}
BENCHMARK(BM_CorrelationWishartDraw)->Unit(benchmark::kMicrosecond);

// part 0: the whole iteration; part 1: the model calls alone.
void BM_SamplingIteration(benchmark::State& state) {
  two_regressions chain;
  for (int i = 0; i < 50; ++i) chain.iteration();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      chain.iteration();
    } else {
      chain.model_calls();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n_records));
}
BENCHMARK(BM_SamplingIteration)->ArgName("part")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Both forms alternately in one run, so a busy machine slows them alike: the
// counter sampler_share is the iteration's time outside the model calls, as
// a share of the whole; with and without the residual-correlation draw. With
// the draw, the iteration's Wishart draw is timed again (`wishart_seconds`),
// and share_without_wishart leaves that time out of the sampler's share and
// of the whole.
void BM_SamplerShare(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const bool correlations = state.range(0) != 0;
  two_regressions chain;
  for (int i = 0; i < 50; ++i) chain.iteration(correlations);

  double whole = 0.0, models = 0.0, wishart = 0.0;
  for (auto _ : state) {
    Random generator(*chain.mcmc->rng_corr);
    const auto t0 = clock::now();
    chain.iteration(correlations);
    const auto t1 = clock::now();
    // Before the models draw again.
    const wishart_arguments draw(chain);
    const auto t2 = clock::now();
    chain.model_calls(correlations);
    const auto t3 = clock::now();
    if (correlations) wishart += wishart_seconds(generator, draw);
    whole += std::chrono::duration<double>(t1 - t0).count();
    models += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sampler_share"] = (whole - models) / whole;
  state.counters["iteration_us"] = 1e6 * whole / n;
  state.counters["models_us"] = 1e6 * models / n;
  if (correlations) {
    state.counters["wishart_us"] = 1e6 * wishart / n;
    state.counters["share_without_wishart"] = (whole - models - wishart) / (whole - wishart);
  }
}
BENCHMARK(BM_SamplerShare)->ArgName("correlations")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The sampler's own time per piece of the iteration, each against the model
// calls it wraps, alternately in one run: piece 0 the sweep (`oneRep` against
// the models' draws), 1 the parameter vector, 2 the likelihood cube, 3 the
// residual-correlation draw (against the residuals alone; the inverse
// Wishart draw is the sampler's). The counter extra_us is the piece's
// time outside the model calls; for piece 3, extra_without_wishart_us also
// leaves out the time of its Wishart draw.
void BM_SamplerPieces(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const int piece = static_cast<int>(state.range(0));
  two_regressions chain;
  for (int i = 0; i < 50; ++i) chain.iteration();
  arma::Mat<double>& W = chain.mcmc->data;
  const auto& models = chain.set().models;
  double whole = 0.0, own = 0.0, wishart = 0.0;
  for (auto _ : state) {
    Random generator(*chain.mcmc->rng_corr);
    const auto t0 = clock::now();
    switch (piece) {
      case 0: chain.mcmc->oneRep(); break;
      case 1: benchmark::DoNotOptimize(chain.mcmc->getParams().memptr()); break;
      case 2: benchmark::DoNotOptimize(chain.mcmc->getLikelihoods().memptr()); break;
      default: benchmark::DoNotOptimize(chain.mcmc->getCorrelations().memptr()); break;
    }
    const auto t1 = clock::now();
    for (const auto& m : models) {
      switch (piece) {
        case 0: m->draw(W); break;
        case 1: benchmark::DoNotOptimize(m->params(W).memptr()); break;
        case 2: benchmark::DoNotOptimize(m->logLiklihood(W, 0).memptr()); break;
        default: benchmark::DoNotOptimize(m->compute_residual(W).memptr()); break;
      }
    }
    const auto t2 = clock::now();
    if (piece == 3) wishart += wishart_seconds(generator, wishart_arguments(chain));
    whole += std::chrono::duration<double>(t1 - t0).count();
    own += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["piece_us"] = 1e6 * whole / n;
  state.counters["extra_us"] = 1e6 * (whole - own) / n;
  if (piece == 3) state.counters["extra_without_wishart_us"] = 1e6 * (whole - own - wishart) / n;
}
BENCHMARK(BM_SamplerPieces)->ArgName("piece")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
