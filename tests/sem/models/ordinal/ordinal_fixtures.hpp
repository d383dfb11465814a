#ifndef VELTO_TESTS_SEM_MODELS_ORDINAL_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_ORDINAL_FIXTURES_HPP

// Ordinal models over the nested data set of the normal-model tests, whose
// outcome column 1 holds category values instead of normal draws.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/ordinal/ordinal.hpp"

namespace velto {
namespace sem_test {

/// An ordinal model that opens the design phase of its sweep to the tests.
class ordinal_probe : public sem::Ordinal {
 public:
  using RegressionCore::assemble_design;
  using RegressionCore::work;

  ordinal_probe(normal_world& w, const normal_setup& s, const unsigned& L,
                const arma::Col<double>& outcome)
      : Outcome(&w.owner, 1, index_column{s.outcome}, s.predictors, s.predictor_computes,
                s.levels, s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        Ordinal(&w.owner, s.missing, outcome, s.outcome, s.predictors, s.predictor_computes,
                s.levels, s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
                s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

/// `normal_world` with the outcome column cut into categories: value k + 1
/// where k cut points lie below the normal draw (so 1 ... cuts + 1).
class ordinal_world : public normal_world {
 public:
  ordinal_world(const std::vector<unsigned>& per_cluster, unsigned top,
                const std::vector<double>& cuts = {-0.5, 0.3, 1.0}, int seed = 2024)
      : normal_world(per_cluster, top, seed) {
    for (arma::uword i = 0; i < data.n_rows; ++i) {
      double k = 1.0;
      for (const double c : cuts) k += data(i, 1) > c ? 1.0 : 0.0;
      data(i, 1) = k;
    }
  }

  /// The outcome of every unit of own level t: its representative row's value.
  arma::Col<double> outcome(unsigned own_level) const {
    const sem::estimator::cluster v = view(own_level);
    if (own_level == 0) return data.col(1);
    return arma::Col<double>(data.col(1)).elem(*v.rows);
  }

  std::shared_ptr<ordinal_probe> make_ordinal(normal_setup s = {}) {
    s = completed(s);
    const unsigned L = tables.levels - 1 - s.own_level;
    return std::make_shared<ordinal_probe>(*this, s, L, outcome(s.own_level));
  }
};

/// Mean and SD of a chain against a reference, within 4 Monte Carlo SEs
/// (batch means; the SD's SE by the delta method).
inline void expect_moments(const arma::Col<double>& chain, const double& mean, const double& sd,
                           const char* what) {
  const double m = arma::mean(chain);
  const arma::Col<double> squares = arma::square(chain - m);
  const double s = std::sqrt(arma::mean(squares));
  EXPECT_NEAR(m, mean, 4.0 * test::batch_se(chain)) << what << " mean";
  EXPECT_NEAR(s, sd, 4.0 * test::batch_se(squares) / (2.0 * s)) << what << " SD";
}

/// A normal y2 = g y* + e, e ~ N(0, tau2), of column 3 reading the latent
/// responses of ordinal model `m` from column 4 (`m` must name it as its
/// latent column): `by_solver`, through the conjugate solver of y*, which the
/// normal model (returned) joins; otherwise through `m`'s likelihood list of
/// its own term and y2's density (no model returned).
template <class Model>
std::shared_ptr<sem::Normal> attach_reader(Model& m, ordinal_world& w, const normal_setup& s,
                                           const double& g, const double& tau2,
                                           const bool& by_solver) {
  if (!by_solver) {
    auto* list = new sem::estimator::likelihood;
    list->push_back(m.likelihoodFunc(sem::estimator::likelihood_data));
    list->push_back([g, tau2](const arma::Mat<double>& d, const int&) {
      arma::Col<double> r = d.col(3) - g * d.col(4);
      return arma::Col<double>(-r % r / (2.0 * tau2));
    });
    m.addLL(list, sem::estimator::likelihood_data);
    return nullptr;
  }
  normal_setup r = s;
  r.outcome = 3;
  r.predictors = index_column{4};
  r.missing.reset();
  r.has_intercept = false;
  std::shared_ptr<sem::Normal> y2 = w.make(r);
  y2->beta = {g};
  y2->resid_var = tau2;
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(m.rng);
  solver->factors.push_back(
      m.distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
  solver->factors.push_back(
      y2->distributionFunc(sem::plain_predictor, sem::autosolver::solution::constant(0, 4), 0));
  m.addDist(solver, sem::plain_predictor);
  return y2;
}

}  // namespace sem_test
}  // namespace velto

#endif
