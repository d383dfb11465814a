#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

namespace {

/// The coefficient partition of a list of self-drawn positions: the list must
/// ascend strictly and stay below p; the positions not in it come back in
/// ascending order.
estimator::index_column held_positions(const estimator::index_column& drawn,
                                       const arma::uword& p) {
  for (arma::uword i = 0; i < drawn.n_elem; ++i) {
    if (drawn[i] >= p || (i > 0 && drawn[i] <= drawn[i - 1])) {
      throw error_debug("Coefficient positions must ascend and lie below " + std::to_string(p) +
                        "; position " + std::to_string(drawn[i]) + " at entry " +
                        std::to_string(i) + " does not.");
    }
  }
  estimator::index_column held(p - drawn.n_elem);
  arma::uword next = 0;
  arma::uword k = 0;
  for (arma::uword position = 0; position < p; ++position) {
    if (next < drawn.n_elem && drawn[next] == position) {
      ++next;
    } else {
      held[k++] = position;
    }
  }
  return held;
}

}  // namespace

void RegressionCore::addIndicator(const estimator::index_column& list,
                                  const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_coefficients) {
    estimator::index_column held = held_positions(list, beta.n_elem);
    // A list of every position leaves both empty: the model draws them all.
    if (held.n_elem == 0) return;
    drawn_betas = list;
    held_betas = std::move(held);
    centring.ready = false;
    return;
  }
  if (kind != estimator::indicator_random || list.n_elem == 0) return;

  arma::uword total = 0;
  for (unsigned l = 0; l < n_levels; ++l) total += n_random(l);
  if (list.n_elem != total) {
    throw error_debug("Named random effects: " + std::to_string(list.n_elem) +
                      " data columns given for " + std::to_string(total) + " random effects.");
  }
  // Consumed from the front, level by level; a level without random effects
  // gets an empty entry so that entry l is level l.
  std::vector<estimator::index_column> columns;
  columns.reserve(n_levels);
  arma::uword first = 0;
  for (unsigned l = 0; l < n_levels; ++l) {
    const arma::uword q = n_random(l);
    columns.emplace_back(q == 0 ? estimator::index_column()
                                : estimator::index_column(list.subvec(first, first + q - 1)));
    first += q;
  }
  random_effect_columns = std::move(columns);
}

void RegressionCore::addTransform(const evaluate::pair& transform) {
  // The copies are made before the held trees are released.
  evaluate::pair copied(transform);
  transform_trees = std::move(copied);
  outcome_transform = estimator::transform(transform_trees);
}

arma::Col<double> RegressionCore::transformed(const arma::Mat<double>& data) const {
  if (outcome_transform.identity) throw error_debug("No transformation present.");
  return outcome_transform.fun(data.col(outcome_columns[0]));
}

void RegressionCore::setCentering(estimator::covariate_link* link) {
  if (link == centering_link) return;
  estimator::covariate_link* previous = centering_link;
  centering_link = link;
  delete previous;
}

void RegressionCore::addMulti(std::shared_ptr<Multi> block) { multi = std::move(block); }

double RegressionCore::getMissingPercent() const {
  return static_cast<double>(missing_rows.n_elem) / static_cast<double>(clusters.n_units) * 100.0;
}

std::vector<double> RegressionCore::getMissingPercents() const { return {getMissingPercent()}; }

const arma::Mat<double>* RegressionCore::betas() const { return &beta; }

}  // namespace sem
}  // namespace velto
