#ifndef VELTO_TESTS_MODEL_MODEL_LIST_TEST_SUPPORT_HPP
#define VELTO_TESTS_MODEL_MODEL_LIST_TEST_SUPPORT_HPP

// Model lists for the tests, and the text of what a call throws.

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"

#include <string>
#include <vector>

namespace velto {
namespace model_test {

/// A list of the statements, outside any named block.
inline ModelList listOf(const variables& v, const std::vector<std::string>& statements) {
  ModelList list;
  for (const std::string& s : statements) list.add_model(block::one_model(s, ""), v.list);
  return list;
}

/// The text of the error `f` throws, marked when internal; "no error" otherwise.
template <class F>
std::string thrown(F&& f) {
  try {
    f();
  } catch (const error_debug& e) {
    return std::string("internal error: ") + e.what();
  } catch (const error& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace model_test
}  // namespace velto

#endif
