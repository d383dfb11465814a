// Whether the conjugate autosolver can draw a predictor or a labelled
// parameter from its full conditional, and which models contribute.

#include "core/letter_case.hpp"
#include "core/variable_type.hpp"
#include "model/distribution.hpp"
#include "model/model_list.hpp"

#include <algorithm>

namespace velto {
namespace {

/// `Model::kind` of a missingness model; no variable type has this code.
constexpr int missingness_kind = 6;

using records = std::vector<model::autosolver_info>;

/// Kinds whose models are regressions with a normal (or latent normal) outcome.
bool isRegression(int kind) {
  // Decides which models contribute to a direct draw of a predictor or a labelled parameter,
  // returning one record per contribution. Predictors are dispatched by variable type to a helper,
  // while a labelled parameter is checked against the models in list order and its records must
  // agree in distribution. A use that does not fit discards everything found so far, so a partial
  // list is not returned. An empty result can therefore mean either that the draw is impossible or
  // that nothing uses the quantity. Records hold model indexes and positions in term lists, so
  // they go stale once models or terms are reordered.
  return kind == data::continuous || kind == data::ordinal || kind == missingness_kind ||
         kind == data::latent;
}

// With a logit link the latent response has logistic rather than normal errors, so the normal draw
// does not apply. Callers test this separately because isRegression() accepts every ordinal model.
bool isLogitOrdinal(const Model& m) {
  return m.kind() == data::ordinal && m.link == model::link_logit;
}

/// The model's contribution for a predictor it holds only among its fixed
/// terms and computations.
model::autosolver_info predictorRecord(const Model& m, unsigned index,
                                       const model::anyVariable& term) {
  // Collects positions in fixedCompute, not variable indexes. A term that stands alone and also
  // occurs in a computation yields both position lists, and the record is then marked as computed:
  // one matching computation is enough.
  std::vector<unsigned> computations;
  for (std::size_t k = 0; k < m.fixedCompute.size(); ++k) {
    if (m.fixedCompute[k].has(term)) computations.push_back(static_cast<unsigned>(k));
  }
  const sem::distribution_type kind =
      computations.empty() ? sem::plain_predictor : sem::computed_predictor;
  return model::autosolver_info(index, m.fixedIndicators(term), std::move(computations), kind);
}

/// A continuous or latent predictor: every model that holds it must be a
/// regression that has it among its fixed terms only.
records continuousPredictor(const ModelList& list, const model::anyVariable& term) {
  records found;
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    const Model& m = list.models[i];
    if (!m.has(term, false)) continue;
    const int k = m.kind();
    // A multi-marker block is passed over: it neither adds a record nor rules out the draw.
    if (k == data::multi_marker) continue;
    // One unsuitable model is enough to give up, even when earlier models already produced
    // records, since a draw that left out a model using the predictor would be wrong.
    if (isLogitOrdinal(m) || !isRegression(k) || !m.hasFixedOnly(term)) return {};
    found.push_back(predictorRecord(m, static_cast<unsigned>(i), term));
  }
  return found;
}

/// An ordinal predictor can be drawn only through its latent propensity.
records ordinalPredictor(const ModelList& list, const model::anyVariable& term) {
  for (const Model& m : list.models) {
    // Any model that uses the ordinal variable in its observed form rules the draw out. Only when
    // there is none are the uses of its latent form gathered.
    if (m.has(term, false)) return {};
  }
  const model::anyVariable latent(term.variable, model::latent);
  records found;
  for (unsigned index : list.subset(term.variable, model::latent, false)) {
    const Model& m = list.models[index];
    if (isLogitOrdinal(m) || !isRegression(m.kind()) || !m.hasFixedOnly(latent)) return {};
    found.push_back(predictorRecord(m, index, latent));
  }
  return found;
}

/// A phantom variable enters through the phantom terms of models at its level.
records phantomPredictor(const ModelList& list, const model::anyVariable& term) {
  records found;
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    const Model& m = list.models[i];
    // The record stores the position of the first match in the phantom list, not in the fixed
    // terms: with phantom terms a and b, a search for b stores 1.
    const auto first = std::find(m.phantom.begin(), m.phantom.end(), term);
    if (first == m.phantom.end()) continue;
    const int k = m.kind();
    if (isLogitOrdinal(m)) return {};
    // Narrower than isRegression(): missingness models are not accepted for phantom variables. The
    // model's level count must also equal the level of the term exactly.
    const bool regression = k == data::continuous || k == data::ordinal || k == data::latent;
    if (!regression || m.levels != Model::termLevel(term)) return {};
    found.emplace_back(static_cast<unsigned>(i),
                       std::vector<unsigned>{static_cast<unsigned>(first - m.phantom.begin())},
                       std::vector<unsigned>{}, sem::phantom_predictor);
  }
  return found;
}

/// All records of one distribution, or nothing.
records uniform(records found) {
  // The early return is needed because front() must not be called on an empty vector.
  if (found.empty()) return found;
  const sem::distribution_type first = found.front().distribution;
  const bool same = std::all_of(found.begin(), found.end(), [&](const model::autosolver_info& r) {
    return r.distribution == first;
  });
  return same ? found : records();
}

}  // namespace

std::vector<model::autosolver_info> ModelList::autosolverInfo(
    const model::anyVariable& term) const {
  // A term without a variable has no type to dispatch on, so it is answered before the switch.
  if (!term.variable) return {};
  switch (term.variable->type) {
    case data::continuous:
    case data::latent:
      return continuousPredictor(*this, term);
    case data::ordinal:
      return ordinalPredictor(*this, term);
    case data::phantom:
      return phantomPredictor(*this, term);
    default:
      return {};
  }
}

// Walks the models once, treating PARAMETER statements as priors and other models as uses of the
// label. The order of the list matters, because an inverse-gamma prior is judged against the
// records found before it.
std::vector<model::autosolver_info> ModelList::autosolverInfo(const model::parameter& p) const {
  const std::string label = p.label();
  records found;
  bool truncated = false;
  bool inverseGamma = false;
  const auto allVariances = [&] {
    // std::all_of is true for an empty range, so the emptiness test is what makes an inverse-gamma
    // prior wait for at least one variance record. A residual variance followed by its prior gives
    // two records, while the same prior placed first ends the search with an empty result.
    return !found.empty() &&
           std::all_of(found.begin(), found.end(), [](const model::autosolver_info& r) {
             return r.distribution == sem::variance_parameter;
           });
  };

  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    const auto index = static_cast<unsigned>(i);
    const int k = m.kind();
    if (k == data::computation) continue;

    if (k == data::parameter) {
      // PARAMETER names match the label without regard to case. Other PARAMETER models are
      // skipped, whatever their prior.
      if (!iequals(m.name(), label)) continue;
      const sem::distribution prior = sem::parse_distribution(m.outcomes.front().modifier.string());
      // Normal priors may occur repeatedly, but a second truncated or second inverse-gamma prior
      // falls through to the refusal, as does any other distribution.
      if (prior == sem::prior_normal) {
        found.emplace_back(index, std::vector<unsigned>{}, std::vector<unsigned>{},
                           sem::scalar_parameter);
      } else if (prior == sem::prior_truncate && !truncated) {
        truncated = true;
        found.emplace_back(index, std::vector<unsigned>{}, std::vector<unsigned>{},
                           sem::scalar_parameter);
      } else if (prior == sem::prior_invgamma && !inverseGamma && allVariances()) {
        inverseGamma = true;
        found.push_back(model::autosolver_info::variance(index));
      } else {
        return {};
      }
      continue;
    }

    const bool residual = m.residualVariance == p;
    if (isRegression(k)) {
      if (isLogitOrdinal(m)) return {};
      if ((k == data::ordinal || k == missingness_kind) && residual) return {};
      if (k != data::latent && m.link == model::link_hev && residual) return {};
      // Under a Yeo-Johnson link, a label carried by an outcome term cannot be drawn here, even if
      // it also serves as an ordinary coefficient.
      if (m.link == model::link_yjt || m.link == model::link_yjt_scale) {
        for (const model::anyVariable& outcome : m.outcomes) {
          if (p == outcome.param) return {};
        }
      }
      // A random-effect label enters this branch only to be refused. A residual variance passes if
      // the label is not also a fixed coefficient or a random-effect label and checkFixedCompute()
      // accepts it.
      if (residual || m.hasRandom(p)) {
        const bool inFixed =
            std::any_of(m.fixed.begin(), m.fixed.end(),
                        [&](const model::anyVariable& term) { return term.param == p; });
        if (!residual || !m.checkFixedCompute(p) || inFixed || m.hasRandom(p)) return {};
        found.push_back(model::autosolver_info::variance(index));
        continue;
      }
      if (!m.checkFixedCompute(p)) return {};
      std::vector<unsigned> fixedPositions = m.fixedIndicators(p);
      std::vector<unsigned> computations = m.fixedComputeIndicators(p);
      // A regression that does not mention the label adds no record and does not stop the search.
      // One that uses it in several places gives a single record with all the positions.
      if (!fixedPositions.empty() || !computations.empty()) {
        found.emplace_back(index, std::move(fixedPositions), std::move(computations),
                           sem::scalar_parameter);
      }
      continue;
    }

    // Any other model may not use the parameter at all.
    if (residual || m.hasRandom(p) || !m.checkFixedCompute(p) || !m.fixedIndicators(p).empty() ||
        !m.fixedComputeIndicators(p).empty()) {
      return {};
    }
  }
  // A label used as a coefficient in one model and as a residual variance in another passes the
  // checks model by model, but the two records differ in distribution, so the result is empty.
  return uniform(std::move(found));
}

}  // namespace velto
