// libFuzzer target: the script reader given arbitrary script text. A script
// fault must end in `error`; anything else (another exception, a crash, a
// sanitizer report, an allocation beyond the fuzzer's limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"
#include "results/summary.hpp"

namespace {

// One scratch folder for the whole session: the reader makes it the working
// directory, so relative paths in the scripts stay inside it.
const std::string& script_path() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/script.imp";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(script_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Settings that a script writes stay from one input to the next otherwise.
  velto::Summary::cols.clear();
  velto::Summary::interval = 100;
  velto::warning::buffer.messages.clear();
  try {
    velto::InputFile script(script_path());
  } catch (const velto::error&) {
  }
  return 0;
}
