// Draws per second of Random, next to the bare standard normal over pcg64.
#include "core/random.hpp"
#include "evaluate/random_draws.hpp"

#include <benchmark/benchmark.h>

#include <pcg_random.hpp>

#include <random>

namespace {

void BM_BareStdNormalOverPcg64(benchmark::State& state) {
  pcg64 engine(1, 1);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(normal(engine));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareStdNormalOverPcg64);

void BM_RandomNormal(benchmark::State& state) {
  velto::Random rng(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.normal(rng.engine));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNormal);

void BM_RandomRandnFill(benchmark::State& state) {
  velto::Random rng(1, 1);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rng.randn(n, 1).memptr());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RandomRandnFill)->Arg(1000);

void BM_RandomUniformFill(benchmark::State& state) {
  velto::Random rng(1, 1);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rng.runif(n).memptr());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RandomUniformFill)->Arg(1000);

// The expression function "normal" over a column of means, next to the fill.
void BM_ExpressionNormalColumn(benchmark::State& state) {
  velto::Random rng(1, 1);
  const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
  const arma::vec mean = arma::linspace(-1.0, 1.0, n);
  for (auto _ : state) benchmark::DoNotOptimize(velto::evaluate::normal(&rng, n, mean, 2.0).memptr());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ExpressionNormalColumn)->Arg(1000);

// One-sided truncated normal; the argument is the bound in standard deviations.
void BM_TruncatedNormalOneSided(benchmark::State& state) {
  velto::Random rng(1, 1);
  const double bound = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rng.trNorm(0.0, bound, 1.0, false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TruncatedNormalOneSided)->Arg(-2)->Arg(0)->Arg(2)->Arg(10);

void BM_TruncatedNormalInPlace(benchmark::State& state) {
  velto::Random rng(1, 1);
  for (auto _ : state) {
    double x = 0.3;
    rng.trNormT(x, 0.0, 1.0, false);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TruncatedNormalInPlace);

void BM_TruncatedNormalTwoSided(benchmark::State& state) {
  velto::Random rng(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.trNorm(0.0, -1.0, 1.5, 1.0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TruncatedNormalTwoSided);

// The truncated inverse Gaussian piece of the Polya-Gamma sampler, on the
// branch of a small (mu > t) and of a large (mu <= t) linear predictor.
void BM_PolyaGammaInverseGaussian(benchmark::State& state) {
  velto::Random rng(1, 1);
  const double mu = state.range(0) == 0 ? 4.0 : 0.3, t = 2 / 3.141592653589793;
  for (auto _ : state) benchmark::DoNotOptimize(rng.rtignorm(mu, t));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolyaGammaInverseGaussian)->Arg(0)->Arg(1);

// One Polya-Gamma value by the truncated gamma series over Random::pg_vec.
void BM_PolyaGammaSeries(benchmark::State& state) {
  velto::Random rng(1, 1);
  const double psi2 = 1.5 * 1.5;
  for (auto _ : state) {
    double sum = 0;
    for (double term : velto::Random::pg_vec) sum += rng.rgamma(1.0, 1.0) / (term + psi2);
    benchmark::DoNotOptimize(2 * sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolyaGammaSeries);

}  // namespace
