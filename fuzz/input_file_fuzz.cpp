// libFuzzer target: the script reader given arbitrary script text, then the
// validation, through a file system in memory so that no path of a script
// reaches the disk. A script fault must end in `error`; anything else
// (another exception, a crash, a sanitizer report, an allocation beyond the
// fuzzer's limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/app/memory_file_system.hpp"
#include "reader_contract.hpp"
#include "app/chain_info.hpp"
#include "app/file_system.hpp"
#include "app/hardware_threads.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"
#include "results/summary.hpp"

namespace {

// The script in the scratch folder of the session: the reader makes its
// folder the working directory, so relative paths in the scripts stay inside it.
const std::string& script_path() {
  static const std::string path = (velto::fuzz::scratch_folder() / "script.imp").string();
  return path;
}

velto::testing_support::memory_file_system& memory() {
  static velto::testing_support::memory_file_system layer = [] {
    velto::testing_support::memory_file_system m;
    m.everything_readable = true;  // so that validation runs past the DATA check
    m.keep_text = false;
    return m;
  }();
  return layer;
}

unsigned eight_threads() { return 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velto::fuzz::write_anew(script_path(),
                         std::string(reinterpret_cast<const char*>(data), size));
  velto::file_system::replace(&memory());
  velto::hardware_thread_source = eight_threads;
  // Settings that a script writes stay from one input to the next otherwise.
  velto::Summary::interval = 100;
  velto::chain_info::compute_corrs = true;
  try {
    velto::InputFile script(script_path());
  } catch (const velto::error&) {
  }
  velto::fuzz::release(memory().written);
  velto::fuzz::release(memory().tested);
  velto::fuzz::release(velto::Summary::cols);
  velto::fuzz::release(velto::warning::buffer.messages);
  return 0;
}
