// Reading a generated MODEL command into a cleaned model list: n two-level
// equations "yk ~ x1 ... x10 | x1", n/2 residual correlations in n/8 chains
// of five outcomes, and n/10 labelled coefficients. The argument is n.
// The same list then answers the set-up queries of the outcome set.
#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"
#include "model/model_reader.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velto;

VariableList make_variables(int n) {
  VariableList list;
  unsigned column = 0;
  list.variables.push_back(
      std::make_shared<data::variable>(column++, "ID", 0, data::identifier));
  for (int k = 1; k <= n; ++k) {
    list.variables.push_back(
        std::make_shared<data::variable>(column++, "y" + std::to_string(k), 1, data::continuous));
  }
  for (int k = 1; k <= 10; ++k) {
    list.variables.push_back(
        std::make_shared<data::variable>(column++, "x" + std::to_string(k), 1, data::continuous));
  }
  auto one = std::make_shared<data::variable>(column++, "1", 0, data::intercept);
  one->role = data::usage_constant;
  list.variables.push_back(one);
  list.update_id();
  return list;
}

std::vector<block::one_model> make_command(int n) {
  std::vector<block::one_model> statements;
  for (int k = 1; k <= n; ++k) {
    std::string text = "y" + std::to_string(k) + " ~";
    for (int j = 1; j <= 10; ++j) {
      text += " x" + std::to_string(j);
      if (j == 2 && k <= n / 10) text += "@b" + std::to_string(k);
    }
    statements.emplace_back(text + " | x1", "");
  }
  // Chains y1-y2-y3-y4-y5, y6-...-y10, ...: four correlations per chain.
  for (int chain = 0; chain < n / 8; ++chain) {
    for (int j = 1; j <= 4; ++j) {
      const int k = 5 * chain + j;
      statements.emplace_back("y" + std::to_string(k) + " <-> y" + std::to_string(k + 1), "");
    }
  }
  return statements;
}

void BM_ReadModelCommand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const VariableList variables = make_variables(n);
  const std::vector<block::one_model> command = make_command(n);
  const block::map blocks;
  for (auto _ : state) {
    VariableList run = variables;  // phantom variables go to a fresh copy
    std::vector<block::one_model> statements = command;
    ModelList list = sem::parse(statements, run, blocks);
    benchmark::DoNotOptimize(list.models.data());
  }
}
BENCHMARK(BM_ReadModelCommand)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// What the outcome set asks of the list once per chain: the named quantities,
// where each label enters, and what the autosolver can draw (every predictor
// x1 ... x10 and the intercept, every label).
void BM_GeneratedQuantities(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VariableList variables = make_variables(n);
  std::vector<block::one_model> statements = make_command(n);
  const ModelList list = sem::parse(statements, variables, block::map());
  std::vector<model::anyVariable> predictors;
  predictors.emplace_back(variables.find("1"), model::plain);
  for (int j = 1; j <= 10; ++j) {
    predictors.emplace_back(variables.find("x" + std::to_string(j)), model::plain);
  }
  const std::vector<model::parameter> labels = list.constraints();
  for (auto _ : state) {
    model::parameter_map map = list.generate_map();
    std::size_t records = map.size();
    for (const model::parameter& p : labels) records += list.constraintInfo(p).size();
    for (const model::anyVariable& term : predictors) records += list.autosolverInfo(term).size();
    for (const model::parameter& p : labels) records += list.autosolverInfo(p).size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["models"] = static_cast<double>(list.models.size());
  state.counters["labels"] = static_cast<double>(labels.size());
}
BENCHMARK(BM_GeneratedQuantities)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
