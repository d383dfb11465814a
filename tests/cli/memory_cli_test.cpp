// Scripts whose text asks for more memory than the engine may have: each run
// is held to a limited address space, in which a run that needs too much ends
// with its message and exit code 1 and leaves no result file, and a
// statement repeating one predictor stays small.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTO_LIMITS_ADDRESS_SPACE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTO_LIMITS_ADDRESS_SPACE 0
#endif
#endif
#ifndef VELTO_LIMITS_ADDRESS_SPACE
#define VELTO_LIMITS_ADDRESS_SPACE 1
#endif

namespace velto {
namespace {

using testing_support::count;
using testing_support::engine_outcome;
using testing_support::file_text;
using testing_support::run_in_folder;
using testing_support::shell_quoted;

/// Address space of every limited run: ample for the small runs here, far
/// below what the refused requests would take.
constexpr const char* address_limit = "1500000000";

/// Runs velto in `folder` on `script` within the address-space limit. The
/// linear-algebra library gets one thread, as the chains already run in
/// parallel: its own threads' buffers would take the space otherwise. The
/// outer time limit only catches a hang.
engine_outcome run_limited(const std::filesystem::path& folder, const std::string& script) {
  return run_in_folder(folder, std::string("OPENBLAS_NUM_THREADS=1 timeout 600 prlimit --as=") +
                                   address_limit + " " + shell_quoted(VELTO_BINARY) + " " +
                                   shell_quoted(script));
}

std::set<std::string> files_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

class MemoryCliTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    if (!VELTO_LIMITS_ADDRESS_SPACE) GTEST_SKIP() << "the sanitizer reserves the address space";
    if (std::system("prlimit --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
    std::ostringstream rows;
    for (int i = 0; i < 12; ++i)
      rows << 0.25 * i << ' '
           << (i == 4 ? std::string("-99") : std::to_string(1.0 + 0.5 * i + 0.3 * ((i * 5) % 7 - 3)))
           << '\n';
    write(rows.str(), "d.dat");
  }

  std::string script(const std::string& model, const std::string& counts) {
    return "DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: " + model + ";\nSEED: 4;\n" +
           counts + "SAVE: stacked = imps.dat, estimates = est.csv;\n";
  }
};

TEST_F(MemoryCliTest, RunsThatNeedTooMuchEndWithTheMessageAndNoFile) {
  const std::string memory =
      "ERROR: Not enough memory to finish the run.\n"
      "       Request fewer chains, iterations or imputations, or a smaller model.\n";
  struct too_much {
    const char* what;
    std::string counts;
  };
  // Draw stores of a few billion doubles, sized when the chains are built.
  const std::vector<too_much> cases = {
      {"burn-in", "BURN: 400000000;\nITERATIONS: 100;\nNIMPS: 2;\n"},
      {"iterations", "BURN: 10;\nITERATIONS: 400000000;\nNIMPS: 2;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(script("y ~ x", c.counts), "s.imp");
    const auto o = run_limited(folder, "s.imp");
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(count(o.out, memory), 1u) << o.out;
    EXPECT_EQ(o.out.find("bad_alloc"), std::string::npos) << o.out;
    EXPECT_EQ(files_in(folder),
              (std::set<std::string>{"s.imp", "d.dat", "stdout.txt", "stderr.txt"}));
  }
}

TEST_F(MemoryCliTest, ARepeatedPredictorIsEstimatedOnce) {
  const std::string counts = "BURN: 100;\nITERATIONS: 200;\nNIMPS: 2;\n";
  write(script("y ~ x", counts), "once.imp");
  const auto once = run_limited(folder, "once.imp");
  ASSERT_EQ(once.code, 0) << once.out;
  const std::string estimates = file_text(folder / "est.csv");
  const std::string imputations = file_text(folder / "imps.dat");
  ASSERT_FALSE(estimates.empty());

  // Thousands of copies of x: the same model, the same draws, and one
  // warning naming x once.
  std::string model = "y ~";
  for (int i = 0; i < 20000; ++i) model += " x";
  write(script(model, counts), "s.imp");
  const auto o = run_limited(folder, "s.imp");
  EXPECT_EQ(o.code, 0) << o.out.substr(0, 4000);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(count(o.out, "WARNING: The outcome model for 'y' names the same predictor more "
                         "than once.\n           Each is estimated once. Repeated predictor(s):\n"
                         "             x\n"),
            1u)
      << o.out.substr(0, 4000);
  EXPECT_EQ(file_text(folder / "est.csv"), estimates);
  EXPECT_EQ(file_text(folder / "imps.dat"), imputations);
}

TEST_F(MemoryCliTest, ChainsBeyondTheBoundAreRefused) {
  struct chains_case {
    const char* chains;
    const char* message;
  };
  // A script without SEED: a CHAINS value that passes is stopped by the
  // check that follows, before any chain exists.
  const std::vector<chains_case> cases = {
      {"1000", "ERROR: Missing SEED command.\n"},
      {"1001", "ERROR: CHAINS is too large.\n       Request at most 1000 chains.\n"},
      {"100000", "ERROR: CHAINS is too large.\n       Request at most 1000 chains.\n"},
      {"4 processors 2000", "ERROR: Missing SEED command.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chains);
    write("DATA: d.dat;\nVARIABLES: x y;\nMISSING: -99;\nMODEL: y ~ x;\nBURN: 10;\n"
          "ITERATIONS: 100;\nCHAINS: " + std::string(c.chains) + ";\n",
          "s.imp");
    const auto o = run_limited(folder, "s.imp");
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_EQ(count(o.out, c.message), 1u) << o.out;
  }
}

}  // namespace
}  // namespace velto
