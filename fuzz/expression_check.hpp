#ifndef VELTO_FUZZ_EXPRESSION_CHECK_HPP
#define VELTO_FUZZ_EXPRESSION_CHECK_HPP

// The expression parser on arbitrary statement text, as TRANSFORM and the
// MODEL defines read it (against a table of data columns, a model variable,
// a define and a name only declared) and as SIMULATE and the PARAMETER
// inputs read it (against no table).

#include <memory>
#include <string>

#include "reader_contract.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/parser.hpp"

namespace velto {
namespace fuzz {

inline const evaluate::defines& expression_table() {
  static const evaluate::defines table = [] {
    evaluate::defines t;
    t.define_data("x", 0);
    t.define_data("y", 1);
    t.define_data("z", 2);
    t.define_var("v", 0);
    t.define("d", "x * 2 + log(y)");
    t.define("dd", "d ^ 2 - v");
    t.define("u");
    return t;
  }();
  return table;
}

inline std::string expression_check(const std::string& input) {
  std::string found = result_or_user_error([&]() -> std::string {
    const std::unique_ptr<evaluate::node> tree(evaluate::opt_ast(input, expression_table()));
    return "";
  });
  if (!found.empty()) return found;
  return result_or_user_error([&]() -> std::string {
    const std::unique_ptr<evaluate::node> tree(evaluate::opt_ast(input));
    return "";
  });
}

}  // namespace fuzz
}  // namespace velto

#endif
