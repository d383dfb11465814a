// Single merge steps of the model-list clean-up: another equation of the
// same outcome, a variance model, a member or the correlations of a
// multivariate block; and the list order.

#include "model/model.hpp"

#include "core/error.hpp"

#include <algorithm>

namespace velto {

namespace {

// Combines models two at a time. Adding a model takes one of three paths: a variance model only
// changes the link of its target, a block takes the other model's outcome as a member, and two
// equations of the same outcome and link have their terms joined. optimize pulls the phantom terms
// that two models share out of both and returns them, and the second += accepts such terms as the
// correlations of a block. The flags for intercepts and the position of the intercept at the front
// of its list must stay in step through all of this. The ordering operator sorts by block number
// first and by kind second.
bool anyOutcomeOfType(const Model& m, model::type t) {
  return std::any_of(m.outcomes.begin(), m.outcomes.end(),
                     [t](const model::anyVariable& term) { return term.modelType == t; });
}

/// A model whose residual can join a multivariate block: continuous, latent
/// or ordered probit (an ordinal outcome under the logit link cannot).
bool blockable(const Model& m) {
  const int k = m.kind();
  if (k == data::ordinal) return m.link != model::link_logit;
  return k == data::continuous || k == data::latent;
}

/// Every outcome of one model is the very variable of every outcome of the other.
bool sameOutcomeVariables(const Model& a, const Model& b) {
  for (const model::anyVariable& s : a.outcomes) {
    for (const model::anyVariable& o : b.outcomes) {
      if (s.variable != o.variable) return false;
    }
  }
  return true;
}

// Only builds the error; the caller has to throw it.
error scaleRefusal(const Model& m, const std::string& what) {
  return error("ERROR: The Model \"" + m.command() + "\" " + what);
}

/// Rank of a kind in the list order; ordinary outcome models share rank 2.
int kindRank(int kind) {
  switch (kind) {
    case data::latent:
      return 1;
    case 6:  // missing-data indicator model
      return 4;
    case data::multi_marker:
      return 5;
    case data::phantom:
      return 6;
    case data::parameter:
      return 7;
    case data::computation:
      return 8;
    // Kinds not named above share this rank, so their order comes from their outcome terms.
    default:
      return 2;
  }
}

}  // namespace

// Looks only for the other model's outcomes in this one, so this model may have more of them.
bool Model::isEquivalent(const Model& other) const {
  return std::all_of(other.outcomes.begin(), other.outcomes.end(),
                     [this](const model::anyVariable& term) {
                       return std::find(outcomes.begin(), outcomes.end(), term) != outcomes.end();
                     });
}

Model& Model::operator+=(Model& other) {
  const bool block = kind() == data::multi_marker;

  // A variance model marks this model's residual variance as modelled; two
  // variance equations of one outcome merge like any other pair of equations.
  if (other.link == model::link_scale && !block && link != model::link_scale) {
    // Variables are compared instead of terms, since the outcome of a variance equation can be a
    // scale term while this model has a plain one.
    if (!sameOutcomeVariables(other, *this)) throw error_debug("Models do not have same Outcomes!");
    // Either link shows that a variance model was merged before. Tested ahead of the fit below,
    // which would reject these links with a less fitting message.
    if (link == model::link_yjt_scale || link == model::link_with_scale) {
      throw scaleRefusal(*this, "already has\n       a variance model specified.");
    }
    const int k = kind();
    const bool fits =
        k == data::ordinal
            ? link == model::link_probit
            : (k == data::continuous || k == data::latent) &&
                  (link == model::link_identity || link == model::link_probit ||
                   link == model::link_yjt || link == model::link_hev);
    if (!fits) {
      throw scaleRefusal(*this,
                         "has a scale model specified \n"
                         "       but is not a continuous variable or ordered probit.");
    }
    // A modelled variance replaces the single residual variance, so that parameter must be free:
    // neither labelled nor fixed.
    if (residualVariance.isLabelled) {
      throw scaleRefusal(*this,
                         "has a labeled variance\n       parameter and a scale model specified.");
    }
    if (!residualVariance.isEstimated) {
      throw scaleRefusal(*this,
                         "has a fixed variance\n       parameter and a scale model specified.");
    }
    // Only the link changes. The terms of the variance equation are not copied, so it has to
    // remain a model of its own.
    link = link == model::link_yjt ? model::link_yjt_scale : model::link_with_scale;
    return *this;
  }

  if (block) {
    if (anyOutcomeOfType(other, model::type::scale) ||
        anyOutcomeOfType(other, model::type::missing) || !blockable(other)) {
      throw error_debug("Cannot add to multi model.");
    }
    // A level of -1 means not set yet: the first member decides it, and later members must have
    // the same one.
    if (levels == -1) levels = other.levels;
    if (levels != other.levels || other.outcomes.size() != 1) {
      throw error_debug("Cannot make multi model!");
    }
    const model::parameter& variance = other.residualVariance;
    for (const model::anyVariable& term : other.outcomes) {
      // A free or empty variance adds the bare term. A fixed one travels with the member, since
      // the block would otherwise lose the value.
      if (variance.isEmpty || variance.isEstimated) {
        fixed.push_back(term);
      } else {
        fixed.emplace_back(term, variance);
      }
    }
    // Name and number are taken together from the first member that has a block name; later
    // members do not change them.
    if (blockName.empty()) {
      blockName = other.blockName;
      blockNumber = other.blockNumber;
    }
    // Keeps the members in order however they were added. The front one is therefore the smallest,
    // and operator< compares blocks by it.
    std::stable_sort(fixed.begin(), fixed.end());
    return *this;
  }

  if (other.link != link || !isEquivalent(other)) {
    throw error_debug("Models do not have same Outcomes!");
  }

  // Fixed part. A leading term is removed or replaced only when it is this
  // model's intercept; otherwise an offset intercept goes in front.
  if (other.fixedIntercept && !other.fixed.empty()) {
    if (!fixedIntercept && !fixedInterceptGiven && other.fixedInterceptGiven) {
      fixed.insert(fixed.begin(), other.fixed.front());
      fixedIntercept = true;
    } else if (other.offsetIntercept) {
      if (fixedIntercept && !fixed.empty()) {
        fixed.front() = other.fixed.front();
      } else {
        fixed.insert(fixed.begin(), other.fixed.front());
        fixedIntercept = true;
      }
    }
    // Skips the other model's intercept, which has been dealt with above. Merging [1, z] into [1,
    // x] gives [1, x, z], with one intercept.
    fixed.insert(fixed.end(), other.fixed.begin() + 1, other.fixed.end());
  } else {
    fixed.insert(fixed.end(), other.fixed.begin(), other.fixed.end());
    // The other equation left out the intercept explicitly, which overrides one that was here only
    // by default: [1, x] merged with [z] becomes [x, z]. The new terms went to the end, so the
    // front is still the intercept.
    if (other.fixedInterceptGiven && !fixedInterceptGiven) {
      if (fixedIntercept && !fixed.empty()) fixed.erase(fixed.begin());
      fixedIntercept = false;
      fixedInterceptGiven = true;
    }
  }

  // Random part, by the same rule.
  if (other.randomIntercept && !other.random.empty()) {
    if (!randomInterceptGiven && !randomIntercept && other.randomInterceptGiven) {
      random.insert(random.begin(), other.random.front());
      randomIntercept = true;
    }
    random.insert(random.end(), other.random.begin() + 1, other.random.end());
  } else {
    random.insert(random.end(), other.random.begin(), other.random.end());
    // An offset intercept also removes a random intercept that was not asked for, but does not
    // mark the choice as given.
    if ((other.randomInterceptGiven || other.offsetIntercept) && !randomInterceptGiven) {
      if (randomIntercept && !random.empty()) random.erase(random.begin());
      randomIntercept = false;
      if (other.randomInterceptGiven) randomInterceptGiven = true;
    }
  }

  // Computations and phantom terms are appended as they are, without a search for duplicates.
  fixedCompute.insert(fixedCompute.end(), other.fixedCompute.begin(), other.fixedCompute.end());
  randomCompute.insert(randomCompute.end(), other.randomCompute.begin(),
                       other.randomCompute.end());
  phantom.insert(phantom.end(), other.phantom.begin(), other.phantom.end());
  // The first residual variance specified is kept; a later one does not replace it.
  if (residualVariance.isEmpty && !other.residualVariance.isEmpty) {
    residualVariance = other.residualVariance;
  }
  if (other.offsetIntercept) offsetIntercept = true;
  // Predefined blocks carry the largest numbers, so a user block wins.
  if (!other.blockName.empty() && other.blockNumber < blockNumber) {
    blockName = other.blockName;
    blockNumber = other.blockNumber;
  }
  return *this;
}

Model& Model::operator+=(const std::vector<model::anyVariable>& correlations) {
  if (kind() != data::multi_marker) throw error_debug("Models cannot add variables!");
  // All terms are checked before the first is inserted, so a refusal leaves the block unchanged.
  for (const model::anyVariable& term : correlations) {
    if (term.modelType != model::type::phantom) {
      throw error_debug("Cannot add non phantom variable!");
    }
  }
  random.insert(random.end(), correlations.begin(), correlations.end());
  return *this;
}

// Returns the shared phantom terms at this model's own level, each once per matched pair. With {a,
// b, c} here and {c, a, d} in the other, all at that level, it returns {a, c} and leaves {b} and
// {d}.
std::vector<model::anyVariable> Model::optimize(Model& other) {
  if (!blockable(*this) || !blockable(other)) return {};
  // Matching works on a copy, so the early return below leaves both models as they were.
  std::vector<model::anyVariable> remaining = other.phantom;
  std::vector<std::size_t> shared;
  for (std::size_t p = 0; p < phantom.size(); ++p) {
    if (termLevel(phantom[p]) != levels) continue;
    const auto match = std::find(remaining.begin(), remaining.end(), phantom[p]);
    if (match == remaining.end()) continue;
    // Removing the match lets it pair only once, so a duplicate here needs a duplicate there.
    remaining.erase(match);
    shared.push_back(p);
  }
  if (shared.empty() || levels != other.levels) return {};

  std::vector<model::anyVariable> moved;
  std::vector<model::anyVariable> kept;
  std::size_t next = 0;
  // The positions in shared are ascending, so one cursor is enough to split the list without
  // changing the order of either part.
  for (std::size_t p = 0; p < phantom.size(); ++p) {
    if (next < shared.size() && shared[next] == p) {
      moved.push_back(std::move(phantom[p]));
      ++next;
    } else {
      kept.push_back(std::move(phantom[p]));
    }
  }
  phantom.swap(kept);
  other.phantom.swap(remaining);
  return moved;
}

bool Model::operator<(const Model& other) const {
  if (blockNumber != other.blockNumber) return blockNumber < other.blockNumber;
  const int k = kind();
  const int ok = other.kind();
  const int rank = kindRank(k);
  const int otherRank = kindRank(ok);
  if (rank != otherRank) return rank < otherRank;
  // Phantom models with higher levels come first.
  if (k == data::phantom && ok == data::phantom) return levels > other.levels;
  if (k == data::multi_marker && ok == data::multi_marker) {
    // A block without members sorts before one with members, and two empty blocks count as equal.
    // This also keeps front() from being called on an empty list.
    if (fixed.empty() || other.fixed.empty()) return fixed.empty() && !other.fixed.empty();
    return fixed.front() < other.fixed.front();
  }
  // Reached by all other kinds, which need at least one outcome here.
  return outcomes.front() < other.outcomes.front();
}

}  // namespace velto
