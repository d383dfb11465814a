/*
 * Subtracts a restricted model from a full one and lays the result out as one parameter per output
 * row of the full model. Model::operator- checks that the models are nested, copies the full
 * model's term lists and lets restrict() subtract the coefficients; for ordinary outcomes the
 * difference constructor then strings together covariances, residual rows, fixed terms and
 * computations. A row's position in that list, offset by firstEstimate, is its estimate index, so
 * the order and number of entries must match the output. Rows that end up fixed become the
 * contrasts of the test.
 */
#include "model/difference.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/variable_type.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace velto {
namespace model {

namespace {

void append(std::vector<parameter>& to, const std::vector<parameter>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

/// The random-effect (co)variance entries of one level: the lower triangle
/// row by row, covariances first. A row whose variance is restricted fixes
/// its covariances at 0; a column whose variance is restricted carries that
/// restriction into the row.
void covariances(const std::vector<parameter>& effects, std::vector<parameter>& out) {
  // Three effects give six entries: variance 0, covariance 1-0, variance 1, covariances 2-0 and
  // 2-1, variance 2. An empty list adds nothing.
  for (std::size_t k = 0; k < effects.size(); ++k) {
    for (std::size_t l = 0; l < k; ++l) {
      // The row is tested before the column, so when both variances are restricted the covariance
      // is 0.0 whatever value the column holds.
      if (!effects[k].isEstimated) {
        out.emplace_back(0.0);
      } else if (effects[l].isEstimated) {
        out.emplace_back();
      } else {
        out.push_back(effects[l]);
      }
    }
    out.push_back(effects[k]);
  }
}

/// Residual rows of the full model: a linear-model variance, none on the
/// logit and variance scales, the summaries of a modelled variance.
void residuals(const Model& full, const Model& restricted, std::vector<parameter>& out) {
  // Each case must add as many entries as the full model has residual rows; one too many or too
  // few shifts the estimate index of the fixed terms behind them.
  switch (full.link) {
    case link_logit:
    case link_scale:
      return;
    case link_hev:
      out.emplace_back();  // heterogeneity index
      out.insert(out.end(), 4, parameter());
      return;
    case link_yjt_scale:
    case link_with_scale:
      out.insert(out.end(), 4, parameter());
      return;
    default:
      // When the restricted model leaves its residual variance unset, the full variance stands in
      // for it, so no empty parameter is subtracted.
      out.push_back(restricted.residualVariance.isEmpty
                        ? full.residualVariance - full.residualVariance
                        : full.residualVariance - restricted.residualVariance);
  }
}

}  // namespace

// Delegating first moves the term lists into the members, so the body must read them from the
// object: the arguments are already moved from.
difference::difference(const Model& full_model, const Model& restricted_model,
                       std::vector<anyVariable> fixed_terms,
                       std::vector<combinationOfAnyVariable> fixed_computations,
                       std::vector<anyVariable> random_terms,
                       std::vector<combinationOfAnyVariable> random_computations)
    : difference(full_model, restricted_model, std::move(fixed_terms),
                 std::move(fixed_computations), std::move(random_terms),
                 std::move(random_computations), {}) {
  if (full.outcomes.empty()) throw error_debug("No outcomes in model.");
  const anyVariable& outcome = full.outcomes.front();
  if (outcome.variable && outcome.variable->type == data::phantom) {
    throw velto::error("ERROR: WALDTEST cannot be used for phantom variables.");
  }
  if (full.outcomes.size() > 1) {
    throw velto::error("ERROR: WALDTEST cannot be used for multivariate outcomes.");
  }
  firstEstimate = 0;
  lastEstimate = 0;

  if (outcome.variable && outcome.variable->type == data::multi_marker) {
    // A block's own rows are its covariances, then its correlations, which
    // carry the block's fixed values and labels.
    parameters.assign(full.parameters().size(), parameter());
    append(parameters, full.fixedParameters());
    return;
  }
  if (outcome.modelType == parameter_computation) {
    parameters.push_back(parameter::labelled(outcome.name()));
    return;
  }

  const std::int32_t outcomeLevel =
      outcome.variable ? static_cast<std::int32_t>(outcome.variable->level) : 0;
  if (outcome.modelType != mean && outcome.modelType != randef && outcomeLevel > 0) {
    std::vector<parameter> effects;
    // For an outcome at level 2 the loop visits level 1, then level 0; two effects at level 1 and
    // one at level 0 give 3 + 1 = 4 entries. The counter is signed because an unsigned one would
    // never drop below 0 and end the loop.
    for (std::int32_t level = outcomeLevel - 1; level >= 0; --level) {
      effects.clear();
      for (const anyVariable& term : random) {
        if (term.isRE(level)) append(effects, term.parameter());
      }
      // Computations have no level test, so each one joins the triangle of every level, after that
      // level's plain effects.
      for (const combinationOfAnyVariable& computation : randomCompute) {
        append(effects, computation.parameter());
      }
      covariances(effects, parameters);
    }
  }
  residuals(full, restricted, parameters);
  for (const anyVariable& term : fixed) append(parameters, term.parameter());
  for (const combinationOfAnyVariable& computation : fixedCompute) {
    append(parameters, computation.parameter());
  }
  lastEstimate = static_cast<std::int32_t>(parameters.size()) - 1;
}

int difference::find(const model::parameter& p) const {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string label = parameters[i].label();
    // Unlabelled rows are skipped, so a parameter without a label finds nothing instead of the
    // first unlabelled row. With firstEstimate 4, a match at position 2 returns 6.
    if (!label.empty() && iequals(label, p.label())) {
      return firstEstimate + static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<double> difference::values() const {
  std::vector<double> out;
  for (const parameter& p : parameters) {
    if (!p.isEstimated) out.push_back(p.fixedValue);
  }
  return out;
}

std::vector<std::uint32_t> difference::select() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // This filter and its order must stay the same as in values(), because contrasts() pairs the
    // two results by position.
    if (!parameters[i].isEstimated) {
      out.push_back(static_cast<std::uint32_t>(firstEstimate + static_cast<std::int64_t>(i)));
    }
  }
  return out;
}

std::vector<contrast> difference::contrasts() const {
  const std::vector<std::uint32_t> rows = select();
  const std::vector<double> tested = values();
  std::vector<contrast> out(rows.size());
  // With fixed rows at positions 1 and 3, values 0 and 0.5 and firstEstimate 10, the result tests
  // estimate 11 against 0 and estimate 13 against 0.5.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    out[k].coefficients.emplace_back(rows[k], 1.0);
    out[k].value = tested[k];
    out[k].hasValue = true;
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const difference& d) {
  os << "FULL MODEL: " << d.full.command() << '\n';
  os << "RESTRICTED MODEL: " << d.restricted.command() << '\n';
  os << "OUTCOMES: \n";
  // The qualification is needed: inside velto::model this operator hides the ones in velto, and
  // argument-dependent lookup on a std::vector of model terms does not reach velto.
  velto::operator<<(os, d.full.outcomes) << '\n';
  os << "FIXED: \n";
  velto::operator<<(os, d.fixed) << '\n';
  os << "RANDOM: \n";
  velto::operator<<(os, d.random) << '\n';
  os << "FIXEDCOMPUTE: \n";
  velto::operator<<(os, d.fixedCompute) << '\n';
  os << "RANDOMCOMPUTE: \n";
  velto::operator<<(os, d.randomCompute) << '\n';
  return os;
}

}  // namespace model

namespace {

std::string modelPair(const Model& full, const Model& restricted) {
  return "\n       Full Model:\n         " + full.command() + "\n       Restricted Model:\n         " +
         restricted.command();
}

// It never returns, so restrict() may dereference its iterator after the missing-term branch
// without another check.
[[noreturn]] void refuse(const char* what, const Model& full, const Model& restricted) {
  throw error(what + modelPair(full, restricted));
}

const char* const predictor_missing = "ERROR: Non nested model in model test. A predictor was not found.";
const char* const effect_missing = "ERROR: Non nested model in model test. A random effect was not found.";

/// The restricted intercept fixed at exactly 0 says "no intercept", which
/// any full model allows.
bool zeroIntercept(const model::anyVariable& term) {
  return term.variable && term.variable->type == data::intercept && !term.param.isEstimated &&
         !term.param.isLabelled && term.param.fixedValue == 0.0;
}
bool zeroIntercept(const model::combinationOfAnyVariable&) { return false; }

/// Subtracts each restricted term's coefficient from the first equal full
/// term's; a full term the restricted model leaves out is restricted to 0.
template <class Term>
void restrict(std::vector<Term>& terms, const std::vector<Term>& restricted_terms,
              bool intercept_allowed, const char* missing, const Model& full,
              const Model& restricted) {
  std::vector<bool> marked(terms.size(), false);
  for (const Term& r : restricted_terms) {
    const auto it = std::find_if(terms.begin(), terms.end(),
                                 [&r](const Term& t) { return t == r; });
    if (it == terms.end()) {
      if (intercept_allowed && zeroIntercept(r)) continue;
      refuse(missing, full, restricted);
    }
    it->param = it->param - r.param;
    marked[static_cast<std::size_t>(it - terms.begin())] = true;
  }
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // With full predictors x and z and the restricted predictor x, the loop above marks x, and z
    // has a fixed 0.0 subtracted here.
    if (!marked[i]) terms[i].param = terms[i].param - model::parameter(0.0);
  }
}

}  // namespace

model::difference Model::operator-(const Model& restricted) const {
  const Model& full = *this;
  // Checks one direction only: each restricted outcome must occur in the full model. Extra full
  // outcomes are left to the difference constructor, which refuses more than one.
  const bool outcomesMatch = std::all_of(
      restricted.outcomes.begin(), restricted.outcomes.end(), [&full](const model::anyVariable& r) {
        return std::find(full.outcomes.begin(), full.outcomes.end(), r) != full.outcomes.end();
      });
  if (!outcomesMatch) {
    refuse("ERROR: Not equivalent outcomes in model test.", full, restricted);
  }
  // Catches a longer restricted list before any matching; computations are not counted here and
  // depend on restrict() alone.
  if (restricted.fixed.size() > full.fixed.size() || restricted.random.size() > full.random.size()) {
    refuse("ERROR: Non nested model in model test.", full, restricted);
  }
  // Only these copies are changed, so the full model stored in the difference keeps its
  // coefficients as written.
  std::vector<model::anyVariable> fixedTerms = full.fixed;
  std::vector<model::combinationOfAnyVariable> fixedComputations = full.fixedCompute;
  std::vector<model::anyVariable> randomTerms = full.random;
  std::vector<model::combinationOfAnyVariable> randomComputations = full.randomCompute;
  restrict(fixedTerms, restricted.fixed, true, predictor_missing, full, restricted);
  restrict(fixedComputations, restricted.fixedCompute, false, predictor_missing, full, restricted);
  restrict(randomTerms, restricted.random, false, effect_missing, full, restricted);
  restrict(randomComputations, restricted.randomCompute, false, effect_missing, full, restricted);
  return model::difference(full, restricted, std::move(fixedTerms), std::move(fixedComputations),
                           std::move(randomTerms), std::move(randomComputations));
}

model::difference Model::difference(const Model& restricted) const { return *this - restricted; }

model::difference Model::difference(const Model* restricted) const {
  if (!restricted) throw error_debug("No restricted model.");
  return *this - *restricted;
}

}  // namespace velto
