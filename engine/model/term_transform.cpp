#include "model/any_variable.hpp"

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "evaluate/error.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"

#include <memory>

namespace velto {
namespace model {

namespace {

using tree_ptr = std::unique_ptr<evaluate::node>;

// Parses and simplifies an expression; failures of the expression language
// become user errors that point at what the user wrote. A syntax error's own
// statement is the rewritten text (#DATA and #VAR references), so only its
// message is kept.
tree_ptr parse_tree(const std::string& expression, const evaluate::defines& defines,
                    const std::string& written) {
  try {
    return tree_ptr(evaluate::opt_ast(expression, defines));
  } catch (const evaluate::error_parse& e) {
    throw error(e.message + "\n       See \"" + written + "\"");
  } catch (const std::exception& e) {
    throw error(std::string(e.what()) + "\n       See \"" + written + "\"");
  }
}

tree_ptr inverse_of(const evaluate::node& tree, const std::string& written) {
  try {
    return tree_ptr(tree.inverse());
  } catch (const std::exception& e) {
    throw error(std::string(e.what()) + "\n       See \"" + written + "\"");
  }
}

// yjt(y) takes its lambda as a second argument, variable reference 0. The
// expression language refuses "yjt" with one input, so the argument is added
// to the text of a transformation that is one "yjt" call with one input.
std::string with_lambda(const std::string& expression) {
  std::vector<std::string> tokens;
  for (std::string& token : evaluate::parse(expression)) {
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  if (tokens.size() < 3 || tokens.front() != "yjt" || tokens[1] != "(" || tokens.back() != ")") {
    return expression;
  }
  int depth = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] == "(") ++depth;
    if (tokens[i] == ")") --depth;
    if (depth == 0 && i + 1 < tokens.size()) return expression;  // "yjt(...)" is not all of it
    if (depth == 1 && tokens[i] == ",") return expression;       // lambda already given
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) out += tokens[i];
  return out + "," + evaluate::CMD::VAR + "(0))";
}

}  // namespace

evaluate::pair anyVariable::pair(const evaluate::defines& defines) const {
  evaluate::pair result;
  if (!isTransformed) return result;

  const std::string written = modifier.string();
  const std::string outcome_name = fullname_noModifer();
  const std::string label = param.label();
  std::string expression;
  if (param.isEmpty || label.empty()) {
    expression = evaluate::generate_command(written, outcome_name, 0, evaluate::CMD::DATA);
  } else {
    expression = evaluate::generate_command(written, {outcome_name, label}, {0, 0},
                                            {evaluate::CMD::DATA, evaluate::CMD::VAR});
  }

  tree_ptr forward = parse_tree(with_lambda(expression), defines, written);
  if (!forward->data) {
    throw error("ERROR: Transformation does not contain a variable: \"" + written + "\"");
  }
  tree_ptr inverse = inverse_of(*forward, written);
  result.forward = forward.release();
  result.inverse = inverse.release();
  result.identity = false;
  return result;
}

void anyVariable::addNode(parameter_map& map, const evaluate::defines& defines) const {
  if (isTransformed) throw error_debug("Cannot Generate for Transformation.");
  const std::string written = modifier.string();

  std::vector<std::string> names;
  std::vector<unsigned> indices;
  for (const std::string& token : evaluate::parse(written)) {
    if (token.empty() || evaluate::op.count(token) || isNumber(token)) continue;
    const auto entry = map.find(token);
    if (entry == map.end()) {
      throw error("ERROR: Parameter \"" + token + "\" does not exist. To specify it:\n" +
                  "       - Use \"@" + token + "\" to label the parameter.\n" +
                  "       - Define \"" + token + "\" using the PARAMETER command before using it.");
    }
    names.push_back(token);
    indices.push_back(entry->second.index);
  }

  tree_ptr tree = parse_tree(
      evaluate::generate_command(written, names, indices, evaluate::CMD::VAR), defines, written);
  if (tree->data) {
    throw error("ERROR: Generated parameter in PARAMETER command produces a vector: \"" + name() +
                " = " + written + "\"");
  }

  for (auto& entry : map) tree->register_var(entry.second.node.get(), entry.second.index);

  const std::string key = fullname_lower();
  const auto own = map.find(key);
  if (own != map.end()) {
    if (own->second.generated) {
      throw error("ERROR: Generated Parameter \"" + name() + "\" is already been specified.");
    }
    // The entry's old value node goes when the entry takes the new tree; a
    // tree that reads it would read freed memory.
    const evaluate::node self(evaluate::CMD::VAR, new evaluate::node(own->second.index));
    if (tree->has(&self)) {
      throw error("ERROR: Generated parameter \"" + name() + "\" cannot be computed from itself.\n" +
                  "       Remove \"" + name() + "\" from its own definition: '" + name() + " = " +
                  written + "'");
    }
    own->second.generated = true;
    own->second.node = std::shared_ptr<evaluate::node>(tree.release());
    return;
  }
  parameter_info info;
  info.index = static_cast<std::uint32_t>(map.size());
  info.uses = 1;
  info.generated = false;
  info.node = std::shared_ptr<evaluate::node>(tree.release());
  map.emplace(key, std::move(info));
}

}  // namespace model
}  // namespace velto
