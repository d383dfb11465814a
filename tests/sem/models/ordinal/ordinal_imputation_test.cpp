#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <vector>

#include "core/ks_statistic.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem::autosolver::normal;
using sem::autosolver::solution;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

/// Draws of the missing y1 values of y1 ~ 1 + x1 (variance 0.9, coefficients
/// held) when a binary probit y2 ~ 1 + y1 (held at -0.3, 0.8) reads y1: by
/// the conjugate solver, whose second factor is the ordinal model's on y*, or
/// by y1's Metropolis step against the ordinal model's likelihood.
std::vector<std::vector<double>> imputed(const bool by_solver) {
  normal_world w({}, 50, 77);
  for (arma::uword i = 0; i < 50; ++i) w.data(i, 3) = w.data(i, 3) > 0.0 ? 1.0 : 0.0;
  normal_setup s1;
  s1.predictors = index_column{0, 2};
  s1.missing = index_column{4, 21, 38};
  s1.draw_resid = false;
  auto y1 = w.make(s1);
  y1->beta = {0.5, 1.2};
  y1->resid_var = 0.9;
  y1->addIndicator(index_column{}, sem::estimator::indicator_coefficients);

  normal_setup s2 = s1;
  s2.missing.reset();
  s2.draw_resid = true;
  s2.outcome = 3;
  s2.predictors = index_column{0, 1};
  auto y2 = std::make_shared<sem_test::ordinal_probe>(w, s2, 0u, arma::Col<double>(w.data.col(3)));
  y2->beta = {-0.3, 0.8};
  y2->addIndicator(index_column{}, sem::estimator::indicator_coefficients);

  if (by_solver) {
    auto solver = std::make_shared<sem::autosolver::solver<normal>>(y1->rng);
    solver->factors.push_back(y1->distributionFunc(sem::plain_predictor, solution(), 0));
    solver->factors.push_back(
        y2->distributionFunc(sem::plain_predictor, solution::constant(1, 1), 0));
    y1->addDist(solver, sem::plain_predictor);
  } else {
    auto* list = new sem::estimator::likelihood;
    list->push_back(y1->likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back(y2->likelihoodFunc(sem::estimator::likelihood_data));
    y1->addLL(list, sem::estimator::likelihood_data);
  }

  std::vector<std::vector<double>> draws(s1.missing.n_elem);
  for (int r = 0; r < 500 + 30000; ++r) {
    y1->draw(w.data);
    y2->draw(w.data);
    if (r >= 500 && r % 10 == 0)
      for (arma::uword k = 0; k < s1.missing.n_elem; ++k)
        draws[k].push_back(w.data(s1.missing[k], 1));
  }
  return draws;
}

// Both roads target the same conditional of an incomplete normal predictor
// of an ordinal outcome.
TEST(OrdinalImputation, SolverAndMetropolisImputeAPredictorAlike) {
  const auto solver = imputed(true);
  const auto metropolis = imputed(false);
  for (std::size_t k = 0; k < solver.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_LT(test::ks_two_sample(solver[k], metropolis[k]),
              test::ks_two_sample_critical(solver[k].size(), metropolis[k].size()));
  }
}

}  // namespace
}  // namespace velto
