/*
 * Runs the sampling steps of the ordinal covariate model: level values, grand mean, coefficients,
 * imputations and the joint move of thresholds and location. Steps without an estimator draw from
 * the covariate model alone; those with one copy the outcome data into proposal_data, overwrite
 * the columns a proposal changes on the category scale, and let the outcome likelihood weigh it.
 * The steps share the thresholds, level_variances and the scratch in work. own_mean has to be
 * recomputed by ownMean after cluster values, coefficients or the grand mean change and before it
 * is used.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using namespace covariate_steps;

bool OneVarOrdinal::tracks_variances() const {
  const lm means = means_centring();
  return centring() != lm::noc || means == lm::cgm || means == lm::cwc;
}

// Total variance of level l: what its predictors explain plus the residual. It reads the
// component's coefficients and residual variance as they stand, so X must be the design of level l
// itself.
void OneVarOrdinal::variances(const unsigned& l, const arma::Mat<double>& X) {
  if (!tracks_variances()) return;
  const Component& part = *components[l];
  check_design(X, part, "level");
  level_variances[l] = part.residual_variance + explained_variance(X, part.coefficients);
}

void OneVarOrdinal::ownMean(const arma::Mat<double>& X) const {
  const Component& part = *components[0];
  check_design(X, part, "own-level");
  const bool single = components.size() == 1;
  for (uword i = 0; i < own_mean.n_rows; ++i) {
    // A unit is centred on its cluster's latent value, or on the grand mean if there is no level
    // above. A fitted part of 0.3 under a cluster value of 1.2 gives 1.5.
    const double above = single ? grand_mean : components[1]->scores((*parent_index[0])[i], 0);
    own_mean(i, 0) = fitted(X, part.coefficients, i) + above;
  }
}

// Own values centred within clusters subtract the level-1 links, and cluster means are links
// themselves; both change with the thresholds. With a single component there are no cluster values
// to link.
bool OneVarOrdinal::reads_links() const {
  return components.size() >= 2 && (centring() == lm::cwc || means_kind != 0);
}

// Langevin steps a sweep along the ridge: each a pass over the units (and,
// with a reader, an evaluation of the outcome models); four take the
// slowest threshold of a ten-category predictor past a third of the draws'
// worth at about a third more time a sweep.
constexpr int ridge_steps = 4;

void OneVarOrdinal::moveAlongRidge(threshold_move::Reader* reader) const {
  // The prior enters as a precision, so a prior variance of 5 is passed as 0.2. A null reader
  // leaves the outcome models out of the move.
  const double d =
      own_component->moveThresholds(own_mean, true, grand_mean, 1.0 / muPrior, reader, ridge_steps);
  if (d != 0.0) {
    grand_mean += d;
    // All locations take the same shift, so differences between levels survive: with d = 0.1, a
    // cluster value of 1.2 over a grand mean of 0.5 becomes 1.3 over 0.6, still 0.7 apart. Leaving
    // out one level would change its density, which the move relies on staying equal.
    for (std::size_t j = 1; j < components.size(); ++j) components[j]->scores += d;
    own_mean += d;
  }
  // Done whether or not there was a shift, and last, because the latent values must be drawn for
  // the thresholds and means that now hold.
  own_component->drawLatentValues(own_mean);
}

void OneVarOrdinal::drawComponent(const arma::Mat<double>& X) const {
  // An outcome model of the same variable draws the latent values.
  if (score_function_set) return;
  ownMean(X);
  if (reads_links()) {
    own_component->drawLatentValues(own_mean);
  } else {
    moveAlongRidge(nullptr);
  }
}

// Lends the arguments of one level step to the threshold move. It owns nothing, so it may only be
// used while that step is running.
struct OneVarOrdinal::OutcomeReader : threshold_move::Reader {
  OneVarOrdinal* model = nullptr;
  const Estimator* outcomes = nullptr;
  const arma::Mat<double>* data = nullptr;
  const index_column* mean_columns = nullptr;
  double log_likelihood(const arma::Col<double>& t, const double& d) override {
    return model->outcomes_at(*outcomes, *data, *mean_columns, t, d);
  }
};

// Evaluates a trial state without changing the chain: the thresholds are swapped in only for the
// links, and d is added to the values on the way in rather than to the stored scores.
// category_mean stays fixed throughout. It overwrites work[j].linked for every level above the own
// one.
double OneVarOrdinal::outcomes_at(const Estimator& outcomes, const arma::Mat<double>& data,
                                  const index_column& mean_columns, const arma::Col<double>& t,
                                  const double& d) {
  const unsigned J = static_cast<unsigned>(components.size());
  arma::Col<double>& chain = own_component->threshold_values;
  // pnorm works from the component's own thresholds, so t has to stand in for them while the links
  // are computed. The chain's values go back right after the loop, before the likelihood is
  // evaluated.
  std::copy(chain.begin(), chain.end(), saved_thresholds.begin());
  std::copy(t.begin(), t.end(), chain.begin());
  for (unsigned j = 1; j < J; ++j) {
    const arma::Mat<double>& u = components[j]->scores;
    const double variance = link_variance(j);
    double* out = work[j].linked.memptr();
    for (uword i = 0; i < u.n_rows; ++i) out[i] = own_component->pnorm(u(i, 0) + d, variance);
  }
  std::copy(saved_thresholds.begin(), saved_thresholds.end(), chain.begin());

  proposal_data = data;
  // Only within-cluster centring makes the own values hang on t and d, through the subtracted
  // level-1 link; the observed categories themselves do not move.
  if (centring() == lm::cwc)
    write_own_values(proposal_data, data_columns[0], units_of_rows(0), lm::cwc,
                     own_component->observed.memptr(), category_mean, parent_index[0],
                     work[1].linked.memptr());
  const lm means = means_centring();
  // Needs a column for each level above the own one: three components need at least two entries in
  // mean_columns.
  if (means_kind != 0 && mean_columns.n_elem + 1 >= J) {
    for (unsigned j = 1; j < J; ++j) {
      const uword column = mean_columns[j - 1];
      const uword* R = units_of_rows(j);
      const double* L = work[j].linked.memptr();
      const double* up = j + 1 < J ? work[j + 1].linked.memptr() : nullptr;
      for (uword i = 0; i < proposal_data.n_rows; ++i) {
        // R maps a data row to its unit at level j; a null R means row i is unit i.
        const uword unit = R != nullptr ? R[i] : i;
        double v = L[unit];
        if (means == lm::cwc) {
          // The link of the cluster above is subtracted, and at the top level the category mean.
          // If row 7 belongs to unit 2 with link 2.4 and that unit's parent has link 2.1, the
          // entry is 0.3.
          v -= up != nullptr ? up[(*parent_index[j])[unit]] : category_mean;
        } else if (means == lm::cgm) {
          v -= category_mean;
        }
        proposal_data(i, column) = v;
      }
    }
  }
  return outcomes.computeLL(proposal_data);
}

// The level steps are the continuous model's, from covariate_steps, called
// with this model's members; what is its own is the category scale it writes
// for the outcome models and when it refreshes the level variances.
void OneVarOrdinal::drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                                  const arma::Mat<double>& X) {
  // Returns before anything is indexed by l, so a level without a step of this kind leaves the
  // state alone.
  if (!takes_level_step(l, components.size())) return;
  gibbs_level(components, l, selectors, cluster_sizes, parent_index, grand_mean, Y, X, *rng,
              work[l]);
  variances(l, Y);
  // Without outcome models nothing reads the expected category values.
  if (l == 1 && reads_links() && !score_function_set) {
    // The cluster values have just been redrawn, so the own means from earlier in the sweep no
    // longer hold.
    ownMean(X);
    moveAlongRidge(nullptr);
  }
}

void OneVarOrdinal::drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                                  const index_column& mean_columns, const unsigned& l,
                                  const arma::Mat<double>& Y, const arma::Mat<double>& X) {
  const unsigned J = static_cast<unsigned>(components.size());
  if (!takes_level_step(l, J)) return;
  const lm means = means_centring();
  const bool writes_means = level_writes_means(means, mean_columns, l);
  // The proposal on the category scale where the outcome models read it:
  // the highest expected category value is centred at g, the one below at
  // this one.
  const auto write = [&](const covariate_steps::level_scratch& w) {
    level_work& here = work[l];
    // The proposal's links go to linked, while the callback below fills current with the links of
    // other levels as they stand. Keeping the two apart lets one proposal row be written from
    // both.
    link(w.proposal, l, here.linked);
    write_level_proposal(proposal_data, l, J, centring() == lm::cwc, means, writes_means,
                         mean_columns, data_columns[0], own_level, row_index,
                         own_component->observed.memptr(), here.linked.memptr(), category_mean,
                         [this](const unsigned& j) {
                           link(components[j]->scores, j, work[j].current);
                           return work[j].current.memptr();
                         });
  };
  metropolis_level(outcomes, data, static_cast<int>(l + own_level), components, l, selectors,
                   cluster_sizes, parent_index, grand_mean, Y, X, *rng, tune_records[l], work[l],
                   proposal_data, write);
  // Refreshed after the draw. The link of level l uses only the variances below it, so the new
  // value first matters for higher levels and the grand mean.
  variances(l, Y);
  // The threshold move, here where the outcome models can weigh what it
  // changes; X is the own level's design.
  if (l == 1 && reads_links() && !score_function_set) {
    ownMean(X);
    OutcomeReader reader;
    reader.model = this;
    reader.outcomes = &outcomes;
    reader.data = &data;
    reader.mean_columns = &mean_columns;
    moveAlongRidge(&reader);
  }
}

void OneVarOrdinal::drawGrandMean(const arma::Mat<double>& X) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const uword n = top.scores.n_rows;
  const double a = mean_residual(top, X);
  // The full conditional under the prior N(0, muPrior): the data's precision
  // n / sigma2 shrinks a toward 0.
  const double data_precision = static_cast<double>(n) / top.residual_variance;
  const double precision = data_precision + 1.0 / muPrior;
  // With n = 20, a residual variance of 2 and a prior variance of 5, the precision is 10 + 0.2 =
  // 10.2; a = 1 then gives a mean of about 0.98 and a standard deviation of about 0.31.
  grand_mean = a * data_precision / precision + rng->rnorm() / std::sqrt(precision);
}

void OneVarOrdinal::writeOwnValues(const arma::Col<double>& v_cat, const double& g) {
  const lm centred = centring();
  if (centred == lm::cwc) link(components[1]->scores, 1, work[1].current);
  write_own_values(proposal_data, data_columns[0], units_of_rows(0), centred, v_cat.memptr(), g,
                   centred == lm::cwc ? parent_index[0] : nullptr,
                   centred == lm::cwc ? work[1].current.memptr() : nullptr);
}

void OneVarOrdinal::drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                                  const arma::Mat<double>& data,
                                  const index_column& mean_columns) {
  const Component& top = *components.back();
  check_design(X, top, "grand-mean");
  const unsigned J = static_cast<unsigned>(components.size());
  const lm means = means_centring();
  const bool writes_means = grand_mean_writes_means(means, mean_columns, J);
  const double proposal =
      grand_mean_proposal(top, grand_mean, tune_records.back().multiplier, *rng);
  double total_variance = 0.0;
  // Around the grand mean every level varies, so the variances of all of them are summed: 1 and
  // 0.5 give 1.5. link_variance for the top level would stop one short.
  for (const double v : level_variances) total_variance += v;
  const double g_proposal = own_component->pnorm(proposal, total_variance);

  proposal_data = data;
  // Only grand-mean centring puts the new g into the own values; within-cluster centring subtracts
  // level-1 links, which do not depend on the grand mean.
  if (centring() == lm::cgm) writeOwnValues(own_component->observed, g_proposal);
  if (writes_means)
    write_grand_mean_means(proposal_data, J, means, mean_columns, own_level, row_index,
                           g_proposal, [this](const unsigned& u) {
                             link(components[u]->scores, u, work[u].current);
                             return work[u].current.memptr();
                           });

  if (accept_grand_mean(outcomes, proposal_data, data, top, X, proposal, grand_mean,
                        log_normal(proposal, 0.0, muPrior), log_normal(grand_mean, 0.0, muPrior),
                        *rng, tune_records.back())) {
    // Both change together, or the centring constant would belong to a grand mean the chain is not
    // at. On rejection neither is touched.
    grand_mean = proposal;
    category_mean = g_proposal;
  }
}

void OneVarOrdinal::drawParam(const unsigned& l, const arma::Mat<double>& X) const {
  // A level beyond the components is passed over silently.
  if (l >= components.size()) return;
  draw_coefficients(components, l, parent_index, grand_mean, offsets[l], X);
}

void OneVarOrdinal::drawImputation(const arma::Mat<double>& X) {
  if (!has_missing) return;
  ownMean(X);
  const double sd = std::sqrt(components[0]->residual_variance);
  for (uword i = 0; i < missing_units.n_elem; ++i)
    missing_values(i, 0) = own_mean(missing_units[i], 0) + sd * rng->rnorm();
  own_component->setScore(missing_values, missing_units);
}

void OneVarOrdinal::drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                                   const arma::Mat<double>& X) {
  if (!has_missing) {
    // The own level's variance still has to follow the draws when there is nothing to impute,
    // because the links of level 1 and above are built on it.
    variances(0, X);
    return;
  }
  check_imputation_centring(centring(), components.size());

  ownMean(X);
  OrdComponent& own = *own_component;
  const double sigma2 = own.residual_variance;
  // The random-walk step is in units of the residual standard deviation: a multiplier of 2 with
  // variance 1 steps by 2.
  const double step = tune_records[0].multiplier * std::sqrt(sigma2);
  const uword q = missing_units.n_elem;
  proposed_categories = own.observed;
  for (uword i = 0; i < q; ++i) {
    const uword unit = missing_units[i];
    missing_latent(i, 0) = own.scores(unit, 0);
    missing_values(i, 0) = missing_latent(i, 0) + rng->rnorm() * step;
    // The outcome models see categories, so the latent proposal is cut at the current thresholds.
    // Observed units keep their category from the copy above.
    proposed_categories[unit] = own.category_of(missing_values(i, 0));
  }

  // Both likelihoods come per unit of the own level, which lets the missing units be judged one by
  // one. The component keeps its old scores until both are computed.
  const arma::Col<double> ll_current = outcomes.computeLL(data, static_cast<int>(own_level));
  check_likelihood(ll_current, own.scores.n_rows);
  proposal_data = data;
  writeOwnValues(proposed_categories, category_mean);
  const arma::Col<double> ll_proposal =
      outcomes.computeLL(proposal_data, static_cast<int>(own_level));
  check_likelihood(ll_proposal, own.scores.n_rows);

  // The lambdas supply the current latent value, indexed by position among the missing, and the
  // latent mean, indexed by unit. setScore then takes missing_values for every missing unit, so a
  // rejected entry has to hold its old value by that point.
  accept_missing(
      missing_units, ll_proposal, ll_current, sigma2,
      [this](const uword& i, const uword&) { return missing_latent(i, 0); },
      [this](const uword&, const uword& unit) { return own_mean(unit, 0); }, *rng,
      tune_records[0], missing_values);
  own.setScore(missing_values, missing_units);
  variances(0, X);
}

}  // namespace sem
}  // namespace velto
