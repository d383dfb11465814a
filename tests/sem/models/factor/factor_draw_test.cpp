// One Gibbs step of the factor model: which road draws the latent column,
// what the step leaves in the data matrix and the model, and the slice
// sampler's limit.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "allocation_count.hpp"
#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/parser.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/core/linear_transform.hpp"
#include "sem/models/yjt/yjt.hpp"

namespace velto {
namespace sem_test {
namespace {

using sem::estimator::Outcome;

/// Restores the run-wide slice-sampler settings that a test changes.
struct slice_settings {
  bool sampler = Outcome::ess_sampler;
  std::int32_t limit = Outcome::ess_max_niter;
  ~slice_settings() {
    Outcome::ess_sampler = sampler;
    Outcome::ess_max_niter = limit;
  }
};

/// Attaches a likelihood list of one term.
void attach(sem::Factor& m, sem::estimator::likelihood_function term) {
  auto* list = new sem::estimator::likelihood();
  list->push_back(std::move(term));
  m.addLL(list, sem::estimator::likelihood_data);
}

/// A solver whose one factor gives the means `values` with variance 0.
std::shared_ptr<sem::autosolver::solver<sem::autosolver::normal>> fixed_solver(
    sem::Factor& m, const arma::Col<double>& values, int* calls) {
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(m.rng);
  solver->factors.push_back([values, calls](const arma::Mat<double>&,
                                            const sem::autosolver::normal&) {
    ++*calls;
    return sem::autosolver::normal(values, 0.0);
  });
  return solver;
}

// ---- which road --------------------------------------------------------------

struct road_case {
  const char* name;
  bool solver;
  bool block;
  bool ess;
  bool metropolis;  ///< the expected road when there is no solver
};

TEST(FactorDrawRoad, SolverThenSliceOutsideABlockThenMetropolis) {
  const road_case cases[] = {
      {"solver, slice asked", true, false, true, false},
      {"slice", false, false, true, false},
      {"slice asked in a block", false, true, true, true},
      {"metropolis", false, false, false, true},
  };
  for (const road_case& c : cases) {
    SCOPED_TRACE(c.name);
    slice_settings keep;
    Outcome::ess_sampler = c.ess;
    normal_world w({}, 12);
    const auto m = make_factor(w);
    int list_calls = 0, solver_calls = 0;
    // An indicator in column 4 loading 0.8 on the factor.
    attach(*m, [&list_calls](const arma::Mat<double>& data, const int&) {
      ++list_calls;
      return arma::Col<double>(-0.5 * arma::square(data.col(4) - 0.8 * data.col(1)));
    });
    if (c.solver) m->impute_solver = fixed_solver(*m, arma::linspace(-1.0, 1.0, 12), &solver_calls);
    if (c.block) m->addMulti(std::make_shared<FakeMulti>(&w.owner));
    m->draw(w.data);

    EXPECT_EQ(solver_calls, c.solver ? 1 : 0);
    const std::uint64_t tried = c.metropolis && !c.solver ? 12u : 0u;
    EXPECT_EQ(m->latent_tune.total, tried);
    if (c.solver) {
      EXPECT_EQ(list_calls, 0);
      EXPECT_TRUE(arma::approx_equal(arma::Col<double>(w.data.col(1)),
                                     arma::linspace(-1.0, 1.0, 12), "absdiff", 0.0));
    } else if (c.metropolis) {
      EXPECT_EQ(list_calls, 2);  // the current column and the candidates
    } else {
      EXPECT_GE(list_calls, 2);
    }
    // Whatever the run asks, the Metropolis record adapts once it has tries
    // (a rate exactly on target leaves it as it is).
    const double before = m->latent_tune.multiplier;
    const bool on_target = m->latent_tune.rate() == m->latent_tune.target;
    m->tune();
    if (tried > 0 && !on_target) {
      EXPECT_EQ(m->latent_tune.total, 0u);
      EXPECT_NE(m->latent_tune.multiplier, before);
    } else {
      EXPECT_EQ(m->latent_tune.multiplier, before);
    }
  }
}

/// A model set whose likelihood at the data rows is that of an indicator in
/// column 4 loading 0.8 on the factor, counting its calls.
class indicator_set : public FakeEstimator {
 public:
  mutable int calls = 0;
  using FakeEstimator::FakeEstimator;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int&) const override {
    ++calls;
    return arma::Col<double>(-0.5 * arma::square(data.col(4) - 0.8 * data.col(1)));
  }
  using FakeEstimator::logLiklihood;
};

// Without a likelihood list both samplers weigh the set's likelihood.
// The solver road with the models' own factors (the factor's prediction,
// then two indicators y_k ~ 1 + lambda_k f): from the second draw on, the
// factor's whole draw takes no new memory, by operator new or by Armadillo.
TEST(FactorDrawRoad, TheSolverRoadDrawsIntoKeptColumns) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  normal_world w({5}, 20);
  normal_setup s;
  s.predictors = {0};
  s.levels = {{0}};
  const auto m = make_factor(w, s);
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(m->rng);
  solver->factors.push_back(m->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
  std::vector<std::shared_ptr<sem::Normal>> indicators;
  for (const unsigned k : {3u, 4u}) {
    normal_setup is;
    is.outcome = k;
    is.predictors = {0, 1};
    indicators.push_back(w.make(is));
    indicators.back()->beta = {1.0, 0.8};
    solver->factors.push_back(indicators.back()->distributionFunc(
        sem::plain_predictor, sem::autosolver::solution::constant(1, 1), 0));
  }
  m->addDist(solver, sem::plain_predictor);
  arma::Mat<double> data = w.data;
  m->draw(data);
  m->draw(data);
  long news = 0;
  const long blocks = counting::aligned_allocations_of([&] {
    news = counting::allocations_of([&] {
      for (int r = 0; r < 3; ++r) m->draw(data);
    });
  });
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(news, 0);
  // Folded by value, the same factors take new columns.
  EXPECT_GT(counting::aligned_allocations_of([&] { solver->distribution(data); }), 0);
}

TEST(FactorDrawRoad, WithoutAListTheSamplersTargetTheSet) {
  for (const bool ess : {false, true}) {
    SCOPED_TRACE(ess ? "slice" : "metropolis");
    slice_settings keep;
    Outcome::ess_sampler = ess;
    normal_world w({}, 12);
    indicator_set owner(7, 1);
    normal_setup s = w.completed({});
    const auto m = std::make_shared<sem::Factor>(
        &owner, s.outcome, s.predictors, s.predictor_computes, s.levels, s.level_computes,
        s.phantoms, 0u, 0u, w.view(0), s.priors.data(), s.draw_resid, s.has_intercept,
        s.random_intercepts);
    const arma::Col<double> before = w.data.col(1);
    m->draw(w.data);
    EXPECT_GE(owner.calls, 2);
    EXPECT_EQ(m->latent_tune.total, ess ? 0u : 12u);
    EXPECT_FALSE(arma::approx_equal(before, arma::Col<double>(w.data.col(1)), "absdiff", 0.0));
  }
}

// ---- what a step leaves ---------------------------------------------------------

/// A factor of the level-2 units (4 clusters of 3 records) on an intercept
/// and x1, x2, its column through y -> 2 y + 1, a centred copy in column
/// 5 kept by a covariate link; every coefficient held, the variance fixed.
struct unit_factor {
  normal_world w{{3}, 4};
  std::shared_ptr<sem::Factor> m;
  arma::Col<double> handed;  ///< what the covariate model last received
  int handovers = 0;

  unit_factor() {
    w.data.insert_cols(5, 1);
    normal_setup s;
    s.own_level = 1;
    s.draw_resid = false;
    m = make_factor(w, s);
    m->addTransform(linear_transform(2.0, 1.0));
    m->addIndicator({}, sem::estimator::indicator_coefficients);
    m->beta = {0.5, 1.0, -2.0};
    m->resid_var = 0.7;
    auto* link = new sem::estimator::covariate_link();
    link->column = 1;
    link->centered_column = 5;
    link->write_back = true;
    link->score = [this](const arma::Mat<double>& values) {
      handed = values.col(0);
      ++handovers;
    };
    // The centred copy carries each record's unit value less the mean.
    link->data_getter = [this]() {
      const arma::Col<arma::uword>& unit_of = *w.view(1).row_index[0];
      return arma::Mat<double>(handed.elem(unit_of) - arma::mean(handed));
    };
    m->setCentering(link);
  }
};

TEST(FactorDrawStep, WritesEveryRecordOfAUnitThroughTheInverseAndRefreshesTheLink) {
  unit_factor u;
  int calls = 0;
  const arma::Col<double> v = {100.0, 101.0, 102.0, 103.0};  // transformed scale
  u.m->impute_solver = fixed_solver(*u.m, v, &calls);
  const arma::Mat<double> before = u.w.data;
  const std::uint64_t tries = u.m->latent_tune.total;
  u.m->draw(u.w.data);

  const arma::Col<arma::uword>& unit_of = *u.w.view(1).row_index[0];
  for (arma::uword i = 0; i < u.w.data.n_rows; ++i)
    EXPECT_EQ(u.w.data(i, 1), (v[unit_of[i]] - 1.0) / 2.0) << "record " << i;
  // Nothing else of the data matrix moves but the centred copy.
  for (arma::uword c = 0; c < before.n_cols; ++c) {
    if (c == 1 || c == 5) continue;
    EXPECT_TRUE(arma::approx_equal(before.col(c), u.w.data.col(c), "absdiff", 0.0)) << c;
  }
  EXPECT_EQ(u.handovers, 1);
  ASSERT_EQ(u.handed.n_elem, 4u);
  EXPECT_TRUE(arma::approx_equal(u.handed, (v - 1.0) / 2.0, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(u.w.data.col(5), u.handed.elem(unit_of) - arma::mean(u.handed),
                                 "absdiff", 1e-15));
  // Held coefficients, a fixed variance, no Metropolis tries.
  EXPECT_TRUE(arma::approx_equal(u.m->beta, arma::Col<double>{0.5, 1.0, -2.0}, "absdiff", 0.0));
  EXPECT_EQ(u.m->resid_var, 0.7);
  EXPECT_EQ(u.m->latent_tune.total, tries);
}

// The variance summary of the step's design, by hand: the units' rows
// (one record per unit) give C_X with divisor n - 1.
TEST(FactorDrawStep, VarianceBookkeepingOfTheUnitsDesign) {
  unit_factor u;
  int calls = 0;
  u.m->impute_solver = fixed_solver(*u.m, arma::Col<double>{1.0, 2.0, 3.0, 4.0}, &calls);
  u.m->draw(u.w.data);
  const arma::Col<arma::uword>& rows = *u.w.view(1).rows;
  const arma::Mat<double> X = u.w.data.submat(rows, arma::uvec{2, 3});
  const arma::Mat<double> C = arma::cov(X);
  const arma::Col<double> b = {1.0, -2.0};
  const double fixed = arma::as_scalar(b.t() * C * b);
  EXPECT_NEAR(u.m->total_variance, fixed + 0.7, 1e-12);
  ASSERT_EQ(u.m->std_beta.n_elem, 3u);
  EXPECT_NEAR(u.m->std_beta[1], std::sqrt(C(0, 0) / (fixed + 0.7)) * 1.0, 1e-12);
  EXPECT_NEAR(u.m->std_beta[2], std::sqrt(C(1, 1) / (fixed + 0.7)) * -2.0, 1e-12);
}

// Above the records the residual prior kinds apply as at level 0: kind 1
// adds a unit sum of squares and 2 degrees of freedom, kind 2 takes 2 off.
TEST(FactorDrawStep, ResidualPriorKindsApplyAtTheUnitsLevel) {
  struct prior_case {
    int kind;
    double extra_df, extra_ss;
  };
  for (const prior_case& c : {prior_case{1, 2.0, 1.0}, prior_case{2, -2.0, 0.0},
                              prior_case{3, 0.0, 0.0}}) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    unit_factor u;
    u.m->draw_resid = true;
    u.m->prior_resvar = c.kind;
    int calls = 0;
    u.m->impute_solver = fixed_solver(*u.m, arma::Col<double>{1.0, 2.0, 3.0, 4.0}, &calls);
    // The units' residuals on the transformed scale; nothing is drawn before.
    const arma::Col<arma::uword>& rows = *u.w.view(1).rows;
    const arma::Mat<double> X = u.w.data.submat(rows, arma::uvec{0, 2, 3});
    const arma::Col<double> f = u.w.data.col(1);
    const arma::Col<double> e = 2.0 * arma::Col<double>(f.elem(rows)) + 1.0 - X * u.m->beta;
    Random expected = u.w.owner.generator;
    const double df = 4.0 + c.extra_df, ss = arma::dot(e, e) + c.extra_ss;
    const double want = 1.0 / expected.rgamma(df / 2.0, 2.0 / ss);
    u.m->draw(u.w.data);
    EXPECT_DOUBLE_EQ(u.m->resid_var, want);
  }
}

// ---- the Metropolis road --------------------------------------------------------

/// yjt (outcome, lambda) with its inverse, as the model statement gives it.
evaluate::pair yjt_pair() {
  evaluate::pair p;
  p.forward = evaluate::opt_ast("yjt ( #DATA(0) , #VAR(0) )");
  p.inverse = p.forward->inverse();
  p.identity = false;
  return p;
}

// A list of the factor's own outcome term and an indicator y_i ~ N(b f_i,
// theta) (y in column 3), the mean held at 0 and the variance at v: every
// unit's score follows N(s b y_i / theta, s), s = 1 / (1 / v + b^2 / theta),
// on the Metropolis road, which reads the own term from the current and
// proposed values. Also through the Yeo-Johnson wrapper with lambda held at
// 1, where the values go to the data through the memo's inverse.
TEST(FactorDrawMetropolis, ScoresWithTheOwnTermInTheListFollowTheirClosedForm) {
  slice_settings keep;
  Outcome::ess_sampler = false;
  const double b = 0.9, theta = 0.6, v = 0.8;
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "yjt wrapper" : "plain factor");
    normal_world w({}, 6, 43);
    const auto m = held_variance_factor(w, {0}, v);
    std::shared_ptr<sem::yjt<sem::Factor>> wrapper;
    if (wrapped) {
      wrapper = std::make_shared<sem::yjt<sem::Factor>>(&w.owner, w.view(0), m);
      wrapper->addTransform(yjt_pair());
      wrapper->lambda_sampler.tuner.multiplier = 0.0;  // lambda stays at 1
    }
    m->addLL(new sem::estimator::likelihood{
                 m->likelihoodFunc(sem::estimator::likelihood_data),
                 [b, theta](const arma::Mat<double>& data, const int&) {
                   const arma::Col<double> e = data.col(3) - b * data.col(1);
                   return arma::Col<double>(-0.5 * std::log(2.0 * arma::datum::pi * theta) -
                                            e % e / (2.0 * theta));
                 }},
             sem::estimator::likelihood_data);
    const auto draw = [&]() {
      if (wrapped) {
        wrapper->draw(w.data);
      } else {
        m->draw(w.data);
      }
    };
    for (int t = 1; t <= 1000; ++t) {
      draw();
      if (t < 500 && t % 100 == 0) m->tune();
    }
    const arma::uword n = w.data.n_rows, N = 20000;
    arma::Mat<double> f(N, n);
    for (arma::uword t = 0; t < N; ++t) {
      draw();
      f.row(t) = w.data.col(1).t();
    }
    EXPECT_GT(m->latent_tune.total, 0u);
    if (wrapped) {
      EXPECT_EQ(wrapper->params().back(), 1.0);
    }
    const double var = 1.0 / (1.0 / v + b * b / theta);
    for (arma::uword i = 0; i < n; ++i) {
      const double mean = var * b * w.data(i, 3) / theta;
      const arma::Col<double> fi = f.col(i);
      EXPECT_NEAR(arma::mean(fi), mean, 4.0 * test::batch_se(fi)) << "unit " << i;
      const arma::Col<double> sq = arma::square(fi - mean);
      EXPECT_NEAR(arma::mean(sq), var, 4.0 * test::batch_se(sq)) << "unit " << i;
    }
  }
}

// ---- the slice sampler ----------------------------------------------------------

// A target equal to the factor's own normal density accepts every unit at
// the first proposal: the step takes n normals and 2n uniforms, no more.
TEST(FactorDrawSlice, AcceptingEveryUnitAtOnceDrawsNoFurtherUniforms) {
  slice_settings keep;
  Outcome::ess_sampler = true;
  normal_world w({}, 10);
  normal_setup s;
  s.draw_resid = false;
  const auto m = make_factor(w, s);
  m->addIndicator({}, sem::estimator::indicator_coefficients);
  m->beta = {0.2, 0.5, -0.5};
  const sem::Factor* own = m.get();
  attach(*m, [own](const arma::Mat<double>& data, const int& level) {
    return own->compute_logLiklihood(data, level);
  });
  Random expected = w.owner.generator;
  m->draw(w.data);
  for (int i = 0; i < 10; ++i) expected.rnorm();
  for (int i = 0; i < 20; ++i) expected.runif();
  EXPECT_EQ(m->rng->runif(), expected.runif());
}

// Proposals that never reach the slice: the pass with counter
// ess_max_niter + 1 throws, after 1 + (ess_max_niter + 3) evaluations, and
// the data matrix is as it was.
TEST(FactorDrawSlice, NeverAcceptingThrowsAfterTheLastPassAndRestoresTheData) {
  slice_settings keep;
  Outcome::ess_sampler = true;
  Outcome::ess_max_niter = 3;
  normal_world w({}, 8);
  const auto m = make_factor(w);
  const arma::Col<double> original = w.data.col(1);
  int calls = 0;
  attach(*m, [&](const arma::Mat<double>& data, const int&) {
    ++calls;
    arma::Col<double> ll(data.n_rows, arma::fill::zeros);
    for (arma::uword i = 0; i < data.n_rows; ++i)
      if (data(i, 1) != original[i]) ll[i] = -std::numeric_limits<double>::infinity();
    return ll;
  });
  const arma::Mat<double> before = w.data;
  EXPECT_THROW(m->draw(w.data), error_ess);
  EXPECT_EQ(calls, 1 + 3 + 3);
  EXPECT_TRUE(arma::approx_equal(before, w.data, "absdiff", 0.0));
}

}  // namespace
}  // namespace sem_test
}  // namespace velto
