// Reading a large comma-separated data file: 200,000 records of 20 columns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "core/data_reader.hpp"

namespace {

constexpr int kRecords = 200000;
constexpr int kColumns = 20;

// Writes the file once per process; values look like real data: integers,
// decimals with a sign, an occasional missing code.
class data_file {
 public:
  data_file() {
    path_ = "/tmp/velto_reader_bench_" + std::to_string(::getpid()) + ".csv";
    // A fixed seed repeats the same cell values from run to run with one standard library; the
    // distributions may differ between libraries.
    std::mt19937 gen(20240611);
    std::normal_distribution<double> z(0.0, 10.0);
    std::uniform_int_distribution<int> level(1, 5);
    std::ofstream out(path_, std::ios::binary);
    for (int j = 0; j < kColumns; ++j) out << (j ? "," : "") << "v" << j + 1;
    out << '\n';
    char cell[32];
    for (int i = 0; i < kRecords; ++i) {
      for (int j = 0; j < kColumns; ++j) {
        if (j) out << ',';
        if (j < 3) {
          out << level(gen);
        } else if (i % 97 == j) {
          // Row i carries the code in column i % 97 when that is 3 to 19: rows 3 and 100 both have
          // it at j = 3, row 50 has none. Thus 17 of every 97 consecutive rows hold one.
          out << "-999";
        } else {
          std::snprintf(cell, sizeof cell, "%.6f", z(gen));
          out << cell;
        }
      }
      out << '\n';
    }
    // Closing flushes the stream; without it the size read next could miss buffered output.
    out.close();
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    bytes_ = static_cast<long long>(in.tellg());
  }
  ~data_file() { if (!std::getenv("KEEP")) std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  long long bytes() const { return bytes_; }

 private:
  std::string path_;
  long long bytes_ = 0;
};

const data_file& file() {
  // Built at the first call and shared by both benchmarks, which call file() ahead of their timed
  // loops, so writing the file is not timed.
  static const data_file f;
  return f;
}

void BM_ReadDataFast(benchmark::State& state) {
  const data_file& f = file();
  for (auto _ : state) {
    std::vector<std::string> names;
    arma::Mat<double> m = velto::readData(f.path(), names, "", "", 1000);
    benchmark::DoNotOptimize(m.memptr());
  }
  state.SetBytesProcessed(state.iterations() * f.bytes());
}
BENCHMARK(BM_ReadDataFast)->Unit(benchmark::kMillisecond);

void BM_ReadDataMissingCode(benchmark::State& state) {
  const data_file& f = file();
  for (auto _ : state) {
    std::vector<std::string> names;
    // The file and the other arguments are those of BM_ReadDataFast, so the gap between the two
    // timings is the cost of handling the code.
    arma::Mat<double> m = velto::readData(f.path(), names, "-999", "", 1000);
    benchmark::DoNotOptimize(m.memptr());
  }
  state.SetBytesProcessed(state.iterations() * f.bytes());
}
BENCHMARK(BM_ReadDataMissingCode)->Unit(benchmark::kMillisecond);

}  // namespace
