// The MODEL defines of a model list: adding them, their text for the report,
// their trees, and binding the names they read to data columns once those
// exist; and the models of PARAMETER statements.

#include "model/model_list.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/error.hpp"
#include "evaluate/operations.hpp"
#include "model/statement_text.hpp"
#include "model/term_text.hpp"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <exception>
#include <memory>

namespace velto {

namespace {

/// The columns a term of a define reads.
std::vector<unsigned> columns(const model::anyVariable& term) {
  // Needs a term with a variable; both callers skip terms without one. The result may be empty
  // while no column exists, and may hold several columns, for instance for a nominal variable.
  switch (term.modelType) {
    case model::type::mean:
      return term.variable->getMeans(term.modifier);
    case model::type::latent:
      return term.variable->latents;
    case model::type::missing:
      return term.variable->rstars;
    default:
      return term.variable->getIndex();
  }
}

/// A piece of a define's expression that is wholly a finite number (or minus
/// infinity, which the grammar never yields as one piece).
bool wholly_number(const std::string& piece) {
  // The whole piece has to be consumed: "2.5" passes, while "2x" stops at the x and fails. An
  // overflowing "1e999" becomes infinity and is therefore treated as a name. An empty piece would
  // pass, but add_define sorts those out first.
  const char* begin = piece.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  return end == begin + piece.size() && !(value > DBL_MAX);
}

const char* const problem_command = "\n       Problem command: ";

/// The statement up to its first `separator`: its trimmed names, split at
/// single blanks; the error texts of a missing separator differ by form.
std::vector<std::string> parameter_names(const std::string& statement, char separator,
                                         const char* form) {
  // For "a b ~ normal(0, 1)" the part before the separator gives the names a and b. Since a
  // missing separator throws here, the callers can search for it again without checking the
  // result.
  const std::size_t at = statement.find(separator);
  if (at == std::string::npos) {
    throw error("ERROR: The PARAMETER command \"" + trim_blanks(statement) +
                "\" is not correctly specified.\n"
                "       Each equation must be separated by semicolon and take one of the "
                "following forms:\n"
                "           " +
                form);
  }
  std::vector<std::string> names = model::split_at_any(trim_blanks(statement.substr(0, at)), " ");
  for (std::string& name : names) name = trim_blanks(name);
  return names;
}

// Builds the error without throwing it; the throw stays with the caller.
error already_specified(const std::string& statement) {
  return error("ERROR: The PARAMETER command \"" + trim_blanks(statement) +
               "\" is not correctly specified.\n"
               "       The defined parameter has already been specified.");
}

}  // namespace

// Checks the name and the expression, binds the names the expression reads, stores the define in
// model_defines and finally registers it in defines. Binding comes before registration, so the
// table already knows the columns or pending names when the expression is handed over.
void ModelList::add_define(const block::one_model& statement, const VariableList& variables) {
  const std::string& text = statement.text;
  // Only the first equals sign separates, so "w = a == b" gives the name w and the expression "a
  // == b".
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) throw error_debug("No define in statement");

  // The name is kept in lower case, as lookups in defines are made with lower-case keys.
  const std::string name = to_lower(trim_blanks(text.substr(0, equals)));
  if (variables.find(name)) {
    throw error("ERROR: defined variable name already exists in the dataset." +
                std::string(problem_command) + text);
  }
  // Outer blanks are already trimmed, so a blank found here lies inside the name.
  for (const char c : name) {
    if (is_blank(c)) {
      throw error("ERROR: defined variable names cannot include spaces." +
                  std::string(problem_command) + text);
    }
  }
  const std::string expression = trim_blanks(text.substr(equals + 1));
  if (expression.find_first_of("%@") != std::string::npos) {
    throw error("ERROR: Cannot include @ or % when defining a variable." +
                std::string(problem_command) + text);
  }
  if (expression.empty()) {
    throw error("ERROR: No command specified on the right hand side of the MODEL define "
                "statement." +
                std::string(problem_command) + text);
  }

  // The names the expression reads: neither operators, functions, constants
  // nor numbers, nor defines, parameters or other generated quantities.
  std::vector<std::string> pieces;
  for (std::string& piece : model::split_at_any(expression, evaluate::split_string)) {
    // A false result marks a function that is allowed in the TRANSFORM command but not in a model
    // define.
    if (!model::check_eval(piece)) {
      throw error("ERROR: '" + piece + "' function can only be used in TRANSFORM command.");
    }
    if (piece.empty() || evaluate::op.count(piece) != 0 || evaluate::co.count(piece) != 0 ||
        wholly_number(piece)) {
      continue;
    }
    pieces.push_back(std::move(piece));
  }
  // Names already in the table need no further binding, except entries of kind 2, which stay so
  // that their terms are recorded with this define too. Going from the back keeps the remaining
  // positions valid after an erase.
  for (std::size_t k = pieces.size(); k-- > 0;) {
    const evaluate::defines::entry* found = defines->find(to_lower(pieces[k]));
    if (found != nullptr && found->second.kind != 2) pieces.erase(pieces.begin() + k);
  }

  std::vector<model::anyVariable> terms;
  for (const std::string& piece : pieces) {
    model::anyVariable term = model::anyVariable::parse(piece, variables, defines.get(), false);
    // A piece that yields no variable is not reported here; the whole expression still goes to
    // defines->define, whose errors are passed on below.
    if (!term.variable) continue;
    if (term.modelType == model::plain || term.modelType == model::mean ||
        term.modelType == model::latent) {
      term.variable->covariate();
    }
    const std::vector<unsigned> read = columns(term);
    if (read.size() > 1) {
      throw error("ERROR: The variable (" + piece +
                  ") in the MODEL define statement refers to\n"
                  "       more than one column (i.e., nominal variable or latent means).\n"
                  "       Model defines must only generate one new variable.\n"
                  "       Problem command: " +
                  text);
    }
    // Three outcomes are possible: one column is bound at once, several were refused above, and
    // none means the column does not exist yet, so the name is entered as pending for update_def
    // to bind.
    if (read.size() == 1) {
      defines->define_data(piece, read.front());
    } else if (defines->find(to_lower(piece)) == nullptr) {
      defines->define_pending(to_lower(piece));
    }
    terms.push_back(std::move(term));
  }
  // The terms are stored because update_def searches them for pending names, and the expression
  // because definitions prints it.
  model_defines.emplace_back(
      name, model::combinationOfAnyVariable(std::move(terms), model::parameter(), defines.get(),
                                            expression));

  const std::string see = "\n       See \"" + text + "\"";
  bool defined = false;
  // Failures of these three kinds all leave as one error type with the user's statement appended.
  try {
    defined = defines->define(name, expression);
  } catch (const evaluate::error_parse& e) {
    throw error(e.message + see);
  } catch (const error& e) {
    throw error(e.what() + see);
  } catch (const std::exception& e) {
    throw error(e.what() + see);
  }
  if (!defined) {
    throw error("ERROR: The defined variable '" + name +
                "' already exists.\n"
                "       Use a different name or do not redefine the varaible in\n"
                "       MODEL command.");
  }
}

// Adds one model per name, each with the shared right-hand side, tilde included: "a b ~ normal(0,
// 1)" becomes "a ~ normal(0, 1)" and "b ~ normal(0, 1)".
void ModelList::add_parameter(const std::string& statement) {
  const std::vector<std::string> names =
      parameter_names(statement, '~', "parameter ~ distribution(input1, input2);");
  const std::string right = statement.substr(statement.find('~'));
  for (const std::string& name : names) {
    for (const Model& m : models) {
      // The first model matching the name decides. If it is of parameter kind the name is
      // accepted, otherwise it is already in use and refused.
      if (m == name) {
        // Another prior for the same parameter adds a second model.
        if (m.kind() != data::parameter) throw already_specified(statement);
        break;
      }
    }
    models.emplace_back(name + " " + right);
    models.back().blockName = block::predef::parameter;
    // One less than the number add_computation sets, so the two sorts of model never share a block
    // number.
    models.back().blockNumber = 4294967294u;
  }
}

// Stricter than add_parameter: any model that matches the name is refused. Models are appended as
// the loop runs, so repeating a name within one statement is refused too.
void ModelList::add_computation(const std::string& statement) {
  const std::vector<std::string> names =
      parameter_names(statement, '=', "parameter = computation;");
  const std::string right = statement.substr(statement.find('='));
  for (const std::string& name : names) {
    for (const Model& m : models) {
      if (m == name) throw already_specified(statement);
    }
    models.emplace_back(name + " " + right);
    models.back().blockName = block::predef::computation;
    models.back().blockNumber = 4294967295u;
  }
}

// Returns one string per define in the order of model_defines; update_def relies on that when it
// indexes the result.
std::vector<std::string> ModelList::definitions(std::uint32_t width,
                                                const std::string& separator) const {
  std::vector<std::string> lines;
  lines.reserve(model_defines.size());
  for (const define& d : model_defines) {
    const std::string text = d.first + " = " + d.second.text;
    std::string line;
    std::uint32_t breaks = 1;
    std::size_t at = 0;
    while (at < text.size()) {
      if (is_blank(text[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < text.size() && !is_blank(text[end])) ++end;
      line.append(text, at, end - at).push_back(' ');
      at = end;
      // The separator follows the word that crosses the limit, so lines can run past width. With
      // width 10, "w = aaaa + " has 11 characters and gets a separator; the next limit is 20, and
      // the separator's own length counts towards it.
      if (static_cast<std::uint32_t>(breaks * width) < line.size()) {
        line += separator;
        ++breaks;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The caller takes ownership of the returned nodes. They are held in unique_ptr until all are
// built, so those already made are freed if a later get_node throws; the space in out is reserved
// beforehand so that releasing them cannot fail halfway. Defines without a table entry are left
// out.
std::vector<evaluate::node*> ModelList::get_evaluates() const {
  std::vector<std::unique_ptr<evaluate::node>> trees;
  for (const define& d : model_defines) {
    const evaluate::defines::entry* found = defines->find(to_lower(d.first));
    if (found != nullptr) trees.emplace_back(found->second.get_node());
  }
  std::vector<evaluate::node*> out;
  out.reserve(trees.size());
  for (std::unique_ptr<evaluate::node>& tree : trees) out.push_back(tree.release());
  return out;
}

// To be called once the data columns exist. The pending keys are copied out first because
// define_data writes to the same table that for_each walks.
void ModelList::update_def() {
  std::vector<std::string> pending;
  defines->for_each(1, [&pending](const evaluate::defines::entry& e) {
    pending.push_back(e.first);
  });
  for (const std::string& key : pending) {
    bool bound = false;
    for (std::size_t d = 0; d < model_defines.size() && !bound; ++d) {
      for (const model::anyVariable& term : model_defines[d].second.terms) {
        // The comparison ignores case since pending keys were stored in lower case.
        if (!term.variable || !iequals(term.fullname_noModifer() + term.modifier, key)) continue;
        const std::vector<unsigned> found = columns(term);
        if (found.size() > 1) {
          throw error("ERROR: The variable (" + model_defines[d].first +
                      ") in the MODEL define statement refers to\n"
                      "       more than one column (i.e., nominal variable or latent means).\n"
                      "       Model defines must only generate one new variable.\n"
                      "       Problem command: " +
                      definitions(4294967295u, "")[d]);
        }
        // If the term still has no column, the key stays unbound and the next define that reads it
        // is tried.
        if (found.size() == 1) {
          defines->define_data(key, found.front());
          bound = true;
        }
        break;  // the first matching term decides for its define
      }
    }
    if (!bound) throw error_debug("Could not find defined variable");
  }
}

}  // namespace velto
