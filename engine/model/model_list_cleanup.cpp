// Normalisation of a freshly read model list: intercept-only models for
// unmodelled indicators and factors, one model per outcome, multivariate
// residual blocks, and the list order.

#include "model/model_list.hpp"

#include "core/error.hpp"
#include "core/test_pair.hpp"
#include "core/warning.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velto {

namespace {

using position_pair = std::pair<unsigned, unsigned>;

const char* const intercept_only_warning =
    "WARNING: Automatically specifying intercept only model for\n"
    "         the following variables:\n";

// Block models get special treatment later: correlatedPair passes over them and the clean-up at
// the end of optimize leaves them in the list.
bool isBlock(const Model& m) { return m.kind() == data::multi_marker; }

bool hasOutcomeOfType(const Model& m, model::type t) {
  return std::any_of(m.outcomes.begin(), m.outcomes.end(),
                     [t](const model::anyVariable& term) { return term.modelType == t; });
}

// Terms are compared with operator== of anyVariable, so a missingness term and a plain term of one
// variable count as one outcome only if that operator says so.
bool hasOutcome(const std::vector<Model>& models, const model::anyVariable& term) {
  return std::any_of(models.begin(), models.end(), [&term](const Model& m) {
    return std::find(m.outcomes.begin(), m.outcomes.end(), term) != m.outcomes.end();
  });
}

/// Continuous, latent or ordered-probit outcome models, which alone can
/// share a residual covariance.
bool correlatable(const Model& m) {
  // A single missingness or variance outcome rules the model out, whatever kind() reports, so this
  // test comes before the kind is looked at.
  if (hasOutcomeOfType(m, model::type::missing) || hasOutcomeOfType(m, model::type::scale)) {
    return false;
  }
  const int k = m.kind();
  // An ordinal model can join a residual block unless its link is logit.
  if (k == data::ordinal) return m.link != model::link_logit;
  return k == data::continuous || k == data::latent;
}

bool imputation(const Model& m) { return m.blockName == block::predef::imputation; }

bool transformed(const Model& m) {
  return std::any_of(m.outcomes.begin(), m.outcomes.end(),
                     [](const model::anyVariable& term) { return term.isTransformed; });
}

/// Both models write the same outcome terms, each transformed inline.
bool conflictingTransforms(const Model& a, const Model& b) {
  // Requiring a transformed outcome on both sides also means neither outcome list is empty, so the
  // loops below compare at least one pair of terms.
  if (!transformed(a) || !transformed(b)) return false;
  for (const model::anyVariable& s : a.outcomes) {
    for (const model::anyVariable& o : b.outcomes) {
      if (s.variable != o.variable || s.modelType != o.modelType) return false;
    }
  }
  return true;
}

// Transformations and model types are left out of the comparison on purpose of matching: a
// variance term differs from the outcome it belongs to in type but shares its variable. An empty
// outcome list on either side gives true.
bool sameOutcomeVariables(const Model& a, const Model& b) {
  for (const model::anyVariable& s : a.outcomes) {
    for (const model::anyVariable& o : b.outcomes) {
      if (s.variable != o.variable) return false;
    }
  }
  return true;
}

bool contains(const std::vector<unsigned>& list, unsigned value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

/// The two models that use a phantom variable, the smaller position first.
position_pair correlatedPair(const std::vector<Model>& models,
                             const std::shared_ptr<data::variable>& var) {
  // Blocks are passed over because they carry correlation terms too and would raise the count
  // above two. The scan runs upwards, so users[0] is the smaller position without a sort.
  std::vector<unsigned> users;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (!isBlock(models[i]) && models[i].has(var, false)) users.push_back(static_cast<unsigned>(i));
  }
  if (users.size() != 2) throw error_debug("Phantom variable not in two models.");
  return {users[0], users[1]};
}

// Pairs are stored in whichever order they arose, hence both orders are tested. Walking from the
// back keeps the positions still to be visited valid after an erase.
void dropPairs(std::vector<position_pair>& pairs, unsigned a, unsigned b) {
  for (std::size_t k = pairs.size(); k-- > 0;) {
    if (pairs[k] == position_pair(a, b) || pairs[k] == position_pair(b, a)) {
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

}  // namespace

// Collects the terms that the models use as missingness indicators, then gives each one that is
// nobody's outcome the model "name ~ 1". The terms are copied out first because add_model may
// change the list of models.
void ModelList::checkMissingModels(const VariableList& variables) {
  std::vector<model::anyVariable> used;
  for (const Model& m : models) {
    const std::vector<model::anyVariable> own = m.subset(model::type::missing, false);
    used.insert(used.end(), own.begin(), own.end());
  }
  // std::unique removes neighbours only, so equal terms have to be brought together first. Without
  // this an indicator used in two models would be handled twice.
  std::stable_sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());

  std::string names;
  for (const model::anyVariable& term : used) {
    if (hasOutcome(models, term)) continue;
    const std::string name = term.name();
    add_model(block::one_model(name + " ~ 1", block::predef::model), variables);
    names += "\n           '" + name + "'";
  }
  if (!names.empty()) warning::buffer.push_back(intercept_only_warning + names);
}

// Gives each latent variable without a model of its own an intercept-only one. Only a plain or
// phantom outcome term counts as such a model, so a factor that appears solely in a variance model
// still gets its intercept.
void ModelList::checkFactorModels(const VariableList& variables) {
  std::string names;
  for (const std::shared_ptr<data::variable>& var : variables.subset(data::latent)) {
    const bool modelled = std::any_of(models.begin(), models.end(), [&var](const Model& m) {
      return std::any_of(m.outcomes.begin(), m.outcomes.end(), [&var](const model::anyVariable& t) {
        return t.variable == var &&
               (t.modelType == model::type::plain || t.modelType == model::type::phantom);
      });
    });
    if (modelled) continue;
    add_model(block::one_model(var->name + " ~ 1", block::predef::model), variables);
    names += "\n           '" + var->name + "'";
  }
  if (!names.empty()) warning::buffer.push_back(intercept_only_warning + names + "\n");
}

// Works in two passes: equivalent equations are folded together first, then variance models are
// added to the model of their outcome. With three equivalent models at 0, 1 and 2, model 2 folds
// into 1 and then 1 into 0, so terms of all three end up in model 0.
void ModelList::reduce() {
  // The later of two equations of one outcome folds into the nearest
  // earlier one; erasing it leaves every position below it in place.
  for (std::size_t i = models.size(); i-- > 1;) {
    for (std::size_t j = i; j-- > 0;) {
      Model& a = models[j];
      Model& b = models[i];
      if (a.link == b.link && imputation(a) == imputation(b) && a.isEquivalent(b)) {
        a += b;
        models.erase(models.begin() + static_cast<std::ptrdiff_t>(i));
        // The reference b no longer refers to the folded model after the erase, so the inner loop
        // must end here.
        break;
      }
      // Reached only by pairs that did not fold. Erasures so far were at higher positions, so the
      // two numbers in the message are still the positions the models had on entry.
      if (conflictingTransforms(a, b)) {
        throw error(
            "ERROR: Two models have the same dependent variable but different\n"
            "       inline transformations. Problem Models:\n"
            "           [" +
            std::to_string(j) + "] = " + a.command() + "\n           [" + std::to_string(i) +
            "] = " + b.command());
      }
    }
  }

  for (Model& scale : models) {
    if (imputation(scale) || scale.link != model::link_scale) continue;
    // A variance model cannot find itself, since its own link is link_scale, and imputation models
    // are kept out on both sides. The first match in list order receives the terms.
    const auto target = std::find_if(models.begin(), models.end(), [&scale](const Model& m) {
      return !imputation(m) && m.link != model::link_scale && sameOutcomeVariables(m, scale);
    });
    if (target == models.end()) {
      throw error(
          "ERROR: Variance model specified without a matching outcome.\n"
          "       Problem Model:\n           " +
          scale.command());
    }
    *target += scale;
  }
}

// Turns correlations between models into multivariate blocks. Positions in models are kept in
// refused, links, groups and uncorrelated, so until the last loop the list may only grow at its
// end; erasing or sorting earlier would make those positions point at other models.
void ModelList::optimize() {
  const std::vector<std::shared_ptr<data::variable>> phantoms =
      variables(model::type::phantom, true);
  if (phantoms.empty()) return;

  // Pairs whose residuals cannot share a covariance matrix.
  std::vector<unsigned> refused;
  // This pass must finish before links are gathered, because one bad pair bars both its models
  // from every link. With correlations (0,1) and (1,2) and model 2 not correlatable, refused holds
  // 1 and 2, and the link (0,1) is given up as well.
  for (const auto& var : phantoms) {
    const position_pair ab = correlatedPair(models, var);
    const Model& a = models[ab.first];
    const Model& b = models[ab.second];
    if (!correlatable(a) || !correlatable(b) || a.levels != b.levels) {
      refused.push_back(ab.first);
      refused.push_back(ab.second);
    }
  }

  // Correlations at the outcomes' own level link their two models.
  std::vector<position_pair> links;
  for (const auto& var : phantoms) {
    const position_pair ab = correlatedPair(models, var);
    if (contains(refused, ab.first) || contains(refused, ab.second)) continue;
    // A correlation at a lower level adds no link, yet unlike a refused pair it does not stop its
    // two models from being linked by another correlation.
    if (var->level < static_cast<unsigned>(models[ab.first].levels) ||
        var->level < static_cast<unsigned>(models[ab.second].levels)) {
      continue;
    }
    links.push_back(ab);
  }
  // test_pair is given this copy, so links keeps its length and order for the loops that index it
  // from the back.
  std::vector<position_pair> spare = links;

  // Groups of linked models; a pair inside a group without a link of its own
  // gets a correlation fixed at zero.
  std::vector<std::vector<unsigned>> groups;
  std::vector<position_pair> uncorrelated;
  // With the group {0,1}, the link (1,2) adds model 2 and records (2,0) as uncorrelated. If the
  // link (0,2) follows, both ends are already in the group and dropPairs takes (2,0) out again.
  for (std::size_t l = links.size(); l-- > 0;) {
    const unsigned a = links[l].first;
    const unsigned b = links[l].second;
    bool held = false;
    for (std::vector<unsigned>& group : groups) {
      const bool hasA = contains(group, a);
      const bool hasB = contains(group, b);
      if (hasA && hasB) {
        dropPairs(uncorrelated, a, b);
      } else if (hasB) {
        for (unsigned x : group) {
          if (x != b) uncorrelated.emplace_back(a, x);
        }
        // The new member is added after the loop, since growing the vector while iterating over it
        // would invalidate the iteration.
        group.push_back(a);
      } else if (hasA) {
        for (unsigned x : group) {
          if (x != a) uncorrelated.emplace_back(b, x);
        }
        group.push_back(b);
      } else {
        continue;
      }
      held = true;
    }
    if (held) continue;
    // No group knows either end, so the link starts one. The links not yet processed are then
    // offered to test_pair, the second end only when the call for the first returns false.
    std::vector<unsigned> group{a, b};
    for (std::size_t k = l; k-- > 0;) {
      if (!test_pair(group, links[k].first, spare)) test_pair(group, links[k].second, spare);
    }
    groups.push_back(std::move(group));
  }

  for (std::vector<unsigned>& group : groups) std::sort(group.begin(), group.end());
  // Larger groups come first, so the merge below, which runs from the back, folds a later group
  // into one that was at least as large when sorted.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const std::vector<unsigned>& x, const std::vector<unsigned>& y) {
                     return x.size() > y.size();
                   });
  for (std::size_t i = groups.size(); i-- > 1;) {
    const std::vector<unsigned> h = groups[i];
    for (std::size_t j = i; j-- > 0;) {
      std::vector<unsigned>& g = groups[j];
      const bool overlaps =
          std::any_of(h.begin(), h.end(), [&g](unsigned x) { return contains(g, x); });
      if (!overlaps) continue;
      // For g = {0,1,2} and h = {2,3}, onlyG is {0,1} and onlyH is {3}. The pairs (0,3) and (1,3)
      // are recorded as uncorrelated, g becomes {0,1,2,3} and h is erased.
      std::vector<unsigned> onlyG;
      std::vector<unsigned> onlyH;
      for (unsigned x : g) {
        if (!contains(h, x)) onlyG.push_back(x);
      }
      for (unsigned y : h) {
        if (!contains(g, y)) onlyH.push_back(y);
      }
      for (unsigned x : onlyG) {
        for (unsigned y : onlyH) uncorrelated.emplace_back(x, y);
      }
      g.insert(g.end(), onlyH.begin(), onlyH.end());
      std::sort(g.begin(), g.end());
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }

  // One block model per group; its members keep their regressions.
  std::vector<model::anyVariable> moved;
  for (const std::vector<unsigned>& group : groups) {
    if (group.empty()) continue;
    Model multi(model::anyVariable(data::variable::_multi, model::type::multivariate));
    // Each member is compared with those at smaller positions, so a pair is visited once. In the
    // group {0,2,5}, model 5 is compared with 2 and 0, then model 2 with 0.
    for (std::size_t k = group.size(); k-- > 0;) {
      Model& member = models[group[k]];
      if (!correlatable(member)) continue;
      std::vector<model::anyVariable> shared;
      for (std::size_t other = k; other-- > 0;) {
        std::vector<model::anyVariable> found = member.optimize(models[group[other]]);
        shared.insert(shared.end(), found.begin(), found.end());
      }
      // The correlation's label or fixed value sits on its phantom model.
      for (model::anyVariable& term : shared) {
        const auto owner = std::find_if(models.begin(), models.end(), [&term](const Model& m) {
          return std::find(m.outcomes.begin(), m.outcomes.end(), term) != m.outcomes.end();
        });
        if (owner != models.end() && !owner->residualVariance.isEmpty) {
          term.param = owner->residualVariance;
        }
      }
      multi += shared;
      multi += member;
      moved.insert(moved.end(), shared.begin(), shared.end());
    }
    // The block goes to the end of the list, which leaves the positions held by the remaining
    // groups correct.
    if (multi.fixed.size() > 1) models.push_back(std::move(multi));
  }

  for (const position_pair& pair : uncorrelated) {
    // Both models of a pair belong to one group, so looking up the block of the first is enough.
    const int at = has_multi(pair.first);
    if (at == -1) throw error_debug("Could not find Multi Model");
    const std::string name = models[pair.first].outcomes.front().fullname_noModifer() + "#cor#" +
                             models[pair.second].outcomes.front().fullname_noModifer();
    auto var = std::make_shared<data::variable>(data::variable::no_index, name,
                                                data::variable::no_index, data::phantom);
    models[static_cast<std::size_t>(at)] +=
        std::vector<model::anyVariable>{model::anyVariable(var, model::type::phantom,
                                                           data::modifier(), 0.0)};
  }

  // The phantom models of the correlations a block now carries go.
  for (const model::anyVariable& term : moved) {
    // Holders are looked up afresh for each term, because the erasures made for the previous term
    // shift positions.
    const std::vector<unsigned> holders = subset(term, true);
    for (std::size_t k = holders.size(); k-- > 0;) {
      const int kind = models[holders[k]].kind();
      if (kind == data::multi_marker) continue;
      // By now the regressions should have given the term up; one that still holds it would refer
      // to a phantom variable whose model is about to go.
      if (kind != data::phantom) {
        throw error_debug("Optimization failed and did not delete all correlations.");
      }
      models.erase(models.begin() + static_cast<std::ptrdiff_t>(holders[k]));
    }
  }
}

// Models that compare equal keep their relative order. Positions obtained before the call are not
// valid after it.
void ModelList::sort() {
  std::stable_sort(models.begin(), models.end(),
                   [](const Model& a, const Model& b) { return a < b; });
}

// Checks the range, then passes the model to the other overload. Callers read -1 as not being in
// any block.
int ModelList::has_multi(const unsigned& position) const {
  if (position >= models.size()) throw error_debug("Model position out of range.");
  return has_multi(models[position]);
}

}  // namespace velto
