// The outcome side of an equation: the text before "~".

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "model/codes.hpp"
#include "model/model.hpp"
#include "model/statement_text.hpp"
#include "model/token_tests.hpp"

namespace velto {

namespace {

// Turns the left side of an equation into outcome terms and a link. parseOutcomes strips enclosing
// parentheses and decides whether the text holds one outcome or several; parseOutcome then handles
// one at a time. It finds the variable, chooses the link from the variable's type or from the
// function written around it, and appends the term to outcomes as its last step. Text that does
// not fit is refused by throwing, which can happen after the link has already been set, so a model
// whose parsing failed should not be used further.
bool holdsValues(const std::vector<double>& values, double a, double b) {
  return (values[0] == a && values[1] == b) || (values[0] == b && values[1] == a);
}

/// Refuses a fixed Yeo-Johnson lambda, yjt(y, number), that is no usable
/// power: not a number, infinite, or so large that the transformed values
/// overflow for all but the smallest data.
void refuse_fixed_lambda(const std::vector<std::string>& parsed, const std::string& outcome) {
  std::vector<std::string> tokens;
  for (const std::string& t : parsed)
    if (!t.empty()) tokens.push_back(t);
  // Zero can stand for no comma, because a comma at depth 1 must follow an opening parenthesis.
  std::size_t comma = 0;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "(") ++depth;
    if (tokens[i] == ")") --depth;
    // Commas inside nested calls are at depth 2 or more and are ignored. For the tokens yjt ( y ,
    // 0.5 ) the comma is at 3 and the word becomes 0.5.
    if (depth == 1 && tokens[i] == ",") comma = i;
  }
  if (comma == 0 || tokens.back() != ")") return;
  std::string word;
  // The tokens are joined again so that a sign separated from its digits is still read as one
  // number.
  for (std::size_t i = comma + 1; i + 1 < tokens.size(); ++i) word += tokens[i];
  char* end = nullptr;
  const double lambda = std::strtod(word.c_str(), &end);
  // strtod must use up the whole word for it to count as a number. It also reads the words nan and
  // inf, which the finite test then refuses.
  if (word.empty() || end != word.c_str() + word.size()) return;  // a label or an expression
  // The limits are inclusive: 100 passes and 100.5 is refused.
  if (std::isfinite(lambda) && std::fabs(lambda) <= 100.0) return;
  throw error("ERROR: The Yeo-Johnson lambda of outcome '" + outcome + "' is " + word +
              ".\n       Give a number from -100 to 100, or write yjt(" + outcome +
              ") to estimate it.");
}

}  // namespace

void Model::parseOutcomes(const std::string& statement, const std::string& text,
                          const VariableList& variables) {
  std::string joined;
  for (const std::string& token : splitSide(text, statement, "")) joined += token;

  std::vector<std::string> texts;
  if (joined.size() >= 2 && joined.front() == '(' && joined.back() == ')') {
    const std::string inner = joined.substr(1, joined.size() - 2);
    // Counts the names first, because parentheses around a single name are only grouping and can
    // be dropped.
    std::size_t names = 0;
    for (const std::string& piece : model::split_at_any(inner, evaluate::split_string)) {
      if (!model::skip_outcome_token(piece)) ++names;
    }
    if (names > 1 && allow_multivariate) {
      texts = model::split_at_any(inner, " ");
    } else if (names > 1) {
      // Several names in parentheses are read as one outcome expression,
      // which cannot succeed; the refusal says how to write two outcomes.
      try {
        parseOutcome(statement, inner, variables);
      } catch (const error_debug&) {
        // An error_debug goes on as it is, without the advice added below.
        throw;
      } catch (const error& refused) {
        throw error(std::string(refused.what()) +
                    "\n       For several outcomes write one equation per outcome and join them"
                    " with '<->',\n       or enable DEBUG: allow_multivariate.");
      }
      return;
    } else {
      texts.push_back(inner);
    }
  } else {
    texts.push_back(joined);
  }
  for (const std::string& outcome : texts) parseOutcome(statement, outcome, variables);
}

void Model::parseOutcome(const std::string& statement, const std::string& text,
                         const VariableList& variables) {
  const std::vector<std::string> pieces = model::split_at_any(text, evaluate::split_string);
  std::vector<std::string> retained;
  // Drops the pieces that belong to the transformation, so the first piece left is taken as the
  // variable and a second one, where allowed, as a parameter label.
  for (const std::string& piece : pieces) {
    if (!model::skip_transform_token(piece)) retained.push_back(piece);
  }
  if (retained.empty()) {
    throw error("ERROR: Unable to parse outcome transformation for:\n       \"" + statement + "\"");
  }
  if (defines != nullptr && defines->is_def(retained.front())) {
    throw error(
        "ERROR: Cannot have variables defined in the MODEL command as outcomes.\n"
        "       Use the TRANSFORM command instead. See:\n       \"" +
        statement + "\"");
  }

  model::anyVariable term = model::anyVariable::parse(retained.front(), variables, defines, true);
  if (!term.variable) throw error_debug("Variable does not exist!");
  const std::shared_ptr<data::variable> var = term.variable;

  // The text is just the variable, so the link follows from its type. A nominal variable gets
  // logit, but its missing-data indicator gets probit. Other types keep the link the model already
  // has, and linkGiven is not touched.
  if (retained.front() == text) {
    if (var->type == data::nominal) {
      link = term.modelType == model::type::missing ? model::link_probit : model::link_logit;
    } else if (var->type == data::ordinal) {
      link = model::link_probit;
    }
  } else {
    // Only a plain variable can be transformed; indicators and phantom variables have to stand
    // alone.
    if (term.modelType != model::type::plain) {
      const std::string what = term.modelType == model::type::missing ? "missing data indicators"
                               : term.modelType == model::type::phantom ? "phantom variable"
                                                                        : "dependent variable";
      throw error("ERROR: Cannot perform transformations on " + what +
                  ".\n       Problem Specificaiton: '" + statement + "'");
    }
    // The negative-binomial model reads the counts themselves.
    if (var->type == data::count)
      throw error("ERROR: Cannot perform transformations on COUNT variable '" + var->name +
                  "'.\n"
                  "       Remove the transformation: the count model takes the counts as they are.");
    // Decides whether the text is stored with the term further down. Logit and probit only name a
    // link and leave the data as they are, so they switch it off.
    bool transform = true;
    if (var->type == data::ordinal || var->type == data::nominal) {
      if (retained.size() > 1) throw model::misspecified_transformation(statement);
      std::string word;
      std::size_t nonEmpty = 0;
      for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        // The first non-empty piece is the function name; the count goes on for the check on the
        // variance form.
        if (nonEmpty++ == 0) word = piece;
      }
      if (iequals(word, model::link_str(model::link_logit))) {
        // Two values are also what holdsValues needs, as it reads the first two entries. Nominal
        // variables pass with any number of categories, ordinal ones only with the values 0 and 1,
        // in either order.
        if (var->values.size() == 2) {
          if (var->type == data::ordinal && !holdsValues(var->values, 0.0, 1.0)) {
            throw error(
                "ERROR: Ordinal Logit link is only avaiable for 0/1 data.\n"
                "       Use NOMINAL command for other types of binary variables.");
          }
        } else if (var->type == data::ordinal) {
          throw error(
              "ERROR: Logit link is currently only avaiable for binary and nominal variables.\n"
              "       Variable '" +
              var->name + "' has " + std::to_string(var->values.size()) + " categories.");
        }
        link = model::link_logit;
        linkGiven = true;
        transform = false;
      } else if (iequals(word, model::link_str(model::link_probit))) {
        if (var->type == data::nominal) {
          throw error(
              "ERROR: Probit link is currently not avaiable for nominal variables.\n"
              "       Variable '" +
              var->name + "' is defined as nominal.");
        }
        link = model::link_probit;
        linkGiven = true;
        transform = false;
      } else if (iequals(word, model::link_str(model::link_scale))) {
        if (nonEmpty != 2) throw model::misspecified_transformation(statement);
        // The outcome becomes the variance of the variable instead of the variable itself. The
        // link set here is how Model::operator+= recognises a variance model.
        term = model::anyVariable(var, model::type::scale);
        link = model::link_scale;
      } else {
        throw error(
            "ERROR: Cannot recognize link function for normal distribution models.\n"
            "       Problem Specificaiton: '" +
            statement + "'");
      }
    } else if (var->type == data::continuous || var->type == data::latent) {
      // Numeric outcomes are tokenised by the expression parser, because any function may surround
      // them and only yjt and var have a meaning of their own here.
      const std::vector<std::string> tokens = evaluate::parse(text);
      if (tokens.empty()) throw error_debug("Unable to parse transform.");
      const std::string first = to_lower(tokens.front());
      if (first == "yjt") {
        // Runs before lambda is set up, so an unusable number is refused whatever else the text
        // holds.
        refuse_fixed_lambda(tokens, var->name);
        // With only the variable left, lambda becomes a new parameter that starts at 1, where the
        // Yeo-Johnson transformation leaves the data unchanged.
        if (retained.size() == 1) {
          term.param = model::parameter();
          term.param.setStart(1.0);
        } else if (retained.size() == 2) {
          // A label that is also a variable name would be ambiguous, so it is refused.
          if (variables.find(retained[1])) {
            throw error(
                "ERROR: Lambda parameter in Yeo-Johnson outcome transformation cannot\n"
                "       share a variable's name. Problem model:\n       '" +
                statement + "'");
          }
          term.param = model::parameter::labelled(retained[1]);
        } else {
          throw model::misspecified_transformation(statement);
        }
        link = model::link_yjt;
        linkGiven = true;
      } else if (first == "var") {
        if (retained.size() != 1) throw model::misspecified_transformation(statement);
        term = model::anyVariable(var, model::type::scale);
        link = model::link_scale;
      } else if (retained.size() > 1) {
        throw model::misspecified_transformation(statement);
      }
    }
    // Rebuilds the term with the full text, keeping what was set above, such as the lambda
    // parameter or the scale type, as its starting point.
    if (transform) term = model::anyVariable(term, text);
  }

  // These refusals apply to bare and transformed outcomes alike. They come before the variable is
  // marked and the term stored, so a refused one leaves no trace in either place.
  if (var->type == data::identifier) {
    throw error("ERROR: The identifier variable cannot be a dependent variable.");
  }
  if (var->type == data::intercept) {
    throw error("ERROR: The intercept cannot be a dependent variable.");
  }
  if (var->type == data::dummy_code) {
    throw error("ERROR: Dummy code dependent variables are not currently supported.");
  }
  switch (term.modelType) {
    case model::type::plain:
      // Only a plain outcome marks the variable itself. The descriptor is shared, so the mark is
      // seen by everyone who holds it.
      var->outcome();
      break;
    case model::type::missing:
    case model::type::phantom:
    case model::type::scale:
      break;
    default:
      throw error(
          "ERROR: The dependent variable is invalid. It must be a normal variable or a missing "
          "data indicator.");
  }
  outcomes.push_back(term);
}

}  // namespace velto
