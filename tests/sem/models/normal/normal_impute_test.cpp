// The imputation step of the normal model: which sampler runs, the
// distributions the samplers reach against closed forms, the slice sampler's
// iteration limit, the write-back at and above the data rows, and the overlay
// of proposals on the data matrix.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/core/linear_transform.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace sem_test {
namespace {

using sem::estimator::Outcome;

constexpr double inf = std::numeric_limits<double>::infinity();

/// A normal model that opens the phases of its sweep to the tests.
class impute_probe : public sem::Normal {
 public:
  using RegressionCore::assemble_design;
  using RegressionCore::draw_coefficients;
  using RegressionCore::draw_residual_variance;
  using RegressionCore::impute_outcome;
  using RegressionCore::impute_slice;
  using RegressionCore::write_missing;
  using RegressionCore::start_residual;
  using RegressionCore::work;

  static std::shared_ptr<impute_probe> make(normal_world& w, normal_setup s) {
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    s.levels.resize(L);
    s.level_computes.resize(L);
    s.random_intercepts.assign(L, 0u);
    return std::shared_ptr<impute_probe>(new impute_probe(w, s, L));
  }

  /// The imputation at the current coefficients and variance: the sweep's
  /// phases with every coefficient held.
  void impute_at_current(arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
    impute_outcome(data);
  }

  /// The slice sampler alone, as a member of a residual block runs it, with
  /// its write-back.
  void slice_at_current(arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
    impute_slice(data);
    arma::Col<double> values(missing_rows.n_elem);
    for (arma::uword i = 0; i < values.n_elem; ++i) values[i] = work.y[missing_rows[i]];
    write_missing(data, values);
  }

  /// One sweep of a model without random effects.
  void sweep(arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    draw_coefficients();
    if (draw_resid) draw_residual_variance();
    impute_outcome(data);
  }

  /// Attaches a likelihood list of the outcome's values.
  void likelihood(std::vector<sem::estimator::likelihood_function> terms) {
    attach_likelihood(*this, std::move(terms));
  }

 private:
  impute_probe(normal_world& w, const normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        Normal(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
               s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
               s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

/// Restores the run-wide slice-sampler settings that a test changes.
struct slice_settings {
  bool sampler = Outcome::ess_sampler;
  std::int32_t limit = Outcome::ess_max_niter;
  ~slice_settings() {
    Outcome::ess_sampler = sampler;
    Outcome::ess_max_niter = limit;
  }
};

double log_normal(const double& x, const double& mean, const double& variance) {
  const double e = x - mean;
  return -0.5 * (std::log(2.0 * arma::datum::pi * variance) + e * e / variance);
}

/// Checks a chain's mean and variance against a normal (mean, variance),
/// each within four Monte Carlo standard errors.
void expect_normal_chain(const std::vector<double>& x, const double& mean, const double& variance,
                         const std::string& what) {
  const arma::Col<double> chain(x);
  EXPECT_NEAR(arma::mean(chain), mean, 4.0 * test::batch_se(chain)) << what << ": mean";
  const arma::Col<double> squares = arma::square(chain - mean);
  EXPECT_NEAR(arma::mean(squares), variance, 4.0 * test::batch_se(squares))
      << what << ": variance";
}

/// X beta of every data row over the given columns.
arma::Col<double> linear_predictor(const arma::Mat<double>& data, const index_column& columns,
                                   const arma::Col<double>& beta) {
  return data.cols(arma::conv_to<arma::uvec>::from(columns)) * beta;
}

// ---- which sampler runs -----------------------------------------------------

enum class sampler { conjugate, direct, metropolis, slice };

struct choice_case {
  const char* name;
  bool solver;
  bool likelihood;
  bool block;
  bool ess;
  sampler expected;
};

class ImputeSamplerChoice : public ::testing::TestWithParam<choice_case> {};

TEST_P(ImputeSamplerChoice, FollowsWhatIsAttached) {
  const choice_case& c = GetParam();
  slice_settings keep;
  Outcome::ess_sampler = c.ess;
  normal_world w({}, 12);
  normal_setup s;
  s.predictors = {0, 2};
  s.missing = {2, 7};
  auto model = impute_probe::make(w, s);

  int solver_calls = 0;
  if (c.solver) {
    auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(model->rng);
    solver->factors.push_back([&solver_calls](const arma::Mat<double>& data,
                                              const sem::autosolver::normal&) {
      ++solver_calls;
      return sem::autosolver::normal(arma::regspace<arma::Col<double>>(100, 99 + data.n_rows), 0.0);
    });
    model->impute_solver = solver;
  }
  int likelihood_calls = 0;
  if (c.likelihood) {
    model->likelihood({[&likelihood_calls](const arma::Mat<double>& data, const int&) {
      ++likelihood_calls;
      return arma::Col<double>(data.n_rows, arma::fill::zeros);
    }});
  }
  if (c.block) model->addMulti(std::make_shared<FakeMulti>(&w.owner));

  model->impute_at_current(w.data);

  EXPECT_EQ(solver_calls, c.expected == sampler::conjugate ? 1 : 0);
  EXPECT_EQ(model->impute_tune.total, c.expected == sampler::metropolis ? 2u : 0u);
  switch (c.expected) {
    case sampler::conjugate:
      EXPECT_EQ(likelihood_calls, 0);
      EXPECT_EQ(w.data(2, 1), 102.0);
      EXPECT_EQ(w.data(7, 1), 107.0);
      break;
    case sampler::direct: EXPECT_EQ(likelihood_calls, 0); break;
    case sampler::metropolis: EXPECT_EQ(likelihood_calls, 2); break;
    case sampler::slice: EXPECT_GE(likelihood_calls, 2); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Attachments, ImputeSamplerChoice,
    ::testing::Values(
        choice_case{"SolverBeforeEverything", true, true, true, true, sampler::conjugate},
        choice_case{"NoLikelihoodDirect", false, false, false, true, sampler::direct},
        choice_case{"NoLikelihoodWithBlockDirect", false, false, true, false, sampler::direct},
        choice_case{"LikelihoodMetropolis", false, true, false, false, sampler::metropolis},
        choice_case{"LikelihoodSliceWhenAsked", false, true, false, true, sampler::slice},
        choice_case{"BlockKeepsMetropolisUnderSlice", false, true, true, true,
                    sampler::metropolis}),
    [](const ::testing::TestParamInfo<choice_case>& info) { return info.param.name; });

// ---- distributions ----------------------------------------------------------

TEST(ImputeDirect, WithFlatCoefficientsFollowsThePredictiveOfTheObservedRows) {
  // sigma^2 fixed, beta drawn under its flat prior: a missing value's draws
  // follow N(x'b, s2 (1 + x'(Xo'Xo)^-1 x)), b the fit of the observed rows.
  normal_world w({}, 30, 77);
  normal_setup s;
  s.missing = {4, 21};
  s.draw_resid = false;
  auto model = impute_probe::make(w, s);
  const double s2 = 0.6;
  model->resid_var = s2;

  arma::uvec observed(28);
  for (arma::uword i = 0, j = 0; i < 30; ++i) {
    if (i != 4 && i != 21) observed[j++] = i;
  }
  const arma::uvec cols{0, 2, 3};
  const arma::Mat<double> Xo = w.data(observed, cols);
  const arma::Col<double> yo = w.data(observed, arma::uvec{1});
  const arma::Mat<double> XtXi = arma::inv_sympd(Xo.t() * Xo);
  const arma::Col<double> b = XtXi * Xo.t() * yo;

  std::vector<std::vector<double>> draws(2);
  for (int it = 0; it < 20500; ++it) {
    model->sweep(w.data);
    if (it < 500) continue;
    draws[0].push_back(w.data(4, 1));
    draws[1].push_back(w.data(21, 1));
  }
  const arma::uvec rows{4, 21};
  for (arma::uword j = 0; j < 2; ++j) {
    const arma::Row<double> x = w.data(arma::uvec{rows[j]}, cols);
    const double mean = arma::as_scalar(x * b);
    const double variance = s2 * (1.0 + arma::as_scalar(x * XtXi * x.t()));
    expect_normal_chain(draws[j], mean, variance, "row " + std::to_string(rows[j]));
  }
}

TEST(ImputeDirect, WithABlockUsesTheBlocksConditionalMeanAndVariance) {
  normal_world w({}, 10, 5);
  normal_setup s;
  s.predictors = {0, 2};
  s.missing = {3};
  auto model = impute_probe::make(w, s);
  model->beta = {0.4, -1.2};
  auto block = std::make_shared<FakeMulti>(&w.owner);  // mean 0.5, variance 0.75
  model->addMulti(block);

  const double mean = 0.4 - 1.2 * w.data(3, 2) + block->conditional_mean;
  std::vector<double> draws;
  for (int it = 0; it < 5000; ++it) {
    model->impute_at_current(w.data);
    draws.push_back(w.data(3, 1));
  }
  expect_normal_chain(draws, mean, block->conditional_variance, "row 3");
}

struct dependant_case {
  const char* name;
  bool slice;
  bool block;  ///< a residual block adds its conditional mean to the model's
};

class ImputeWithDependant : public ::testing::TestWithParam<dependant_case> {};

TEST_P(ImputeWithDependant, ReachesTheClosedFormConditional) {
  // y1 ~ N(mu, s2) from the model, y2 ~ N(g y1, t2) in a model that uses y1:
  // y1 | y2 is normal with precision 1/s2 + g^2/t2. Inside a residual block
  // mu holds the block's conditional mean and s2 is the block's conditional
  // variance, while the model's own likelihood term is the block's (zeros
  // here): the slice sampler's threshold and proposals must take out the
  // same normal factor of the sampler's own mean.
  const dependant_case& c = GetParam();
  slice_settings keep;
  Outcome::ess_sampler = c.slice;
  normal_world w({}, 40, 31);
  normal_setup s;
  s.missing = {3, 17, 30};
  s.draw_resid = false;
  auto model = impute_probe::make(w, s);
  model->beta = {0.5, 1.0, -0.7};
  model->resid_var = 0.8;
  arma::Col<double> mu = linear_predictor(w.data, s.predictors, model->beta);
  double s2 = model->resid_var;
  if (c.block) {
    auto block = std::make_shared<FakeMulti>(&w.owner);
    model->addMulti(block);
    mu += block->conditional_mean;
    s2 = block->conditional_variance;
  }
  const double g = 1.5;
  const double t2 = 0.5;

  model->likelihood({[&](const arma::Mat<double>& data, const int&) {
                       arma::Col<double> out(data.n_rows);
                       for (arma::uword i = 0; i < data.n_rows; ++i)
                         out[i] = log_normal(data(i, 1), mu[i], s2);
                       return out;
                     },
                     [&](const arma::Mat<double>& data, const int&) {
                       arma::Col<double> out(data.n_rows);
                       for (arma::uword i = 0; i < data.n_rows; ++i)
                         out[i] = log_normal(data(i, 4), g * data(i, 1), t2);
                       return out;
                     }});

  std::vector<std::vector<double>> draws(3);
  for (int it = 0; it < 22000; ++it) {
    if (c.block) {
      model->slice_at_current(w.data);
    } else {
      model->impute_at_current(w.data);
    }
    if (it < 2000) {
      if ((it + 1) % 100 == 0) model->tune();
      continue;
    }
    for (std::size_t j = 0; j < 3; ++j) draws[j].push_back(w.data(s.missing[j], 1));
  }
  const double precision = 1.0 / s2 + g * g / t2;
  for (std::size_t j = 0; j < 3; ++j) {
    const arma::uword row = s.missing[j];
    const double mean = (mu[row] / s2 + g * w.data(row, 4) / t2) / precision;
    expect_normal_chain(draws[j], mean, 1.0 / precision, "row " + std::to_string(row));
  }
  if (c.slice) {
    EXPECT_EQ(model->impute_tune.total, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Samplers, ImputeWithDependant,
                         ::testing::Values(dependant_case{"Metropolis", false, false},
                                           dependant_case{"Slice", true, false},
                                           dependant_case{"SliceInsideABlock", true, true}),
                         [](const ::testing::TestParamInfo<dependant_case>& info) {
                           return info.param.name;
                         });

// ---- the slice sampler's limit and its acceptance at equality -----------------

/// A world with a centred copy of y in column 5 that a centring link keeps:
/// the covariate model holds the values last handed over, the copy is those
/// values less their mean.
struct centred_world {
  normal_world w;
  arma::Col<double> held;  ///< what the covariate model last received
  int handovers = 0;

  centred_world(unsigned rows, int seed) : w({}, rows, seed) {
    w.data.insert_cols(5, 1);
    w.data.col(5) = w.data.col(1) - arma::mean(w.data.col(1));
  }
  sem::estimator::covariate_link* link() {
    auto* l = new sem::estimator::covariate_link();
    l->column = 1;
    l->centered_column = 5;
    l->write_back = true;
    l->score = [this](const arma::Mat<double>& values) {
      held = values.col(0);
      ++handovers;
    };
    l->data_getter = [this]() { return arma::Mat<double>(held - arma::mean(held)); };
    return l;
  }
};

struct limit_case {
  const char* name;
  bool finite_at_current;  ///< else -inf everywhere
  int calls;               ///< likelihood evaluations, the threshold's included
  bool throws;
};

class SliceLimit : public ::testing::TestWithParam<limit_case> {};

TEST_P(SliceLimit, ThrowsAfterEvaluationLimitPlusTwoAndAcceptsAtEquality) {
  // With the limit 3 the evaluations are numbered 0, 1, ...; the one numbered
  // 5 throws. A likelihood of -inf at the current values gives a threshold of
  // -inf, which the first proposal meets with equality.
  const limit_case& c = GetParam();
  slice_settings keep;
  Outcome::ess_sampler = true;
  Outcome::ess_max_niter = 3;
  centred_world cw(15, 8);
  normal_setup s;
  s.missing = {1, 9};
  auto model = impute_probe::make(cw.w, s);
  model->setCentering(cw.link());
  const arma::Mat<double> before = cw.w.data;
  int calls = 0;
  model->likelihood({[&](const arma::Mat<double>& data, const int&) {
    ++calls;
    arma::Col<double> out(data.n_rows, arma::fill::value(-inf));
    if (!c.finite_at_current) return out;
    for (arma::uword i = 0; i < data.n_rows; ++i) {
      if (data(i, 1) == before(i, 1)) out[i] = 0.0;
    }
    return out;
  }});

  if (c.throws) {
    EXPECT_THROW(model->impute_at_current(cw.w.data), error_ess);
    // The proposals are gone from the data, the centred copy included.
    EXPECT_TRUE(arma::approx_equal(cw.w.data, before, "absdiff", 0.0));
  } else {
    EXPECT_NO_THROW(model->impute_at_current(cw.w.data));
    EXPECT_NE(cw.w.data(1, 1), before(1, 1));
  }
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Likelihoods, SliceLimit,
    ::testing::Values(limit_case{"NeverMeetsTheThreshold", true, 1 + 6, true},
                      limit_case{"MinusInfinityEverywhere", false, 2, false}),
    [](const ::testing::TestParamInfo<limit_case>& info) { return info.param.name; });

// ---- overlay and write-back ---------------------------------------------------

TEST(ImputeMetropolis, ProposalsReachTheLikelihoodWithTheirCentredCopyAndTouchNothingElse) {
  centred_world cw(20, 12);
  normal_setup s;
  s.missing = {0, 6, 19};
  auto model = impute_probe::make(cw.w, s);
  model->setCentering(cw.link());
  const arma::Mat<double> before = cw.w.data;

  std::vector<arma::Col<double>> seen;
  double worst_copy = 0.0;
  model->likelihood({[&](const arma::Mat<double>& data, const int&) {
    seen.push_back(data.col(1));
    const arma::Col<double> centred = data.col(1) - arma::mean(data.col(1));
    worst_copy = std::max(worst_copy, arma::abs(data.col(5) - centred).max());
    return arma::Col<double>(data.n_rows, arma::fill::zeros);  // every proposal is accepted
  }});
  model->impute_at_current(cw.w.data);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_LT(worst_copy, 1e-12);
  for (const arma::uword row : {0u, 6u, 19u}) {
    EXPECT_EQ(seen[0][row], before(row, 1));
    EXPECT_NE(seen[1][row], before(row, 1));
    EXPECT_EQ(cw.w.data(row, 1), seen[1][row]);
  }
  arma::Mat<double> rest = cw.w.data;
  rest.shed_col(5);
  arma::Mat<double> rest_before = before;
  rest_before.shed_col(5);
  for (const arma::uword row : {0u, 6u, 19u}) rest(row, 1) = rest_before(row, 1) = 0.0;
  EXPECT_TRUE(arma::approx_equal(rest, rest_before, "absdiff", 0.0));
  // The covariate model and the centred copy hold the kept values.
  EXPECT_TRUE(arma::approx_equal(cw.held, cw.w.data.col(1), "absdiff", 0.0));
  EXPECT_LT(arma::abs(cw.w.data.col(5) - (cw.held - arma::mean(cw.held))).max(), 1e-12);
}

// A rejected proposal gives back the value under it bit for bit, though the
// transformation does not give every value back so; an accepted one stays as
// the likelihood saw it; the centred copy follows the kept values.
TEST(ImputeMetropolis, RejectedProposalsLeaveTheValueAsItWasAcceptedOnesAsProposed) {
  slice_settings keep;
  Outcome::ess_sampler = false;
  centred_world cw(20, 13);
  normal_setup s;
  s.missing = {0, 6, 19};
  auto model = impute_probe::make(cw.w, s);
  model->addTransform(sem_test::linear_transform(3.0, 0.1));
  cw.w.data(6, 1) = 0.7;  // a value the transformation does not give back
  cw.w.data.col(5) = cw.w.data.col(1) - arma::mean(cw.w.data.col(1));
  model->setCentering(cw.link());
  const arma::Mat<double> before = cw.w.data;
  ASSERT_NE(((3.0 * before(6, 1) + 0.1) - 0.1) / 3.0, before(6, 1));

  std::vector<arma::Col<double>> seen;
  model->likelihood({[&](const arma::Mat<double>& data, const int&) {
    seen.push_back(data.col(1));
    arma::Col<double> ll(data.n_rows, arma::fill::zeros);
    if (seen.size() == 2) ll[6] = -inf;  // only row 6's proposal is rejected
    return ll;
  }});
  model->impute_at_current(cw.w.data);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1][6], before(6, 1));
  EXPECT_EQ(cw.w.data(6, 1), before(6, 1));
  EXPECT_EQ(model->work.y[6], 3.0 * before(6, 1) + 0.1);
  for (const arma::uword row : {0u, 19u}) {
    EXPECT_NE(seen[1][row], before(row, 1));
    EXPECT_EQ(cw.w.data(row, 1), seen[1][row]);
  }
  for (arma::uword row = 0; row < 20; ++row) {
    if (row != 0 && row != 6 && row != 19) {
      EXPECT_EQ(cw.w.data(row, 1), before(row, 1)) << row;
    }
  }
  EXPECT_EQ(model->impute_tune.accepted, 2u);
  EXPECT_TRUE(arma::approx_equal(cw.held, cw.w.data.col(1), "absdiff", 0.0));
  EXPECT_LT(arma::abs(cw.w.data.col(5) - (cw.held - arma::mean(cw.held))).max(), 1e-12);
}

struct level_two_case {
  const char* name;
  bool metropolis;
  bool rejecting = false;  ///< the Metropolis step rejects every proposal
};

class ImputeLevelTwo : public ::testing::TestWithParam<level_two_case> {};

TEST_P(ImputeLevelTwo, OutcomeReachesEveryDataRowOfItsUnitAndObservedUnitsStayAsRead) {
  slice_settings keep;
  Outcome::ess_sampler = false;
  normal_world w({4}, 6, 19);  // 6 units of 4 data rows
  for (arma::uword i = 0; i < 24; ++i) w.data(i, 1) = static_cast<double>(i / 4) + 0.25;
  // Within an observed unit one row differs; the step must leave it as read.
  w.data(9, 1) = -3.0;
  // The missing units 1 and 4 hold a start value in their first row only.
  for (const arma::uword i : {5u, 6u, 7u, 17u, 18u, 19u}) w.data(i, 1) = arma::datum::nan;
  normal_setup s;
  s.predictors = {0};
  s.own_level = 1;
  s.missing = {1, 4};
  auto model = impute_probe::make(w, s);
  bool units_whole = true;
  int calls = 0;
  if (GetParam().metropolis) {
    model->likelihood({[&](const arma::Mat<double>& data, const int& level) {
      EXPECT_EQ(level, 1);
      if (++calls == 1) return arma::Col<double>(6, arma::fill::zeros);
      // The proposal of a unit reaches every data row of it.
      for (const arma::uword unit : {1u, 4u}) {
        for (arma::uword i = 4 * unit + 1; i < 4 * unit + 4; ++i)
          units_whole = units_whole && data(i, 1) == data(4 * unit, 1);
      }
      return arma::Col<double>(6, arma::fill::value(GetParam().rejecting ? -inf : 0.0));
    }});
  }
  const arma::Mat<double> before = w.data;
  model->impute_at_current(w.data);

  EXPECT_TRUE(units_whole);
  // Rejected or not, every data row of a missing unit carries the unit's
  // value, also the rows that held none before.
  for (arma::uword i = 0; i < 24; ++i) {
    const arma::uword unit = i / 4;
    if (unit == 1 || unit == 4) {
      EXPECT_EQ(w.data(i, 1), model->work.y[unit]) << "row " << i;
    } else {
      EXPECT_EQ(w.data(i, 1), before(i, 1)) << "row " << i;
    }
  }
  EXPECT_EQ(model->impute_tune.total, GetParam().metropolis ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Samplers, ImputeLevelTwo,
                         ::testing::Values(level_two_case{"Direct", false},
                                           level_two_case{"Metropolis", true},
                                           level_two_case{"MetropolisRejecting", true, true}),
                         [](const ::testing::TestParamInfo<level_two_case>& info) {
                           return info.param.name;
                         });

struct transform_case {
  const char* name;
  unsigned own_level;
  bool metropolis;
};

class ImputeTransformed : public ::testing::TestWithParam<transform_case> {};

TEST_P(ImputeTransformed, ObservedValuesStayBitIdenticalOverManySweeps) {
  const transform_case& c = GetParam();
  slice_settings keep;
  Outcome::ess_sampler = false;
  normal_world w(c.own_level == 0 ? std::vector<unsigned>{} : std::vector<unsigned>{3},
                 c.own_level == 0 ? 30 : 12, 41);
  normal_setup s;
  s.own_level = c.own_level;
  s.missing = {2, 9};
  if (c.own_level > 0) s.predictors = {0, 2};
  auto model = impute_probe::make(w, s);
  const evaluate::pair pair = sem_test::linear_transform(3.0, 0.1);
  model->addTransform(pair);
  if (c.metropolis) {
    model->likelihood({[&](const arma::Mat<double>& data, const int&) {
      const arma::Col<double> r = model->compute_residual(data);
      return arma::Col<double>(-0.5 * (std::log(2.0 * arma::datum::pi * model->resid_var) +
                                       r % r / model->resid_var));
    }});
  }

  const arma::Mat<double> before = w.data;
  // The transformation does not give every value back bit for bit, so a
  // write-back of the whole column would change the observed data.
  const arma::Col<double> round_trip = ((3.0 * before.col(1) + 0.1) - 0.1) / 3.0;
  ASSERT_GT(arma::accu(round_trip != before.col(1)), 0u);

  for (int it = 0; it < 1000; ++it) model->sweep(w.data);

  const arma::Col<arma::uword> unit_of_row =
      c.own_level == 0 ? arma::regspace<arma::Col<arma::uword>>(0, w.data.n_rows - 1)
                       : *model->clusters.row_index[0];
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const arma::uword unit = unit_of_row[i];
    if (unit == 2 || unit == 9) {
      EXPECT_TRUE(std::isfinite(w.data(i, 1))) << "row " << i;
      EXPECT_NE(w.data(i, 1), before(i, 1)) << "row " << i;
    } else {
      EXPECT_EQ(w.data(i, 1), before(i, 1)) << "row " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samplers, ImputeTransformed,
                         ::testing::Values(transform_case{"DataRowsDirect", 0, false},
                                           transform_case{"DataRowsMetropolis", 0, true},
                                           transform_case{"LevelTwoDirect", 1, false}),
                         [](const ::testing::TestParamInfo<transform_case>& info) {
                           return info.param.name;
                         });

TEST(ImputeSeed, SameSeedGivesIdenticalDataAndParameters) {
  slice_settings keep;
  const auto run = [](bool slice) {
    Outcome::ess_sampler = slice;
    normal_world w({}, 25, 99);
    normal_setup s;
    s.missing = {1, 5, 11, 24};
    auto model = impute_probe::make(w, s);
    model->likelihood({[m = model.get()](const arma::Mat<double>& data, const int&) {
      const arma::Col<double> r = m->compute_residual(data);
      return arma::Col<double>(-0.5 * r % r / m->resid_var);
    }});
    std::vector<arma::Col<double>> rows;
    for (int it = 0; it < 200; ++it) {
      model->sweep(w.data);
      rows.push_back(model->params());
    }
    return std::make_pair(rows, arma::Mat<double>(w.data));
  };
  for (const bool slice : {false, true}) {
    const auto first = run(slice);
    const auto second = run(slice);
    ASSERT_EQ(first.first.size(), second.first.size());
    for (std::size_t i = 0; i < first.first.size(); ++i) {
      EXPECT_TRUE(arma::approx_equal(first.first[i], second.first[i], "absdiff", 0.0))
          << "iteration " << i << (slice ? ", slice" : ", Metropolis");
    }
    EXPECT_TRUE(arma::approx_equal(first.second, second.second, "absdiff", 0.0)) << slice;
  }
}

}  // namespace
}  // namespace sem_test
}  // namespace velto
