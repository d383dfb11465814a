// Construction of the multinomial logit model, the values it gathers from
// its sub-models, its category codes, and the operations it refuses.
#include "sem/models/logit/nominal.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

namespace {

// Passed to `impute_tune` below for three of its arguments, where this model has no number to
// give.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// The sub-models' matrices placed side by side, or one below the other.
template <class Models, class Member>
arma::Mat<double> side_by_side(const Models& models, const Member& member) {
  // Starts as a 0 x 0 matrix, which Armadillo joins with a matrix of any row count; from the
  // second model on the row counts must agree or the join throws. Column order follows model
  // order, so with one column per model, column k belongs to dummy k.
  arma::Mat<double> out;
  for (const auto& m : models) out = arma::join_rows(out, arma::Mat<double>(member(*m)));
  return out;
}

// Each result is flattened column by column before it is appended, so members that return a matrix
// and members that return a vector can share this helper.
template <class Models, class Member>
arma::Col<double> stacked(const Models& models, const Member& member) {
  arma::Col<double> out;
  for (const auto& m : models) out = arma::join_cols(out, arma::vectorise(member(*m)));
  return out;
}

}  // namespace

// K dummy columns give K logistic sub-models with the same predictors, levels and priors;
// sub-model k takes dummy k as its outcome. The remaining category, the row with all dummies 0, is
// the reference and has no sub-model.
Nominal::Nominal(const Estimator* owner, const arma::Col<unsigned long long>& missing_units,
                 const estimator::index_column& nominal_columns,
                 const arma::Col<double>& category_values,
                 const estimator::index_column& dummy_columns,
                 const estimator::index_column& predictor_columns,
                 const std::vector<estimator::compute>& predictor_computes,
                 const std::vector<estimator::index_column>& level_columns,
                 const std::vector<std::vector<estimator::compute>>& level_computes,
                 const std::vector<estimator::index_column>& phantom_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
                 const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
                 const arma::Row<double>& category_props)
    : estimator::Outcome(owner, data::nominal, dummy_columns, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_units.is_empty()),
      clusters(clusters),
      missing_rows(missing_units),
      category_values(category_values),
      nominal_cols(nominal_columns),
      category_props(category_props),
      impute_tune(0.0, 0, 0, nan, nan, nan, tune_logistic) {
  // The reference category adds one to the dummies: 2 dummy columns need 3 category values and 3
  // proportions. `categorize` indexes `category_values` by category without a further check, so it
  // relies on this.
  if (category_values.n_elem != dummy_columns.n_elem + 1 ||
      category_props.n_elem != dummy_columns.n_elem + 1) {
    throw error_debug("A nominal outcome of " + std::to_string(dummy_columns.n_elem) +
                      " dummy columns has " + std::to_string(category_values.n_elem) +
                      " category values and " + std::to_string(category_props.n_elem) +
                      " proportions.");
  }
  // The inverse of `missing_rows`: for each unit its position in that list, or -1 when the unit is
  // observed. With 6 units and missing rows 2 and 5 it becomes -1, -1, 0, -1, -1, 1.
  missing_position_.assign(static_cast<std::size_t>(clusters.n_units), -1);
  for (arma::uword m = 0; m < missing_rows.n_elem; ++m) {
    // Must come before the write below, which is unchecked and would otherwise land outside the
    // vector.
    if (missing_rows[m] >= missing_position_.size())
      throw error_debug("A missing unit of the nominal model lies beyond its " +
                        std::to_string(clusters.n_units) + " units.");
    missing_position_[missing_rows[m]] = static_cast<long long>(m);
  }
  // The sub-models never impute: this model draws the categories.
  const arma::Col<unsigned long long> none;
  sub_models.reserve(dummy_columns.n_elem);
  // The order of the dummy columns is the order of the sub-models, and the column order of
  // `predicted` and the stacking order of `params` follow from it.
  for (arma::uword k = 0; k < dummy_columns.n_elem; ++k) {
    sub_models.push_back(std::make_unique<Logistic>(
        owner, none, static_cast<unsigned>(dummy_columns[k]), predictor_columns,
        predictor_computes, level_columns, level_computes, phantom_columns, n_levels, own_level,
        clusters, priors, draw_resid, has_intercept, random_intercepts, 0.5));
  }
  int count = 0;
  for (const auto& m : sub_models) count += m->n_params;
  n_params = count;
}

// The model owns the list handed over through `addLL`; deleting a null pointer does nothing when
// none was set.
Nominal::~Nominal() { delete data_likelihood; }

// Hides the free function of the same name inside the class, hence the qualified call. It always
// throws, which is why members with a return type can end in this call without a return statement.
void Nominal::error(const std::string& message) {
  throw velto::error(
      "ERROR: Nominal outcome models are currently experimental\n"
      "       with limited functionality. The following error was\n"
      "       triggered:\n"
      "         " +
      message);
}

// Category 0 is the reference, k + 1 the category of dummy k: codes (0, 0) give 0, (1, 0) give 1
// and (0, 1) give 2.
std::size_t Nominal::category_of(const arma::Mat<double>& rows, const arma::uword& u) const {
  std::size_t category = 0;
  for (arma::uword k = 0; k < outcome_columns.n_elem; ++k) {
    const double d = rows(u, outcome_columns[k]);
    // NaN equals neither 0 nor 1, so a row with a missing code goes on to the throw instead of
    // passing as the reference category.
    if (d == 0.0) continue;
    // A row that is not one-hot would index past the category values.
    if (d != 1.0 || category != 0)
      throw error_debug("Row " + std::to_string(u) +
                        " of a nominal outcome's dummy codes is neither all 0 nor a single 1.");
    // A nonzero category also records that a 1 was already met: for (1, 1) the second 1 finds
    // category 1 and throws.
    category = k + 1;
  }
  return category;
}

void Nominal::categorize(arma::Mat<double>& out, const arma::Mat<double>& in) const {
  // `max()` of an empty vector is an error in Armadillo, so emptiness is tested first.
  if (nominal_cols.n_elem != 1 || nominal_cols[0] >= out.n_cols || out.n_rows != in.n_rows ||
      (!outcome_columns.is_empty() && outcome_columns.max() >= in.n_cols))
    throw error_debug("The category column or the dummy codes of a nominal outcome lie outside "
                      "the data.");
  const arma::uword column = nominal_cols[0];
  // With category values 10, 20, 30 a row coded (0, 1) is category 2 and is written as 30.
  for (arma::uword i = 0; i < in.n_rows; ++i) out(i, column) = category_values[category_of(in, i)];
}

void Nominal::tune() {
  for (const auto& m : sub_models) m->tune();
}

// The model's own imputation record stays first, ahead of those of the sub-models.
tune_results Nominal::tuneResults() const {
  tune_results out{impute_tune};
  for (const auto& m : sub_models) out += m->tuneResults();
  return out;
}

// All values of the first sub-model come before those of the second: with 4 values each, the
// second starts at index 4.
arma::Col<double> Nominal::params() const {
  return stacked(sub_models, [](const Logistic& m) { return m.params(); });
}

arma::Col<double> Nominal::params(const arma::Mat<double>& data) const {
  return stacked(sub_models, [&data](const Logistic& m) { return m.params(data); });
}

arma::Mat<double> Nominal::postDraw(const arma::Mat<double>& data) const {
  return stacked(sub_models, [&data](const Logistic& m) { return m.postDraw(data); });
}

// The copy is made before the member changes, so a copy that throws leaves the old trees in place.
// `outcome_transform` is built from the member, not the argument, and so has to follow the
// assignment.
void Nominal::addTransform(const evaluate::pair& transform) {
  evaluate::pair copied(transform);
  transform_trees_ = std::move(copied);
  outcome_transform = estimator::transform(transform_trees_);
  for (const auto& m : sub_models) m->addTransform(transform);
}

estimator::constraint Nominal::constraint(const parameter_type&, const unsigned&,
                                          const unsigned&) {
  error("Nominal Constraints not allowed.");
}

unsigned Nominal::n_estimated() const {
  unsigned count = 0;
  for (const auto& m : sub_models) count += m->n_estimated();
  return count;
}

void Nominal::addIndicator(const estimator::index_column& columns,
                           const estimator::indicator_type& kind) {
  for (const auto& m : sub_models) m->addIndicator(columns, kind);
}

double Nominal::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  error("Nominal Constraints not allowed.");
}

// Takes ownership of `list` even when refusing it: the random-effect list is deleted before the
// throw, since nothing after `error` runs.
void Nominal::addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) {
  if (kind == estimator::likelihood_random) {
    delete list;
    error("Nominal Random Effects cannot be used in other models.");
  }
  // Without this test, setting the same list again would delete it and then store the dangling
  // pointer.
  if (list == data_likelihood) return;
  delete data_likelihood;
  data_likelihood = list;
}

// Every sub-model receives the whole vector, not a slice of it, so its layout is that of one
// sub-model and not the stacked one of `params()`.
void Nominal::addStarts(const arma::Col<double>& starts) {
  for (const auto& m : sub_models) m->addStarts(starts);
}

const arma::Mat<double>* Nominal::betas() const { error("Nominal Simple Slopes not allowed."); }

// A share of the units at the model's own level, not of data rows: 5 missing among 40 units give
// 12.5. The casts keep the division from truncating.
double Nominal::getMissingPercent() const {
  return static_cast<double>(missing_rows.n_elem) / static_cast<double>(clusters.n_units) * 100.0;
}

std::vector<double> Nominal::getMissingPercents() const { return {getMissingPercent()}; }

Nominal::likelihood_function Nominal::likelihoodFunc(
    const estimator::likelihood_type& kind) const {
  if (kind == estimator::likelihood_random)
    error("Nominal Random Effects cannot be used in other models.");
  // The returned function holds a plain pointer to this model: it evaluates the state at the time
  // of each call and must not outlive the model.
  const estimator::Outcome* self = this;
  return [self](const arma::Mat<double>& data, const int& level) {
    return self->logLiklihood(data, level);
  };
}

// The link is owned here although it is refused, so it is released before the throw.
void Nominal::setCentering(estimator::covariate_link* link) {
  delete link;
  error("Cannot center nominal outcomes.");
}

void Nominal::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in Nominal variables.");
}

arma::Mat<double> Nominal::latent(const arma::Mat<double>& data) const {
  return side_by_side(sub_models, [&data](const Logistic& m) { return m.latent(data); });
}

arma::Mat<double> Nominal::residual(const arma::Mat<double>& data) const {
  return side_by_side(sub_models, [&data](const Logistic& m) { return m.residual(data); });
}

arma::Mat<double> Nominal::compute_residual(const arma::Mat<double>& data) const {
  return side_by_side(sub_models,
                      [&data](const Logistic& m) { return m.compute_residual(data); });
}

arma::Mat<double> Nominal::compute_predicted(const arma::Mat<double>& data) const {
  return side_by_side(sub_models,
                      [&data](const Logistic& m) { return m.compute_predicted(data); });
}

// The qualified call bypasses the sub-model's own `predicted`, because the probabilities need all
// linear predictors of a row together. The reference category has no column; its probability is
// one minus the row's sum.
arma::Mat<double> Nominal::predicted(const arma::Mat<double>& data) const {
  // The linear predictors at every data row, turned into probabilities.
  arma::Mat<double> p = side_by_side(
      sub_models, [&data](const Logistic& m) { return m.RegressionCore::predicted(data); });
  const arma::uword n = p.n_rows;
  const arma::uword K = p.n_cols;
  for (arma::uword i = 0; i < n; ++i) {
    // Storage is column-major, so the entries of row i lie n apart, starting at offset i. The 1 in
    // the sum is e^0 of the reference. It must be taken before the loop below overwrites the row.
    // Predictors 0 and log 2 give log(1 + 1 + 2) = log 4, hence probabilities 0.25 and 0.5, with
    // 0.25 left for the reference.
    const double lse = log_one_plus_sum_exp(p.memptr() + i, n, K, K);
    // Subtracting before the exponential avoids forming exp(p) itself, which overflows a double
    // above about 709.
    for (arma::uword k = 0; k < K; ++k) p(i, k) = std::exp(p(i, k) - lse);
  }
  return p;
}

// This and the refusals below throw `error_debug` directly, so their messages lack the preamble
// that `Nominal::error` puts before its own.
Nominal::normal_factor Nominal::distributionFunc(const distribution_type&,
                                                 const autosolver::solution&, const int&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Nominal variables.");
}

Nominal::normal_1D_factor Nominal::distributionFunc(const distribution_type&,
                                                    const autosolver::solution&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Nominal variables.");
}

Nominal::inv_gamma_factor Nominal::distributionFunc(const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Nominal variables.");
}

void Nominal::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                      const distribution_type&) {
  throw error_debug("ERROR: Cannot add distribution for Nominal variables.");
}

}  // namespace sem
}  // namespace velto
