/*
 * Turns the text of one model term into an anyVariable by peeling parts off a working copy until
 * only a variable name is left to look up. The start value goes first, then the fixing or label,
 * the bracketed identifier and the suffix; each step relies on the earlier ones having shortened
 * the text. If the name is unknown, a "$" selection is tried, and after that the text may be
 * handed to the defines as an expression. Checks that need the variable's type or level come last.
 */
#include "model/any_variable.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/error.hpp"
#include "evaluate/parser.hpp"
#include "model/term_number.hpp"

#include <memory>

namespace velto {
namespace model {

namespace {

// The size test comes first because the unsigned subtraction would wrap around for a shorter text.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The "@" part of a term: nothing, a fixed value, or a label.
struct fixing {
  bool fixed = false;
  double value = 0.0;
  std::string label;
};

// Tries a plain number, then a parenthesised expression, then a label: "2" and "(1+1)" both fix at
// 2, "b" becomes a label. Nothing after "@" leaves the result neither fixed nor labelled.
fixing read_fixing(const std::string& after_at, const std::string& term) {
  fixing f;
  if (fixed_value(after_at, term, f.value)) {
    f.fixed = true;
  } else if (!after_at.empty() && after_at.front() == '(' && after_at.back() == ')') {
    double v = 0.0;
    try {
      const std::unique_ptr<evaluate::node> tree(evaluate::opt_ast(after_at));
      v = tree->eval();
    } catch (const evaluate::error_parse& e) {
      throw error(e.message + "\n       See \"" + term + "\"");
    }
    // The expression may parse and still yield an infinity or NaN, so its result passes the same
    // test as a written number.
    f.value = finite_fixing(v, term);
    f.fixed = true;
  } else {
    f.label = after_at;
  }
  return f;
}

[[noreturn]] void throw_bracket(const std::string& s) {
  throw error("ERROR: Variable '" + s + "'" + "is more than two-levels.\n" +
              "       Need to specify which random effect using brackets.\n" +
              "       For exmaple : '" + s + "[ID]' for the level-2 random intercept.");
}

}  // namespace

anyVariable anyVariable::parse(const std::string& text, const VariableList& variables,
                               evaluate::defines* defines, bool outcome) {
  std::string s = text;
  data::modifier mod;
  model::type kind = plain;
  std::string suffix_text;
  fixing at;
  bool has_start = false;
  double start = 0.0;

  // Phantom correlation variables carry "#" in their names and are looked up
  // whole: the phantom of "y.mean <-> w" is no ".mean" of the phantom of "y <-> w".
  const bool phantom_name =
      s.find('#') != std::string::npos &&
      (outcome || [&] {
        // Outside an outcome, a "#" alone is not enough: the whole text must name an existing
        // phantom variable. An outcome containing "#" skips this lookup.
        const std::shared_ptr<data::variable> whole = variables.find(s);
        return whole && whole->type == data::phantom;
      }());
  if (!phantom_name) {
    // "x[id].mean@b%0.5" is taken apart as start value 0.5, label "b", identifier "id" and suffix
    // ".mean", leaving "x" for the lookup.
    const std::size_t percent = s.find('%');
    const std::size_t at_sign = s.find('@');
    if (percent != std::string::npos && at_sign != std::string::npos && percent < at_sign) {
      throw error("ERROR: Unable to parse starting value for '" + text +
                  "'. Must specify start value at the end. ");
    }
    if (percent != std::string::npos) {
      start = start_value(s.substr(percent + 1), text);
      has_start = true;
      // Cutting here keeps the start value out of the fixing text read next. at_sign stays valid
      // because it lies before percent.
      s.erase(percent);
    }
    if (at_sign != std::string::npos) {
      at = read_fixing(s.substr(at_sign + 1), text);
      s.erase(at_sign);
    }

    const std::size_t open = s.rfind('[');
    const std::size_t close = s.rfind(']');
    if ((open == std::string::npos) != (close == std::string::npos)) throw_bracket(s);
    if (open != std::string::npos) {
      // A "]" before the last "[" encloses no name.
      if (close < open) throw_bracket(s);
      const std::string id_name = s.substr(open + 1, close - open - 1);
      const std::shared_ptr<data::variable> id = variables.find(id_name);
      if (!id) {
        throw error("ERROR: Cannot find identifier variable '" + id_name + "'\n" +
                    "       referenced in '" + s + "'.");
      }
      if (id->type != data::identifier) {
        throw error("ERROR: Variable '" + id_name + "' is not an identifier variable.\n" +
                    "       Referenced in '" + s + "'.");
      }
      mod = data::modifier(id);
      // Only the bracket is removed, so a suffix written after it, as in "x[id].mean", now
      // directly follows the name and can be found at the end.
      s.erase(open, close - open + 1);
    }

    struct suffix_kind {
      const char* text;
      model::type kind;
    };
    // At most one suffix is taken, with its exact spelling; the loop stops at the first that fits.
    for (const suffix_kind& k : {suffix_kind{".missing", missing}, suffix_kind{".mean", mean},
                                 suffix_kind{".latent", latent}}) {
      if (!ends_with(s, k.text)) continue;
      kind = k.kind;
      suffix_text = k.text;
      s.erase(s.find(k.text));
      break;
    }
    if ((kind == missing || kind == latent) && !mod.empty()) {
      throw error(std::string("ERROR: Misspecification with \"") +
                  (kind == missing ? "missing" : "latent") + "\" suffix: \"" + text + "\"");
    }
  }

  // The remaining text is looked up whole first, so a variable whose own name contains "$" is
  // found before the "$" is read as a selection.
  std::shared_ptr<data::variable> var = variables.find(s);
  if (!var) {
    const std::size_t dollar = s.rfind('$');
    if (dollar != std::string::npos) {
      if (!mod.empty()) {
        if (!variables.find("1")) throw error_debug("Cannot find the intercept!");
        throw error(
            "ERROR: A '$' selection cannot be combined with a cluster selection in brackets.\n"
            "       Problem specification: '" + text + "'");
      }
      std::string q = s.substr(dollar + 1);
      s.erase(dollar);
      // Without "(" the selection must name a variable, as in "y$x". With one it is kept as text,
      // so "y$(a+b)" selects by "a+b".
      if (q.find('(') == std::string::npos) {
        const std::shared_ptr<data::variable> target = variables.find(q);
        if (!target) throw error("ERROR: Cannot find variable \"" + q + "\" in VARIABLE command.");
        mod = data::modifier::phantom(target);
      } else {
        if (!q.empty() && q.back() == ')') {
          q.pop_back();
          if (!q.empty() && q.front() == '(') q.erase(0, 1);
        }
        mod = data::modifier(q);
      }
      var = variables.find(s);
      // The part before "$" must be a phantom variable; any other type found under that name is
      // refused.
      if (var && var->type != data::phantom) {
        throw error("ERROR: Variable \"" + s +
                    "\" is not a phantom variable, but is being requested as one.");
      }
    }
  }
  if (!var) {
    if (kind != plain) {
      throw error("ERROR: The Variable \"" + text + "\" is defined in the\n" +
                  "       MODEL command and cannot have any modifiers\n" +
                  "       (i.e., .mean, .latent, .misisng).");
    }
    if (outcome || defines == nullptr) {
      throw error("ERROR: Cannot find variable \"" + text + "\" in VARIABLE command.");
    }
    // An unknown name that is not an outcome becomes an expression held by defines. The term
    // returned has a null variable, which callers must allow for.
    defines->define(s + mod);
    return anyVariable(nullptr, plain);
  }

  anyVariable term(var, kind);
  term.modifier = mod;
  if (var->type == data::phantom) {
    term.modelType = phantom;
  } else {
    if (at.fixed) {
      term.param = model::parameter(at.value);
    } else if (!at.label.empty()) {
      term.param = model::parameter::labelled(at.label);
    }
    if (var->type == data::ranef) {
      if (kind != plain) {
        throw error("ERROR: Variable \"" + s + "\" is a random effect." + "       Cannot have '" +
                    suffix_text + "' attached to it.");
      }
      term.modelType = randef;
    } else if (kind == latent && var->type != data::ordinal) {
      throw error("ERROR: Variable \"" + s + "\" must be ordinal to use latent propensity.");
    }
  }
  // This needs the resolved variable, so it cannot be checked while the text is being taken apart.
  if (outcome && var->fixed()) {
    throw error("ERROR: Dependent Variable \"" + s + "\" cannot be fixed.");
  }
  if (term.modelType == mean && var->level == 0) {
    throw error("ERROR: Variable \"" + s +
                "\" does not have a latent mean       because it is single level.");
  }
  // This must follow the assignments to term.param above, which replace the whole parameter and
  // would discard a start value set earlier.
  if (has_start) term.param.setStart(start);
  return term;
}

// Tokens equal to the variable's given name, ignoring case, take its spelling: for "Income", the
// token "income" becomes "Income". With a null variable the tokens are rejoined as they are.
std::string anyVariable::parse_transform(const std::shared_ptr<data::variable>& var,
                                         const std::string& text) {
  std::string out;
  for (const std::string& token : evaluate::parse(text)) {
    out += (var && iequals(token, var->given_name)) ? var->given_name : token;
  }
  return out;
}

}  // namespace model
}  // namespace velto
