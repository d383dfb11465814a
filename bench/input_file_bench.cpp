// Reading and validating a generated input script of 5,000 statements: 2,000
// VARIABLES names given as ranges, 2,000 MODEL statements with ranges, and
// OPTIONS, SAVE and DEBUG entries. Validation tests the names, compares the
// output paths and tries each on the disk. Target: under 50 ms per script.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/input_file.hpp"
#include "core/warning.hpp"

namespace {

constexpr int kNames = 2000;
constexpr int kRanges = kNames / 5;  // each VARIABLES statement names five by a range
constexpr int kModels = 2000;
constexpr int kStatements = 5000;

class script_file {
 public:
  script_file() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velto_input_file_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = folder_ + "/script.imp";
    std::ofstream(folder_ + "/data.dat") << "1 2\n";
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
  ~script_file() {
    std::error_code ignored;
    if (!std::getenv("KEEP")) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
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
    velto::warning::buffer.messages.clear();  // each read queues the OPTIONS warning
  }
  if (names != kNames + kModels) state.SkipWithError("the script was not read whole");
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ReadScript)->Unit(benchmark::kMillisecond);

}  // namespace
