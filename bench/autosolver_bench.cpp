// Direct draws of the conjugate autosolver: a scalar draw over a few cheap
// factors, and the decomposition of an x*z prediction next to the same
// Armadillo arithmetic written out.
#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/parser.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"

#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>

namespace {

using velto::sem::autosolver::computation;
using velto::sem::autosolver::normal_1D;
using velto::sem::autosolver::solution;
using velto::sem::autosolver::solver;

void BM_AutoConstraintNormalDraw(benchmark::State& state) {
  velto::Random rng(1, 1);
  auto s = std::make_shared<solver<normal_1D>>(&rng);
  for (double m : {0.0, 1.0, 2.0}) {
    // No factor reads the data matrix; each multiplies the accumulator by one constant term, so
    // the timed loop measures the draw itself, not likelihood work.
    s->factors.push_back([m](const arma::mat&, const normal_1D& acc) {
      return acc * normal_1D(m, 1.0);
    });
  }
  double value = 0;
  // The constraint is given the address of `value`, so `value` has to be declared before it and
  // outlive it.
  velto::sem::estimator::auto_constraint<normal_1D> k(
      s, velto::sem::estimator::parameterT<double>(0.0, 1, {&value}), "b");
  const arma::mat data(10, 2, arma::fill::ones);
  for (auto _ : state) {
    k.draw(data);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutoConstraintNormalDraw);

// Data columns x, z; y = b0 + b1 x + b2 x z.
struct XZ {
  arma::mat data;
  arma::vec betas = {0.5, 1.5, -0.7};
  // The seed is fixed, so both x*z benchmarks work on identical numbers.
  explicit XZ(arma::uword n) {
    velto::Random rng(2, 1);
    data = rng.randn(static_cast<int>(n), 2);
  }
};

void BM_ProductSolutionXZ(benchmark::State& state) {
  const XZ f(static_cast<arma::uword>(state.range(0)));
  velto::evaluate::defines table;
  // These indices must agree with the column order of XZ, x in 0 and z in 1; swapped, the parsed z
  // would name the x column.
  table.define_data("x", 0);
  table.define_data("z", 1);
  solution s = solution::product({1}, 0);
  *s += computation{std::shared_ptr<velto::evaluate::node>(velto::evaluate::ast("z", table)), 2};
  for (auto _ : state) {
    arma::vec A = s->A_vec(f.data, f.betas);
    arma::vec B = s->B_vec(f.data, f.betas);
    benchmark::DoNotOptimize(A.memptr());
    benchmark::DoNotOptimize(B.memptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProductSolutionXZ)->Arg(100000);

void BM_PlainArmadilloXZ(benchmark::State& state) {
  const XZ f(static_cast<arma::uword>(state.range(0)));
  for (auto _ : state) {
    // A gathers what multiplies x in the prediction, b1 + b2 z. With z = 2 it is 1.5 - 0.7 * 2 =
    // 0.1; b0 takes no part.
    arma::vec A = f.betas(1) + f.betas(2) * f.data.col(1);
    // In Armadillo % is the elementwise product: for x = 3 and A = 0.1 the entry is -0.3.
    arma::vec B = -f.data.col(0) % A;
    benchmark::DoNotOptimize(A.memptr());
    benchmark::DoNotOptimize(B.memptr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainArmadilloXZ)->Arg(100000);

}  // namespace
