// The ordinal layer and the ordinal probit model: construction, categories,
// reported parameters, tuning and attachments.
#include "sem/models/ordinal/ordinal.hpp"

#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

// Turns an ordered outcome into category values, per-category unit lists and start thresholds,
// then serves the bookkeeping around a latent-normal sweep. The constructor validates the outcome
// before the regression core is built, and everything later rests on the state it leaves:
// categories and thresholds in matching ascending order, with the first threshold at 0. Latent
// values map back to categories through those thresholds, while tuning adapts the proposal records
// and merges threshold summaries. Ordinal adds the parameter vector, predictions and solver hooks,
// passing most of that work to the core after its own checks.
double Ordinal::priBeta = 5.0;

namespace {

/// The cluster view, once the outcome is known to fit it: one value per
/// unit, missing positions among the units. Checked before the core draws
/// its random effects, so a refused model consumes no draws.
const estimator::cluster& fitting(const estimator::cluster& clusters,
                                  const arma::Col<double>& outcome,
                                  const arma::Col<unsigned long long>& missing_rows) {
  // The count is converted to Armadillo's unsigned index type so that both checks below compare
  // unsigned values.
  const auto n = static_cast<arma::uword>(clusters.n_units);
  if (outcome.n_elem != n) {
    throw error_debug("The ordinal outcome has " + std::to_string(outcome.n_elem) +
                      " values for " + std::to_string(n) + " units.");
  }
  // The emptiness test must come first, because max() of an empty column is an error. Indices are
  // unsigned and zero-based, so checking the largest one covers them all: with 5 units, 4 passes
  // and 5 is refused.
  if (!missing_rows.is_empty() && missing_rows.max() >= n) {
    throw error_debug("A missing unit (" + std::to_string(missing_rows.max()) +
                      ") lies beyond the " + std::to_string(n) + " units of the model.");
  }
  // Handing the argument back lets the checks run inside the core's constructor argument list,
  // ahead of the core's own body.
  return clusters;
}

}  // namespace

// ---- Threshold -------------------------------------------------------------------

OrdinalThreshold::OrdinalThreshold()
    : below_into(0, 0), below_from(0, 0), above_into(0, 0), above_from(0, 0) {}

// Delegating first gives the spans their 0 to 0 placeholders, which stay in place for fewer than
// two thresholds.
OrdinalThreshold::OrdinalThreshold(const arma::Col<double>& thresholds) : OrdinalThreshold() {
  window.mean = thresholds;
  window.count = 1;
  cumulative = window;
  const arma::uword T = thresholds.n_elem;
  single = T == 1;
  // The guard also protects the unsigned arithmetic: with T = 1, T - 2 would wrap to a huge index.
  // With T = 3 the below spans copy 0..1 into 1..2, and the above spans copy 1..2 into 0..1.
  if (T >= 2) {
    below_into = arma::span(1, T - 1);
    below_from = arma::span(0, T - 2);
    above_into = arma::span(0, T - 2);
    above_from = arma::span(1, T - 1);
  }
}

// The merge has to come first, since the next lines overwrite the window. The emptied sum_sq with
// count 1 is the same state the constructor leaves: a single point with no spread.
void OrdinalThreshold::update() {
  cumulative += window;
  window.mean = cumulative.mean;
  window.sum_sq.reset();
  window.count = 1;
}

// ---- construction ----------------------------------------------------------------

template <class Core>
OrdinalCore<Core>::OrdinalCore(const arma::Col<double>& outcome,
                               const arma::Col<unsigned long long>& missing_rows,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts)
    // The virtual base is built by the most-derived class; this one is ignored.
    : estimator::Outcome(nullptr, data::ordinal, estimator::index_column(),
                         estimator::index_column(), std::vector<estimator::index_column>(), 0, 0,
                         false),
      Core(missing_rows, fitting(clusters, outcome, missing_rows), priors, draw_resid,
           has_intercept, random_intercepts),
      latent_tune(3.0, 0, 0, 0.55, 0.45, 0.5, tune_latent_alt),
      thresh_tune(1.0, 0, 0, 0.39999999999999997, 0.3, 0.35, tune_threshold) {
  // A missing unit's value, whatever it holds, is no observation.
  arma::Col<double> observed = outcome;
  // NaN compares unequal to everything, so a missing unit enters neither the categories nor any
  // category_rows list.
  observed.elem(missing_rows).fill(arma::datum::nan);
  // unique() sorts ascending, which fixes the category order used everywhere else. Observed values
  // 3, 1, 2, 1 give categories 1, 2, 3, hence K = 3 and two thresholds.
  categories = arma::unique(observed.elem(arma::find_finite(observed)));
  const arma::uword K = categories.n_elem;
  if (K < 2) {
    throw error_debug("An ordinal outcome needs two or more observed categories, not " +
                      std::to_string(K) + ".");
  }
  // Exact floating-point equality works here because the categories are copies of the very values
  // they are compared with.
  category_rows.reserve(K);
  for (arma::uword k = 0; k < K; ++k) category_rows.push_back(arma::find(observed == categories[k]));

  latent_values.zeros(outcome.n_elem);

  // The start thresholds cut the standard normal at the cumulative observed
  // shares, shifted so that the first lies at 0.
  const arma::uword T = K - 1;
  // A binary outcome has a single threshold, which stays at this 0; the block below is needed from
  // three categories up.
  thresholds.zeros(T);
  if (T > 1) {
    double total = 0.0;
    for (const auto& rows : category_rows) total += static_cast<double>(rows.n_elem);
    double c = 0.0;
    // The loop stops before the last category, whose cumulative share of 1 would put a cut at
    // infinity. Shares 0.2, 0.5 and 0.3 give cuts at about -0.84 and 0.52, which the shift below
    // turns into 0 and 1.37.
    for (arma::uword i = 0; i < T; ++i) {
      c += static_cast<double>(category_rows[i].n_elem) / total;
      thresholds[i] = iPhi(c, true);
    }
    // The shift is copied out because the subtraction also changes element 0.
    const double first = thresholds[0];
    thresholds -= first;
  }
  // Built after the shift, because the summaries take the thresholds as their starting mean.
  threshold_stats = Threshold(thresholds);
  // This count includes the fixed first threshold, unlike n_estimated(), which leaves it out.
  this->n_params += static_cast<int>(T);
}

// As the most-derived class, this one supplies the virtual Outcome base, whose last argument
// records whether any unit is missing. That base is constructed before the ordinal layer and its
// core.
Ordinal::Ordinal(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
                 const arma::Col<double>& outcome, const unsigned& outcome_column,
                 const estimator::index_column& predictor_columns,
                 const std::vector<estimator::compute>& predictor_computes,
                 const std::vector<estimator::index_column>& level_columns,
                 const std::vector<std::vector<estimator::compute>>& level_computes,
                 const std::vector<estimator::index_column>& phantom_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const estimator::cluster& clusters, const int* priors,
                 const bool& draw_resid, const bool& has_intercept,
                 const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, data::ordinal, estimator::index_column{outcome_column},
                         predictor_columns, predictor_computes, level_columns, level_computes,
                         phantom_columns, n_levels, own_level, !missing_rows.is_empty()),
      OrdinalCore<WeightedCore>(outcome, missing_rows, clusters, priors, draw_resid,
                                has_intercept, random_intercepts) {}

// ---- categories and reported parameters --------------------------------------------

template <class Core>
double OrdinalCore<Core>::categorize(const double& x) const {
  const arma::uword T = thresholds.n_elem;
  // Comparing with the literal 0 relies on the first threshold being fixed there.
  if (x <= 0.0) return categories[0];
  if (x > thresholds[T - 1]) return categories[T];
  // Intervals are open below and closed above: with thresholds 0 and 1.4, x = 1.4 gives
  // categories[1] and x = 1.5 has already returned categories[2]. With one threshold the loop has
  // no passes.
  for (arma::uword k = 1; k < T; ++k)
    if (thresholds[k - 1] < x && x <= thresholds[k]) return categories[k];
  // NaN ends here because every comparison above is false for it.
  throw error_debug("ERROR: Unable to categorize latent value.");
}

template <class Core>
arma::Col<double> OrdinalCore<Core>::categorize(arma::Col<double> x) const {
  // The parameter is taken by value, so the overwriting stays in this copy and the caller's latent
  // values are kept.
  for (double& v : x) v = categorize(v);
  return x;
}

arma::Col<double> Ordinal::params() const {
  // The thresholds sit at the tail, so code that splits this vector must count them from the end
  // or after the core's own length.
  return arma::join_cols(RegressionCore::params(), thresholds);
}

template <class Core>
void OrdinalCore<Core>::tune() {
  // A lone threshold is fixed at 0 and has no move to tune. The curvature is retaken after the
  // record has been adapted.
  if (thresholds.n_elem > 1 && thresh_tune.kind != tune_logistic) {
    thresh_tune.tune();
    thresh_langevin.retake_curvature();
  }
  if (this->impute) this->impute_tune.tune();
  // The latent record matters only for Metropolis draws, which happen when other models read y*
  // and no solver supplies its conditional. The threshold window is merged under the same
  // condition.
  if (!latent_indicator.is_empty() && !this->impute_solver) {
    latent_tune.tune();
    threshold_stats.update();
  }
  if (!this->random_effect_columns.empty())
    for (auto& record : this->level_tunes) record.tune();
}

template <class Core>
void OrdinalCore<Core>::addIndicator(const estimator::index_column& list,
                                     const estimator::indicator_type& kind) {
  if (kind != estimator::indicator_missing) {
    Core::addIndicator(list, kind);
    return;
  }
  if (list.n_elem > 1) throw error_debug("Improper indicator length!");
  // An empty list leaves an indicator set earlier in place.
  if (list.n_elem == 1) latent_indicator = list;
}

estimator::constraint Ordinal::constraint(const parameter_type& kind, const unsigned& index,
                                          const unsigned& second) {
  // The text is held in a named string so that the pointer passed below stays valid for the whole
  // call.
  const std::string refusal = std::string("Unrecognized constraint for ") + name_ + " model.";
  return shared_constraint(kind, index, second, refusal.c_str());
}

// ---- the sweep and its wiring ------------------------------------------------------------

template <class Core>
unsigned OrdinalCore<Core>::n_estimated() const {
  // The first threshold is fixed and the residual variance is no parameter;
  // a variance model counts its own coefficients.
  arma::uword count = this->held_betas.is_empty() ? this->beta.n_elem : this->drawn_betas.n_elem;
  // A symmetric P x P matrix has P(P + 1)/2 distinct values, so a 2 x 2 one adds 3. With 4 drawn
  // coefficients and 3 thresholds the total is 4 + 3 + 3 - 1 = 9.
  for (const auto& P : this->level_precisions) count += P.n_rows * (P.n_rows + 1) / 2;
  return static_cast<unsigned>(count + thresholds.n_elem - 1);
}

template <class Core>
tune_results OrdinalCore<Core>::tuneResults() const {
  tune_results out{thresh_tune, latent_tune, this->impute_tune};
  // Random-effect records go last, so the leading three keep their positions however many levels
  // there are.
  out.records.insert(out.records.end(), this->level_tunes.begin(), this->level_tunes.end());
  return out;
}

template <class Core>
void OrdinalCore<Core>::addTransform(const evaluate::pair& transform) {
  if (transform.identity) return;
  throw error("ERROR: Cannot perform transformations on Ordinal Variables.");
}

template <class Core>
const arma::Col<double>* OrdinalCore<Core>::unit_variances_of(const arma::Mat<double>&) {
  // Null tells the sweep that one residual variance serves every unit; a core with per-unit
  // variances has to override this.
  return nullptr;
}

arma::Mat<double> Ordinal::predicted(const arma::Mat<double>& data) const {
  // At level 0 the rows of data are used as they are. Above it, probabilities are computed once
  // per unit and then repeated for each data row: rows in units 0, 0, 1 receive result rows 0, 0,
  // 1.
  if (own_level == 0) return compute_predicted_prob(data);
  arma::Mat<double> buffer;
  const arma::Mat<double> units = compute_predicted_prob(model_rows(data, buffer));
  return units.rows(unit_of_rows(data));
}

void Ordinal::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                      const distribution_type& kind) {
  // The kind is checked before the move, so a refused call leaves the current solver untouched.
  // Once a solver is set, tune() stops adapting the latent record.
  if (kind != plain_predictor) {
    throw error_debug(std::string("Unable to set autosolver for ") + name_ + ".");
  }
  impute_solver = std::move(solver);
}

Ordinal::normal_factor Ordinal::distributionFunc(const distribution_type& kind,
                                                 const autosolver::solution& solution,
                                                 const int& level) const {
  const std::string refusal = std::string("Unable to get autosolver function for ") + name_ + ".";
  return normal_factor_of(kind, solution, level, refusal.c_str());
}

Ordinal::normal_1D_factor Ordinal::distributionFunc(const distribution_type& kind,
                                                    const autosolver::solution& solution) const {
  const std::string refusal = std::string("Unable to get autosolver function for ") + name_ + ".";
  return normal_1D_factor_of(kind, solution, refusal.c_str());
}

Ordinal::inv_gamma_factor Ordinal::distributionFunc(const distribution_type&) const {
  // Throws for every kind, since this model's residual variance is fixed and has no distribution
  // to offer.
  throw error_debug(std::string("Cannot obtain distribution for ") + name_ + " variables.");
}

autosolver::normal Ordinal::_dist_phantom_d1(const arma::Mat<double>& rows,
                                             const autosolver::normal& in, const unsigned& k,
                                             const int& level) const {
  if (level != static_cast<int>(own_level)) throw error_debug("Cannot derive for other levels.");
  if (detail::is_empty(in)) {
    throw error_debug(std::string("Cannot be null distribution for ") + name_ +
                      " solving Phantom.");
  }
  // The qualified name calls the core's version directly; an unqualified call would dispatch back
  // to this override and recurse.
  return RegressionCore::_dist_phantom_d1(rows, in, k, level);
}

// The template bodies above are visible only in this source file, so they are instantiated
// explicitly for each core. A new OrdinalCore member defined here needs an entry in this list, or
// callers elsewhere may fail to link.
#define VELTO_ORDINAL_LAYER(Core)                                                              \
  template OrdinalCore<Core>::OrdinalCore(                                                       \
      const arma::Col<double>&, const arma::Col<unsigned long long>&, const estimator::cluster&,  \
      const int*, const bool&, const bool&, const std::vector<unsigned>&);                        \
  template double OrdinalCore<Core>::categorize(const double&) const;                            \
  template arma::Col<double> OrdinalCore<Core>::categorize(arma::Col<double>) const;             \
  template void OrdinalCore<Core>::tune();                                                        \
  template void OrdinalCore<Core>::addIndicator(const estimator::index_column&,                  \
                                                const estimator::indicator_type&);               \
  template unsigned OrdinalCore<Core>::n_estimated() const;                                      \
  template tune_results OrdinalCore<Core>::tuneResults() const;                                  \
  template void OrdinalCore<Core>::addTransform(const evaluate::pair&);                          \
  template const arma::Col<double>* OrdinalCore<Core>::unit_variances_of(const arma::Mat<double>&);
VELTO_ORDINAL_LAYER(WeightedCore)
VELTO_ORDINAL_LAYER(NormalScale)
#undef VELTO_ORDINAL_LAYER

}  // namespace sem
}  // namespace velto
