// libFuzzer target: see data_file_check.hpp for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "data_file_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velto::fuzz::run_one(velto::fuzz::data_file_check, data, size);
}
