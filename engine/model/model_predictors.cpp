// The fixed part (after "~") and the random part (after "|") of an equation.

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/warning.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/operations.hpp"
#include "model/model.hpp"
#include "model/statement_text.hpp"
#include "model/term_number.hpp"
#include "model/term_text.hpp"
#include "model/token_tests.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto {

namespace {

// Turns the text after "~" into a model's fixed terms and computations, and the text after "|"
// into its random ones. Both parsers walk the tokens of splitSide twice: the first pass settles
// the intercept and stops at the token that decides it, the second handles the predictors. A
// predictor becomes either one term through anyVariable::parse or a computation built by
// computationTerms and computationCoefficient. parseRandom reads offsetIntercept, which parseFixed
// sets, so the fixed side has to be parsed first.
constexpr std::size_t npos = std::string::npos;

/// Predictor tokens written again, character for character, in one side of
/// a statement. Such a copy is the same coefficient written twice: it is
/// estimated once and named once in a warning, so that a statement repeating
/// a name keeps one term however long it is.
class repeats {
 public:
  /// True when `token` came before; its term's name is then listed once.
  bool again(const std::string& token) {
    const auto it = seen.find(token);
    if (it == seen.end()) return false;
    // The flag makes the first repeat list the name and later ones stay silent: a token written
    // three times still appears once in the warning.
    if (!it->second.second) merged.push_back(it->second.first);
    it->second.second = true;
    return true;
  }
  // Call this only after again() has returned false and the term has been parsed, because the name
  // comes from the parsed term.
  void first(const std::string& token, const std::string& name) {
    seen.emplace(token, std::make_pair(name, false));
  }
  void warn(const std::string& model) const {
    if (merged.empty()) return;
    std::string text = "WARNING: The outcome model for '" + model +
                       "' names the same predictor more than once.\n"
                       "         Each is estimated once. Repeated predictor(s):\n";
    for (const std::string& name : merged) text += "           " + name + "\n";
    warning::buffer.push_back(text);
  }

 private:
  // The key is the whole token, so "x" and "x@b" are two entries and remain two terms.
  std::unordered_map<std::string, std::pair<std::string, bool>> seen;  // name, listed
  std::vector<std::string> merged;
};

bool isInterceptWord(const std::string& token) { return iequals(token, "Intercept"); }

/// Tokens that name the intercept, or fix or start it ("1@...", "Intercept%...").
bool isFixedInterceptToken(const std::string& token) {
  // The prefixes include their marker, so a token such as "10" does not match. Bracketed forms
  // like "Intercept[...]" do not match either and are handled as ordinary tokens.
  return token.rfind("1@", 0) == 0 || token.rfind("1%", 0) == 0 || token == "1" || token == "0" ||
         isInterceptWord(token) || model::starts_with_ignoring_case(token, "Intercept@") ||
         model::starts_with_ignoring_case(token, "Intercept%");
}

error multipleIntercepts(const std::string& what, const std::string& statement) {
  return error("ERROR: Multiple " + what +
               " are specified.\n"
               "       There can only be one inercept per model.\n"
               "       Problem Specificaiton: '" +
               statement + "'");
}

/// Coefficient of a computation: the start value after the last "%" and the
/// fixing text. False when the fixing is the number 0, which drops the term.
bool computationCoefficient(const std::string& token, const std::string& fixing,
                            model::parameter& param) {
  const std::size_t percent = token.rfind('%');
  const bool hasStart = percent != npos;
  const double start = hasStart ? model::start_value(token.substr(percent + 1), token) : 0.0;
  param = model::parameter();
  double value = 0.0;
  if (fixing.empty()) {
    // "@" with nothing after it fixes nothing, as for a single term
  } else if (model::fixed_value(fixing, token, value)) {
    // The caller skips the whole computation here, so the start value read above is dropped with
    // it.
    if (value == 0.0) return false;
    param = model::parameter(value);
  } else {
    // Text that is not a number becomes a label, so "x*z@b" gives the computation a coefficient
    // labelled "b".
    param = model::parameter::labelled(fixing);
  }
  // This has to follow the branches above: each assigns a whole new parameter, which would wipe
  // out a start value set earlier.
  if (hasStart) param.setStart(start);
  return true;
}

/// The text after the last "@" up to a "%" that follows it.
std::string fixingText(const std::string& token) {
  // In "x*z@b%0.5" the "@" is at 3 and the "%" at 5, so one character, "b", is returned. A "%"
  // before the "@" is ignored, and a token without "@" gives an empty string.
  const std::size_t at = token.rfind('@');
  if (at == npos) return std::string();
  const std::size_t percent = token.find('%', at + 1);
  return token.substr(at + 1, percent == npos ? npos : percent - at - 1);
}

}  // namespace

// Collects the variables that a computation refers to by cutting its text at the operator
// characters and parsing each piece. The arithmetic itself is not kept here; callers store the
// expression text next to these terms.
std::vector<model::anyVariable> Model::computationTerms(const std::string& expression,
                                                        const VariableList& variables,
                                                        bool dropDefines) const {
  std::vector<model::anyVariable> terms;
  for (const std::string& piece : model::split_at_any(expression, evaluate::split_string)) {
    if (model::skip_expression_token(piece)) continue;
    // parseFixed sets dropDefines, so there a defined name is not looked up as a variable;
    // parseRandom leaves it unset and tries such pieces too.
    if (dropDefines && defines != nullptr && defines->is_def(piece)) continue;
    model::anyVariable term = model::anyVariable::parse(piece, variables, defines, false);
    // A piece that matches no variable is passed over without an error, unlike a single predictor,
    // which must exist.
    if (!term.variable) continue;
    markCovariate(term);
    refuseOutcome(term);
    // A term of several columns expands into one computed term per
    // combination of columns: used twice it multiplies them by columns of
    // itself (g.2*g.3 is no interaction), and each further use doubles them.
    if (term.names().size() > 1 && std::find(terms.begin(), terms.end(), term) != terms.end()) {
      throw error("ERROR: The computed term \"" + expression + "\" uses \"" + piece +
                  "\" more than once.\n"
                  "       A variable of several columns (a nominal variable, or cluster means at\n"
                  "       several levels) can appear once in a computed term.");
    }
    // A piece with a single column is added at each use, so "x*x" gives two entries for x.
    terms.push_back(term);
  }
  return terms;
}

// Needs a term whose variable is set, since it is dereferenced without a test. Other model types,
// phantom among them, leave the variable unmarked.
void Model::markCovariate(const model::anyVariable& term) {
  if (term.modelType == model::type::plain || term.modelType == model::type::mean ||
      term.modelType == model::type::latent) {
    term.variable->covariate();
  }
}

// Compares whole terms, not just variables, against the outcomes already stored, so the outcome
// side must be parsed before any predictor.
void Model::refuseOutcome(const model::anyVariable& term) const {
  for (const model::anyVariable& outcome : outcomes) {
    if (term == outcome) throw error("ERROR: Cannot include outcome as a predictor.");
  }
}

// Fills fixed, fixedCompute and phantom. The outcomes must already be in place, because name(),
// kind() and refuseOutcome() read them and kind() throws when there are none. The full statement
// serves only for error messages.
void Model::parseFixed(const std::string& statement, const std::string& text,
                       const VariableList& variables) {
  const std::vector<std::string> tokens = splitSide(text, name(), "~ ");

  // Intercept: written, removed, fixed, labelled, replaced by an offset, or
  // added by default where the walk reaches the last token.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A copy, because the marker parts are cut off below while tokens[i] keeps the full text for
    // messages and for the second pass.
    std::string token = tokens[i];
    // Tested before the "1@" prefix below; otherwise "1@0" would be stored as an intercept fixed
    // at 0 instead of leaving the model without one.
    if (token == "1@0" || token == "0" || iequals(token, "Intercept@0")) {
      fixedInterceptGiven = true;
      break;
    }
    std::string fixing;
    bool hasStart = false;
    double start = 0.0;
    if (token.rfind("1@", 0) == 0 || token.rfind("1%", 0) == 0 ||
        model::starts_with_ignoring_case(token, "Intercept@") ||
        model::starts_with_ignoring_case(token, "Intercept%")) {
      // The start value is cut off first and the fixing second: "1@b%0.5" becomes "1@b" with start
      // 0.5, then "1" with fixing "b". What remains is the bare intercept word that the test for a
      // written intercept expects.
      const std::size_t percent = token.find('%');
      if (percent != npos) {
        start = model::start_value(token.substr(percent + 1), tokens[i]);
        hasStart = true;
        token.erase(percent);
      }
      const std::size_t at = token.find('@');
      if (at != npos) {
        fixing = token.substr(at + 1);
        token.erase(at);
      }
    }
    const bool written = token == "1" || isInterceptWord(token);
    // Any other token is passed over until the last one. For "x z" the intercept is added on
    // reaching z, with written false; a latent outcome gets no such default.
    if (!written && !(i + 1 == tokens.size() && kind() != data::latent)) continue;

    const std::shared_ptr<data::variable> intercept = interceptVariable(variables);
    if (!intercept) throw error_debug("No intercept!");
    // "1@1" fixes the intercept at 1: the constant's own names are no offset,
    // as in the term pass, or the model would silently lose its random intercept.
    double value = 0.0;
    // A fixing that names a data variable turns the intercept into an offset: "1@w" is stored as
    // the term "w@1", that variable with its coefficient fixed at 1, and no intercept term is
    // added.
    if (!fixing.empty() && fixing != "1" && fixing != "Intercept" && variables.find(fixing)) {
      model::anyVariable offset =
          model::anyVariable::parse(fixing + "@1", variables, nullptr, false);
      if (offset.variable && offset.modelType == model::type::plain) offset.variable->covariate();
      if (hasStart) offset.param.setStart(start);
      fixed.push_back(offset);
      // offsetIntercept keeps parseRandom from adding a random intercept by default.
      fixedIntercept = fixedInterceptGiven = offsetIntercept = true;
      break;
    }
    model::anyVariable term(intercept, model::type::plain);
    if (fixing.empty()) {
      // estimated, unlabelled
    } else if (model::fixed_value(fixing, tokens[i], value)) {
      term = model::anyVariable(intercept, model::type::plain, data::modifier(), value);
    } else if (!model::is_compute(fixing, defines) ||
               (defines != nullptr && defines->find(fixing) != nullptr &&
                defines->find(fixing)->second.kind == 0)) {
      // The fixing is a label here: either plain text or a defined name whose entry has kind 0.
      // Any other computation or define ends in the error below.
      term = model::anyVariable(intercept, model::type::plain, data::modifier(), fixing);
    } else {
      throw error(
          "ERROR: Unable to parse fixing of the intercept. This cannot be\n"
          "       a computation or a defined statement.\n"
          "       Problem Specificaiton: '" +
          statement + "'");
    }
    // Set last because the branches above may have replaced the term, and with it its parameter.
    if (hasStart) term.param.setStart(start);
    fixed.push_back(term);
    fixedIntercept = true;
    // Keeps an intercept the user wrote apart from one added by default; fixedIntercept is true
    // for both.
    if (written) fixedInterceptGiven = true;
    break;
  }

  bool interceptSeen = false;
  repeats copies;
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    if (isFixedInterceptToken(token)) {
      // The first pass stopped at the first intercept token, so duplicates are caught here. "1 x
      // Intercept" is refused, and so is "0 x 1", since a removal counts as well.
      if (interceptSeen) {
        throw multipleIntercepts("intercepts", statement);
      }
      interceptSeen = true;
      continue;
    }
    const std::size_t at = token.rfind('@');
    const std::size_t percent = token.rfind('%');
    std::shared_ptr<data::variable> offset;
    // "x@w" with a data variable w means x times w, not a coefficient labelled "w". "1" and
    // "Intercept" are excluded so that "x@1" still fixes the coefficient at 1. A token with a
    // start value is not considered for this.
    if (at != npos && percent == npos) {
      const std::string after = token.substr(at + 1);
      if (after != "1" && after != "Intercept") offset = variables.find(after);
    }
    // A "#" anywhere in the token keeps it on the single-term path, whatever else it contains.
    const bool computation = token.find('#') == npos &&
                             (model::is_compute(token.substr(0, at), defines) || offset);
    if (!computation) {
      if (copies.again(token)) continue;
      model::anyVariable term = model::anyVariable::parse(token, variables, nullptr, false);
      if (!term.variable) throw error_debug("Variable does not exist!");
      markCovariate(term);
      // A latent predictor without a start value of its own begins at 1; one written after "%" is
      // kept.
      if (term.variable->type == data::latent && !term.param.hasStart) {
        term.param.setStart(1.0);
      }
      refuseOutcome(term);
      // Phantom terms go to their own list and are not recorded as seen, so writing one twice
      // stores both.
      if (term.modelType != model::type::phantom) copies.first(token, term.name());
      (term.modelType == model::type::phantom ? phantom : fixed).push_back(term);
      continue;
    }
    // A missing marker is npos, the largest value, so the minimum cuts at whichever marker comes
    // first and keeps the whole token when there is none.
    std::string expression = token.substr(0, std::min(at, percent));
    std::string fixing = fixingText(token);
    if (offset) {
      // "x@w" becomes the expression "x*w" with its coefficient fixed at 1. Without the new fixing
      // text, "w" would be taken as a label.
      expression += "*" + offset->given_name;
      fixing.assign(1, '1');  // not = "1": GCC 12 warns falsely (-Wrestrict)
    }
    std::vector<model::anyVariable> terms = computationTerms(expression, variables, true);
    model::parameter param;
    // The terms were built first, so a computation dropped by "@0" has still marked its variables
    // as covariates and been checked against the outcomes.
    if (!computationCoefficient(token, fixing, param)) continue;
    fixedCompute.emplace_back(terms, param, defines, expression);
  }
  copies.warn(name());
}

// Fills random and randomCompute. With written false the text is not read and only the default
// random intercept is considered.
void Model::parseRandom(const std::string& statement, bool written, const std::string& text,
                        const VariableList& variables) {
  if (!written) {
    // The default needs at least one level above the first, a single outcome and no intercept
    // offset; latent, phantom and scale models get none.
    if (!offsetIntercept && levels >= 1 && kind() != data::latent && kind() != data::phantom &&
        kind() != data::scale && outcomes.size() == 1) {
      const std::shared_ptr<data::variable> intercept = interceptVariable(variables);
      if (!intercept) throw error_debug("No intercept found!");
      random.emplace_back(intercept, model::type::plain);
      randomIntercept = true;
    }
    return;
  }
  if (levels == 0) {
    throw error(
        "ERROR: Cannot specify Random effects for single-level model.\n"
        "       Misspecified Model statement:\n         \"" +
        statement + "\"");
  }
  if (kind() == data::scale) {
    throw error(
        "ERROR: Cannot specify Random effects for variance models directly.\n"
        "       Specify random effects using the LATENT command.\n"
        "       Misspecified Model statement:\n         \"" +
        statement + "\"");
  }
  const std::vector<std::string> tokens = splitSide(text, name(), "| ");

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token == "1@0" || token == "0") {
      randomInterceptGiven = true;
      break;
    }
    if (token.rfind("1[", 0) == 0 || token.rfind("1@", 0) == 0 || token.rfind("1%", 0) == 0 ||
        model::starts_with_ignoring_case(token, "Intercept[") ||
        model::starts_with_ignoring_case(token, "Intercept@") ||
        model::starts_with_ignoring_case(token, "Intercept%") || iequals(token, "Intercept@0")) {
      // Only notes that an intercept was given. The second pass parses these tokens in full and
      // adds the term, except "Intercept@0", which it skips, so that no random intercept results.
      randomInterceptGiven = true;
      break;
    }
    const bool named = token == "1" || isInterceptWord(token);
    // A written "1" is honoured even beside an intercept offset; only the default at the last
    // token is withheld for an offset or a latent outcome.
    if (!named && !(i + 1 == tokens.size() && !offsetIntercept && kind() != data::latent)) continue;
    const std::shared_ptr<data::variable> intercept = interceptVariable(variables);
    if (!intercept) throw error_debug("No intercept!");
    random.emplace_back(intercept, model::type::plain);
    randomIntercept = true;
    if (named) randomInterceptGiven = true;
    break;
  }

  bool interceptSeen = false;
  repeats copies;
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    // Only bare and removed intercepts are counted, so forms such as "1[a]" and "1[b]" do not trip
    // the duplicate check and go on to be parsed as terms.
    if (token == "1@0" || token == "1" || token == "0" || iequals(token, "Intercept@0") ||
        isInterceptWord(token)) {
      if (interceptSeen) {
        throw multipleIntercepts("random intercepts", statement);
      }
      interceptSeen = true;
      continue;
    }
    const std::size_t at = token.rfind('@');
    const std::size_t percent = token.rfind('%');
    if (model::is_compute(token.substr(0, at), defines)) {
      if (token.find_first_of("[]") != npos) {
        throw error(
            "ERROR: Cannot select specific for random effects with computations.\n"
            "       You must manually specify random effects via the LATENT command.\n"
            "       See '" +
            token + "'");
      }
      const std::size_t cut = std::min(at, percent);
      std::string expression;
      if (token.front() == '(') {
        const std::size_t close = token.rfind(')');
        if (cut != npos && cut < close) {
          throw error("ERROR: Computation misspecified: \"" + token +
                      "\n       fixing or start values must be outside of parentheses.");
        }
        // For "(x*z)@b" the closing parenthesis is at 4, so three characters from position 1 give
        // "x*z". "(x*z@b)" has its marker inside and was refused above.
        expression = token.substr(1, close == npos ? npos : close - 1);
      } else {
        expression = token.substr(0, cut);
      }
      std::vector<model::anyVariable> terms = computationTerms(expression, variables, false);
      model::parameter param;
      if (!computationCoefficient(token, fixingText(token), param)) continue;
      randomCompute.emplace_back(terms, param, defines, expression);
      continue;
    }
    if (copies.again(token)) continue;
    model::anyVariable term = model::anyVariable::parse(token, variables, nullptr, false);
    if (!term.variable) throw error_debug("Variable does not exist!");
    term.variable->covariate();
    copies.first(token, term.name());
    if (term.variable->type == data::intercept) {
      const auto behind =
          std::find_if(random.begin(), random.end(), [](const model::anyVariable& effect) {
            return !effect.variable || effect.variable->type != data::intercept;
          });
      // Inserts behind the intercepts already there and before the first other effect, so random
      // intercepts stay together at the front in written order. The predicate stops at an effect
      // without a variable instead of dereferencing it.
      random.insert(behind, term);
      randomIntercept = true;
    } else {
      random.push_back(term);
    }
  }
  copies.warn(name());
}

}  // namespace velto
