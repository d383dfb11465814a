// Checks of a whole equation once its sides are read.

#include "core/error.hpp"
#include "model/model.hpp"

#include <algorithm>

namespace velto {

namespace {

// Throws on the first breach found in an equation, and changes the model only after everything has
// passed. Level numbers grow towards finer observation: outcomes sit at number `levels`, and a
// term with a larger number is measured below them. The checks go from the outcomes to the
// predictors, then to the variances and labels of random effects, and last to the phantoms, with
// the two helpers supplying a computation's finest level and a term's cluster selection.
std::int32_t highestLevel(const model::combinationOfAnyVariable& computation) {
  // A computation without terms keeps this 0, so a caller for which level 0 is an error has to
  // test for empty terms itself.
  std::int32_t level = 0;
  for (const model::anyVariable& term : computation.terms) {
    level = std::max(level, Model::termLevel(term));
  }
  return level;
}

/// A cluster selection "[ID]" ties a term to the identifier's level only.
const data::variable* selectedIdentifier(const model::anyVariable& term) {
  const auto& selected = term.modifier.variable;
  // A selection by some other type of variable counts as no selection. The pointer is borrowed
  // from the term and must not outlive it.
  return selected && selected->type == data::identifier ? selected.get() : nullptr;
}

}  // namespace

void Model::checkEquation(const std::string& statement, const VariableList& variables) {
  if (outcomes.size() > 1) {
    for (const model::anyVariable& term : outcomes) {
      if (term.variable->type != data::continuous && term.variable->type != data::latent) {
        throw error(
            "ERROR: Currently multivariate outcomes are not supported for all variables.\n"
            "       Correlate the dependent variables instead using <->\n"
            "       Problem Specificaiton: '" +
            statement + "'");
      }
    }
    for (const model::anyVariable& term : outcomes) {
      if (term.modelType == model::type::missing || term.modelType == model::type::scale) {
        throw error(
            "ERROR: Currently multivariate outcomes are not supported with this model.\n"
            "       Correlate the dependent variables instead using <->\n"
            "       Problem Specificaiton: '" +
            statement + "'");
      }
    }
  }
  for (const model::anyVariable& term : outcomes) {
    // Later checks compare predictors and phantoms with `levels` alone, which can stand for every
    // outcome only because this equality holds.
    if (termLevel(term) != levels) {
      throw error("ERROR: Outcome Variables must be observed at the same level of measurement.");
    }
  }

  // This local can share its name with the namespace because lookup before `::` ignores variables.
  const std::string model = name();
  const auto lowerPredictor = [&model](const std::string& what, const std::string& predictor) {
    return error("ERROR: The " + what + " \"" + predictor + "\" is observed at a lower\n" +
                 "       level than the outcome (" + model + ") it predicts.");
  };
  for (const model::anyVariable& term : fixed) {
    // With `levels` at 2, predictors at 0, 1 and 2 pass and one at 3 throws.
    if (termLevel(term) > levels) throw lowerPredictor("predictor", term.name());
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    if (highestLevel(computation) > levels) throw lowerPredictor("predictor", computation.text);
  }
  for (const model::anyVariable& term : random) {
    if (termLevel(term) > levels) throw lowerPredictor("random predictor", term.name());
  }
  for (const model::combinationOfAnyVariable& computation : randomCompute) {
    const std::int32_t level = highestLevel(computation);
    if (level > levels) throw lowerPredictor("random predictor", computation.text);
    // Level 0 has no clusters beneath it for an effect to vary over. The test for terms spares
    // computations without any, whose level is 0 by default.
    if (level == 0 && !computation.terms.empty()) {
      throw error("ERROR: The random predictor \"" + computation.text + "\" is single-level.\n" +
                  "       Random predictors must at least have two-levels.");
    }
  }

  const auto fixedVariance = [&model](const std::string& effect) {
    return error("ERROR: The random effect variance for '" + effect +
                 "' cannot\n       be fixed to a value.\n       Problem model: " + model);
  };
  for (const model::anyVariable& term : random) {
    // Tested before the labels, because checkLabel skips only empty parameters and would report a
    // fixed value as a label problem.
    if (!term.param.isEstimated) throw fixedVariance(term.name());
  }
  for (const model::combinationOfAnyVariable& computation : randomCompute) {
    if (!computation.param.isEstimated) throw fixedVariance(computation.text);
  }

  // A label names one variance: a random effect that the statement spreads
  // over several cluster levels cannot carry it.
  const auto checkLabel = [this, &model](const std::vector<model::parameter>& params,
                                         const auto& appliesAt) {
    // Counts the levels at which a non-empty parameter would be used. With `levels` at 2 and no
    // cluster selected, the count reaches 2 and throws; with one level and one parameter it stops
    // at 1 and passes. Several parameters throw at the first level that applies.
    int counted = 0;
    for (std::int32_t level = levels - 1; level >= 0; --level) {
      if (!appliesAt(level)) continue;
      if (params.front().isEmpty) continue;
      if (++counted > 1 || params.size() > 1) {
        throw error("ERROR: The random effect variance label '" + params.front().label() +
                    "' cannot\n       be assigned to more than one parameter. \n"
                    "       Problem model: " +
                    model);
      }
    }
  };
  for (const model::anyVariable& term : random) {
    const data::variable* identifier = selectedIdentifier(term);
    const std::int32_t level = termLevel(term);
    checkLabel(term.parameter(), [identifier, level](std::int32_t at) {
      // A selected identifier limits the term to one level, so its label can be used even when the
      // model has several. Without one, `at` is ignored and the term applies throughout.
      return identifier != nullptr ? static_cast<std::int32_t>(identifier->level) == at
                                   : level >= 0;
    });
  }
  for (const model::combinationOfAnyVariable& computation : randomCompute) {
    checkLabel(computation.parameter(), [](std::int32_t) { return true; });
  }

  if (kind() == data::nominal) {
    if (!phantom.empty()) {
      throw error("ERROR: Nominal outcomes (" + model + ") cannot contain correlated residuals.");
    }
  } else {
    for (const model::anyVariable& term : phantom) {
      const std::int32_t level = termLevel(term);
      const std::string display = correlationParse(term.name());
      if (level > levels) {
        throw error("ERROR: The phantom variable for \"" + display + "\" is observed at a lower\n" +
                    "       level than the outcome (" + model + ") it predicts.");
      }
      // A phantom above the outcome loads on a random effect at its own
      // cluster level, the one whose identifier has the phantom's level number.
      if (level < levels &&
          std::none_of(random.begin(), random.end(),
                       [level](const model::anyVariable& effect) { return effect.isRE(level); })) {
        throw error("ERROR: The phantom variable for \"" + display +
                    "\" predicts a level\n       that doesn't exist for the outcome (" + model +
                    ").");
      }
    }
  }

  // Only `fixed` is examined, so the intercept is added even when `fixedCompute` has entries. It
  // comes last so that a rejected equation leaves the terms untouched.
  if (link == model::link_scale && fixed.empty()) {
    const std::shared_ptr<data::variable> intercept = variables.find("1");
    if (!intercept) throw error_debug("No intercept!");
    fixed.emplace_back(intercept, model::type::plain, data::modifier(), 0.0);
  }
}

}  // namespace velto
