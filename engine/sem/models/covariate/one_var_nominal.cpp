/*
 * Models a nominal covariate as latent normal vectors over levels: a probit component at the own
 * level and multivariate normal components above it, around a vector of grand means. The
 * constructor builds the own component first, since its drawn latent values feed the cluster means
 * of the next level. For a draw, aboveOf supplies the values one level up; drawParam passes them
 * to the coefficient step as offsets, and drawComponent adds the regression to them before latent
 * values are drawn. Readers hand out dummy codes as data and scores as latent values.
 */
#include "sem/models/covariate/one_var_nominal.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/starts.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/multivar_component.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/variable_debug.hpp"

namespace velto {
namespace sem {

// Prior variance of each grand mean; read at construction, so it has to be set before a model is
// built.
double OneVarNominal::muPrior = 5.0;

using uword = arma::uword;
using namespace covariate_steps;

namespace {

// D_c: a row of zeros over -I of size q - 1, with a column of ones put in at c.
arma::Mat<double> contrast(const uword& q, const uword& c) {
  // For q = 3 and c = 1 the rows are (0, 1, 0), (-1, 1, 0) and (0, 1, -1). Times a latent vector z
  // this gives z1, z1 - z0 and z1 - z2, all positive exactly when z1 is positive and the strict
  // largest.
  arma::Mat<double> D(q, q, arma::fill::zeros);
  for (uword i = 0; i < q; ++i) D(i, c) = 1.0;
  for (uword j = 0, r = 1; j < q; ++j)
    if (j != c) D(r++, j) = -1.0;
  return D;
}

}  // namespace

OneVarNominal::OneVarNominal(const arma::Mat<double>& values, const arma::Col<uword>& missing,
                             const arma::Col<uword>& columns,
                             const std::vector<arma::Col<uword>>& predictors,
                             std::shared_ptr<Random> rng,
                             const std::vector<unsigned*>& cluster_counts,
                             std::vector<arma::Col<uword>*> parent_index,
                             const std::vector<estimator::cluster::selector*>& selectors,
                             const unsigned& levels, const int& kind,
                             const arma::Col<uword>& data_columns,
                             const std::vector<arma::Col<uword>*>& row_index,
                             const std::vector<bool>& no_variance, const int& prior_code,
                             const std::vector<double>& start_variances)
    : Variable(!missing.is_empty(), no_variance, predictors, columns, data_columns,
               static_cast<unsigned>(predictors.size()) - 1, own_level_of(predictors, levels, nominal_model),
               true, kind),
      rng(std::move(rng)),
      missing_units(missing),
      parent_index(std::move(parent_index)),
      cluster_counts(cluster_counts),
      selectors(selectors),
      row_index(row_index),
      num_params(0),
      mean_level(0) {
  if (kind < 2) throw error_debug("Only Nominal variables supported");
  if (!this->rng) throw error_debug("A nominal covariate model has no generator.");
  const uword q = columns.n_elem;
  if (q == 0 || values.n_cols != q || data_columns.n_elem != q || values.n_rows == 0)
    throw error_debug("A nominal covariate model of " + std::to_string(q) + " columns was given " +
                      std::to_string(values.n_rows) + " x " + std::to_string(values.n_cols) +
                      " values and " + std::to_string(data_columns.n_elem) + " data columns.");
  if (!missing.is_empty() && missing.max() >= values.n_rows)
    throw error_debug("A nominal covariate model's missing unit lies beyond its values.");
  const std::size_t J = parts_of(no_variance, predictors.size(), nominal_model);
  check_links(cluster_counts, J - 1, "cluster counts", nominal_model);
  // The parameter was moved into the member and is empty by now, hence this->parent_index. Links
  // between components number J - 1, row indices J.
  check_links(this->parent_index, J - 1, "parent indices", nominal_model);
  check_links(selectors, J - 1, "selectors", nominal_model);
  check_links(row_index, J, "row indices", nominal_model);
  // One start variance per level spanned; none only at the top level, where
  // there is no variance record.
  if (start_variances.empty() ? predictors.size() != 1 : start_variances.size() != predictors.size())
    throw error_debug("A nominal covariate model has " + std::to_string(start_variances.size()) +
                      " start variances for " + std::to_string(predictors.size()) + " levels.");

  mean_prior_cov = muPrior * arma::eye(q, q);
  mean_prior_precision = arma::inv(mean_prior_cov);
  mean_prior_mean.zeros(q);
  grand_mean.zeros(q);
  centre = arma::mean(values, 0);

  // The levels with a part start from the record made usable by the start
  // rule, as a continuous variable's do; a level without one adds its
  // component to the total covariance only where it is positive.
  std::vector<double> variances = start_variances;
  if (!variances.empty()) {
    // Just the J levels with a component go through make_positive, apart from the rest, so that
    // the others cannot influence it.
    std::vector<double> parts(variances.begin(), variances.begin() + static_cast<std::ptrdiff_t>(J));
    sem::make_positive(parts);
    for (std::size_t i = 0; i < variances.size(); ++i) {
      if (i < J) {
        variances[i] = parts[i];
      } else if (!(variances[i] > 0.0) || !std::isfinite(variances[i])) {
        // The negated test above also catches NaN: with J = 1 a record of 0.8 and -0.1 gets 0 for
        // its second level.
        variances[i] = 0.0;
      }
    }
  }
  level_covariances.assign(predictors.size(), arma::eye(q, q));
  for (std::size_t i = 0; i < variances.size(); ++i) level_covariances[i] *= variances[i];
  mean_level = own_level + static_cast<unsigned>(J) - 1;

  arma::Mat<double> X = values;
  for (std::size_t i = 0; i < J; ++i) {
    const int p = static_cast<int>(predictors[i].n_elem);
    if (i == 0) {
      auto own = std::make_unique<NomComponent>(X, this->rng, p, missing_units);
      // The component lives on the heap, so this address stays valid when the unique_ptr moves
      // into the vector.
      sigmas.push_back(&own->covariance);
      const double N = static_cast<double>(values.n_rows);
      const double shift = this->rng->start_shift();
      grand_mean = arma::mean(own->scores, 0);
      // Shifts by standard errors of the latent means: variance 1, N = 100 and shift 2 add 0.2. A
      // single unit has no N - 1 variance, so its mean stays.
      if (shift != 0.0 && own->scores.n_rows > 1)
        grand_mean += arma::sqrt(arma::var(own->scores, 0, 0) / N) * shift;
      components.push_back(std::move(own));
    } else {
      if (this->parent_index[i - 1]->n_elem != X.n_rows)
        throw error_debug("A nominal covariate model's parent index does not fit its level " +
                          std::to_string(i - 1) + ".");
      const arma::Mat<double> Xi = cluster_means(X, *selectors[i - 1], *cluster_counts[i - 1],
                                                    nominal_model);
      const double start = variances.empty() ? 1.0 : variances[i];
      auto part = std::make_unique<MultivarComponent>(Xi, this->rng, p, prior_code, start);
      sigmas.push_back(&part->covariance);
      components.push_back(std::move(part));
    }
    // The next level averages these latent scores; the codes given to component 0 never reach the
    // levels above directly.
    X = components.back()->scores;
  }
  // A non-owning view of component 0 with its real type. Component is a virtual base, from which
  // static_cast cannot go down, hence dynamic_cast. The loop's local own hides this member, so it
  // is set afterwards.
  own = dynamic_cast<NomComponent*>(components[0].get());

  num_params = static_cast<unsigned>(q);
  // Counts what params writes: coefficients and a lower triangle per component, the fixed own
  // covariance included. With q = 2 and two components, one own-level predictor and none above
  // give 2 + (2 + 3) + (0 + 3) = 10.
  for (const auto& c : components)
    num_params += static_cast<unsigned>(c->coefficients.n_elem + q * (q + 1) / 2);

  tune_records = level_tune_records(levels_above, 1.5, 0.5, 3.0);

  for (uword c = 0; c < q; ++c) contrasts.push_back(contrast(q, c));

  work.resize(J);
  offsets.resize(J);
  for (std::size_t j = 0; j < J; ++j) {
    const uword units = components[j]->scores.n_rows;
    work[j].fitted.zeros(units, q);
    work[j].above.zeros(units, q);
    work[j].proposal.zeros(units, q);
    work[j].ratio.zeros(units);
    work[j].probabilities.zeros(units, q);
    offsets[j].zeros(units, q);
  }
  missing_mean.zeros(missing_units.n_elem, q);
  missing_values.zeros(missing_units.n_elem, q);
  latent_means.zeros(components[0]->scores.n_rows, q);
  residual_current.zeros(q);
  residual_proposal.zeros(q);
}

OneVarNominal::~OneVarNominal() = default;

arma::uword OneVarNominal::data_rows() const {
  return covariate_steps::data_rows(own_level, components, row_index);
}

arma::Mat<double> OneVarNominal::expanded(const arma::Mat<double>& values,
                                          const unsigned& j) const {
  return covariate_steps::expanded(values, own_level, row_index, j);
}

void OneVarNominal::aboveOf(const unsigned& l, arma::Mat<double>& out) const {
  // out must come in at units x q, as it is filled and not resized. A unit whose parent entry is 1
  // gets row 1 of the next component's scores; the highest component gets the grand means.
  if (l + 1 < components.size()) {
    const arma::Col<uword>& parent = *parent_index[l];
    const arma::Mat<double>& up = components[l + 1]->scores;
    for (uword j = 0; j < out.n_cols; ++j)
      for (uword i = 0; i < out.n_rows; ++i) out(i, j) = up(parent[i], j);
  } else {
    for (uword j = 0; j < out.n_cols; ++j) out.col(j).fill(grand_mean[j]);
  }
}

arma::Mat<double> OneVarNominal::deviation(const unsigned& l) const {
  if (l >= components.size()) throw error_debug("Deviation does not exist");
  // The level's offset matrix serves as scratch here, even in a const call; drawParam refills it
  // before its own use.
  arma::Mat<double>& above = offsets[l];
  aboveOf(l, above);
  return components[l]->scores - above;
}

void OneVarNominal::drawParam(const unsigned& l, const arma::Mat<double>& X) const {
  if (l >= components.size()) return;
  aboveOf(l, offsets[l]);
  components[l]->draw(X, offsets[l]);
}

void OneVarNominal::drawComponent(const arma::Mat<double>& X) const {
  const Component& part = *components[0];
  if (X.n_rows != part.scores.n_rows || X.n_cols != part.coefficients.n_rows)
    throw error_debug("The own-level design of a nominal covariate model is " +
                      std::to_string(X.n_rows) + " x " + std::to_string(X.n_cols) + " for " +
                      std::to_string(part.scores.n_rows) + " units and " +
                      std::to_string(part.coefficients.n_rows) + " coefficients.");
  // Overwrites the last call's means before the regression is added; without predictors the value
  // above is the whole mean.
  aboveOf(0, latent_means);
  if (X.n_cols > 0) latent_means += X * part.coefficients;
  components[0]->drawLatent(latent_means);
}

// Codes of missing units follow their latest latent values through recode; observed units keep
// theirs.
arma::Mat<double> OneVarNominal::uncenteredData() const { return expanded(own->dummy_codes, 0); }

arma::Col<double> OneVarNominal::params() const {
  arma::Col<double> out(num_params);
  uword k = 0;
  for (uword c = 0; c < q(); ++c) out[k++] = grand_mean[c];
  for (std::size_t j = 0; j < components.size(); ++j) {
    const Component& part = *components[j];
    // Linear indexing runs down the columns, so the coefficients of one latent dimension stand
    // together.
    for (uword a = 0; a < part.coefficients.n_elem; ++a) out[k++] = part.coefficients[a];
    const arma::Mat<double>& S = *sigmas[j];
    // Lower triangle row by row: for q = 2 S(0,0), S(1,0), S(1,1).
    for (uword r = 0; r < S.n_rows; ++r)
      for (uword c = 0; c <= r; ++c) out[k++] = S(r, c);
  }
  return out;
}

unsigned OneVarNominal::n_estimated() const {
  return covariate_steps::n_estimated(components, static_cast<unsigned>(q()));
}

void OneVarNominal::tune(const bool& with_outcomes) {
  if (!with_outcomes) return;
  for (tune_obj& record : tune_records) record.tune();
}

tune_results OneVarNominal::tuneResults() const { return tune_results(tune_records); }

arma::Mat<double> OneVarNominal::getLatent() const {
  const uword k = q();
  // One block of q columns per component, the own level included: with q = 2 component 1 fills
  // columns 2 and 3.
  arma::Mat<double> out(data_rows(), k * components.size());
  for (unsigned j = 0; j < components.size(); ++j)
    out.cols(j * k, (j + 1) * k - 1) = expanded(components[j]->scores, j);
  return out;
}

std::vector<const double*> OneVarNominal::sd() const {
  // One null per dummy column: callers must test an entry before reading through it.
  return std::vector<const double*>(data_columns.n_elem, nullptr);
}

std::vector<const double*> OneVarNominal::sdLatentMeans() const {
  return std::vector<const double*>(levels_above * data_columns.n_elem, nullptr);
}

double OneVarNominal::getMissingPercent() const {
  return missing_percent(missing_units, components);
}

Variable::score_function OneVarNominal::setScoreFunction() {
  throw error("ERROR: Cannot center Nominal outcomes or use latent cluster means at this time.");
}

Variable::data_function OneVarNominal::dataFunction() const {
  throw error("ERROR: Cannot center Nominal outcomes or use latent cluster means at this time. ");
}

void OneVarNominal::print_debug(std::ostream& os) const { printVariableDebug(os, *this); }

}  // namespace sem
}  // namespace velto
