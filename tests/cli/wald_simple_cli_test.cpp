// Whole runs of scripts with Wald tests, conditional effects and a label
// shared by two regressions, run by the built engine on a fixed data file.
//
// tests/data/wald_simple.dat: 200 complete records, columns x z w y1 y2, made
// once with x, z, w ~ N(0, 1) and
//   y1 = 1 + 0.5 x + 0.3 z + 0.4 x z + e1,   y2 = 2 + 0.5 x + e2,   e ~ N(0, 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

class WaldSimpleCliTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    std::filesystem::copy_file(std::filesystem::path(VELTO_TEST_DATA_DIR) / "wald_simple.dat",
                               folder / "wald_simple.dat");
  }
};

}  // namespace
}  // namespace velto
