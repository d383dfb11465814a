// Ten TRANSFORM statements over a million records, against evaluating the
// same expression trees directly: the statements' own cost is parsing, the
// name look-up and placing each result in the data set.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/transform.hpp"
#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"

namespace {

using namespace velto;

const std::vector<std::pair<std::string, std::string>> statements = {
    {"a", "x1 + x2"},
    {"b", "log(abs(x1) + 1)"},
    {"c", "a * b - x3"},
    {"d", "exp(x2 / 10)"},
    {"e", "ifelse(x3 > 0, x1, x2)"},
    {"f", "sqrt(abs(c))"},
    {"g", "x1 == x2"},
    {"h", "(a - b) ^ 2"},
    {"i", "center(x1)"},
    {"j", "normal(0, 1)"},
};

arma::mat data_set() {
  arma::arma_rng::set_seed(1);
  return arma::mat(1000000, 3, arma::fill::randn);
}

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const auto& s : statements) out.push_back(" " + s.first + " = " + s.second);
  return out;
}

void TenStatements(benchmark::State& state) {
  const arma::mat base = data_set();
  const std::vector<std::string> script = texts();
  auto rng = std::make_shared<Random>(1, 0);
  // Set up and freed outside the timed part: the data set read, and the
  // finished one of the iteration before.
  arma::mat d;
  std::vector<std::string> names;
  for (auto _ : state) {
    state.PauseTiming();
    d = base;
    names = {"x1", "x2", "x3"};
    state.ResumeTiming();
    transform(script, d, names, rng);
    benchmark::DoNotOptimize(d.memptr());
  }
}
BENCHMARK(TenStatements)->Unit(benchmark::kMillisecond);

// The trees of the ten statements, evaluated over the finished data set.
void TenTreesDirectly(benchmark::State& state) {
  arma::mat d = data_set();
  std::vector<std::string> names = {"x1", "x2", "x3"};
  auto rng = std::make_shared<Random>(1, 0);
  transform(texts(), d, names, rng);

  evaluate::defines table;
  for (unsigned j = 0; j < names.size(); ++j) table.define_data(names[j], j);
  std::vector<std::unique_ptr<evaluate::node>> trees;
  for (const auto& s : statements) {
    trees.emplace_back(evaluate::opt_ast(s.second, table));
    trees.back()->register_rng(rng);
  }
  for (auto _ : state) {
    for (const auto& tree : trees) {
      arma::vec r = tree->eval(d);
      benchmark::DoNotOptimize(r.memptr());
    }
  }
}
BENCHMARK(TenTreesDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
