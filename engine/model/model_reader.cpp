// The MODEL command reader: declares the names of MODEL defines, turns
// regressions, loadings and covariances into equations (phantom variables
// carry residual correlations), then cleans and sorts the list.

#include "model/model_reader.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/random_variable.hpp"
#include "core/real_parser.hpp"
#include "model/defaults.hpp"
#include "model/natural_order.hpp"
#include "model/statement_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace velto {
namespace sem {

namespace {

// Newlines and vertical tabs count as separators too, so one side of a statement may run over
// several lines.
const char* const blanks = " \t\n\v\f\r";

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

/// The blank-separated pieces of a side, trimmed; runs of blanks cut once.
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> pieces;
  for (std::string& piece : model::split_at_any(text, blanks)) {
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

/// Position of the first model with an outcome of that name, or -1.
std::int64_t find_model(const ModelList& list, const std::string& outcome) {
  for (std::size_t k = 0; k < list.models.size(); ++k) {
    if (list.models[k] == outcome) return static_cast<std::int64_t>(k);
  }
  return -1;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty string matches at every position and the loop
// would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A statement with none of "~", "<-" and "->" is taken for a define; these three also cover "~~",
// "=~" and "<->". Only the name before the first "=" is declared here, trimmed and in lower case,
// so "Diff = b1 - b2" declares "diff". The right side is not looked at.
void declare_defines(const std::vector<block::one_model>& statements, ModelList& list) {
  for (const block::one_model& s : statements) {
    const std::string& text = s.text;
    if (contains(text, "~") || contains(text, "<-") || contains(text, "->")) continue;
    if (text.empty()) continue;  // a block heading on its own
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
      throw error("ERROR: Unable to parse line in MODEL command.\n       Problem command: " + text);
    }
    list.defines->define(to_lower(trim_blanks(text.substr(0, equals))));
  }
}

// Takes the statements written with "~" or "<-" and leaves "~~", "=~" and "<->" to the two readers
// that follow. An arrow is rewritten on a copy, "y <- x" becoming "y ~ x", so the statement keeps
// its own text for the later passes.
void read_regressions(const std::vector<block::one_model>& statements, ModelList& list,
                      const VariableList& variables) {
  for (const block::one_model& s : statements) {
    const std::string& text = s.text;
    const std::size_t arrow = text.find("<-");
    if (arrow != std::string::npos) {
      if (arrow + 2 < text.size() && text[arrow + 2] == '>') continue;  // "<->"
      std::string copy = text;
      copy.replace(arrow, 2, "~");
      list.add_seq(block::one_model(copy, s.block), variables);
    } else if (contains(text, "~") && !contains(text, "~~") && !contains(text, "=~")) {
      list.add_seq(s, variables);
    }
  }
}

// Turns a loading around into one equation for each indicator: for a latent f, "f -> y1 y2" (or "f
// =~ y1 y2") gives "y1 ~ f@1" and "y2 ~ f" while loadings are not set free. It must run after
// read_regressions, because it adds an equation for the factor only where none exists yet.
void read_loadings(const std::vector<block::one_model>& statements, ModelList& list,
                   const VariableList& variables) {
  for (const block::one_model& s : statements) {
    const std::string& text = s.text;
    const std::size_t arrow = text.find("->");
    // This "->" is the tail of "<->", a correlation, which read_covariance handles.
    if (arrow != std::string::npos && arrow > 0 && text[arrow - 1] == '<') continue;
    const std::size_t op = arrow != std::string::npos ? arrow : text.find("=~");
    if (op == std::string::npos) continue;
    // The text was trimmed in _parse, so a character behind the operator means that something
    // other than blanks follows it.
    if (op + 2 >= text.size()) {
      throw error("ERROR: The MODEL command \"" + text + "\" is not correctly specified.\n");
    }

    const std::string left = trim_blanks(text.substr(0, op));
    // The random part starts at the first "|" after the operator; one before
    // it belongs to the left side, which the equation reader then refuses.
    const std::size_t bar = text.find('|', op + 2);
    // In "f -> y1 y2 | id" the right side is " y1 y2 " and the random part " | id", which is then
    // appended to the equation of each indicator.
    const std::string right =
        bar == std::string::npos ? text.substr(op + 2) : text.substr(op + 2, bar - op - 2);
    const std::string random = bar == std::string::npos ? "" : " " + text.substr(bar);

    const auto loaded = variables.find(left);
    // A latent variable has no scale of its own, so its first loading is fixed at 1 unless the
    // freeloadings default is set. A left side that is not a latent variable gets no such
    // constraint.
    const bool fix_first =
        !sem::defaults::freeloadings && left != "0" && loaded && loaded->type == data::latent;
    bool first = true;
    for (std::string indicator : split_blanks(right)) {
      std::string suffix;
      std::size_t cut = indicator.find('@');
      if (cut == std::string::npos) cut = indicator.find('%');
      if (cut != std::string::npos) {
        suffix = indicator.substr(cut);
        indicator.erase(cut);
      }
      const std::string scale = first && fix_first && suffix.empty() ? "@1" : "";
      list.add_model(block::one_model(indicator + " ~ " + left + scale + suffix + random, s.block),
                     variables);
      first = false;
    }

    // The factor gets an equation without predictors unless a regression has already made it an
    // outcome. The constants "1", "0" and "Intercept", names not found in the variable list, and
    // variables reported as fixed are passed over.
    if (find_model(list, left) < 0 && left != "1" && left != "0" &&
        !iequals(left, "Intercept") && loaded && !loaded->fixed()) {
      list.add_model(block::one_model(left + " ~ ", s.block), variables);
    }
  }
}

/// One side of a residual correlation or variance, read once.
struct side {
  std::string text;  ///< the term as written (without the "@" part on the right)
  model::anyVariable term;
};

/// The model of a term's outcome, made as "name ~ " when there is none; a
/// named random effect stands for the model of its outcome variable.
std::size_t outcome_model(ModelList& list, const model::anyVariable& term,
                          const VariableList& variables, const std::string& block,
                          const char* lost) {
  // The lookup by name comes before the check for missing models. A missing term whose variable
  // already has a model therefore passes here and is refused by read_covariance instead.
  std::int64_t found = find_model(list, term.variable->name);
  if (found >= 0) return static_cast<std::size_t>(found);
  std::string name = term.variable->name;
  if (term.modelType == model::missing) {
    throw error(
        "ERROR: Correlations not allowed with missing models.\n"
        "       Use an ordinal model and a missing data indicator instead.");
  }
  if (term.modelType == model::randef) {
    name = data::random::outcome(term.variable)->name;
    found = find_model(list, name);
    if (found >= 0) return static_cast<std::size_t>(found);
  }
  list.add_model(block::one_model(name + " ~ ", block), variables);
  // The new model is searched for by name, not assumed to be the last one. `lost` is the internal
  // error raised when it still cannot be found.
  found = find_model(list, name);
  if (found < 0) throw error_debug(lost);
  return static_cast<std::size_t>(found);
}

/// The model found again after others were added.
std::size_t locate_again(const ModelList& list, const model::anyVariable& term) {
  const std::string name = term.modelType == model::randef
                               ? data::random::outcome(term.variable)->name
                               : term.variable->name;
  const std::int64_t found = find_model(list, name);
  if (found < 0) {
    throw error_debug("Couldn't find prefix model when it should have already been made!");
  }
  return static_cast<std::size_t>(found);
}

/// The level a correlated term joins its phantom variable at, and the
/// selector of the random effect the phantom loads on ("" for the residual).
struct placement {
  // Levels 0 to levels - 1 are those of the random effects; the value `levels` itself stands for
  // the residual.
  std::int64_t level;
  std::string selector;
};

// Starts from the residual and moves to a random effect in two cases: the term has a level
// modifier, or it is a named random effect. A term that is both is refused, since each of the two
// would choose the level.
placement place(const side& s, const Model& m) {
  placement p{m.levels, ""};
  const model::anyVariable& term = s.term;
  if (!term.modifier.empty()) {
    if (term.modelType == model::randef) {
      throw error("ERROR: Named random effect '" + term.name() +
                  "' cannot have level modifier in covariance.");
    }
    if (m.levels == 0) {
      throw error("ERROR: Variable '" + m.name() +
                  "' is single-level.\n       Cannot create covariance with random effects.");
    }
    if (!term.modifier.variable) {
      throw error("ERROR: Could not parse level for '" + s.text + "'");
    }
    // With two levels, 0 and 1 are accepted. 2 is refused here because it would mean the residual,
    // which is written without a modifier.
    const std::int64_t level = term.modifier.variable->level;
    if (level < 0 || level >= m.levels) {
      throw error("ERROR: Invalid level selection. Mispecificaiton in '" + s.text + "'");
    }
    p.level = level;
    p.selector = "$1";
  } else if (term.modelType == model::randef) {
    const data::random* effect = data::random::convert(term.variable);
    p.level = term.variable->level;
    // An effect without a predictor is a random intercept and takes the same "$1" as a level
    // modifier; one with predictor x gives "$x".
    p.selector = effect->effect.predictor.empty() ? "$1" : "$" + effect->effect.predictor;
  }
  return p;
}

/// The correlation's parameter: fixed at a number, else labelled by the text.
model::parameter correlation_value(const std::string& value) {
  // The whole text has to read as a number to count as one: "0.5" fixes the correlation at 0.5,
  // while "r" becomes a label.
  double v = 0.0;
  if (parse_whole_real(value.data(), value.data() + value.size(), v)) return model::parameter(v);
  model::parameter p = model::parameter::labelled(value);
  // Both values are assigned directly because setStart would also set hasStart, and the debug dump
  // would then list a start value.
  p.fixedValue = 0.0;
  p.startValue = 0.0;
  return p;
}

void read_covariance(const block::one_model& s, ModelList& list, VariableList& variables,
                     bool waldtest) {
  const std::string& text = s.text;
  std::size_t op = text.find("<->");
  std::size_t length = 3;
  if (op == std::string::npos) {
    op = text.find("~~");
    length = 2;
  }
  if (op == std::string::npos) return;
  // Tested only once an operator has been found, so the other statements of a WALDTEST command
  // pass through unharmed.
  if (waldtest) {
    throw error(
        "ERROR: Cannot specify WALDTEST model differences with correlations.\n"
        "       Specify tests via the 'parameter = value' specificaiton.");
  }
  const std::vector<std::string> lefts = split_blanks(trim_blanks(text.substr(0, op)));
  const std::vector<std::string> rights = split_blanks(trim_blanks(text.substr(op + length)));
  const std::string invalid = "\n       Invalid Syntax : '" + text + "'";

  for (const std::string& a_text : lefts) {
    const side a{a_text, model::anyVariable::parse(a_text, variables, nullptr, true)};
    for (const std::string& b_written : rights) {
      // Looked up anew for each right term, because the round before may have added models to the
      // list.
      std::size_t left_model = outcome_model(list, a.term, variables, s.block,
                                             "Couldn't find prefix model even after making!");
      side b{b_written, model::anyVariable::parse(b_written, variables, nullptr, true)};

      // A variance: the names with their modifiers agree (y[ID] and y differ).
      if (iequals(a.term.name(), b.term.name())) {
        if (a.term.modelType == model::missing) {
          throw error("ERROR: Cannot specify variances for missingness models." + invalid);
        }
        if (a.term.modelType == model::randef) {
          throw error("ERROR: Cannot specify variances for random effects." + invalid);
        }
        Model& m = list.models[left_model];
        // The first mention sets the variance. A later one without a parameter, such as a plain "y
        // ~~ y", changes nothing, while a later one with a parameter is refused even if it repeats
        // the same value.
        if (m.residualVariance.isEmpty) {
          m.residualVariance = b.term.parameter().front();
        } else if (!b.term.param.isEmpty) {
          throw error("ERROR: The variance for \"" + a.term.name() +
                      "\" already has a parameter label.");
        }
        continue;
      }

      if (a.term.modelType == model::missing || b.term.modelType == model::missing) {
        throw error("ERROR: Cannot correlate missing data indicators with other variables." +
                    invalid);
      }
      // The phantom variable is named by the terms as written: a value or
      // label on the left would cut its name when the equations are read.
      if (a.text.find('@') != std::string::npos) {
        throw error(
            "ERROR: A correlation takes its value or label on the right side only,\n"
            "       as in 'y <-> x@0.5'.\n"
            "       Problem specification: " +
            text);
      }
      std::string value;
      const std::size_t at = b.text.find('@');
      if (at != std::string::npos) {
        value = b.text.substr(at + 1);
        b.text.erase(at);
        // Only numbers are checked for their range, and -1 and 1 themselves are allowed. Text that
        // is not a number goes on as a label.
        double v = 0.0;
        // NaN is no correlation either.
        if (parse_whole_real(value.data(), value.data() + value.size(), v) &&
            !(std::fabs(v) <= 1)) {
          throw error(
              "ERROR: Cannot fix correlations values to be outside of \xC2\xB1 1.\n"
              "       Problem specification: " +
              text);
        }
      }
      // The natural order makes the name independent of the side a term stands on: "y <-> x" and
      // "x <-> y" both give "x#cor#y". The lookup further down relies on this to recognise a pair
      // it has met before.
      std::string phantom = model::natural_less(a.text, b.text) ? a.text + "#cor#" + b.text
                                                                 : b.text + "#cor#" + a.text;
      if (phantom.find('%') != std::string::npos) {
        throw error("ERROR: Cannot set start values for correlations.\n"
                    "       Problem specification: " +
                    text);
      }
      // The name is put back into equation text, where "$" marks the selector appended below, so
      // these characters must not remain in it. The runs of "#" differ in length to keep them
      // apart: "y[id]" becomes "y###id####". As only "#" is inserted, no replacement disturbs
      // another.
      replace_all(phantom, "$", "#");
      replace_all(phantom, "*", "##");
      replace_all(phantom, "[", "###");
      replace_all(phantom, "]", "####");

      const std::size_t right_model = outcome_model(
          list, b.term, variables, s.block, "Couldn't find suffix model even after making!");
      // Making the right model may have changed the list since the left index was taken, so the
      // left model is found again by name.
      left_model = locate_again(list, a.term);
      // A phantom variable joins two models; within one model there is no
      // residual correlation for it to carry.
      if (left_model == right_model) {
        throw error("ERROR: Cannot correlate '" + a.term.name() + "' with '" + b.term.name() +
                    "'; both belong to the model of '" + list.models[left_model].name() +
                    "'.\n       Correlate the terms of two different outcomes." + invalid);
      }

      // Only the first mention of a pair creates the phantom variable and its three equations. A
      // later mention can do no more than supply a value.
      if (!variables.find(phantom)) {
        // Both placements are worked out before add_phantom, so a wrong level is refused before
        // this phantom variable enters the variable list.
        const placement pa = place(a, list.models[left_model]);
        const placement pb = place(b, list.models[right_model]);
        // The phantom varies at the lower of the two levels: a residual at level 2 joined with a
        // random effect at level 0 gives 0. The lower bound of 0 keeps a negative level from
        // turning into a huge unsigned number.
        variables.add_phantom(phantom,
                              static_cast<unsigned>(std::max<std::int64_t>(
                                  0, std::min(pa.level, pb.level))));
        // The names are copied before the first add_model, because the indices need not hold once
        // the list grows.
        const std::string left_name = list.models[left_model].name();
        const std::string right_name = list.models[right_model].name();
        list.add_model(block::one_model(left_name + " ~ " + phantom + pa.selector, s.block),
                       variables);
        list.add_model(block::one_model(right_name + " ~ " + phantom + pb.selector, s.block),
                       variables);
        // The phantom's own equation is added last, so that models.back() is the model that takes
        // the correlation.
        list.add_model(block::one_model(phantom + " ~ 0", s.block), variables);
        if (!value.empty()) list.models.back().residualVariance = correlation_value(value);
      } else if (!value.empty()) {
        const std::int64_t found = find_model(list, phantom);
        if (found < 0) throw error_debug("Can't find correlation model when it should exist!");
        Model& m = list.models[static_cast<std::size_t>(found)];
        if (!m.residualVariance.isEmpty) {
          throw error("ERROR: The correlation for '" + a.term.name() + "' and '" +
                      b.term.name() + "' already has a parameter label.");
        }
        m.residualVariance = correlation_value(value);
      }
    }
  }
}

/// A phantom variable of the PHANTOM command is the hand-written form of
/// what "<->" generates: one equation of its own without predictors, and a
/// predictor of exactly two outcome models. Checked before the clean-up, which
/// joins such pairs into residual blocks.
void check_declared_phantoms(const ModelList& list, const VariableList& variables) {
  for (const std::shared_ptr<data::variable>& var : variables.subset(data::phantom)) {
    if (var->name.find("#cor#") != std::string::npos) continue;
    std::vector<std::string> users;
    // Points into list.models, which stays valid because the list is const and does not change
    // during the check.
    const Model* own = nullptr;
    for (const Model& m : list.models) {
      const bool outcome =
          std::any_of(m.outcomes.begin(), m.outcomes.end(),
                      [&var](const model::anyVariable& t) { return t.variable == var; });
      // A model with the phantom among its outcomes is never counted as a user, so an equation of
      // its own cannot make up for a missing second outcome.
      if (outcome && own == nullptr) own = &m;
      if (!outcome && m.has(var, false)) users.push_back(m.name());
    }
    if (own == nullptr && users.empty()) continue;  // declared, never used
    // The users are counted before the own equation is looked at. A phantom with only "p ~ 0"
    // therefore stops here, reported as a predictor of 0 models.
    if (users.size() != 2) {
      std::string named;
      for (const std::string& u : users) named += (named.empty() ? "" : ", ") + u;
      throw error("ERROR: Phantom variable '" + var->name + "' is not in two models: it is a\n"
                  "       predictor of " + std::to_string(users.size()) +
                  (users.size() == 1 ? " model" : " models") +
                  (named.empty() ? std::string(".") : " (" + named + ").") +
                  "\n       A phantom variable carries the residual correlation of two outcomes;\n"
                  "       name it as a predictor in the models of exactly two outcomes.");
    }
    if (own == nullptr) {
      throw error("ERROR: Phantom variable '" + var->name + "' has no model of its own.\n"
                  "       Add '" + var->name + " ~ 0;' to the MODEL command.");
    }
    // Fixed and random terms, computed terms of both kinds and other phantom variables all count
    // as predictors here.
    if (!own->fixed.empty() || !own->random.empty() || !own->fixedCompute.empty() ||
        !own->randomCompute.empty() || !own->phantom.empty()) {
      throw error("ERROR: Phantom variable '" + var->name + "' takes no predictors: it is a\n"
                  "       standard normal variable. Write its model as '" + var->name + " ~ 0;'.");
    }
  }
}

}  // namespace

// The order of the passes matters. Define names are declared before any equation is read,
// regressions come before loadings so that a factor's existing equation is seen, and correlations
// come last because they attach to the models made so far, adding one only where an outcome has
// none.
ModelList _parse(std::vector<block::one_model>& statements, VariableList& variables,
                 const block::map& blocks, bool waldtest) {
  // The readers rely on this trimming: a statement of blanks becomes empty and is skipped as a
  // block heading, and read_loadings can tell a missing right side by length alone.
  for (block::one_model& s : statements) s.text = trim_blanks(s.text);

  ModelList list(blocks);
  // A starting capacity only; loadings and correlations can produce more models than there are
  // statements.
  list.models.reserve(statements.size());

  declare_defines(statements, list);
  read_regressions(statements, list, variables);
  // Placed before the loadings are read, so it sees the regression equations alone.
  if (sem::defaults::reduce_models) list.checkTransform();
  read_loadings(statements, list, variables);
  for (const block::one_model& s : statements) read_covariance(s, list, variables, waldtest);

  if (!waldtest) check_declared_phantoms(list, variables);
  list.checkMissingModels(variables);
  if (!waldtest) list.checkFactorModels(variables);
  // Each of these steps depends on its own default. Sorting comes last, so the two before it
  // cannot disturb the final order.
  if (sem::defaults::reduce_models) list.reduce();
  if (sem::defaults::optimize_models) list.optimize();
  if (sem::defaults::sort_models) list.sort();
  return list;
}

ModelList parse(std::vector<block::one_model>& statements, VariableList& variables,
                const block::map& blocks) {
  return _parse(statements, variables, blocks, false);
}

ModelList parse_waldtest(std::vector<block::one_model>& statements, VariableList& variables,
                         const block::map& blocks) {
  return _parse(statements, variables, blocks, true);
}

}  // namespace sem
}  // namespace velto
