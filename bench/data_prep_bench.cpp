// Preparing 100,000 records for the samplers: 20 model columns with scattered
// missing values, 2,000 clusters, a few records missing everywhere and a count
// variable never observed in some clusters, so that every removal step and the
// covariance check run. Target: under 0.2 s per preparation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/input_file.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/model_list.hpp"

namespace {

constexpr arma::uword kRecords = 100000;
constexpr arma::uword kClusters = 2000;
constexpr arma::uword kPredictors = 19;  // with the outcome, 20 model columns

/// A script read without validation: the data matrix is handed over directly.
class bench_script : public velto::InputFile {
 public:
  explicit bench_script(const std::string& path) : InputFile(path, unchecked_t{}) {}
};

std::string write_script() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto_prep_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string path = pattern + "/script.imp";
  std::ofstream(path) << "VARIABLES: id y x1:x" << kPredictors << " c;\n"
                      << "CLUSTERID: id;\nCOUNT: c;\nSEED: 90291;\n"
                      << "MODEL: y ~ x1:x" << kPredictors << ";\n";
  return path;
}

/// id, y, the predictors and the count variable.
arma::mat make_data() {
  velto::Random rng(17, 0);
  arma::mat m = rng.randn(static_cast<int>(kRecords), static_cast<int>(kPredictors + 3));
  for (arma::uword r = 0; r < kRecords; ++r) {
    const arma::uword cluster = r * kClusters / kRecords;
    m(r, 0) = static_cast<double>(cluster + 1);
    m(r, kPredictors + 2) = std::floor(std::abs(m(r, kPredictors + 2)) * 3);
    for (arma::uword c = 1; c <= kPredictors + 1; ++c)
      if (rng.runif() < 0.05) m(r, c) = arma::datum::nan;
    if (r % 5000 == 0) m.row(r).cols(1, kPredictors + 1).fill(arma::datum::nan);
    if (cluster % 100 == 7 || rng.runif() < 0.1) m(r, kPredictors + 2) = arma::datum::nan;
  }
  return m;
}

void BM_PrepareData(benchmark::State& state) {
  const std::string path = write_script();
  bench_script script(path);
  const arma::mat raw = make_data();
  script.nRecords = static_cast<std::uint32_t>(raw.n_rows);
  script.nVariables = static_cast<std::uint32_t>(raw.n_cols);
  arma::mat widened = raw;
  velto::VariableList variables = script.variableList(widened);
  velto::ModelList models = script.modelList(variables);

  for (auto _ : state) {
    state.PauseTiming();
    bench_script copy = script;
    arma::mat data = widened;
    velto::warning::buffer.messages.clear();
    state.ResumeTiming();
    copy.update(data, variables, models);
    benchmark::DoNotOptimize(data.memptr());
  }
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
}
BENCHMARK(BM_PrepareData)->Unit(benchmark::kMillisecond);

}  // namespace
