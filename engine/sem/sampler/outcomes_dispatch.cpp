// The model factory of the outcome set: one object per model, chosen by the
// model's kind and link, with its registrations and starting values.

#include "sem/sampler/outcomes.hpp"

#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/convert.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/framework/starts.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/factor/factor_weighted.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/block/multi_factor.hpp"
#include "sem/models/block/multi_normal.hpp"
#include "sem/models/logit/nbinomial.hpp"
#include "sem/models/logit/nominal.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_hev.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/normal/normal_weighted.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"
#include "sem/models/ordinal/ordinal_weighted.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/rstar.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/own_level.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

// What buildModels works out for one model and hands, read-only, to dispatch, dispatchNominal and
// startModel. Each model gets a fresh one, so a field that its kind does not fill keeps its
// default (NaN or empty), and a constructor argument read from it carries that default.
struct Outcomes::model_inputs {
  int level_index = 0;
  unsigned own_level = 0;
  unsigned random_level = 0;  ///< the level index with random effects, else 0
  estimator::cluster clusters;
  unsigned outcome_column = 0;
  // Positions among the model's units, not rows of the data matrix; observed_rows counts the same
  // way, whereas outcome_rows below holds data rows. The two agree only when every data row is a
  // unit of its own.
  index_column missing_rows;
  /// Missingness models: the units on which the outcome is observed.
  index_column observed_rows;
  index_column predictors;
  std::vector<estimator::compute> predictor_computes;
  // This and the two other random-effect lists stay empty for a model without random effects,
  // matching random_level 0.
  std::vector<index_column> random;
  std::vector<std::vector<estimator::compute>> random_computes;
  std::vector<index_column> phantoms;
  // Not used for count models: dispatch passes them the result of draws_dispersion instead.
  bool draw_resid = true;
  bool has_intercept = false;
  std::vector<unsigned> random_intercepts;
  /// Ordinal outcomes: the mean of the observed values of the model's units.
  double observed_mean = std::numeric_limits<double>::quiet_NaN();
  /// Nominal outcomes: the category proportions, the reference first.
  arma::Row<double> category_props;
  /// Ordinal outcomes: the outcome of every unit of the model's level.
  arma::Col<double> outcome_values;
  /// Several continuous outcomes: per outcome, the data rows to draw.
  std::vector<index_column> outcome_rows;
};

namespace {

index_column index_of(const std::vector<unsigned>& columns) {
  index_column out(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) out(i) = columns[i];
  return out;
}

// An empty inner list gives an empty column rather than being dropped, so entry i of the result
// still belongs to entry i of the input.
std::vector<index_column> index_of(const std::vector<std::vector<unsigned>>& lists) {
  std::vector<index_column> out;
  out.reserve(lists.size());
  for (const auto& columns : lists) out.push_back(index_of(columns));
  return out;
}

// The outcome of the model's units, in unit order.
arma::Col<double> unit_outcomes(const arma::Mat<double>& data, const unsigned& column,
                                const estimator::cluster& units) {
  if (column >= data.n_cols)
    throw error_debug("Outcome column " + std::to_string(column) + " is outside the data.");
  const arma::Col<double> all = data.col(column);
  // A null or empty row list means that every data row is a unit. Otherwise element k is the value
  // at the k-th listed row: with rows {0, 3} and a column 5, 5, 5, 2 the result is 5, 2. The
  // helpers below rely on this order when they return unit positions.
  return units.rows == nullptr || units.rows->is_empty() ? all
                                                         : arma::Col<double>(all.elem(*units.rows));
}

// Rows of the model's units, in unit order, whose outcome is missing.
index_column missing_units(const arma::Mat<double>& data, const unsigned& column,
                           const estimator::cluster& units) {
  // Infinite values count as missing along with NaN. The positions refer to the unit vector: with
  // unit rows {0, 4, 8} and a NaN at data row 4, the result is 1, not 4.
  return arma::conv_to<index_column>::from(
      arma::find_nonfinite(unit_outcomes(data, column, units)));
}

// Rows of the model's units, in unit order, whose outcome is observed.
index_column observed_units(const arma::Mat<double>& data, const unsigned& column,
                            const estimator::cluster& units) {
  // The exact complement of missing_units: each unit is either finite or not, so it lands in one
  // of the two lists and never in both.
  return arma::conv_to<index_column>::from(arma::find_finite(unit_outcomes(data, column, units)));
}

// Mean of the observed outcome values of the model's units.
double observed_mean(const arma::Mat<double>& data, const unsigned& column,
                     const estimator::cluster& units) {
  const arma::Col<double> values = unit_outcomes(data, column, units);
  const arma::Col<double> observed = values.elem(arma::find_finite(values));
  // With nothing observed the result is NaN, the same as the default of
  // model_inputs::observed_mean, so no made-up frequency stands in for a missing one.
  return observed.is_empty() ? std::numeric_limits<double>::quiet_NaN() : arma::mean(observed);
}

// The proportion of every category over the units whose category is observed
// (finite first dummy), the reference first.
arma::Row<double> category_proportions(const arma::Mat<double>& data,
                                       const std::vector<unsigned>& dummies,
                                       const estimator::cluster& units) {
  // One slot more than there are dummies, because the reference category has no column of its own.
  // The list of dummies must not be empty, as its first column decides which units count;
  // buildModels throws earlier for a model without outcome columns.
  arma::Row<double> props(dummies.size() + 1, arma::fill::zeros);
  const arma::Col<double> first = unit_outcomes(data, dummies.front(), units);
  const arma::Col<arma::uword> observed = arma::find_finite(first);
  if (observed.is_empty()) {
    props.fill(std::numeric_limits<double>::quiet_NaN());
    return props;
  }
  // Every dummy is averaged over the units picked by the first one, so all proportions share one
  // denominator. A unit that is finite in the first dummy but NaN in a later one would turn that
  // proportion, and then the reference's, into NaN.
  for (std::size_t k = 0; k < dummies.size(); ++k) {
    const arma::Col<double> dummy = unit_outcomes(data, dummies[k], units);
    props[k + 1] = arma::mean(arma::Col<double>(dummy.elem(observed)));
  }
  // The reference takes what the dummies leave over. Dummy means of 0.3 and 0.2 give 0.5 here, so
  // the row reads 0.5, 0.3, 0.2 and sums to one.
  props[0] = 1.0 - arma::accu(props.tail(dummies.size()));
  return props;
}

// Whether a count model draws its dispersion: estimated, and unlabelled or
// labelled once. A generated label still leaves the draw to the model.
bool draws_dispersion(const Model& model, const model::parameter_map& map) {
  // The answer has to agree with bindConstraints, which leaves a label used once to the model and
  // draws a label used more often itself. If both said yes, the dispersion would be drawn twice
  // per sweep; if neither did, it would stay at its start.
  const model::parameter& dispersion = model.residualVariance;
  if (!dispersion.isEstimated) return false;
  if (!dispersion.isLabelled) return true;
  const auto entry = map.find(dispersion.label());
  // A label that the map does not know is treated like one used once: the model draws it.
  return entry == map.end() || entry->second.uses <= 1;
}

// First values of a count's missing units: geometric counts with the mean of
// the observed ones (all zero when every observed count is). The column has
// observed values: the starting values refuse one without.
void impute_first_counts(arma::Mat<double>& data, const unsigned& column,
                         const estimator::cluster& units, Random& rng) {
  arma::Col<double> values = unit_outcomes(data, column, units);
  const arma::Col<arma::uword> missing = arma::find_nonfinite(values);
  // Leaves before the generator is touched, so a complete count column uses up no random numbers.
  if (missing.is_empty()) return;
  const double m = arma::mean(arma::Col<double>(values.elem(arma::find_finite(values))));
  // With size 1 and success probability p the mean is (1 - p) / p, so p = 1 / (m + 1) gives mean
  // m. For m = 3, p is 0.25 and the mean 0.75 / 0.25 = 3; for m = 0, p is 1 and every draw is
  // zero.
  values.elem(missing) = rng.rnbin(1.0, arma::vec(missing.n_elem, arma::fill::value(1 / (m + 1))));
  // Here units and data rows coincide, so the completed vector is the column itself. Otherwise it
  // has one element per unit and must be spread over the rows through the row index below.
  if (units.rows == nullptr || units.rows->is_empty()) {
    data.col(column) = values;
    return;
  }
  if (units.row_index.empty() || units.row_index[0] == nullptr ||
      units.row_index[0]->n_elem != data.n_rows)
    throw error_debug("The count model's units do not cover the data rows.");
  const arma::Col<arma::uword>& unit_of = *units.row_index[0];
  // The whole column is rewritten, not just the imputed rows, so all rows of a unit end up with
  // the value of that unit: if rows 4 and 5 both map to unit 1, both receive values[1].
  for (arma::uword d = 0; d < data.n_rows; ++d) data(d, column) = values[unit_of[d]];
}

/// A factor's column starts at one standard normal draw per unit, which
/// every data row of the unit carries.
void first_latent_draw(arma::Mat<double>& data, const unsigned& column_index,
                       const unsigned& own_level, const estimator::cluster& view, Random& rng) {
  // The column is written through a raw pointer below, which does no bounds checks of its own, so
  // the index has to be tested first.
  if (column_index >= data.n_cols)
    throw error_debug("The factor's column " + std::to_string(column_index) +
                      " is outside the data.");
  double* column = data.colptr(column_index);
  if (own_level == 0) {
    for (arma::uword i = 0; i < data.n_rows; ++i) column[i] = rng.rnorm();
    return;
  }
  // A negative unit count must be caught before the cast below, which would turn it into a huge
  // unsigned size.
  if (view.row_index.empty() || view.row_index[0]->n_elem != data.n_rows || view.n_units < 0)
    throw error_debug("The factor's units do not map the data rows.");
  arma::Col<double> units(static_cast<arma::uword>(view.n_units));
  // All unit values are drawn before any row is filled. The number of random numbers used is then
  // the number of units, whatever the number or order of their rows, and rows of one unit cannot
  // get different values.
  for (arma::uword k = 0; k < units.n_elem; ++k) units[k] = rng.rnorm();
  const arma::Col<arma::uword>& unit_of_row = *view.row_index[0];
  for (arma::uword i = 0; i < data.n_rows; ++i) {
    if (unit_of_row[i] >= units.n_elem)
      throw error_debug("Data row " + std::to_string(i) + " belongs to no unit of the factor.");
    column[i] = units[unit_of_row[i]];
  }
}

/// Per outcome of a model with several, the rows of the whole data matrix
/// it draws: where a latent outcome is observed, else where it is missing.
std::vector<index_column> outcome_rows(const Model& model, const arma::Mat<double>& data) {
  const std::vector<unsigned> columns = model.yind();
  const std::vector<int> kinds = model.kinds();
  std::vector<index_column> out;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (columns[j] >= data.n_cols)
      throw error_debug("Outcome column " + std::to_string(columns[j]) + " is outside the data.");
    // If the list of kinds is shorter than the list of columns, the outcomes beyond its end count
    // as not latent and get their missing rows.
    const bool latent = j < kinds.size() && kinds[j] == data::latent;
    const arma::Col<double> values = data.col(columns[j]);
    // These are rows of the full data matrix, with no unit view applied. For values 1.2, NaN, 0.7
    // a latent outcome gives rows 0 and 2, any other outcome gives row 1.
    const arma::uvec rows = latent ? arma::uvec(arma::find_finite(values))
                                   : arma::uvec(arma::find_nonfinite(values));
    out.push_back(arma::conv_to<index_column>::from(rows));
  }
  return out;
}

}  // namespace

// Goes through the list in order and finishes one model, from inputs to object to starting values,
// before the next. Models write into data and draw from the shared generator along the way, so
// changing the order of models or steps changes the later draws under the same seed.
void Outcomes::buildModels(const ModelList& list, arma::Mat<double>& data, const int* priors) {
  for (const Model& model : list.models) {
    const int kind = model.kind();
    // These kinds leave no place in models, unlike the block marker below, which leaves an empty
    // pointer. Code that looks up models by position depends on that difference.
    if (kind == data::parameter || kind == data::computation) continue;
    if (kind == data::multi_marker) {  // the block takes this place later
      // The empty pointer keeps the positions of the models behind it in step with the list. It
      // must not be dereferenced until the block is put in; entryAt-style lookups have to test for
      // null, not only for the range.
      models.emplace_back();
      continue;
    }

    model_inputs in;
    in.level_index = model.levels;
    in.own_level = ownLevel(static_cast<unsigned>(L), static_cast<unsigned>(model.levels));
    const bool random_effects = model.n_re() != 0;
    // A cluster-level model without random effects still has a nonzero level_index, which picks
    // its clusters and weights, but a random_level of 0.
    in.random_level = random_effects ? static_cast<unsigned>(model.levels) : 0u;
    in.clusters = mcmc->clusters(in.level_index);
    const std::vector<unsigned> outcomes = model.yind();
    if (outcomes.empty()) throw error_debug("Model has no outcome column.");
    in.outcome_column = outcomes.front();
    if (outcomes.size() > 1 && kind == data::continuous) in.outcome_rows = outcome_rows(model, data);
    // Has to be read before startModel fills a count's missing values: afterwards an imputed value
    // looks like an observed one, and the model would no longer know which units to keep drawing.
    in.missing_rows = missing_units(data, in.outcome_column, in.clusters);
    if (kind == 6) in.observed_rows = observed_units(data, in.outcome_column, in.clusters);
    if (kind == data::ordinal) {
      in.observed_mean = observed_mean(data, in.outcome_column, in.clusters);
      in.outcome_values = unit_outcomes(data, in.outcome_column, in.clusters);
    }
    if (kind == data::nominal) in.category_props = category_proportions(data, outcomes, in.clusters);
    in.predictors = index_of(model.xind());
    in.predictor_computes = estimator::convert(model.xindCompute(parameter_map));
    // Without random effects the model sees no level above its own.
    if (random_effects) {
      in.random = index_of(model.zind());
      in.random_computes = estimator::convert(model.zindCompute(parameter_map));
      in.random_intercepts = model.hasRandomIntercept();
    }
    in.phantoms = index_of(model.dind());
    in.draw_resid = model.isDrawResid(parameter_map);
    in.has_intercept = model.fixedIntercept;

    // The new object must be the last in models before startModel runs, because that method takes
    // its model from the back of the list. The latent draw comes in between, so that the starting
    // values are computed from a column that is already filled.
    models.push_back(dispatch(model, in, priors));
    // Column by column: one standard normal per unit and factor (a phantom has one).
    if (kind == data::latent || kind == data::phantom)
      for (const unsigned column : outcomes)
        first_latent_draw(data, column, in.own_level, in.clusters, *generator);
    startModel(model, in, data);
  }
}

// Builds the object but neither stores it nor gives it starting values; buildModels does both. The
// kind is chosen first, then the link, and a pair without a class throws rather than falling back
// to a similar model.
std::shared_ptr<estimator::Outcome> Outcomes::dispatch(const Model& model,
                                                       const model_inputs& in,
                                                       const int* priors) {
  // Tested for continuous and latent outcomes only. A nominal model also has several columns, its
  // dummies, but goes its own way through dispatchNominal.
  const bool single = model.yind().size() == 1;
  const int link = model.link;
  switch (model.kind()) {
    case data::continuous: {
      // With several outcomes the link is not consulted, and the random and phantom columns are
      // not passed on.
      if (!single)
        return std::make_shared<MultiNormal>(this, in.outcome_rows, model.yind(), in.predictors,
                                             in.predictor_computes, in.random_level,
                                             in.own_level, in.clusters, priors, in.draw_resid,
                                             in.has_intercept);
      switch (link) {
        case model::link_identity:
        case model::link_yjt:
        case model::link_with_scale:
        case model::link_yjt_scale: {
          // A modelled residual variance comes as an entry of its own, which
          // the variance-link stage joins to this model.
          const bool scale_link = link == model::link_with_scale || link == model::link_yjt_scale;
          // Held by the base type so that the indicator and transformation steps below are written
          // once for both classes.
          std::shared_ptr<estimator::Outcome> regression;
          if (scale_link) {
            regression = std::make_shared<NormalScale>(
                this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
                in.random, in.random_computes, in.phantoms, in.random_level, in.own_level,
                in.clusters, priors, in.draw_resid, in.has_intercept, in.random_intercepts);
          } else {
            regression = std::make_shared<Normal>(
                this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
                in.random, in.random_computes, in.phantoms, in.random_level, in.own_level,
                in.clusters, priors, in.draw_resid, in.has_intercept, in.random_intercepts);
          }
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            regression->addIndicator(index_of(random_columns), estimator::indicator_random);
          // A Yeo-Johnson wrapper takes the transformation itself.
          if (link == model::link_yjt || link == model::link_yjt_scale)
            return dispatchYjt(model, in.clusters, regression);
          // Only the identity and plain scale links get here; both Yeo-Johnson links have already
          // returned with their wrapper, so the transformation is not added twice.
          regression->addTransform(model.pair());
          return regression;
        }
        case model::link_weighted: {
          auto weighted = std::make_shared<NormalWeighted>(
              this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
              in.random, in.random_computes, in.phantoms, in.random_level, in.own_level,
              in.clusters, priors, in.draw_resid, in.has_intercept, in.random_intercepts,
              mcmc->weights(in.level_index));
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            weighted->addIndicator(index_of(random_columns), estimator::indicator_random);
          weighted->addTransform(model.pair());
          return weighted;
        }
        case model::link_hev: {
          auto hev = std::make_shared<NormalHev>(
              this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
              in.random, in.random_computes, in.phantoms, in.random_level, in.own_level,
              in.clusters, priors, in.draw_resid, in.has_intercept, in.random_intercepts);
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            hev->addIndicator(index_of(random_columns), estimator::indicator_random);
          hev->addTransform(model.pair());
          return hev;
        }
        default: throw error_debug("Invalid Link for normal model!");
      }
    }
    case data::ordinal:
      switch (link) {
        // Unlike the other ordinal links, this one registers no latent indicator columns and takes
        // a transformation. startModel leaves it out of the latent step for the same reason.
        case model::link_logit: {
          // The imputation proposes a 1 with the outcome's observed frequency.
          auto logistic = std::make_shared<Logistic>(
              this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
              in.random, in.random_computes, in.phantoms, in.random_level, in.own_level,
              in.clusters, priors, in.draw_resid, in.has_intercept, in.random_intercepts,
              in.observed_mean);
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            logistic->addIndicator(index_of(random_columns), estimator::indicator_random);
          logistic->addTransform(model.pair());
          return logistic;
        }
        case model::link_weighted: {
          auto weighted = std::make_shared<OrdinalWeighted>(
              this, in.missing_rows, in.outcome_values, in.outcome_column, in.predictors,
              in.predictor_computes, in.random, in.random_computes, in.phantoms, in.random_level,
              in.own_level, in.clusters, priors, in.draw_resid, in.has_intercept,
              in.random_intercepts, mcmc->weights(in.level_index));
          // Registers the columns that startModel later fills from latent(). Both sides read
          // model.latentIndicators(), so the order of the columns must stay the same in the two
          // places.
          weighted->addIndicator(index_of(model.latentIndicators()), estimator::indicator_missing);
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            weighted->addIndicator(index_of(random_columns), estimator::indicator_random);
          return weighted;
        }
        case model::link_probit: {
          auto ordinal = std::make_shared<Ordinal>(
              this, in.missing_rows, in.outcome_values, in.outcome_column, in.predictors,
              in.predictor_computes, in.random, in.random_computes, in.phantoms, in.random_level,
              in.own_level, in.clusters, priors, in.draw_resid, in.has_intercept,
              in.random_intercepts);
          ordinal->addIndicator(index_of(model.latentIndicators()), estimator::indicator_missing);
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            ordinal->addIndicator(index_of(random_columns), estimator::indicator_random);
          return ordinal;
        }
        case model::link_with_scale: {
          // Its variance model is joined once every model exists.
          auto scale = std::make_shared<OrdinalScale>(
              this, in.missing_rows, in.outcome_values, in.outcome_column, in.predictors,
              in.predictor_computes, in.random, in.random_computes, in.phantoms, in.random_level,
              in.own_level, in.clusters, priors, in.draw_resid, in.has_intercept,
              in.random_intercepts);
          scale->addIndicator(index_of(model.latentIndicators()), estimator::indicator_missing);
          const std::vector<unsigned> random_columns = model.randomIndicators();
          if (!random_columns.empty())
            scale->addIndicator(index_of(random_columns), estimator::indicator_random);
          return scale;
        }
        default: throw error_debug("Unrecognized Link for Ordinal variables!");
      }
    case data::count: {
      // The flag for drawing the dispersion replaces draw_resid here, so a label shared by several
      // models is left to the joint step set up in bindConstraints.
      auto count = std::make_shared<NBinomial>(
          this, in.missing_rows, in.outcome_column, in.predictors, in.predictor_computes,
          in.random, in.random_computes, in.phantoms, in.random_level, in.own_level, in.clusters,
          priors, draws_dispersion(model, parameter_map), in.has_intercept, in.random_intercepts);
      const std::vector<unsigned> random_columns = model.randomIndicators();
      if (!random_columns.empty())
        count->addIndicator(index_of(random_columns), estimator::indicator_random);
      count->addTransform(model.pair());
      return count;
    }
    case data::nominal:
      if (link == model::link_logit) return dispatchNominal(model, in, priors);
      if (link == model::link_probit)
        throw error_debug("Probit Link not avaiable for Nominal variables Outcomes!");
      throw error_debug("Unrecognized Link for Nominal variables!");
    // The only kind for which buildModels fills observed_rows. It receives both halves of the
    // units, missing and observed, and no flag for drawing a residual variance.
    case 6: {  // missing-data indicator
      auto rstar = std::make_shared<Rstar>(
          this, in.missing_rows, in.observed_rows, in.outcome_column, in.predictors,
          in.predictor_computes, in.random, in.random_computes, in.phantoms, in.random_level,
          in.own_level, in.clusters, priors, in.has_intercept, in.random_intercepts);
      const std::vector<unsigned> rstar_columns = model.missingIndicators();
      if (!rstar_columns.empty())
        rstar->addIndicator(index_of(rstar_columns), estimator::indicator_missing);
      return rstar;
    }
    case data::latent:
      // As for continuous outcomes, several factors in one model form a block whose link is not
      // looked at.
      if (!single)
        return std::make_shared<MultiFactor>(this, model.yind(), in.predictors,
                                             in.predictor_computes, in.random_level,
                                             in.own_level, in.clusters, priors, in.draw_resid,
                                             in.has_intercept);
      switch (link) {
        case model::link_identity:
        case model::link_yjt: {
          // The factor classes take no missing rows, as opposed to the observed outcomes; the
          // factor's column gets its first values from first_latent_draw.
          auto factor = std::make_shared<Factor>(
              this, in.outcome_column, in.predictors, in.predictor_computes, in.random,
              in.random_computes, in.phantoms, in.random_level, in.own_level, in.clusters,
              priors, in.draw_resid, in.has_intercept, in.random_intercepts);
          if (link == model::link_yjt) return dispatchYjt(model, in.clusters, factor);
          factor->addTransform(model.pair());
          return factor;
        }
        case model::link_weighted: {
          auto weighted = std::make_shared<FactorWeighted>(
              this, in.outcome_column, in.predictors, in.predictor_computes, in.random,
              in.random_computes, in.phantoms, in.random_level, in.own_level, in.clusters,
              priors, in.draw_resid, in.has_intercept, in.random_intercepts,
              mcmc->weights(in.level_index));
          weighted->addTransform(model.pair());
          return weighted;
        }
        case model::link_yjt_scale:
        case model::link_with_scale: {
          auto scale = std::make_shared<FactorScale>(
              this, in.outcome_column, in.predictors, in.predictor_computes, in.random,
              in.random_computes, in.phantoms, in.random_level, in.own_level, in.clusters,
              priors, in.draw_resid, in.has_intercept, in.random_intercepts);
          // The wrapper is chosen before addTransform, as in the continuous case, so it alone
          // holds the transformation.
          if (link == model::link_yjt_scale) return dispatchYjt(model, in.clusters, scale);
          scale->addTransform(model.pair());
          return scale;
        }
        default: throw error_debug("Invalid Link for factor model!");
      }
    case data::phantom:
      // Its first values come with the factors'; no starting values.
      return std::make_shared<Phantom>(this, in.outcome_column, in.own_level, in.clusters);
    case data::scale:
      if (link != model::link_scale) throw error_debug("Invalid Link for LogScale model!");
      // Joined to the model of its outcome in the variance-link stage.
      return std::make_shared<LogScale>(this, in.predictors, in.predictor_computes,
                                        in.random_level, in.own_level, in.clusters);
    default:
      // Parameter, computation and block marker models do not come this far, since buildModels
      // passes over them first.
      throw error_debug("No outcome model for models of kind " + std::to_string(model.kind()) +
                        ".");
  }
}

std::shared_ptr<estimator::Outcome> Outcomes::dispatchNominal(const Model& model,
                                                              const model_inputs& in,
                                                              const int* priors) {
  // The dummies become the outcome columns, while the category values come from the variable of
  // the first outcome. category_props has one element more than dummies, with the reference in
  // front.
  const std::vector<unsigned> dummies = model.yind();
  const std::vector<double>& values = model.outcomes.front().variable->values;
  auto nominal = std::make_shared<Nominal>(
      this, in.missing_rows, index_of(model.rawIndicators()), arma::Col<double>(values),
      index_of(dummies), in.predictors, in.predictor_computes, in.random, in.random_computes,
      in.phantoms, in.random_level, in.own_level, in.clusters, priors, in.draw_resid,
      in.has_intercept, in.random_intercepts, in.category_props);
  if (!model.randomIndicators().empty())
    throw error_debug("Random Indicators not allowed for Nominal outcomes!");
  return nominal;
}

// Must be called right after the model was added, as it works on models.back(). The steps depend
// on their order: the variance model is fitted before its starts are recorded, and latent values
// are computed only once the starts are in place.
void Outcomes::startModel(const Model& model, const model_inputs& in, arma::Mat<double>& data) {
  estimator::Outcome& entry = *models.back();
  if (entry.data_type == data::phantom) return;
  if (entry.data_type == data::scale) {
    // Before the records are made, so that they start at the fitted scale.
    dynamic_cast<LogScale&>(entry).fit_to_data(data, sem::observedVariance(model, data));
  }
  // The model's own kind is tested for nominal because its several dummies would fail the
  // one-column test. Blocks of several continuous or latent outcomes match none of the conditions
  // and get no starts here.
  if (entry.outcome_columns.n_elem == 1 || entry.data_type == data::scale ||
      model.kind() == data::nominal) {
    entry.addStarts(sem::generateStarts(model, data, in.clusters, generator->start_shift(),
                                        generator->start_scale()));
  }
  // After the starting values, which refuse a count without observed values.
  if (model.kind() == data::count)
    impute_first_counts(data, in.outcome_column, in.clusters, *generator);
  // A probit model's latent values, then its random effects, into its latent columns.
  if (model.kind() == data::ordinal && model.link != model::link_logit) {
    const std::vector<unsigned> columns = model.latentIndicators();
    if (!columns.empty()) {
      const arma::Mat<double> values = entry.latent(data);
      // Rows must match the data because whole columns are copied. Surplus columns are allowed and
      // ignored: with two latent indicators and three columns of values, the third is not used.
      if (values.n_rows != data.n_rows || values.n_cols < columns.size()) {
        throw error_debug("The ordinal model gives " + std::to_string(values.n_cols) +
                          " latent columns for " + std::to_string(columns.size()) + ".");
      }
      for (std::size_t j = 0; j < columns.size(); ++j) {
        if (columns[j] >= data.n_cols)
          throw error_debug("Latent column " + std::to_string(columns[j]) + " is outside the data.");
        data.col(columns[j]) = values.col(j);
      }
    }
  }
  // Reached by every model but a phantom, also by blocks that got no starting values. An empty
  // list of drawn coefficients is registered as well, not skipped.
  entry.addIndicator(index_of(model.drawnBetas(parameter_map)),
                     estimator::indicator_coefficients);
}

}  // namespace sem
}  // namespace velto
