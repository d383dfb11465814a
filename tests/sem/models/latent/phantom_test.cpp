// The phantom variable P: its draws under their targets (the prior alone, and
// one normal term that loads on it) by Metropolis, elliptical slice sampling
// and a conjugate solver, against the closed-form conditionals; its values
// above the data rows, its likelihoods, tuning records and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/pair.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/statistics.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/framework/scoped_static.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/phantom_fixtures.hpp"
#include "sem/models/core/phantom_accept.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem::Phantom;
using sem::autosolver::test::FitsCdf;
using sem::autosolver::test::normal_cdf;
using likelihood_function = sem::estimator::likelihood_function;


/// The same that also answers at a few rows, through its models, when all
/// of them can, and with `listed` names them.
class RowTargetEstimator : public sem_test::target_estimator,
                           public sem::estimator::row_likelihood {
 public:
  std::vector<const sem::estimator::Outcome*> members;
  bool listed = false;
  mutable int at_calls = 0;  ///< answers at rows given
  bool row_models(std::vector<const sem::estimator::Outcome*>& models) const override {
    models = members;
    return listed && !members.empty();
  }
  bool logLiklihood_at(const arma::Mat<double>& data, const arma::uword* rows,
                       const arma::uword& m, double* out) const override {
    if (members.empty()) return false;
    ++at_calls;
    for (const auto* model : members)
      if (!Phantom::rows_logLiklihood(*model, data, rows, m, nullptr, false)) return false;
    for (std::size_t k = 0; k < members.size(); ++k)
      Phantom::rows_logLiklihood(*members[k], data, rows, m, out, k > 0);
    return true;
  }
};

using sem_test::scoped;

/// The view of n data rows as a phantom of the data rows sees them.
sem::estimator::cluster rows_view(const int n) {
  sem::estimator::cluster view;
  view.n_units = n;
  return view;
}

/// n units with P in column 0 of an n x 2 data matrix (column 1: y), all at `start`.
struct level0 {
  sem_test::target_estimator set;
  arma::Mat<double> data;
  Phantom p;
  explicit level0(const int n, const double start = 2.0)
      : data(n, 2, arma::fill::value(start)), p(&set, 0, 0, rows_view(n)) {
    for (int k = 0; k < n; ++k) data(k, 1) = 2.0 * std::sin(1.0 + k);
  }
};

/// The log density of y ~ N(lambda P, 1) per row.
likelihood_function loading_term(const double lambda) {
  return [lambda](const arma::Mat<double>& d, const int&) {
    arma::Col<double> out(d.n_rows);
    for (arma::uword k = 0; k < d.n_rows; ++k) {
      const double e = d(k, 1) - lambda * d(k, 0);
      out[k] = -0.5 * e * e - 0.5 * std::log(2.0 * arma::datum::pi);
    }
    return out;
  };
}

/// The values of P standardised by the conditional N(lambda y / (1 + lambda^2),
/// 1 / (1 + lambda^2)) of each unit.
std::vector<double> standardised(const arma::Mat<double>& d, const double lambda) {
  const double v = 1.0 / (1.0 + lambda * lambda);
  std::vector<double> z;
  for (arma::uword k = 0; k < d.n_rows; ++k)
    z.push_back((d(k, 0) - lambda * d(k, 1) * v) / std::sqrt(v));
  return z;
}

// Every unit is its own chain: after the burn-in the units' values are an
// independent sample of the target, which is N(0, 1) under the prior alone
// and the closed-form conditional under one loading term.
TEST(Phantom, MetropolisAndSliceSamplingReachTheConditionals) {
  const int n = 2000;
  for (const double lambda : {0.0, 0.8}) {
    for (const bool slice : {false, true}) {
      SCOPED_TRACE(std::string(slice ? "slice" : "Metropolis") + " lambda " +
                   std::to_string(lambda));
      const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, slice);
      level0 f(n);
      const likelihood_function term = loading_term(lambda);
      const likelihood_function own = f.p.likelihoodFunc(sem::estimator::likelihood_data);
      f.set.target = [&](const arma::Mat<double>& d, int level) {
        arma::Col<double> out = own(d, level);
        if (lambda != 0.0) out += term(d, level);
        return out;
      };
      auto* list = new sem::estimator::likelihood{own};
      if (lambda != 0.0) list->push_back(term);
      f.p.addLL(list, sem::estimator::likelihood_data);
      for (int t = 0; t < 150; ++t) f.p.draw(f.data);
      EXPECT_TRUE(FitsCdf(standardised(f.data, lambda), normal_cdf));
      EXPECT_EQ(f.p.tuning.total, slice ? 0u : 150u * n);
    }
  }
}

// Two normal models loading on P: a chain whose likelihood terms are the
// models' own (weighed in the Metropolis step by the changes of their
// terms, evaluated by the slice sampler at the moved rows alone, through the
// set's answers at rows or, where the set lists its models, from their terms
// at each row) and one whose terms and set hide their type (summed as
// columns) must draw the same numbers. The Metropolis step's changes and the
// correlation's sums of the held residual agree with the list's values to
// rounding only (see phantom_metropolis_test): on this fixture no decision
// falls within rounding, so the chains stay equal.
TEST(Phantom, RowWiseSumsOfNormalTermsDrawWhatTheListDraws) {
  struct chain {
    sem_test::normal_world world{{}, 300, 31};
    RowTargetEstimator set;
    std::shared_ptr<sem::Normal> first, second;
    std::unique_ptr<Phantom> p;
    int whole_columns = 0;  ///< the set's columns the slice sampler asked for
    explicit chain(const bool hidden) {
      world.data.insert_cols(5, 1);
      for (arma::uword i = 0; i < world.data.n_rows; ++i)
        world.data(i, 5) = 0.5 * world.data(i, 1) + 0.1 * std::cos(static_cast<double>(i));
      sem_test::make_two_loadings(world, first, second);
      p = std::make_unique<Phantom>(&set, 5, 0, world.view(0));
      sem_test::wire_two_loadings(*p, *first, *second, hidden);
      // The slice sampler's model set: the two models and P's prior.
      if (!hidden) set.members = {first.get(), second.get(), p.get()};
      set.target = [this](const arma::Mat<double>& d, int level) {
        ++whole_columns;
        arma::Col<double> out = first->logLiklihood(d, level);
        out += second->logLiklihood(d, level);
        out += p->logLiklihood(d, level);
        return out;
      };
    }
  };
  // The fast chain's models also keep their predictors less P's term
  // through each draw; the plain chain's never do.
  for (const auto& [slice, listed] :
       std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(std::string(slice ? "slice" : "Metropolis") + (listed ? ", models listed" : ""));
    const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, slice);
    chain fast(false), plain(true);
    fast.set.listed = listed;
    EXPECT_EQ(fast.first->total_outcome_ll(fast.world.data),
              arma::accu(fast.first->logLiklihood(fast.world.data, 0)));
    for (int t = 0; t < 30; ++t) {
      fast.p->draw(fast.world.data);
      plain.p->draw(plain.world.data);
    }
    EXPECT_GT(fast.p->rho.tuner.accepted, 0u);
    EXPECT_EQ(fast.p->rho.param.value, plain.p->rho.param.value);
    EXPECT_TRUE(
        arma::approx_equal(fast.world.data.col(5), plain.world.data.col(5), "absdiff", 0.0));
    EXPECT_EQ(fast.p->tuning.accepted, plain.p->tuning.accepted);
    EXPECT_EQ(fast.whole_columns, 0);
    EXPECT_EQ(fast.set.at_calls > 0, slice && !listed);
    EXPECT_EQ(plain.whole_columns > 0, slice);
    // Nothing stays held after a draw: a changed coefficient moves the pass.
    const double before = fast.first->total_outcome_ll(fast.world.data);
    fast.first->beta[0] += 0.5;
    EXPECT_NE(fast.first->total_outcome_ll(fast.world.data), before);
    EXPECT_EQ(fast.first->total_outcome_ll(fast.world.data),
              arma::accu(fast.first->logLiklihood(fast.world.data, 0)));
  }
}

// log u <= d decided without the logarithm where bounds settle it must be the
// logarithm's decision, also for d within rounding of log u.
TEST(Phantom, AcceptanceWithoutTheLogarithmDecidesAsTheLogarithm) {
  Random g(5, 1);
  std::vector<double> us = {std::ldexp(1.0, -64), 0.5, std::nextafter(0.5, 0.0), 0.25,
                            std::nextafter(1.0, 0.0), 1e-300, 0.0};
  for (int k = 0; k < 2000; ++k) us.push_back(g.runif());
  for (const double u : us) {
    const double l = std::log(u);
    for (const double delta : {-10.0, -1.0, -1e-3, -9e-5, -1e-5, -1e-12, 0.0, 1e-12, 1e-5, 9e-5,
                               1e-3, 1.0, 10.0}) {
      for (const double d : {l + delta, std::nextafter(l, -1e9), std::nextafter(l, 1e9)}) {
        SCOPED_TRACE("u " + std::to_string(u) + " d " + std::to_string(d));
        EXPECT_EQ(sem::phantom_log_at_most(u, d), l <= d);
      }
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(sem::phantom_log_at_most(0.3, nan));
  EXPECT_FALSE(sem::phantom_log_at_most(0.3, -std::numeric_limits<double>::infinity()));
}

TEST(Phantom, SolverDrawsReplaceBothSamplersAndCountNothing) {
  const int n = 2000;
  const double lambda = 0.8;
  level0 f(n);
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(f.p.rng);
  solver->factors.push_back(
      f.p.distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
  // The loading model's factor: the incoming normal times N(y; lambda P, 1).
  solver->factors.emplace_back([lambda](const arma::Mat<double>& d,
                                        const sem::autosolver::normal& in) {
    const arma::Col<double> v = 1.0 / (1.0 / in.variance + lambda * lambda);
    return sem::autosolver::normal(v % (in.mean / in.variance + lambda * d.col(1)), v);
  });
  f.p.addDist(solver, sem::plain_predictor);
  f.set.target = [](const arma::Mat<double>&, int) -> arma::Col<double> {
    throw std::logic_error("no sampler may run");
  };
  f.p.draw(f.data);
  EXPECT_TRUE(FitsCdf(standardised(f.data, lambda), normal_cdf));
  EXPECT_EQ(f.p.tuning.total, 0u);
  EXPECT_EQ(f.p.tuning.accepted, 0u);
}

// The units of a phantom of the first cluster level: four units of three
// rows, two top clusters of two units.
struct level1 {
  sem_test::target_estimator set;
  arma::Mat<double> data;
  arma::Col<arma::uword> first_rows{0, 3, 6, 9};
  arma::Col<arma::uword> unit_of{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  arma::Col<arma::uword> top_of{0, 0, 1, 1};
  unsigned tops = 2;
  std::unique_ptr<Phantom> p;
  level1() : data(12, 1) {
    for (arma::uword r = 0; r < 12; ++r) data(r, 0) = 0.1 * static_cast<double>(unit_of[r] + 1);
    sem::estimator::cluster view;
    view.rows = &first_rows;
    view.row_index = {&unit_of};
    view.parents = {&top_of};
    view.counts = {&tops};
    view.n_units = 4;
    p = std::make_unique<Phantom>(&set, 0, 1, view);
  }
};

TEST(Phantom, ValuesAboveTheRowsAreTheUnitsAndTheirLikelihoodsSumPerCluster) {
  level1 f;
  const auto log_phi = [](double x) { return -0.5 * x * x - 0.5 * std::log(2.0 * arma::datum::pi); };
  const arma::Col<double> own = f.p->logLiklihood(f.data, 1);
  ASSERT_EQ(own.n_elem, 4u);
  EXPECT_NEAR(own[2], log_phi(0.3), 1e-15);
  const arma::Col<double> top = f.p->logLiklihood(f.data, 2);
  ASSERT_EQ(top.n_elem, 2u);
  EXPECT_NEAR(top[1], log_phi(0.3) + log_phi(0.4), 1e-14);
  EXPECT_NEAR(f.p->logLiklihood(f.data), arma::accu(own), 1e-14);
  const arma::Col<double> marginal = f.p->marginal_logLiklihood(f.data);
  ASSERT_EQ(marginal.n_elem, 2u);
  EXPECT_TRUE(std::isnan(marginal[0]) && std::isnan(marginal[1]));

  f.p->addLL(new sem::estimator::likelihood{f.p->likelihoodFunc(sem::estimator::likelihood_data)},
             sem::estimator::likelihood_data);
  for (int t = 0; t < 5; ++t) f.p->draw(f.data);
  EXPECT_GT(f.p->tuning.accepted, 0u);
  for (arma::uword r = 0; r < 12; ++r) EXPECT_EQ(f.data(r, 0), f.data(3 * f.unit_of[r], 0)) << r;
  EXPECT_EQ(f.p->tuning.total, 20u);
}

// Above the data rows the slice sampler writes each unit's proposal into all
// its rows, also when only some units shrink their brackets again.
TEST(Phantom, SliceSamplingAboveTheRowsMovesEachUnitAsOne) {
  const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, true);
  level1 f;
  f.set.target = [&](const arma::Mat<double>& d, int level) {
    arma::Col<double> out = f.p->logLiklihood(d, level);
    for (arma::uword k = 0; k < out.n_elem; ++k) {
      const double e = d(f.first_rows[k], 0) - 1.0;
      out[k] -= 8.0 * e * e;
    }
    return out;
  };
  for (int t = 0; t < 20; ++t) {
    const arma::Col<double> before = f.data.col(0);
    f.p->draw(f.data);
    for (arma::uword r = 0; r < 12; ++r) ASSERT_EQ(f.data(r, 0), f.data(3 * f.unit_of[r], 0)) << r;
    EXPECT_FALSE(arma::approx_equal(f.data.col(0), before, "absdiff", 0.0));
  }
}

TEST(Phantom, DataRowsOfATwoLevelRunHaveNoMarginalLikelihood) {
  level0 f(6);
  arma::Col<arma::uword> top{0, 0, 1, 1, 2, 2};
  unsigned three = 3;
  f.p.cluster.parents = {&top};
  f.p.cluster.row_index = {&top};
  f.p.cluster.counts = {&three};
  const arma::Col<double> marginal = f.p.marginal_logLiklihood(f.data);
  ASSERT_EQ(marginal.n_elem, 3u);
  EXPECT_TRUE(marginal.has_nan() && !marginal.is_finite());
  EXPECT_EQ(f.p.logLiklihood(f.data, 1).n_elem, 3u);
}

// A NaN difference must reject where it arises and nowhere else.
TEST(Phantom, MetropolisRejectsWhereTheDifferenceIsNaN) {
  level0 f(4, 0.5);
  const likelihood_function own = f.p.likelihoodFunc(sem::estimator::likelihood_data);
  f.p.addLL(new sem::estimator::likelihood{
                own,
                [](const arma::Mat<double>& d, const int&) {
                  arma::Col<double> out(d.n_rows, arma::fill::zeros);
                  if (d(1, 0) != 0.5) out[1] = std::nan("");
                  return out;
                }},
            sem::estimator::likelihood_data);
  for (int t = 0; t < 40; ++t) f.p.draw(f.data);
  EXPECT_EQ(f.data(1, 0), 0.5);
  EXPECT_NE(f.data(0, 0), 0.5);
  EXPECT_EQ(f.p.tuning.total, 160u);
}

// Every shrink step is evaluated before the limit is checked: with the limit
// at 3 the fifth shrink step throws after its evaluation, and P is back at
// the values it had.
TEST(Phantom, SliceSamplerThrowsAfterTheLastAllowedShrinkAndKeepsTheData) {
  const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, true);
  const scoped<std::int32_t> limit(sem::estimator::Outcome::ess_max_niter, 3);
  level0 f(5, 0.25);
  const arma::Mat<double> before = f.data;
  int calls = 0;
  f.set.target = [&](const arma::Mat<double>& d, int) {
    ++calls;
    return arma::Col<double>(d.n_rows, arma::fill::value(
        calls == 1 ? 0.0 : -std::numeric_limits<double>::infinity()));
  };
  EXPECT_THROW(f.p.draw(f.data), error_ess);
  EXPECT_EQ(calls, 2 + 5);
  EXPECT_TRUE(arma::approx_equal(f.data, before, "absdiff", 0.0));
}

TEST(Phantom, BeforeItsCorrelationArrivesOnlyPIsDrawn) {
  level0 f(3);
  f.p.addLL(new sem::estimator::likelihood{f.p.likelihoodFunc(sem::estimator::likelihood_data)},
            sem::estimator::likelihood_data);
  EXPECT_EQ(f.p.params()(0), 0.0);
  f.p.draw(f.data);
  EXPECT_EQ(f.p.rho.tuner.total, 0u);
  EXPECT_EQ(f.p.tuning.total, 3u);
  EXPECT_EQ(f.p.params(f.data).n_elem, 1u);
  EXPECT_EQ(f.p.n_estimated(), 1u);
}

TEST(Phantom, ParamsReportTheSignedCorrelationAndAFixedOneItsValue) {
  level0 f(3);
  double slots[2] = {0.0, 0.0};
  int refreshes = 0;
  sem::estimator::constraint merged(f.p.rng, {0.0, 2, {slots, slots + 1}}, 0.1);
  merged.funcs.emplace_back([&](const double& value, const arma::Mat<double>&) {
    refreshes += value == 0.0;
    return 0.0;
  });
  const double* address = &f.p.rho.param.value;
  f.p.addRho(merged);
  EXPECT_EQ(&f.p.rho.param.value, address);
  f.p.rho.write(-0.35);
  EXPECT_EQ(f.p.params()(0), -0.35);

  f.p.fix(-0.3, f.data);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(slots[0], 0.3);
  EXPECT_EQ(slots[1], -0.3);
  EXPECT_EQ(f.p.params()(0), -0.3);
  EXPECT_EQ(f.p.n_estimated(), 0u);
  f.p.addLL(new sem::estimator::likelihood{f.p.likelihoodFunc(sem::estimator::likelihood_data)},
            sem::estimator::likelihood_data);
  for (int t = 0; t < 10; ++t) f.p.draw(f.data);
  EXPECT_EQ(f.p.rho.param.value, -0.3);
  EXPECT_EQ(f.p.rho.tuner.total, 0u);
}

TEST(Phantom, TuningRecordsAndTheDebugLine) {
  level0 f(3);
  double slots[2] = {0.0, 0.0};
  f.p.addRho(sem::estimator::constraint(f.p.rng, {0.0, 2, {slots, slots + 1}}, 0.25));
  f.p.rho.tuner.accepted = 9;
  f.p.rho.tuner.total = 10;
  f.p.tuning.accepted = 1;
  f.p.tuning.total = 10;
  {
    const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, true);
    const scoped<bool> debug(sem::estimator::constraint::print_debug, true);
    ::testing::internal::CaptureStdout();
    f.p.tune();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "multiplier= 1.0000; stddev= 0.5000; probs= 0.900;\n");
  }
  EXPECT_EQ(f.p.tuning.total, 10u);  // the slice sampler has no record to tune
  EXPECT_GT(f.p.rho.tuner.multiplier, 1.0);
  const sem::tune_results records = f.p.tuneResults();
  ASSERT_EQ(records.records.size(), 2u);
  EXPECT_EQ(records.records[0].multiplier, std::sqrt(5.0));
  EXPECT_EQ(records.records[0].kind, 4);
  EXPECT_EQ(records.records[1].kind, 7);
  EXPECT_EQ(records.label, "");
  f.p.tune();
  EXPECT_LT(f.p.tuning.multiplier, std::sqrt(5.0));
}

TEST(Phantom, PriorFactorAndNeutralMembers) {
  level0 f(3);
  const sem::estimator::Outcome::normal_factor prior =
      f.p.distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0);
  const sem::autosolver::normal own = prior(f.data, sem::autosolver::normal());
  EXPECT_TRUE(arma::approx_equal(own.mean, arma::Col<double>(3, arma::fill::zeros), "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(own.variance, arma::Col<double>(3, arma::fill::ones), "absdiff", 0));
  EXPECT_EQ(f.p.data_type, 8);
  EXPECT_EQ(f.p.getMissingPercents(), std::vector<double>{100.0});
  EXPECT_EQ(f.p.betas(), nullptr);
  EXPECT_EQ(f.p.postDraw(f.data).n_rows, 0u);
  EXPECT_EQ(f.p.postDraw(f.data).n_cols, 1u);
  EXPECT_NO_THROW(f.p.addTransform(evaluate::pair()));
}

TEST(Phantom, RefusalsSayWhatCannotBeDone) {
  level0 f(3);
  evaluate::pair transform;
  transform.identity = false;
  const sem::autosolver::normal given(arma::Col<double>(3, arma::fill::zeros), 1.0);
  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { f.p.addTransform(transform); },
       "ERROR: Cannot perform transformations on phantom variables."},
      {[&] { f.p.setCentering(nullptr); },
       "ERROR: Cannot center or use latent means for phantom variables."},
      {[&] { f.p.addMulti(nullptr); },
       "internal error: ERROR: Cannot Set multivariate link in Phantom variables."},
      {[&] { f.p.distributionFunc(sem::plain_predictor, sem::autosolver::solution()); },
       "internal error: ERROR: Cannot obtain distribution for Phantom variables."},
      {[&] { f.p.distributionFunc(sem::variance_parameter); },
       "internal error: ERROR: Cannot obtain distribution for Phantom variables."},
      {[&] { f.p.distributionFunc(sem::phantom_predictor, sem::autosolver::solution(), 0); },
       "internal error: Unable to get autosolver function for Phantom."},
      {[&] { f.p.addDist(nullptr, sem::phantom_predictor); },
       "internal error: Unable to set autosolver for Phantom."},
      {[&] { f.p._distribution(f.data, given, -1, 0); },
       "internal error: Phantom variables must always be null distributions."},
      {[&] { f.p.constraint(sem::param_loading, 0, 0); },
       "internal error: Unrecognized constraint for Phantom model."},
  };
  for (const auto& r : rows) EXPECT_EQ(thrown(r.first), r.second);
}

}  // namespace
}  // namespace velto
