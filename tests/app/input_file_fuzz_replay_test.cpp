// Replays the fuzzer's seed scripts and every input it ever found failing: each
// must be read and validated, or refused with a user error, never fail
// otherwise. As in the harness, validation runs on a file system in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/memory_file_system.hpp"

namespace velto {
namespace {

using testing_support::ScriptTest;

TEST_F(ScriptTest, EverySavedFuzzInputIsReadOrRefusedWithAUserError) {
  const std::filesystem::path fuzz = std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "fuzz";
  testing_support::memory_file_system memory;
  memory.everything_readable = true;
  memory.keep_text = false;
  std::size_t replayed = 0;
  for (const char* folder : {"corpus/input_file", "crashes/input_file"}) {
    for (const auto& entry : std::filesystem::directory_iterator(fuzz / folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      testing_support::reset_reader_settings();
      file_system::replace(&memory);
      hardware_thread_source = [] { return 8u; };
      try {
        InputFile script(write(text));
      } catch (const error&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << entry.path() << ": " << e.what();
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace velto
