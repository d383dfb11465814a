/*
 * Measures what evaluating a parsed statement costs beside the same arithmetic written directly in
 * Armadillo. The tree benchmarks parse their statement once, ahead of the timed loop, and then
 * only evaluate it into a new vector per iteration. The direct versions use the same seeded
 * matrix, so a pair can be compared, while a separate benchmark varies the length of a sum.
 */
#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>
#include <string>

#include "evaluate/defines.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"

namespace {

using namespace velto;

arma::mat data_set(arma::uword rows = 1000000) {
  arma::arma_rng::set_seed(1);
  arma::mat d(rows, 4, arma::fill::randu);
  // Moves the uniform draws to between 0.5 and 1.5, which keeps log(z) finite and the divisor w
  // away from zero.
  d += 0.5;
  return d;
}

// Hands back an owning raw pointer, which the callers put straight into a unique_ptr. The indices
// must follow the matrix columns that the direct versions read.
evaluate::node* parsed(const char* statement) {
  evaluate::defines t;
  t.define_data("x", 0);
  t.define_data("y", 1);
  t.define_data("z", 2);
  t.define_data("w", 3);
  return evaluate::opt_ast(statement, t);
}

// Five operations: +, *, log, /, -.
void Expression(benchmark::State& state) {
  const arma::mat d = data_set();
  std::unique_ptr<evaluate::node> tree(parsed("(x + y) * 2 - log(z) / w"));
  for (auto _ : state) {
    arma::vec r = tree->eval(d);
    benchmark::DoNotOptimize(r.memptr());
  }
}
BENCHMARK(Expression)->Unit(benchmark::kMillisecond);

// The same arithmetic written directly with Armadillo.
void Armadillo(benchmark::State& state) {
  const arma::mat d = data_set();
  for (auto _ : state) {
    arma::vec r = (d.col(0) + d.col(1)) * 2 - arma::log(d.col(2)) / d.col(3);
    benchmark::DoNotOptimize(r.memptr());
  }
}
BENCHMARK(Armadillo)->Unit(benchmark::kMillisecond);

// Five cheap operations, where memory traffic rather than arithmetic counts.
void ArithmeticExpression(benchmark::State& state) {
  const arma::mat d = data_set();
  std::unique_ptr<evaluate::node> tree(parsed("(x + y) * 2 - z / w + x"));
  for (auto _ : state) {
    arma::vec r = tree->eval(d);
    benchmark::DoNotOptimize(r.memptr());
  }
}
BENCHMARK(ArithmeticExpression)->Unit(benchmark::kMillisecond);

void ArithmeticArmadillo(benchmark::State& state) {
  const arma::mat d = data_set();
  for (auto _ : state) {
    arma::vec r = (d.col(0) + d.col(1)) * 2 - d.col(2) / d.col(3) + d.col(0);
    benchmark::DoNotOptimize(r.memptr());
  }
}
BENCHMARK(ArithmeticArmadillo)->Unit(benchmark::kMillisecond);

// A generated sum of many terms, as a name range in a statement produces:
// the cost should grow linearly with the number of terms.
void LongSum(benchmark::State& state) {
  const arma::mat d = data_set(100000);
  const char* names[] = {"x", "y", "z", "w"};
  std::string sum = "x";
  // The first term is already in place, so k starts at 1 and the sum has range(0) terms: 5 would
  // give x + y + z + w + x.
  for (int k = 1; k < state.range(0); ++k) sum += std::string(" + ") + names[k % 4];
  std::unique_ptr<evaluate::node> tree(parsed(sum.c_str()));
  for (auto _ : state) {
    arma::vec r = tree->eval(d);
    benchmark::DoNotOptimize(r.memptr());
  }
}
BENCHMARK(LongSum)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
