#ifndef VELTO_TESTS_MODEL_MODEL_TEST_SUPPORT_HPP
#define VELTO_TESTS_MODEL_MODEL_TEST_SUPPORT_HPP

// Short text forms of a parsed equation, so that tables of statements can
// state what each one yields.

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"

#include <string>
#include <vector>

namespace velto {
namespace model_test {

inline variables with_levels(int levels) {
  return levels == 1 ? single_level() : levels == 2 ? two_level() : three_level();
}

inline Model parse(variables& v, const std::string& statement) {
  return Model(statement, v.list, &v.defines);
}

/// Each term's name and coefficient ("x@b", "Intercept@0"), blank-separated.
inline std::string terms(const std::vector<model::anyVariable>& list) {
  std::string out;
  for (const model::anyVariable& term : list) {
    out += (out.empty() ? "" : " ") + term.name() + term.param.name();
  }
  return out;
}

inline std::string terms(const std::vector<model::combinationOfAnyVariable>& list) {
  std::string out;
  for (const model::combinationOfAnyVariable& computation : list) {
    out += (out.empty() ? "" : " ") + computation.text + computation.param.name();
  }
  return out;
}

/// The intercept flags and the link flag that are set: F fixed intercept,
/// f fixed intercept written, R random intercept, r random intercept written,
/// o offset intercept, l link written.
inline std::string flags(const Model& m) {
  std::string out;
  if (m.fixedIntercept) out += 'F';
  if (m.fixedInterceptGiven) out += 'f';
  if (m.randomIntercept) out += 'R';
  if (m.randomInterceptGiven) out += 'r';
  if (m.offsetIntercept) out += 'o';
  if (m.linkGiven) out += 'l';
  return out;
}

/// The text of the user error a statement is refused with; internal errors
/// and acceptance are reported as such.
inline std::string refusal(variables& v, const std::string& statement) {
  try {
    parse(v, statement);
  } catch (const error_debug& e) {
    return std::string("internal error: ") + e.what();
  } catch (const error& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace model_test
}  // namespace velto

#endif
