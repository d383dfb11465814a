// Generating 1,000,000 records in two levels (1,000 clusters of 1,000 records)
// with three variables: a cluster intercept and two record-level variables, one
// of which uses the other, the intercept and the time column. Target: under 1 s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/input_file.hpp"

namespace {

class script_file {
 public:
  script_file() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velto_simulate_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = folder_ + "/script.imp";
    std::ofstream(path_, std::ios::binary)
        << "SEED: 90291;\n"
           "SIMULATE:\n"
           "  n(1) = 1000000;\n"
           "  school(2) = 1000;\n"
           "  define: slope := 0.5;\n"
           "  school: u = normal(0, 0.3);\n"
           "  n: x = normal(0, 1);\n"
           "     y = normal(u + slope * x + 0.01 * n.time, 1);\n";
  }
  ~script_file() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

void BM_SimulateTwoLevels(benchmark::State& state) {
  const script_file script;
  const std::filesystem::path here = std::filesystem::current_path();
  const velto::InputFile base(script.path());  // reading changes the folder
  std::filesystem::current_path(here);
  for (auto _ : state) {
    velto::InputFile input = base;
    benchmark::DoNotOptimize(input.parseSimulate());
  }
}
BENCHMARK(BM_SimulateTwoLevels)->Unit(benchmark::kMillisecond);

}  // namespace
