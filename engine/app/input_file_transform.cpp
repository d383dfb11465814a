// TRANSFORM: new variables computed from the data before anything else reads
// it.
#include "app/transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/expression_text.hpp"
#include "app/huge_pages.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "model/statement_text.hpp"

namespace velto {

namespace {

std::string problem(const std::string& statement) {
  return "\n       Problem command: " + statement;
}

/// One statement ready to run: its new name and its tree over the data columns.
struct compiled {
  std::string name;
  std::unique_ptr<evaluate::node> tree;
};

compiled compile(const std::string& statement, const std::vector<std::string>& names) {
  // Comparisons are spaced out so that the cut at "=" leaves them whole.
  const std::vector<std::string> sides = model::split_at_any(space_comparisons(statement), "=");
  if (sides.size() < 2)
    throw error(
        "ERROR: TRANSFORM command not correctly specified.\n"
        "       Command must be new variable name = statement." +
        problem(statement));
  std::string joined = sides[1];
  for (std::size_t i = 2; i < sides.size(); ++i) joined += "=" + sides[i];

  compiled out;
  out.name = trim_blanks(sides[0]);
  const std::string expression = trim_blanks(joined);

  const int column = unbalanced_parenthesis(expression);
  if (column >= 0)
    throw error(mismatched_parentheses(out.name, "TRANSFORM", expression, column));

  if (statement.find('&') != std::string::npos)
    throw error("ERROR: TRANSFORM command cannot contain parameters." + problem(statement));

  const std::vector<std::string> used = expression_names(expression);
  std::vector<unsigned> columns;
  for (const std::string& token : used) {
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& name) { return iequals(name, token); });
    if (found == names.end())
      throw error(
          "ERROR: The TRANSFORM command had an error.\n"
          "       Unable to find variable \"" +
          token + "\" in data set." + problem(statement));
    columns.push_back(static_cast<unsigned>(found - names.begin()));
  }

  const std::string see = "\n       See \"" + expression + "\"";
  try {
    out.tree.reset(evaluate::opt_ast(
        evaluate::generate_command(expression, used, columns, evaluate::CMD::DATA)));
  } catch (const evaluate::error_parse& e) {
    throw error(e.message + see);
  } catch (const std::exception& e) {
    throw error(e.what() + see);
  }
  return out;
}

bool any_finite(const arma::Col<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

void transform(const std::vector<std::string>& statements, arma::Mat<double>& data,
               std::vector<std::string>& names, const std::shared_ptr<Random>& rng) {
  if (statements.empty()) return;
  const arma::uword first = data.n_cols;
  // Room for every new column at once: appending one at a time would copy the
  // whole data set per statement. A statement reads only the columns before
  // its own, so the columns not yet computed are never looked at.
  {
    arma::Mat<double> grown(data.n_rows, first + statements.size(), arma::fill::none);
    advise_huge_pages(grown);
    if (first > 0) grown.cols(0, first - 1) = data;
    data = std::move(grown);
  }

  arma::uword done = 0;
  try {
    for (const std::string& statement : statements) {
      compiled c = compile(statement, names);
      if (!rng && (c.tree->has(evaluate::OP_UNIFORM) || c.tree->has(evaluate::OP_NORMAL)))
        throw error("ERROR: Missing SEED command.");
      if (rng) c.tree->register_rng(rng);
      arma::Col<double> values = c.tree->eval(data);
      if (!any_finite(values))
        throw error(
            "ERROR: TRANSFORM command produced a variable with all\n"
            "       observations missing. This generally happens when\n"
            "       using commands like 'center', 'mean', and 'scale'." +
            problem(statement));
      data.col(first + done) = values;
      names.push_back(c.name);
      ++done;
    }
  } catch (...) {
    data.shed_cols(first + done, data.n_cols - 1);
    throw;
  }
}

}  // namespace velto
