// Structural questions the samplers, the report and the Wald tests ask of
// the model list.

#include "model/model_list.hpp"

#include "core/error.hpp"

#include <algorithm>
#include <unordered_set>

namespace velto {

namespace {

// Answers lookups over the models in list order, and nothing here changes the list. Most results
// are positions: has_multi, subset and scale_pairs give plain indexes into the list, while
// find_multi counts without computation models. estimates_span turns a model into a range of
// estimate rows by adding up estimate_rows of the models before it, so its answers hold only while
// the list order stays the same. scale_pairs and checkTransform also act as checks and throw when
// models do not fit together.
bool isBlock(const Model& m) { return m.kind() == data::multi_marker; }

// A block keeps its members as terms in its fixed list, not among its outcomes, so membership is a
// search through that list.
bool holdsMember(const Model& block, const model::anyVariable& term) {
  return std::any_of(block.fixed.begin(), block.fixed.end(),
                     [&term](const model::anyVariable& member) { return member == term; });
}

/// Every outcome term of `inner` equals some outcome term of `outer`.
bool outcomesAmong(const Model& inner, const Model& outer) {
  // The test runs one way only: outer may have further outcomes that inner lacks. An inner model
  // without outcomes passes.
  return std::all_of(inner.outcomes.begin(), inner.outcomes.end(),
                     [&outer](const model::anyVariable& term) {
                       return std::any_of(
                           outer.outcomes.begin(), outer.outcomes.end(),
                           [&term](const model::anyVariable& other) { return other == term; });
                     });
}

/// Every outcome term of one model refers to the variable of every outcome
/// term of the other.
bool sameOutcomeVariables(const Model& a, const Model& b) {
  // Only the variables are compared, not the kinds of term, so a variance term of y matches a
  // plain term of y.
  for (const model::anyVariable& s : a.outcomes) {
    for (const model::anyVariable& o : b.outcomes) {
      if (s.variable != o.variable) return false;
    }
  }
  return true;
}

}  // namespace

// Gives one entry per member of the block, in the order of its fixed list. A member that no model
// has as an outcome keeps 0, and a model that is not a block gets an empty result.
std::vector<unsigned> ModelList::find_multi(const Model& block) const {
  if (!isBlock(block)) return {};
  std::vector<unsigned> positions(block.fixed.size(), 0);
  unsigned position = 0;
  for (const Model& m : models) {
    const int k = m.kind();
    // Computation models do not advance the counter, so these positions can be smaller than the
    // list index. With a computation model at index 0 and the member's model at index 1, the entry
    // is 0.
    if (k == data::computation) continue;
    if (k != data::multi_marker) {
      bool matched = false;
      // A model fills at most one entry, because the search ends at the first member that equals
      // one of its outcomes.
      for (std::size_t i = 0; i < block.fixed.size() && !matched; ++i) {
        for (const model::anyVariable& outcome : m.outcomes) {
          if (block.fixed[i] == outcome) {
            positions[i] = position;
            matched = true;
            break;
          }
        }
      }
    }
    // Blocks are not searched for members, but they still take up a position.
    ++position;
  }
  return positions;
}

// Takes the outcomes in order and returns the list index of the first block that holds one of
// them, or -1. A block itself gets -1, even if its members are known to the list.
int ModelList::has_multi(const Model& m) const {
  if (isBlock(m)) return -1;
  for (const model::anyVariable& outcome : m.outcomes) {
    const int found = has_multi(outcome);
    if (found != -1) return found;
  }
  return -1;
}

// The first block holding the term wins. The index counts all models, computation models included,
// unlike the positions from find_multi.
int ModelList::has_multi(const model::anyVariable& term) const {
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (isBlock(models[i]) && holdsMember(models[i], term)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<unsigned> ModelList::subset(const model::anyVariable& term,
                                        const bool& with_outcomes) const {
  std::vector<unsigned> found;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i].has(term, with_outcomes)) found.push_back(static_cast<unsigned>(i));
  }
  return found;
}

// Works like the overload for a term, but lets the model match on a variable and a kind of term
// given separately.
std::vector<unsigned> ModelList::subset(const std::shared_ptr<data::variable>& var,
                                        const model::type& kind,
                                        const bool& with_outcomes) const {
  std::vector<unsigned> found;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (models[i].has(var, kind, with_outcomes)) found.push_back(static_cast<unsigned>(i));
  }
  return found;
}

// Blocks are found through the marker variable, which is looked up with outcomes included.
std::vector<unsigned> ModelList::subset_multi() const {
  return subset(model::anyVariable(data::variable::_multi, model::type::multivariate), true);
}

std::vector<std::shared_ptr<data::variable>> ModelList::variables(
    const model::type& kind, const bool& with_outcomes) const {
  std::vector<std::shared_ptr<data::variable>> found;
  std::unordered_set<const data::variable*> seen;
  const auto take = [&](const model::anyVariable& term) {
    // Terms without a variable are skipped. The set holds raw descriptor addresses, so a variable
    // used in several models is returned once.
    if (term.variable && seen.insert(term.variable.get()).second) found.push_back(term.variable);
  };
  for (const Model& m : models) {
    for (const model::anyVariable& term : m.subset(kind, with_outcomes)) take(term);
  }
  // Terms inside definitions are added whenever their kind matches; with_outcomes has no effect on
  // them.
  for (const define& d : model_defines) {
    for (const model::anyVariable& term : d.second.terms) {
      if (term.modelType == kind) take(term);
    }
  }
  // The order decides which derived columns each variable receives, so it
  // must not depend on where the descriptors were allocated.
  std::stable_sort(found.begin(), found.end(),
                   [](const std::shared_ptr<data::variable>& a,
                      const std::shared_ptr<data::variable>& b) { return a->index < b->index; });
  return found;
}

// Returns the first model that has the variable as a plain or phantom outcome, so a variance or
// missing-data model of it is passed over. The reference points into the list and lasts only as
// long as that element stays in place. The variable must not be null, since the error text reads
// its name.
const Model& ModelList::operator[](const std::shared_ptr<data::variable>& var) const {
  for (const Model& m : models) {
    for (const model::anyVariable& term : m.outcomes) {
      if (term.variable == var &&
          (term.modelType == model::type::plain || term.modelType == model::type::phantom)) {
        return m;
      }
    }
  }
  throw error("Variable not found: '" + var->name + "'");
}

std::vector<std::pair<std::string, std::string>> ModelList::rcorr_names(unsigned level) const {
  std::vector<std::string> names;
  for (const Model& m : models) {
    if (m.levels != static_cast<std::int32_t>(level)) continue;
    const int k = m.kind();
    if (k == data::phantom || k == data::multi_marker || k == data::parameter ||
        k == data::computation || k == data::scale) {
      continue;
    }
    // A nominal outcome contributes the names of its variable instead of the names of the model.
    const std::vector<std::string> own =
        k == data::nominal ? m.outcomes.front().variable->names() : m.names();
    names.insert(names.end(), own.begin(), own.end());
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  // Each unordered pair appears once, the earlier name first: A, B, C give (A,B), (A,C), (B,C).
  // Fewer than two names give no pairs.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) pairs.emplace_back(names[i], names[j]);
  }
  return pairs;
}

std::vector<model::scale_info> ModelList::scale_pairs() const {
  std::vector<model::scale_info> pairs;
  for (std::size_t s = 0; s < models.size(); ++s) {
    const Model& scale = models[s];
    if (scale.link != model::link_scale || scale.blockName == block::predef::imputation) continue;
    bool matched = false;
    // The search stops at the first outcome model in list order, so a variance model yields
    // exactly one pair. Imputation models and other variance models cannot be the partner.
    for (std::size_t o = 0; o < models.size() && !matched; ++o) {
      const Model& outcome = models[o];
      if (outcome.blockName == block::predef::imputation || outcome.link == model::link_scale ||
          !sameOutcomeVariables(scale, outcome)) {
        continue;
      }
      pairs.push_back(model::scale_info{static_cast<unsigned>(s), static_cast<unsigned>(o),
                                        outcome.kind(), static_cast<int>(outcome.link)});
      matched = true;
    }
    if (!matched) {
      throw error(
          "ERROR: Variance model specified without a matching outcome.\n"
          "       Problem Model:\n           " +
          scale.command());
    }
  }
  return pairs;
}

// The count must agree with the rows the model takes up among the estimates, because the spans of
// all later models are sums of it.
unsigned ModelList::estimate_rows(const Model& m) {
  const int k = m.kind();
  if (k == data::phantom || k == data::parameter || k == data::computation) return 1;
  const std::size_t labels = m.parameters().size() + m.standardized().size() + m.rsquare().size();
  // A nominal outcome repeats its rows for every dummy code.
  const std::size_t categories = k == data::nominal ? m.outcomes.front().variable->names().size() : 1;
  // For example, 5 labels on a nominal outcome whose variable has 2 names make 10 rows.
  return static_cast<unsigned>(labels * categories);
}

// Both ends of the span are inclusive. If the models before the match own 4 rows and the match
// owns 3, the result is {4, 6}. The match is the first model with the same link whose outcomes all
// occur in m.
std::pair<unsigned, unsigned> ModelList::estimates_span(const Model& m) const {
  unsigned first = 0;
  for (const Model& candidate : models) {
    if (candidate.link == m.link && outcomesAmong(candidate, m)) {
      return {first, first + estimate_rows(candidate) - 1};
    }
    first += estimate_rows(candidate);
  }
  throw error_debug("No model found for wald test");
}

void ModelList::checkTransform() const {
  const auto transformed = [](const Model& m) {
    return std::any_of(m.outcomes.begin(), m.outcomes.end(),
                       [](const model::anyVariable& term) { return term.isTransformed; });
  };
  // Visits each pair once with i below j, starting from the end of the list. Lists of zero or one
  // model never enter the loop.
  for (std::size_t j = models.size(); j-- > 1;) {
    for (std::size_t i = j; i-- > 0;) {
      const Model& a = models[i];
      const Model& b = models[j];
      // Models with different links may differ in transformation; the comparison applies only
      // within one link.
      if (a.link == b.link && outcomesAmong(b, a) && transformed(a) != transformed(b)) {
        throw error(
            "ERROR: Two models have the same dependent variable but one\n"
            "       has an inline transformation. Problem Models:\n"
            "           [" +
            std::to_string(i) + "] = " + a.command() + "\n           [" + std::to_string(j) +
            "] = " + b.command());
      }
    }
  }
}

}  // namespace velto
