// The chain group's files: the trace folder's burn-in and label files, the
// label file and the starting-value file, and their failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "app/mcmc_access.hpp"
#include "core/error.hpp"
#include "fake_sampler.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/chain_fixture.hpp"

namespace velto {
namespace {

using testing_support::fake_sampler;

// Reads in binary mode, so no newline translation can hide a difference when a test compares the
// exact text. A path that cannot be opened gives an empty string, the same result as an empty
// file, so a test that expects empty text has to check for existence first.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs groups of fake samplers and looks at the files they leave. The trace path is a static
// setting, so the fixture saves it on construction and puts it back on destruction; otherwise a
// later test would write into this test's folder.
class ChainFilesTest : public testing_support::AnalysisTest {
 protected:
  // Initialized before the constructor body and the test body run, so it holds the path as it was
  // before this test changed it.
  std::string trace_before = Application::traceplotPath;
  model_test::variables v = model_test::single_level();
  std::unique_ptr<chain_group<fake_sampler>> g;

  ChainFilesTest() {
    models = model_test::listOf(v, {"y ~ x"});
    Application::print_iterations = false;
    chain_info::compute_DIC = false;
  }
  ~ChainFilesTest() override { Application::traceplotPath = trace_before; }

  /// One chain per start vector, B burn-in and 2 sampling iterations; the
  /// fake adds one to every parameter per sweep.
  chain_group<fake_sampler>& run(const std::vector<arma::Col<double>>& starts, std::uint32_t B) {
    // Replaces the group of the previous call, so a reference returned earlier is no longer valid
    // once run is called again.
    g = std::make_unique<chain_group<fake_sampler>>();
    g->chains.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      auto s = std::make_shared<fake_sampler>(starts[k].n_elem);
      // The starting values must be in the sampler before the chain is built, because the chain
      // copies its start vector from the sampler's parameters at construction.
      s->params = starts[k];
      chain_info plan;
      plan.burn = B;
      plan.iterations = 2;
      // Chain numbers count from 1 while k counts from 0.
      plan.chain_number = static_cast<std::int32_t>(k + 1);
      g->chains.emplace_back(s, plan);
    }
    ::testing::internal::CaptureStdout();
    g->exec();
    ::testing::internal::GetCapturedStdout();
    return *g;
  }
};

// A burn file has one line per burn-in sweep: the iteration number from 1, then the parameters,
// with ten decimals in scientific notation. Chain 1 starts at 0.5 and -2, so its first line reads
// 1, 1.5, -1 and its third 3, 3.5, 1. Without burn-in the files still appear, but empty.
TEST_F(ChainFilesTest, TraceFolderHoldsEveryChainsBurnInAndTheLabels) {
  struct Case {
    std::uint32_t burn;
    std::vector<std::string> burn_files;
  };
  const std::vector<Case> cases = {
      {3,
       {"1.0000000000e+00,1.5000000000e+00,-1.0000000000e+00\n"
        "2.0000000000e+00,2.5000000000e+00,0.0000000000e+00\n"
        "3.0000000000e+00,3.5000000000e+00,1.0000000000e+00\n",
        "1.0000000000e+00,1.1000000000e+01,-1.2345000000e+05\n"
        "2.0000000000e+00,1.2000000000e+01,-1.2344900000e+05\n"
        "3.0000000000e+00,1.3000000000e+01,-1.2344800000e+05\n"}},
      {0, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burn);
    // Each case has its own folder, so files left by the case with three burn-in draws cannot
    // satisfy the checks of the case with none.
    const std::filesystem::path trace = folder / ("trace" + std::to_string(c.burn));
    std::filesystem::create_directories(trace);
    Application::traceplotPath = trace.string();
    chain_group<fake_sampler>& group = run({{0.5, -2.0}, {10.0, -123451.0}}, c.burn);
    group.print(v.list, models, {});
    for (std::size_t k = 0; k < 2; ++k) {
      const auto path = trace / ("burn" + std::to_string(k + 1) + ".csv");
      // Needed before the comparison: a missing file reads as empty text and would pass for the
      // empty file expected without burn-in.
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      EXPECT_EQ(contents(path), c.burn_files[k]) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(trace / "burn3.csv"));
    // The fake numbers its lines from the last parameter.
    EXPECT_EQ(contents(trace / "labels.dat"),
              "\"latent\" \"latent\" \"latent\" 0\n"
              "\"g\" \"Beta\" \"p2\" 2\n"
              "\"g\" \"Beta\" \"p1\" 1\n");
  }
}

// An empty trace path turns the trace files off, even though the chain has three burn-in draws
// that could be written.
TEST_F(ChainFilesTest, NoTraceFolderWritesNoTraceFiles) {
  Application::traceplotPath.clear();
  // A file written under a bare relative name would land in the working directory, so that
  // directory is made the folder whose emptiness is checked.
  std::filesystem::current_path(folder);
  run({{0.0, 0.0}}, 3).print(v.list, models, {});
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Covers two different failures: the file cannot be opened, or it opens but its contents cannot be
// written. Each has its own message, and both must name the path.
TEST_F(ChainFilesTest, AFileThatCannotBeCreatedOrWrittenIsAUserError) {
  chain_group<fake_sampler>& group = run({{0.0, 0.0}, {1.0, 1.0}}, 3);
  const std::string missing = (folder / "no_such_folder").string();
  const std::string create = "ERROR: Unable to create the output file \"";
  struct Case {
    const char* name;
    std::function<void()> call;
    // The required beginning of the error text; whatever follows it is left open.
    std::string start;
  };
  const std::vector<Case> cases = {
      {"trace folder missing",
       [&] {
         Application::traceplotPath = missing;
         group.print(v.list, models, {});
       },
       create + missing + "/burn1.csv\".\n"},
      {"label file in a missing folder",
       [&] { group.saveLabelFile(missing + "/labels.dat", v.list, models); },
       create + missing + "/labels.dat\".\n"},
      {"starts file in a missing folder",
       [&] { group.saveStarts(missing + "/starts.dat", v.list, models); },
       create + missing + "/starts.dat\".\n"},
      // A full device takes the writes into its buffer and refuses the flush.
      {"label file on a full device", [&] { group.saveLabelFile("/dev/full", v.list, models); },
       "ERROR: Unable to write the output file \"/dev/full\".\n"},
      {"starts file on a full device", [&] { group.saveStarts("/dev/full", v.list, models); },
       "ERROR: Unable to write the output file \"/dev/full\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = failure(c.call);
    // Searching backwards from position 0 can match only at index 0, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
  }
  // The failed calls must not have created the missing folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Three chains of a real sampler of y on the fixed predictors x and z.
class RealChainFilesTest : public testing_support::SettingsTest {
 protected:
  testing_support::report_capture report;
  std::unique_ptr<chain_test::normal_chain> model;
  chain_group<sem::Mcmc> group;

  void SetUp() override {
    SettingsTest::SetUp();
    Application::print_iterations = false;
    std::vector<double> y, x, z;
    for (int i = 0; i < 40; ++i) {
      // The data come from remainders instead of random numbers, so they are the same in every
      // run. For i = 1, x is -2, z is 0 and the disturbance is 1, which gives y = 1 - 1 - 0 + 1 =
      // 1.
      x.push_back(i % 7 - 3.0);
      z.push_back((i * 5) % 11 - 5.0);
      // Uses the x and z just appended, so it has to stay after those two lines.
      y.push_back(1.0 + 0.5 * x.back() - 0.25 * z.back() + ((i * 3) % 5 - 2.0));
    }
    model = std::make_unique<chain_test::normal_chain>(model_test::single_level(),
                                                       std::vector<std::string>{"y ~ x z"},
                                                       chain_test::columns{{"y", y}, {"x", x}, {"z", z}},
                                                       std::vector<std::string>{"x", "z"});
    // The chains are built but not run: the tests below need only the labels and the start
    // vectors, which exist from construction.
    group.chains.reserve(3);
    for (int k = 1; k <= 3; ++k) {
      chain_info plan;
      plan.burn = 4;
      plan.iterations = 3;
      plan.chain_number = k;
      group.chains.emplace_back(std::shared_ptr<sem::Mcmc>(model->make(5, k, 3)), plan);
    }
  }
};

// Takes the number at the end of each label line and requires the set 1 to P without gaps or
// repeats. The header line carries number 0 and is read separately, so that it does not enter the
// set.
TEST_F(RealChainFilesTest, LabelFileNumbersEveryParameterOnce) {
  const std::string path = (folder / "labels.dat").string();
  group.saveLabelFile(path, model->v.list, model->list);
  std::istringstream in(contents(path));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "\"latent\" \"latent\" \"latent\" 0");
  // Three quoted fields and a number; the number is the one captured group, read below as m[1].
  const std::regex shape("\"[^\"]*\" \"[^\"]*\" \"[^\"]*\" ([0-9]+)");
  std::vector<int> numbers;
  for (std::smatch m; std::getline(in, line);) {
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    numbers.push_back(std::stoi(m[1]));
  }
  // Lines need not come in the order of their numbers, so they are sorted before the comparison. A
  // repeated or skipped number then shows up as a difference from 1, 2, ..., 8.
  std::sort(numbers.begin(), numbers.end());
  const int P = static_cast<int>(group.chains[0].sampler->getParams().n_elem);
  ASSERT_EQ(P, 8);  // the coefficients' labels and the standardized and R2 rows
  std::vector<int> expected(P);
  for (int n = 0; n < P; ++n) expected[n] = n + 1;
  EXPECT_EQ(numbers, expected);
}

TEST_F(RealChainFilesTest, StartsFileShowsEachChainsStartingValuesInAColumn) {
  // Each chain's own starting vector: other intercepts for chains 2 and 3.
  group.chains[1].iter_store.start(1) = 2.5;
  // Set in the stored start vector, not in the sampler, so the file must be built from the stores.
  // Element 1 is the one the table shows as the intercept.
  group.chains[2].iter_store.start(1) = -7.25;
  char first[32];
  // Chain 1 keeps the start its sampler gave it, so the expected text is formatted from the stored
  // value with the table's three decimals.
  std::snprintf(first, sizeof first, "%.3f", group.chains[0].iter_store.start(1));
  const std::string path = (folder / "starts.dat").string();
  group.saveStarts(path, model->v.list, model->list);
  const std::string text = contents(path);
  ASSERT_EQ(text.find("\nOUTCOME MODEL STARTING VALUES:\n\n"), 0u) << text;
  // The outcome tables take every parameter row.
  EXPECT_EQ(text.find("PREDICTOR"), std::string::npos) << text;
  EXPECT_NE(text.find("  Summaries based on 3 iterations using 3 chains.\n"), std::string::npos);
  // The chains' columns, in chain order, and no statistic column.
  EXPECT_TRUE(std::regex_search(text, std::regex("Chain 1 +Chain 2 +Chain 3"))) << text;
  EXPECT_EQ(text.find("Mean"), std::string::npos);
  EXPECT_EQ(text.find("PSR"), std::string::npos);
  // The three values must stand on one row in chain order: chain 1's own start, then 2.500, then
  // -7.250. Columns in another order would not match.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\n  Intercept +" + std::string(first) + " +2\\.500 +-7\\.250 \n")))
      << text;
}

}  // namespace
}  // namespace velto
