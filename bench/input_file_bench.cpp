// Reading a generated input script of 5,000 statements: 2,000 VARIABLES names
// given as ranges, 2,000 MODEL statements with ranges, and OPTIONS, SAVE and
// DEBUG entries. Target: under 50 ms per script.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/input_file.hpp"

namespace {

constexpr int kNames = 2000;
constexpr int kRanges = kNames / 5;  // each VARIABLES statement names five by a range
constexpr int kModels = 2000;
constexpr int kStatements = 5000;

class script_file {
 public:
  script_file() {
    path_ = "/tmp/velto_input_file_bench_" + std::to_string(::getpid()) + ".imp";
    std::ofstream out(path_, std::ios::binary);
    int statements = 0;
    out << "DATA: data.dat;\nSEED: 90291;\nBURN: 1000;\nITERATIONS: 10000;\n";
    statements += 4;
    for (int i = 0; i < kRanges; ++i, ++statements)
      out << "VARIABLES: v" << 5 * i + 1 << ":v" << 5 * i + 5 << ";  # five names\n";
    out << "MODEL:\n";
    for (int i = 0; i < kModels; ++i, ++statements) {
      const int y = i % kNames + 1;
      out << "  v" << y << " ~ v" << (y + 1) % kNames + 1 << ":v" << (y + 1) % kNames + 4
          << " v1:+:v3 (v5:v7) b" << i << "*v9;\n";
    }
    for (int i = 0; statements < kStatements; ++i, ++statements) {
      switch (i % 3) {
        case 0: out << "OPTIONS: labels hev savelatent;\n"; break;
        case 1: out << "SAVE: estimates = est" << i << ".csv, stacked = imp.dat;\n"; break;
        default: out << "DEBUG: ICCcutoff 0.05, tunecheck 200;\n"; break;
      }
    }
  }
  ~script_file() { if (!std::getenv("KEEP")) std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const script_file& file() {
  static const script_file f;
  return f;
}

void BM_ReadScript(benchmark::State& state) {
  const std::string& path = file().path();
  std::size_t names = 0;
  for (auto _ : state) {
    velto::InputFile script(path);
    names = script.variableNames.size() + script.modelStatements.size();
    benchmark::DoNotOptimize(names);
  }
  if (names != kNames + kModels) state.SkipWithError("the script was not read whole");
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ReadScript)->Unit(benchmark::kMillisecond);

}  // namespace
