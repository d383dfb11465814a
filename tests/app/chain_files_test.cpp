// The chain group's files: the trace folder's burn-in and label files, the
// label file and the starting-value file, and their failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/application.hpp"
#include "app/chain_group.hpp"
#include "core/error.hpp"
#include "fake_sampler.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"

namespace velto {
namespace {

using testing_support::fake_sampler;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ChainFilesTest : public testing_support::SettingsTest {
 protected:
  testing_support::report_capture report;
  std::string trace_before = Application::traceplotPath;
  model_test::variables v = model_test::single_level();
  ModelList models = model_test::listOf(v, {"y ~ x"});
  std::unique_ptr<chain_group<fake_sampler>> g;

  ChainFilesTest() {
    Application::print_iterations = false;
    chain_info::compute_DIC = false;
  }
  ~ChainFilesTest() override { Application::traceplotPath = trace_before; }

  /// One chain per start vector, B burn-in and 2 sampling iterations; the
  /// fake adds one to every parameter per sweep.
  chain_group<fake_sampler>& run(const std::vector<arma::Col<double>>& starts, std::uint32_t B) {
    g = std::make_unique<chain_group<fake_sampler>>();
    g->chains.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      auto s = std::make_shared<fake_sampler>(starts[k].n_elem);
      s->params = starts[k];
      chain_info plan;
      plan.burn = B;
      plan.iterations = 2;
      plan.chain_number = static_cast<std::int32_t>(k + 1);
      g->chains.emplace_back(s, plan);
    }
    ::testing::internal::CaptureStdout();
    g->exec();
    ::testing::internal::GetCapturedStdout();
    return *g;
  }

  static std::string message(const std::function<void()>& call) {
    try {
      call();
    } catch (const error_debug& e) {
      return std::string("debug: ") + e.what();
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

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
    const std::filesystem::path trace = folder / ("trace" + std::to_string(c.burn));
    std::filesystem::create_directories(trace);
    Application::traceplotPath = trace.string();
    chain_group<fake_sampler>& group = run({{0.5, -2.0}, {10.0, -123451.0}}, c.burn);
    group.print(v.list, models, {});
    for (std::size_t k = 0; k < 2; ++k) {
      const auto path = trace / ("burn" + std::to_string(k + 1) + ".csv");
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

TEST_F(ChainFilesTest, NoTraceFolderWritesNoTraceFiles) {
  Application::traceplotPath.clear();
  std::filesystem::current_path(folder);
  run({{0.0, 0.0}}, 3).print(v.list, models, {});
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(ChainFilesTest, AFileThatCannotBeCreatedOrWrittenIsAUserError) {
  chain_group<fake_sampler>& group = run({{0.0, 0.0}, {1.0, 1.0}}, 3);
  const std::string missing = (folder / "no_such_folder").string();
  const std::string create = "ERROR: Unable to create the output file \"";
  struct Case {
    const char* name;
    std::function<void()> call;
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
    const std::string text = message(c.call);
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace velto
