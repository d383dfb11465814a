// A PARAMETER statement as a model of its own: a new parameter with a prior
// distribution and its two inputs, or a quantity computed from others.

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/number_parse.hpp"
#include "evaluate/error.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "model/distribution.hpp"
#include "model/model.hpp"
#include "model/term_number.hpp"

#include <cmath>
#include <exception>
#include <memory>

namespace velto {

namespace {

const char* const problem_text = "\n       Problem Specificaiton:\n         ";

/// The message of a failure while the inputs are read or evaluated: a
/// syntax error without the statement it carries, else the exception's text.
template <class F>
void rethrow_as(const std::string& head, const std::string& statement, F&& f) {
  try {
    f();
  } catch (const evaluate::error_parse& e) {
    throw error(head + e.message + "\n       See \"" + statement + "\"");
  } catch (const std::exception& e) {
    throw error(head + e.what() + "\n       See \"" + statement + "\"");
  }
}

double evaluate_input(const evaluate::node* input, const std::string& head,
                      const std::string& statement) {
  double value = 0.0;
  rethrow_as(head, statement, [&] {
    const std::unique_ptr<evaluate::node> copy(input->copy());
    value = copy->eval();
  });
  return value;
}

/// Inputs that give the prior no proper density: the sampler's Metropolis
/// differences would turn NaN and the parameter would never move. An inverse
/// gamma with a zero input stays accepted (an improper prior on purpose,
/// whose kernel still moves the parameter).
bool valid_inputs(sem::distribution code, double a, double b) {
  const auto finite = [](double v) { return std::isfinite(v); };
  switch (code) {
    case sem::prior_normal:  // mean, variance; an infinite variance is a flat prior
      return finite(a) && b > 0;
    case sem::prior_gamma:
    case sem::prior_beta:
      return finite(a) && finite(b) && a > 0 && b > 0;
    case sem::prior_invgamma:
      return finite(a) && finite(b) && a >= 0 && b >= 0;
    case sem::prior_laplace:
    case sem::prior_cauchy:  // location, scale
      return finite(a) && finite(b) && b > 0;
    case sem::prior_uniform:
      return finite(a) && finite(b) && a < b;
    case sem::prior_truncate:  // an infinite or undefined bound is no bound
      return !(a >= b);
    default:
      return false;
  }
}

}  // namespace

Model::Model(const std::string& statement) {
  const std::size_t tilde = statement.find('~');
  const std::size_t equals = statement.find('=');
  const std::string trimmed = trim_blanks(statement);
  if (tilde == std::string::npos && equals == std::string::npos) {
    throw error("ERROR: The PARAMETER command \"" + trimmed + "\" is not correctly specified.\n" +
                "       Each equation must be separated by semicolon and take one of the "
                "following forms:\n" +
                "           parameter ~ distribution(input1, input2);\n" +
                "           parameter = computation;");
  }
  if (tilde != std::string::npos && equals != std::string::npos) {
    throw error("ERROR: The PARAMETER command \"" + trimmed + "\" is not correctly specified.\n" +
                "       Cannot have both '~' and '=' in the command.");
  }
  const bool prior = tilde != std::string::npos;
  const std::size_t split = prior ? tilde : equals;

  const std::string name = trim_blanks(statement.substr(0, split));
  for (const char c : name) {
    if (is_blank(c)) {
      throw error(std::string("ERROR: Misspecified PARAMETER command.\n") +
                  "       - There must be only one new parameter name." + problem_text +
                  statement);
    }
  }
  if (evaluate::op.count(name) != 0) {
    throw error("ERROR: Cannot have parameter name '" + name +
                "' This is a velto syntax function.");
  }
  if (evaluate::co.count(name) != 0) {
    throw error("ERROR: Cannot have parameter name '" + name +
                "' This is a velto syntax defined constant.");
  }
  if (isNumber(name)) {
    throw error("ERROR: Cannot have parameter name '" + name + "' This is a number.");
  }

  std::string rest = statement.substr(split + 1);
  if (!prior) {
    if (rest.find('%') != std::string::npos) {
      throw error("ERROR: Starting values not allowed for post computation parameter.\n"
                  "       Specificaiton : '" +
                  rest + "'");
    }
    std::string text;
    for (const char c : rest) {
      if (c != '&') text.push_back(c);
    }
    std::string normal;
    for (const std::string& token : evaluate::parse(text)) normal += token;
    const auto var = std::make_shared<data::variable>(data::variable::no_index, name, 0,
                                                      data::computation);
    model::anyVariable outcome(var, model::parameter_computation);
    outcome.modifier.text = to_lower(normal);
    outcomes.push_back(outcome);
    return;
  }

  // A start value must be one finite number, as after "%" in any term.
  bool has_start = false;
  double start = 0.0;
  const std::size_t percent = rest.find('%');
  if (percent != std::string::npos) {
    start = model::start_value(rest.substr(percent + 1), rest);
    has_start = true;
    rest.erase(percent);
  }

  const std::vector<std::string> tokens = evaluate::parse(rest);
  if (tokens.size() < 4) {
    throw error("ERROR: Unable to parse PARAMETER command." + std::string(problem_text) +
                statement);
  }
  const char* held = nullptr;
  for (const char* candidate : sem::distribution_list) {
    if (iequals(tokens.front(), candidate)) {
      held = candidate;
      break;
    }
  }
  // A truncated normal prior has no sampler of its own.
  if (held == nullptr || sem::parse_distribution(held) == sem::prior_tnormal) {
    throw error("ERROR: Unable to parse distribution in PARAMETER command." +
                std::string(problem_text) + statement);
  }

  std::string arguments;
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    if (k > 1) arguments += ' ';
    arguments += tokens[k];
  }
  std::unique_ptr<evaluate::node> tree;
  rethrow_as("ERROR: Unable to parse PARAMETER command:\n\n", statement,
             [&] { tree.reset(evaluate::opt_ast(arguments)); });
  if (!tree || tree->operation != evaluate::OP_COMMA) {
    throw error("ERROR: Misspecified PARAMETER command." + std::string(problem_text) +
                statement);
  }
  // Lists nest to the right, (a, (b, c)): the first input is the leftmost
  // value, the second the leftmost value of the last comma's right operand.
  const evaluate::node* last_comma = tree.get();
  const evaluate::node* first = tree.get();
  while (first != nullptr && first->operation == evaluate::OP_COMMA) {
    last_comma = first;
    first = first->left;
  }
  const evaluate::node* second = last_comma->right;
  while (second != nullptr && second->operation == evaluate::OP_COMMA) second = second->left;
  if (first == nullptr || second == nullptr) throw error_debug("Distribution input missing.");
  const double input1 = evaluate_input(
      first, "ERROR: First input to distribution could not be evaluated:\n\n", statement);
  const double input2 = evaluate_input(
      second, "ERROR: Second input to distribution could not be evaluated:\n\n", statement);
  if (!valid_inputs(sem::parse_distribution(held), input1, input2)) {
    throw error("ERROR: Invalid inputs to distribution in PARAMETER command." +
                std::string(problem_text) + statement);
  }

  const auto var =
      std::make_shared<data::variable>(data::variable::no_index, name, 0, data::parameter);
  model::anyVariable outcome(var, model::parameter_statement);
  outcome.modifier = data::modifier(std::string(held));
  if (has_start) outcome.param.setStart(start);
  outcomes.push_back(outcome);
  fixed.emplace_back(var, model::parameter_statement, data::modifier(), input1);
  fixed.emplace_back(var, model::parameter_statement, data::modifier(), input2);
}

}  // namespace velto
