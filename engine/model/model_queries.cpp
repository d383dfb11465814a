// Read-only questions about one model: its kind, outcome names, coefficients,
// which of them it draws itself, and random-effect counts.

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "model/codes.hpp"
#include "model/model.hpp"

#include <algorithm>

namespace velto {
namespace {

/// A coefficient copy equals `p`, the copy on the left; every copy of a term
/// or computation is its coefficient, so one comparison stands for all.
bool carries(const model::parameter& coefficient, const model::parameter& p) {
  return coefficient == p;
}

/// The computation's expression depends on the parameter named like `p`.
bool uses(const model::combinationOfAnyVariable& computation, const model::parameter& p) {
  // Without a label there is no name to look for, and without defines the expression cannot be
  // resolved; both cases count as not used.
  const std::string label = p.label();
  if (label.empty() || !computation.defines) return false;
  return in(computation.defines->get_var(computation.text), label);
}

/// A label that the generated-quantity map computes, or that several places share.
bool computedOrShared(const model::parameter& p, const model::parameter_map& map) {
  const auto entry = map.find(p.label());
  if (entry == map.end()) return false;
  // A generated entry always counts. Sharing needs a label as well as more than one use: a
  // labelled coefficient used once is still the model's own to draw, and with two uses it is not.
  return entry->second.generated || (p.isLabelled && entry->second.uses > 1);
}

/// The columns that `columnsOf` gives each outcome's variable, in outcome order.
template <typename Columns>
std::vector<unsigned> outcomeColumns(const std::vector<model::anyVariable>& outcomes,
                                     Columns columnsOf) {
  std::vector<unsigned> columns;
  for (const model::anyVariable& term : outcomes) {
    // The variable is dereferenced unchecked, so each outcome must have one.
    const std::vector<unsigned> c = columnsOf(*term.variable);
    columns.insert(columns.end(), c.begin(), c.end());
  }
  return columns;
}

}  // namespace

// The first scale or missing term in outcome order decides at once. Otherwise a single continuous
// outcome makes the whole model continuous, and failing that the first outcome's type stands.
// Since name() and the parsers call this, it throws for a model without outcomes.
int Model::kind() const {
  if (outcomes.empty()) throw error_debug("Model has no outcome.");
  int result = outcomes.front().variable->type;
  for (const model::anyVariable& term : outcomes) {
    if (term.modelType == model::type::scale) return data::scale;
    if (term.modelType == model::type::missing) return 6;
    if (term.variable->type == data::continuous) result = data::continuous;
  }
  return result;
}

// Gives one entry per column, not per outcome: a mean term with two columns adds its variable's
// type twice, and a term whose list of columns is empty adds nothing.
std::vector<int> Model::kinds() const {
  std::vector<int> types;
  for (const model::anyVariable& term : outcomes) {
    const data::variable& v = *term.variable;
    std::size_t columns = 1;
    if (term.modelType == model::missing) columns = v.getIndex().size();
    if (term.modelType == model::latent) columns = v.latents.size();
    if (term.modelType == model::mean) columns = v.getMeans(term.modifier).size();
    types.insert(types.end(), columns, v.type);
  }
  return types;
}

// Builds the display name: one outcome gives "y", two give "(y1 y2)". For a multi_marker model the
// names come from fixed, but the parentheses still depend on the number of outcomes.
std::string Model::name() const {
  const std::vector<model::anyVariable>& terms = kind() == data::multi_marker ? fixed : outcomes;
  std::string text = outcomes.size() > 1 ? "(" : "";
  for (const model::anyVariable& term : terms) {
    if (term.isTransformed) {
      text += term.modifier.string();
    } else if (linkGiven) {
      text += model::link_str(link) + "(" + term.name() + ")";
    } else {
      text += term.name();
    }
    text += ' ';
  }
  // Removes the last separator. The guard matters: with no terms the string may be empty, where
  // pop_back is undefined, or hold only the opening parenthesis.
  if (!terms.empty()) text.pop_back();
  if (outcomes.size() > 1) text += ')';
  return text;
}

// Gives one name per term and, unlike name(), decides by the link itself and not by linkGiven, and
// never writes the link's name.
std::vector<std::string> Model::names() const {
  const std::vector<model::anyVariable>& terms = kind() == data::multi_marker ? fixed : outcomes;
  std::vector<std::string> out;
  for (const model::anyVariable& term : terms) {
    if (term.isTransformed) {
      out.push_back(term.modifier.string());
    } else if (link == model::link_identity || term.modifier.empty()) {
      // For these two model types the modifier holds the prior's distribution or the computation's
      // text, as the PARAMETER constructor stores it, so it is left out of the name.
      const bool ownText = term.modelType == model::parameter_statement ||
                           term.modelType == model::parameter_computation;
      out.push_back(term.nameNoModifier() + (ownText ? "" : term.modifier.string()));
    } else {
      // With another link and a modifier present, the modifier's text alone is the name.
      out.push_back(term.modifier.string());
    }
  }
  return out;
}

evaluate::pair Model::pair() const {
  if (outcomes.size() != 1) throw error_debug("Cannot obtain pair for multivariate models");
  if (link == model::link_scale) return evaluate::pair();
  // Static, so that a model without defines can pass a reference to an empty set that stays valid
  // after this call returns.
  static const evaluate::defines none;
  return outcomes.front().pair(defines ? *defines : none);
}

// Joins the outcomes' full names with dots, giving "y1.y2" for two of them.
std::string Model::var_param_name() const {
  std::string text;
  for (const model::anyVariable& term : outcomes) {
    text += (text.empty() ? "" : ".") + term.fullname_noModifer();
  }
  return text;
}

// True when any one outcome matches, ignoring letter case. Under the scale link the text has to
// include the modifier; otherwise either the short or the full name will do.
bool Model::operator==(const std::string& outcome) const {
  return std::any_of(outcomes.begin(), outcomes.end(), [&](const model::anyVariable& term) {
    if (link == model::link_scale) {
      return iequals(term.fullname_noModifer() + term.modifier.string(), outcome);
    }
    return iequals(term.nameNoModifier(), outcome) || iequals(term.fullname_noModifer(), outcome);
  });
}

// Asks whether the parameter occurs in this model. A prior statement answers false even for the
// parameter it introduces, and a computation answers true only for the quantity it computes.
bool Model::operator==(const model::parameter& p) const {
  const int k = kind();
  if (k == data::parameter) return false;
  if (k == data::computation) {
    const std::string label = p.label();
    // This comparison is sensitive to letter case, unlike the label comparison below.
    return std::any_of(outcomes.begin(), outcomes.end(),
                       [&](const model::anyVariable& term) { return term.name() == label; });
  }
  const auto labelled = [&](const model::parameter& coefficient) {
    // The test for an empty label keeps unlabelled coefficients from matching a parameter whose
    // label is empty too.
    return !coefficient.rawLabel.empty() && iequals(coefficient.rawLabel, p.label());
  };
  for (const model::anyVariable& term : fixed) {
    if (labelled(term.param)) return true;
  }
  for (const model::anyVariable& term : random) {
    if (labelled(term.param)) return true;
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    if (labelled(computation.param)) return true;
  }
  for (const model::combinationOfAnyVariable& computation : randomCompute) {
    if (labelled(computation.param)) return true;
  }
  // The residual variance is compared as a whole parameter, not by its raw label as the
  // coefficients are.
  return residualVariance == p;
}

std::vector<unsigned> Model::fixedIndicators(const model::anyVariable& term) const {
  std::vector<unsigned> positions;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (fixed[i] == term) positions.push_back(static_cast<unsigned>(i));
  }
  return positions;
}

// Positions index the list fixed, not the coefficients: a term with several columns counts once
// here but can take several places in fixedParameters().
std::vector<unsigned> Model::fixedIndicators(const model::parameter& p) const {
  std::vector<unsigned> positions;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (carries(fixed[i].param, p)) positions.push_back(static_cast<unsigned>(i));
  }
  return positions;
}

std::vector<unsigned> Model::fixedComputeIndicators(const model::parameter& p) const {
  std::vector<unsigned> positions;
  for (std::size_t i = 0; i < fixedCompute.size(); ++i) {
    const bool coefficient = carries(fixedCompute[i].param, p);
    const bool inside = uses(fixedCompute[i], p);
    // A parameter that both multiplies a computation and occurs inside it is refused.
    // checkFixedCompute() tests for the same clash without throwing, so call it first where the
    // clash can arise.
    if (coefficient && inside) {
      throw error_debug("Parameter is in computation and is the coefficient.");
    }
    if (coefficient || inside) positions.push_back(static_cast<unsigned>(i));
  }
  return positions;
}

// True means no clash: no fixed computation has p both as its coefficient and inside its
// expression.
bool Model::checkFixedCompute(const model::parameter& p) const {
  return std::none_of(fixedCompute.begin(), fixedCompute.end(),
                      [&](const model::combinationOfAnyVariable& computation) {
                        return carries(computation.param, p) && uses(computation, p);
                      });
}

// Looks at random computations only; a coefficient on a plain random term is not found here.
bool Model::hasRandom(const model::parameter& p) const {
  return std::any_of(randomCompute.begin(), randomCompute.end(),
                     [&](const model::combinationOfAnyVariable& computation) {
                       return carries(computation.param, p) || uses(computation, p);
                     });
}

bool Model::hasFixedOnly(const model::anyVariable& term) const {
  const auto inTerms = [&](const std::vector<model::anyVariable>& terms) {
    return std::find(terms.begin(), terms.end(), term) != terms.end();
  };
  const auto inComputations = [&](const std::vector<model::combinationOfAnyVariable>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const model::combinationOfAnyVariable& c) { return c.has(term); });
  };
  // Finding the term in a computation counts as much as finding it alone, so a variable used in
  // any random computation is not fixed only.
  return (inTerms(fixed) || inComputations(fixedCompute)) && !inTerms(random) &&
         !inComputations(randomCompute);
}

// The order is a contract: the copies of each fixed term in turn, then those of each computation.
// drawnBetas() returns positions in this list, so reordering it would shift them.
std::vector<model::parameter> Model::fixedParameters() const {
  // A block's members are outcomes; its coefficients are their correlations.
  if (kind() == data::multi_marker) return multi_fixed_parameters();
  std::vector<model::parameter> params;
  for (const model::anyVariable& term : fixed) {
    const std::vector<model::parameter> copies = term.parameter();
    params.insert(params.end(), copies.begin(), copies.end());
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    const std::vector<model::parameter> copies = computation.parameter();
    params.insert(params.end(), copies.begin(), copies.end());
  }
  return params;
}

// Returns positions in fixedParameters(). If the first term gives three copies and the second
// gives one, the second term's coefficient is at position 3. Fixed coefficients, and those
// computed or shared elsewhere, are left out but still take up their positions.
std::vector<unsigned> Model::drawnBetas(const model::parameter_map& map) const {
  const std::vector<model::parameter> params = fixedParameters();
  std::vector<unsigned> drawn;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].isEstimated && !computedOrShared(params[i], map)) {
      drawn.push_back(static_cast<unsigned>(i));
    }
  }
  return drawn;
}

// Applies the same test to the residual variance as drawnBetas() applies to each coefficient.
bool Model::isDrawResid(const model::parameter_map& map) const {
  return residualVariance.isEstimated && !computedOrShared(residualVariance, map);
}

std::vector<unsigned> Model::latentIndicators() const {
  return outcomeColumns(outcomes, [](const data::variable& v) { return v.latents; });
}

std::vector<unsigned> Model::randomIndicators() const {
  return outcomeColumns(outcomes, [](const data::variable& v) { return v.getRandom(data::modifier()); });
}

std::vector<unsigned> Model::missingIndicators() const {
  return outcomeColumns(outcomes, [](const data::variable& v) { return v.rstars; });
}

std::vector<unsigned> Model::hasRandomIntercept() const {
  // A negative number of levels would turn into a huge size in the cast below, so it is raised to
  // zero and gives an empty result.
  const int count = std::max(levels, 0);
  std::vector<unsigned> flags(static_cast<std::size_t>(count), 0u);
  for (int i = 0; i < count; ++i) {
    for (const model::anyVariable& term : random) {
      // The flags run from the highest level down: with three levels, entry 0 stands for level 2
      // and entry 2 for level 0.
      if (term.variable && term.variable->type == data::intercept && term.isRE(count - 1 - i)) {
        flags[static_cast<std::size_t>(i)] = 1u;
      }
    }
  }
  return flags;
}

std::vector<std::string> Model::centeredVariables(data::center how) const {
  std::vector<std::string> found;
  const auto collect = [&](const std::vector<model::anyVariable>& terms) {
    for (const model::anyVariable& term : terms) {
      if (!term.variable) continue;
      // The variable and its means are centred independently, so a plain term is judged by the one
      // setting and a mean term by the other. Terms of other model types are not reported.
      const bool centred =
          (term.modelType == model::plain && term.variable->centered() == how) ||
          (term.modelType == model::mean && term.variable->centeredMeans() == how);
      if (!centred) continue;
      const std::vector<std::string> columns = term.names();
      found.insert(found.end(), columns.begin(), columns.end());
    }
  };
  collect(fixed);
  collect(random);
  for (const model::combinationOfAnyVariable& computation : fixedCompute) collect(computation.terms);
  for (const model::combinationOfAnyVariable& computation : randomCompute) collect(computation.terms);
  // unique() removes only neighbouring duplicates, so the sort has to come first. A variable used
  // both alone and in a computation is then listed once, and the result is in alphabetical order,
  // not model order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Counts the effects at one level over all outcomes: two columns of random terms in a model with
// three outcomes make 6.
int Model::n_re(unsigned level) const {
  const auto signedLevel = static_cast<int>(level);
  std::size_t count = 0;
  for (const model::anyVariable& term : random) {
    if (term.isRE(signedLevel)) count += term.indicator().size();
  }
  // Random computations are not tested for a level, so their indicators count at each level from 0
  // up. A level that turns negative in the conversion above leaves them out.
  if (signedLevel >= 0) {
    for (const model::combinationOfAnyVariable& computation : randomCompute) {
      count += computation.indicators().size();
    }
  }
  return static_cast<int>(count * outcomes.size());
}

// Sums the counts from the highest level down to 0, so a random computation is counted once per
// level. With levels at 0 the loop does not run and the result is 0.
int Model::n_re() const {
  int count = 0;
  for (std::int32_t level = levels - 1; level >= 0; --level) {
    count += n_re(static_cast<unsigned>(level));
  }
  return count;
}

}  // namespace velto
