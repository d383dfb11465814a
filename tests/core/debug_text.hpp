#ifndef VELTO_TESTS_CORE_DEBUG_TEXT_HPP
#define VELTO_TESTS_CORE_DEBUG_TEXT_HPP

#include <string>

#include "core/error.hpp"

namespace velto {
namespace test {

/// The message of the `error_debug` that `action` throws, or "" when it
/// throws none; any other exception passes through and fails the test.
template <class F>
std::string debug_text(F&& action) {
  try {
    action();
  } catch (const error_debug& e) {
    return e.what();
  }
  return "";
}

}  // namespace test
}  // namespace velto

#endif
