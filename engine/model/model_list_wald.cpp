// The model-list side of a WALDTEST: pairing each restricted model with its
// full model, and the rows a model owns among the estimates.

#include "model/model_list.hpp"

#include "core/error.hpp"
#include "model/difference.hpp"
#include "model/waldtest.hpp"

#include <string>

namespace velto {

namespace {

/// Position of the first model of `link` with an outcome term equal to
/// `outcome`; -1 when there is none.
int firstModel(const std::vector<Model>& models, model::link link,
               const model::anyVariable& outcome) {
  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    if (m.link != link) continue;
    for (const model::anyVariable& term : m.outcomes) {
      if (term == outcome) return static_cast<int>(i);
    }
  }
  return -1;
}

// Shared ending of the refusals below, so that the user sees both equations side by side.
std::string modelPair(const Model& full, const Model& restricted) {
  return "\n       Full Model:\n         " + full.command() + "\n       Restricted Model:\n         " +
         restricted.command();
}

}  // namespace

// The left side is the full list and the argument the restricted one. Each restricted model adds
// one difference, in the order of the restricted list; full models without a restricted partner
// are left out.
model::waldtest ModelList::operator-(const ModelList& restricted) const {
  model::waldtest test;
  for (const Model& q : restricted.models) {
    // This also refuses a model with no outcome, so taking the front outcome further down is
    // valid.
    if (q.outcomes.size() != 1) {
      throw error("ERROR: WALDTEST cannot be used for multivariate outcomes.");
    }
    if (q.kind() == data::multi_marker) {
      throw error(
          "ERROR: Cannot specify WALDTEST model differences with multivariate\n"
          "       models. Specify tests via the 'parameter = value'\n"
          "       specificaiton.");
    }
    const model::anyVariable& outcome = q.outcomes.front();
    int found = firstModel(models, q.link, outcome);
    // A linear outcome whose variance is modelled has taken the variance
    // model's link.
    if (found < 0 && q.link == model::link_identity) {
      found = firstModel(models, model::link_with_scale, outcome);
      if (found < 0) found = firstModel(models, model::link_yjt_scale, outcome);
    }
    if (found < 0) {
      throw error(
          "ERROR: Could not find matching model in WALDTEST command.\n"
          "       Problem model: " +
          q.command());
    }
    const Model& full = models[static_cast<std::size_t>(found)];
    // The subtraction reports a mismatch by exception type without knowing the command. Here the
    // type becomes a message that names both models; other exceptions pass through.
    try {
      test.differences.push_back(full - q);
    } catch (const model::parameter::error_fixed&) {
      throw error("ERROR: The fixed parameters must match between full and restricted model." +
                  modelPair(full, q));
    } catch (const model::parameter::error_constraint&) {
      throw error("ERROR: The restricted and full models must have the same parameter labels." +
                  modelPair(full, q));
    } catch (const model::parameter::error_constraint_fixed&) {
      throw error(
          "ERROR: The restricted model cannot fix label parameters.\n"
          "       To fix a parameter to a value use:\n"
          "          parameter = value;" +
          modelPair(full, q));
    }
    // The index into the full list is kept with the difference, in the form that estimates_span_at
    // takes.
    test.differences.back().position = found;
  }
  // Comes after the loop, when every difference has been added and has its position.
  test.set_spans(*this);
  return test;
}

// Finds the rows by index instead of by outcome, so it cannot stop at an earlier model that
// matches too. Both ends are inclusive: with row counts 4, 3 and 2, position 1 gives {4, 6}.
std::pair<unsigned, unsigned> ModelList::estimates_span_at(std::size_t position) const {
  if (position >= models.size()) throw error_debug("No model found for wald test");
  unsigned first = 0;
  for (std::size_t i = 0; i < position; ++i) first += estimate_rows(models[i]);
  return {first, first + estimate_rows(models[position]) - 1};
}

}  // namespace velto
