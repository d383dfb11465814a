/*
 * Expands an expression over terms into one result per set of data columns. The indicators, names
 * and nodes functions all combine the per-term lists with the same helper, and the last two then
 * rewrite the expression text once per combination. A nominal term with two dummy codes times a
 * single-column term thus gives two column sets, two names, two trees and two copies of the
 * coefficient. Membership and equality build on the same terms, symbol table and trees.
 */
#include "model/combination.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/error.hpp"
#include "evaluate/parser.hpp"
#include "model/coefficient_text.hpp"
#include "model/combine.hpp"

#include <memory>

namespace velto {
namespace model {

namespace {

using tree_ptr = std::unique_ptr<evaluate::node>;

}  // namespace

// The table pointer is kept as given and read later by nodes and both has functions, so the table
// must outlive this object; null is allowed.
combinationOfAnyVariable::combinationOfAnyVariable(std::vector<anyVariable> terms_,
                                                   model::parameter coefficient,
                                                   evaluate::defines* table, std::string expression)
    : terms(std::move(terms_)),
      param(std::move(coefficient)),
      defines(table),
      text(std::move(expression)) {}

std::vector<std::vector<unsigned>> combinationOfAnyVariable::indicators() const {
  std::vector<std::vector<unsigned>> columns;
  columns.reserve(terms.size());
  for (const anyVariable& term : terms) columns.push_back(term.indicator());
  std::vector<std::vector<unsigned>> out;
  combine(columns, out, {}, 0);
  return out;
}

std::vector<std::string> combinationOfAnyVariable::names() const {
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> written;  // each term as the text names it
  for (const anyVariable& term : terms) {
    lists.push_back(term.names());
    // The unshortened name plus modifier is what gets searched for in the text, whereas the
    // replacements from names() use the current name. Both lists must stay in the order of the
    // terms.
    written.push_back(term.fullname_noModifer() + term.modifier.string());
  }
  std::vector<std::vector<std::string>> combinations;
  combine(lists, combinations, {}, 0);
  std::vector<std::string> out;
  out.reserve(combinations.size());
  for (const std::vector<std::string>& names : combinations) {
    out.push_back(evaluate::generate_command(text, written, names));
  }
  return out;
}

std::vector<evaluate::node*> combinationOfAnyVariable::nodes() const {
  std::vector<std::string> written;
  for (const anyVariable& term : terms) {
    written.push_back(term.fullname_noModifer() + term.modifier.string());
  }
  const evaluate::defines empty;
  const evaluate::defines& table = defines ? *defines : empty;

  // Smart pointers hold the trees until all are built, so a throw for a later column set frees the
  // earlier ones.
  std::vector<tree_ptr> trees;
  for (const std::vector<unsigned>& columns : indicators()) {
    const std::string expression =
        evaluate::generate_command(text, written, columns, evaluate::CMD::DATA);
    tree_ptr tree;
    try {
      tree.reset(evaluate::opt_ast(expression, table));
    } catch (const evaluate::error_parse& e) {
      // Its statement is the rewritten text; the user's stands below.
      throw error(e.message + "\n       See \"" + text + "\"");
    } catch (const std::exception& e) {
      throw error(std::string(e.what()) + "\n       See \"" + text + "\"");
    }
    // An expression that reduces to a constant is refused here, because a computed term has to
    // vary with the data.
    if (!tree->data) {
      throw error("ERROR: Computation does not contain any variables: \"" + text + "\"");
    }
    trees.push_back(std::move(tree));
  }
  std::vector<evaluate::node*> out;
  // Space is reserved before any release, so push_back cannot throw while a tree has no owner.
  out.reserve(trees.size());
  for (tree_ptr& tree : trees) out.push_back(tree.release());
  return out;
}

std::vector<model::parameter> combinationOfAnyVariable::parameter() const {
  const std::size_t n = indicators().size();
  return std::vector<model::parameter>(n == 0 ? 1 : n, param);
}

bool combinationOfAnyVariable::has(const anyVariable& term) const {
  for (const anyVariable& t : terms) {
    if (t == term) return true;
  }
  // A term without variable can match only in the loop above; asking it for its full name would
  // throw.
  if (!defines || !term.variable) return false;
  const std::string wanted = term.fullname_noModifer();
  // The second search finds names the text depends on that are not among the terms, ignoring
  // letter case and any modifier.
  for (const std::string& name : defines->get_data(text)) {
    if (iequals(name, wanted)) return true;
  }
  return false;
}

// Unlike the overload for a whole term, this ignores the modifier, so a mean over any cluster
// selection matches its variable and kind.
bool combinationOfAnyVariable::has(const std::shared_ptr<data::variable>& var,
                                   model::type kind) const {
  for (const anyVariable& t : terms) {
    if (t.variable == var && t.modelType == kind) return true;
  }
  if (!defines || !var) return false;
  const std::string wanted = var->given_name + suffix(kind);
  for (const std::string& name : defines->get_data(text)) {
    if (iequals(name, wanted)) return true;
  }
  return false;
}

// Equality is judged on the trees, so the coefficient does not count and differently written texts
// can match. Each call builds both sets of trees and takes ownership of them, and it passes on the
// errors nodes throws for a text that cannot be used.
bool operator==(const combinationOfAnyVariable& a, const combinationOfAnyVariable& b) {
  std::vector<tree_ptr> left;
  for (evaluate::node* n : a.nodes()) left.emplace_back(n);
  std::vector<tree_ptr> right;
  for (evaluate::node* n : b.nodes()) right.emplace_back(n);
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!(*left[i] == *right[i])) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& os, const combinationOfAnyVariable& computation) {
  return os << computation.text << coefficient_of(computation);
}

}  // namespace model
}  // namespace velto
