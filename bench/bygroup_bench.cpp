// BYGROUP with 1,000 groups of 100,000 records: reading the data and forming
// the groups, then merging five imputations of every group back into data
// sets of all records. The groups interleave in the data, so every group's
// records are scattered. Target: forming and merging together under 0.5 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "core/warning.hpp"

namespace {

constexpr unsigned kRecords = 100000;
constexpr unsigned kGroups = 1000;
constexpr unsigned kImputations = 5;

/// A script read without validation: only the data and SAVE commands matter.
class bench_script : public velto::InputFile {
 public:
  explicit bench_script(const std::string& path) : InputFile(path, unchecked_t{}) {}
};

/// A scratch folder with the data (id, g, x, y; a tenth of y missing) and a
/// script whose merged files name nothing that needs every data set written,
/// so that the merge itself is measured.
std::string write_script() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto_group_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  {
    std::ofstream data(pattern + "/d.csv");
    for (unsigned r = 0; r < kRecords; ++r) {
      const unsigned g = (r * 7919u) % kGroups;
      data << r + 1 << ',' << 0.25 * g - 100 << ',' << (r % 97) * 0.5 << ',';
      if (r % 10 == 3) data << "NA\n"; else data << (r % 89) * 0.25 << '\n';
    }
  }
  const std::string path = pattern + "/script.imp";
  std::ofstream(path) << "DATA: d.csv; VARIABLES: id g x y; BYGROUP: g; NIMPS: "
                      << kImputations << "; SAVE: avgimp = a*.dat;\n";
  return path;
}

/// Imputation i of every group: its records with the missing y filled.
void impute(std::vector<velto::by_group>& groups) {
  for (velto::by_group& group : groups) {
    group.input.savedNames = {"id", "g", "x", "y"};
    for (unsigned i = 1; i <= kImputations; ++i) {
      arma::mat d = group.data;
      d.col(3).replace(arma::datum::nan, static_cast<double>(i));
      group.input.saveDataFunction(d, static_cast<std::int32_t>(i));
    }
  }
}

class Groups : public benchmark::Fixture {
 public:
  std::string path;
  std::FILE* sink = nullptr;

  void SetUp(const benchmark::State&) override {
    path = write_script();
    sink = std::fopen("/dev/null", "w");
    velto::Application::fp = sink;
  }
  void TearDown(const benchmark::State&) override {
    velto::Application::fp = stdout;
    std::fclose(sink);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
  }
};

BENCHMARK_DEFINE_F(Groups, Form)(benchmark::State& state) {
  const bench_script script(path);
  for (auto _ : state) {
    bench_script copy = script;
    std::vector<velto::by_group> groups = copy.groups();
    if (groups.size() != kGroups) state.SkipWithError("wrong number of groups");
    benchmark::DoNotOptimize(groups.data());
  }
}
BENCHMARK_REGISTER_F(Groups, Form)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Groups, Merge)(benchmark::State& state) {
  bench_script script(path);
  std::vector<velto::by_group> groups = script.groups();
  impute(groups);
  for (auto _ : state) {
    bench_script copy = script;
    copy.writeData(groups);
    if (copy.imputations[kImputations].n_rows != kRecords) state.SkipWithError("records lost");
    benchmark::DoNotOptimize(copy.imputations.data());
  }
  velto::warning::buffer.messages.clear();
}
BENCHMARK_REGISTER_F(Groups, Merge)->Unit(benchmark::kMillisecond);

/// The target: forming the groups and merging their imputations; the
/// imputations themselves stand for the chains and are not timed.
BENCHMARK_DEFINE_F(Groups, FormAndMerge)(benchmark::State& state) {
  const bench_script script(path);
  for (auto _ : state) {
    bench_script copy = script;
    std::vector<velto::by_group> groups = copy.groups();
    state.PauseTiming();
    impute(groups);
    state.ResumeTiming();
    copy.writeData(groups);
    benchmark::DoNotOptimize(copy.imputations.data());
  }
  velto::warning::buffer.messages.clear();
}
BENCHMARK_REGISTER_F(Groups, FormAndMerge)->Unit(benchmark::kMillisecond);

}  // namespace
