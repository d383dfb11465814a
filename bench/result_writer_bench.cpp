// Writing the stacked imputation file of 2,000,000 rows (20 imputations of
// 100,000 records, the imputation number and four variables): the writer of
// the engine, streamed through a temporary file renamed when whole, against
// the earlier way kept here for the comparison (the joined matrix built in
// memory, then printf cell by cell straight into the final file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/data_writer.hpp"

namespace {

constexpr unsigned kImputations = 20;
constexpr arma::uword kRecords = 100000;
constexpr arma::uword kColumns = 4;

const std::vector<arma::Mat<double>>& imputations() {
  static const std::vector<arma::Mat<double>> sets = [] {
    std::mt19937 gen(20261228);
    std::normal_distribution<double> z(0.0, 10.0);
    std::vector<arma::Mat<double>> out(kImputations, arma::Mat<double>(kRecords, kColumns));
    for (auto& m : out) {
      for (arma::uword i = 0; i < kRecords; ++i) {
        m(i, 0) = static_cast<double>(1 + i / 20);  // a cluster number
        for (arma::uword j = 1; j < kColumns; ++j) m(i, j) = z(gen);
      }
    }
    return out;
  }();
  return sets;
}

std::string path() { return "/tmp/velto_writer_bench_" + std::to_string(::getpid()) + ".dat"; }

long long file_bytes(const std::string& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// The earlier writer: the whole table joined, then one fprintf per cell.
void earlier_writer(const std::string& p) {
  const auto& sets = imputations();
  arma::Mat<double> stacked(kImputations * kRecords, kColumns + 1);
  for (unsigned i = 0; i < kImputations; ++i) {
    const arma::uword top = i * kRecords;
    stacked(arma::span(top, top + kRecords - 1), 0).fill(i + 1);
    stacked(arma::span(top, top + kRecords - 1), arma::span(1, kColumns)) = sets[i];
  }
  std::vector<char> exponent(stacked.n_cols, 0);
  for (arma::uword j = 0; j < stacked.n_cols; ++j)
    for (arma::uword i = 0; i < stacked.n_rows; ++i)
      if (stacked(i, j) > 1e7) {
        exponent[j] = 1;
        break;
      }
  FILE* f = std::fopen(p.c_str(), "w");
  for (arma::uword i = 0; i < stacked.n_rows; ++i)
    for (arma::uword j = 0; j < stacked.n_cols; ++j) {
      const double v = stacked.at(i, j);
      std::fprintf(f, exponent[j] ? "%12.10e" : "%12.4f", v);
      std::fputc(j + 1 == stacked.n_cols ? '\n' : ' ', f);
    }
  std::fclose(f);
}

void engine_writer(const std::string& p) {
  const auto& sets = imputations();
  std::vector<velto::stacked_block> blocks;
  for (unsigned i = 0; i < kImputations; ++i) blocks.push_back({double(i + 1), &sets[i]});
  velto::save_stacked(blocks, kColumns, p, "dat", {}, "", std::numeric_limits<double>::quiet_NaN(),
                      false);
}

void BM_StackedEarlierWriter(benchmark::State& state) {
  const std::string p = path();
  imputations();
  for (auto _ : state) earlier_writer(p);
  state.SetBytesProcessed(state.iterations() * file_bytes(p));
  std::remove(p.c_str());
}
BENCHMARK(BM_StackedEarlierWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StackedThroughTemporaryFile(benchmark::State& state) {
  const std::string p = path();
  imputations();
  for (auto _ : state) engine_writer(p);
  state.SetBytesProcessed(state.iterations() * file_bytes(p));
  std::remove(p.c_str());
}
BENCHMARK(BM_StackedThroughTemporaryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
