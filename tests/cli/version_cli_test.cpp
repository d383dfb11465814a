// The engine prints the one project version, the one the studio shows too.
#include <gtest/gtest.h>

#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "velto_version.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class VersionCliTest : public testing_support::ScriptTest {};

TEST_F(VersionCliTest, TheBannerAndTheNewestReleaseNotesCarryTheProjectVersion) {
  const std::string version = version_text;
  EXPECT_EQ(version, std::to_string(version_major) + "." + std::to_string(version_minor) + "." +
                         std::to_string(version_patch));

  // The banner's line after the name holds the version, centred.
  const auto run = run_engine(folder, {"missing.imp"});
  EXPECT_EQ(run.code, 1);
  const std::string name = "Velto\n";
  const auto start = run.out.find(name);
  ASSERT_NE(start, std::string::npos) << run.out;
  const auto end = run.out.find('\n', start + name.size());
  const std::string line = run.out.substr(start + name.size(), end - start - name.size());
  EXPECT_EQ(line.substr(line.find_first_not_of(' ')), version) << run.out;

  const auto notes = run_engine(folder, {"--changelog"});
  EXPECT_EQ(notes.code, 0);
  EXPECT_EQ(notes.out.rfind("Velto release notes\n\nVersion " + version + "\n", 0), 0u) << notes.out;
}

}  // namespace
}  // namespace velto
