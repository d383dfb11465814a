/*
 * Checks the outcome object behind a PARAMETER statement, which holds one scalar value and a prior
 * on it. The early tests build a Statement and probe the object directly: its stored fields, the
 * calls it refuses, its log prior, and the prior factors it hands to the direct solver. The last
 * two tests run whole samplers on the same posterior, once by tuned Metropolis and once by
 * conjugate draws, and compare both with closed forms. Both samplers write through a pointer to
 * the object's value, so the draws are read back from the object and it must outlive the sampler's
 * record.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug_text.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/parameter.hpp"

namespace velto {
namespace sem {
namespace {

using velto::test::debug_text;

using autosolver::inv_gamma;
using autosolver::normal_1D;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Sets the unit count and leaves the other cluster fields at their defaults.
estimator::cluster units(int n) {
  estimator::cluster c;
  c.n_units = n;
  return c;
}

// A PARAMETER object of one chain, at a level with `n` units.
struct Statement {
  // The owner is declared before the parameter because the parameter is built from its address.
  // Members are constructed in declaration order and destroyed in reverse, so the owner exists for
  // the parameter's whole life. The default of 102 units makes 1/(n - 2) exactly 0.01, the
  // variance expected further down.
  sem_test::FakeEstimator owner;
  Parameter p;
  Statement(distribution kind, double a, double b, int n = 102)
      : p(&owner, units(n), kind, a, b) {}
};

TEST(ParameterObject, ConstructionKeepsTheStatementAndRefusesPriorsWithoutADensity) {
  Statement s(prior_gamma, 2.0, 3.0, 12);
  // Reading through the base reference checks what callers of the outcome interface see, while s.p
  // reaches the fields of the parameter itself.
  const estimator::Outcome& base = s.p;
  EXPECT_EQ(base.data_type, 10);
  EXPECT_EQ(base.rng, &s.owner.generator);
  EXPECT_EQ(base.n_levels, 0u);
  EXPECT_EQ(base.own_level, 0u);
  EXPECT_TRUE(base.impute);
  EXPECT_TRUE(base.outcome_columns.is_empty());
  EXPECT_TRUE(base.predictor_columns.is_empty());
  EXPECT_EQ(s.p.kind, prior_gamma);
  EXPECT_EQ(s.p.first, 2.0);
  EXPECT_EQ(s.p.second, 3.0);
  EXPECT_EQ(s.p.cluster.n_units, 12);
  EXPECT_TRUE(arma::approx_equal(base.params(), arma::vec{0.0}, "absdiff", 0.0));

  sem_test::FakeEstimator owner;
  // The codes are plain integers so that values outside the named priors can be listed beside
  // named ones. The cast happens at the constructor call, which has to refuse them itself.
  const std::vector<std::pair<int, std::string>> refused = {
      {prior_tnormal, "Truncated Normal currently not implemented."},
      {prior_none, "Unable to parse distribution."},
      {-1, "Unable to parse distribution."},
      {42, "Unable to parse distribution."},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(debug_text([&] { Parameter made(&owner, units(5), distribution(r.first), 0, 1); }),
              r.second)
        << "kind " << r.first;
  }
  // The pair 0.5 and 1.0 is positive and ascending, so it can serve as shape and scale as well as
  // lower and upper bound.
  for (int kind : {0, 2, 3, 4, 5, 6, 7, 8}) {
    EXPECT_NO_THROW({ Parameter made(&owner, units(5), distribution(kind), 0.5, 1.0); }) << kind;
  }
}

TEST(ParameterObject, TrivialOperationsAndRefusalsOfTheOutcomeInterface) {
  Statement s(prior_normal, 0.0, 1.0);
  estimator::Outcome& base = s.p;
  // A matrix of ones makes a stray write by draw visible in the comparison that follows.
  arma::mat data(3, 2, arma::fill::ones);
  base.draw(data);
  EXPECT_TRUE(arma::approx_equal(data, arma::mat(3, 2, arma::fill::ones), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(base.params(data), arma::vec{0.0}, "absdiff", 0.0));
  const arma::mat post = base.postDraw(data);
  EXPECT_EQ(post.n_rows, 0u);
  EXPECT_EQ(base.logLiklihood(data), 0.0);
  EXPECT_EQ(base.betas(), nullptr);
  EXPECT_EQ(base.n_estimated(), 0u);
  EXPECT_EQ(base.getMissingPercent(), 100.0);
  EXPECT_EQ(base.getMissingPercents(), std::vector<double>{100.0});
  EXPECT_TRUE(base.tuneResults().records.empty());
  EXPECT_TRUE(base.tuneResults().label.empty());
  // With 102 units this is 1/(102 - 2) = 0.01, the same number that the sampling record carries as
  // its variance.
  EXPECT_DOUBLE_EQ(base.betaCovB(data, 3), 0.01);
  for (const arma::mat& m : {base.latent(data), base.residual(data), base.predicted(data),
                             base.compute_residual(data), base.compute_predicted(data)}) {
    EXPECT_TRUE(m.is_empty());
  }
  // These three calls have no expectation of their own. They must be accepted without an
  // exception, which would fail the test.
  base.addIndicator(estimator::index_column{0}, estimator::indicator_coefficients);
  base.addLL(new estimator::likelihood(), estimator::likelihood_random);
  base.tune();

  const autosolver::solution none;
  const std::string no_factor = "Unable to get autosolver function for Parameter.";
  // The lambdas capture by reference and run in the loop below, so the objects they use must stay
  // in scope until then. The factor rows show which prior pairs with which role: a normal prior
  // has no variance factor, an inverse gamma no scalar factor, a truncation no variance factor,
  // and gamma and uniform no scalar factor.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { base.logLiklihood(data, 0); }, "Parameter does not have logLikelihood for data."},
      {[&] { base.likelihoodFunc(estimator::likelihood_data)(data, 0); },
       "Parameter does not have logLikelihood for data."},
      {[&] { base.likelihoodFunc(estimator::likelihood_random)(data, 1); },
       "Parameter does not have logLikelihood for data."},
      {[&] { base.marginal_logLiklihood(data); },
       "Parameter does not have a marginal logLikelihood for data."},
      {[&] { base.addStarts(arma::vec{1.0, 2.0}); }, "Starting values does not match parameters"},
      {[&] { base.addStarts(arma::vec()); }, "Starting values does not match parameters"},
      {[&] { base.setCentering(new estimator::covariate_link()); },
       "ERROR: Cannot center or use latent means for Parameter variables."},
      {[&] { base.addMulti(nullptr); },
       "ERROR: Cannot Set multivariate link in Parameter variables."},
      {[&] { base.addDist(nullptr, plain_predictor); },
       "ERROR: Cannot add distribution for Parameter variables."},
      {[&] { base.distributionFunc(plain_predictor, none, 0); },
       "ERROR: Cannot obtain distribution for Parameter variables."},
      {[&] { base.distributionFunc(plain_predictor, none); }, no_factor},
      {[&] { base.distributionFunc(variance_parameter); }, no_factor},  // a normal prior
      {[&] { Statement g(prior_gamma, 1, 1); g.p.distributionFunc(scalar_parameter, none); },
       no_factor},
      {[&] { Statement g(prior_uniform, 0, 1); g.p.distributionFunc(scalar_parameter, none); },
       no_factor},
      {[&] { Statement g(prior_invgamma, 1, 1); g.p.distributionFunc(scalar_parameter, none); },
       no_factor},
      {[&] { Statement g(prior_truncate, 0, 1); g.p.distributionFunc(variance_parameter); },
       no_factor},
      {[&] { base.constraint(param_coefficient, 0, 0); },
       "Unrecognized constraint for Parameter model."},
      {[&] { base.constraint(param_residual_variance, 0, 1); },
       "Unrecognized constraint for Parameter model."},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(debug_text(cases[k].first), cases[k].second) << "case " << k;
  }
  // The table tried starts of length two and zero. The length has to be checked before anything is
  // written, or the value would no longer be the initial 0.
  EXPECT_TRUE(arma::approx_equal(base.params(), arma::vec{0.0}, "absdiff", 0.0))
      << "refused starts leave the value";
}

TEST(ParameterObject, SharedRecordSamplesTheValueSlotOverTheLogPrior) {
  // The uniform on (-1, 3) has density 1/4, so the log prior is -log 4 at 2.0 and minus infinity
  // at 3.5.
  Statement s(prior_uniform, -1.0, 3.0);
  s.p.addStarts(arma::vec{0.5});
  estimator::constraint k = s.p.constraint(param_value, 7, 9);  // index and second unread
  EXPECT_EQ(k.rng, &s.owner.generator);
  EXPECT_EQ(k.param.value, 0.5);
  EXPECT_EQ(k.param.occurrences, 1u);
  ASSERT_EQ(k.param.slots.size(), 1u);
  // The slot is the address of the value's own storage, not a copy. Replacing that storage while a
  // record exists would leave the record pointing at the old memory, so new starts must be written
  // in place.
  EXPECT_EQ(k.param.slots[0], s.p.value.memptr());
  EXPECT_EQ(k.contributions, 1u);
  EXPECT_DOUBLE_EQ(k.variance, 0.01);
  ASSERT_EQ(k.funcs.size(), 1u);
  EXPECT_DOUBLE_EQ(k.funcs[0](2.0, arma::mat()), -std::log(4.0));
  EXPECT_EQ(k.funcs[0](3.5, arma::mat()), -inf);

  // Starts given after the record was made reach it through the slot.
  s.p.addStarts(arma::vec{1.25});
  EXPECT_EQ(*k.ptr(), 1.25);
  for (int i = 0; i < 50; ++i) k.draw(arma::mat());
  // At least one acceptance is required so that the next check compares a value that has really
  // been written by the sampler.
  EXPECT_GT(k.tuner.accepted, 0u);
  EXPECT_EQ(s.p.params()(0), k.param.value) << "every accepted value lands in the object";

  // 1/(n - 2) is not a variance for n <= 2.
  for (int n : {2, 1, 0}) {
    // Construction succeeds with these counts and the refusal comes when the record is requested.
    // For n = 1 the formula gives -1, for n = 0 it gives -1/2, and n = 2 divides by zero.
    Statement few(prior_normal, 0.0, 1.0, n);
    EXPECT_EQ(debug_text([&] { few.p.constraint(param_value, 0, 0); }),
              "Invalid starting values.")
        << n << " units";
  }
}

// Log densities at (x, first, second); the references come from R 4
// (dnorm with sd = sqrt(variance), dgamma with scale; the inverse gamma as
// dgamma(1/x, shape, rate = scale, log = TRUE) - 2 log x).
TEST(ParameterObject, LogPriorsMatchReferenceValuesIntoTheTails) {
  struct row {
    distribution kind;
    double a, b, x, expected;
  };
  // The second number is a variance for the normal but a scale for gamma, Cauchy and Laplace. For
  // the Laplace row, -log(2 * 1.5) - |-7 - 2| / 1.5 = -1.0986 - 6 = -7.0986.
  const std::vector<row> rows = {
      {prior_normal, 1, 4, 0.3, -1.6733357137646181},
      {prior_normal, 1, 2.5, -40, -337.57708389914171},
      {prior_normal, 0, 1, 1e3, -500000.91893853323},
      {prior_gamma, 2, 3, 2.5, -2.1142671787953975},
      {prior_gamma, 0.5, 2, 0.001, 2.5344391062863956},
      {prior_gamma, 3, 2, 80, -34.008535452892019},
      {prior_invgamma, 3, 2, 0.7, -0.044148720268036734},
      {prior_invgamma, 2, 1, 1e-3, -979.27673416305356},
      {prior_invgamma, 1.5, 4, 500, -13.344296466740397},
      {prior_beta, 2, 5, 0.2, 0.89918526397121612},
      {prior_cauchy, 1, 0.5, 30, -8.5727659473682838},
      {prior_uniform, 0, 4, 0.5, -1.3862943611198906},
      {prior_laplace, 2, 1.5, -7, -7.09861228866811},
  };
  for (const row& r : rows) {
    Statement s(r.kind, r.a, r.b);
    // The tolerance grows with the size of the reference: about 1e-12 near zero, but about 5e-7
    // for the normal row at -500000.9, where an absolute 1e-12 is below double precision.
    EXPECT_NEAR(s.p.prior(r.x, arma::mat()), r.expected, 1e-12 * (1 + std::fabs(r.expected)))
        << "kind " << r.kind << " (" << r.a << ", " << r.b << ") at " << r.x;
  }
}

// Where the density is flat, improper, zero or undefined.
TEST(ParameterObject, LogPriorsAtTheEdges) {
  struct row {
    distribution kind;
    double a, b, x, expected;
    const char* why;
  };
  // Truncation rows expect 0 within the bounds and minus infinity beyond them; with a bound
  // missing there is no normalising constant to include. The improper inverse gamma rows use the
  // bare kernel -(a + 1) log x - b/x: for a = 0, b = 2, x = 0.5 that is log 2 - 4.
  const std::vector<row> rows = {
      {prior_uniform, 0, 1, 0.5, 0.0, "inside the unit interval"},
      {prior_uniform, 0, 1, 2.0, -inf, "outside"},
      {prior_normal, 3, inf, -1e6, 0.0, "infinite variance: flat, as the solver reads it"},
      {prior_normal, 3, inf, 3.0, 0.0, "infinite variance at the mean"},
      {prior_truncate, 0, 1, 1.0, 0.0, "upper bound included"},
      {prior_truncate, 0, 1, -1e-9, -inf, "below the lower bound"},
      {prior_truncate, nan, 5, -1e6, 0.0, "a NaN lower bound is no bound"},
      {prior_truncate, nan, 5, 6, -inf, "the upper bound still holds"},
      {prior_truncate, 0, nan, 1e6, 0.0, "a NaN upper bound is no bound"},
      {prior_truncate, 0, inf, -1, -inf, "lower bound 0"},
      {prior_truncate, -inf, inf, 1e300, 0.0, "no bound"},
      {prior_truncate, inf, nan, -1e300, 0.0, "+inf as a lower bound is no bound either"},
      {prior_invgamma, 0, 0, 0.5, std::log(2.0), "invgamma(0, 0): kernel -log x"},
      {prior_invgamma, 0, 2, 0.5, std::log(2.0) - 4.0, "shape 0: -log x - b/x"},
      {prior_invgamma, 3, 0, 0.5, 4 * std::log(2.0), "scale 0: -(a + 1) log x"},
      {prior_invgamma, 0, 0, 0.0, -inf, "kernel outside the support"},
      {prior_invgamma, 0, 1, -2.0, -inf, "kernel outside the support"},
      {prior_gamma, 2, 1, -1.0, -inf, "a throwing density gives -inf"},
      {prior_beta, 2, 2, 1.5, -inf, "outside [0, 1]"},
  };
  for (const row& r : rows) {
    Statement s(r.kind, r.a, r.b);
    // The random data matrix shows that the log prior does not depend on the data argument.
    const double got = s.p.prior(r.x, arma::mat(2, 2, arma::fill::randn));
    // The difference of two equal infinities is NaN, so infinite expectations are compared for
    // equality instead of by distance.
    if (std::isinf(r.expected)) {
      EXPECT_EQ(got, r.expected) << r.why;
    } else {
      EXPECT_NEAR(got, r.expected, 1e-12) << r.why;
    }
  }
}

TEST(ParameterObject, NormalPriorFactorMultipliesTheAccumulatorUnlessFlat) {
  const autosolver::solution none;
  Statement s(prior_normal, 0.0, 1.0);
  const auto f = s.p.distributionFunc(scalar_parameter, none);
  // A default normal_1D is the flat starting accumulator, marked by a NaN mean, so multiplying it
  // by the prior gives back the prior's own mean and variance.
  const normal_1D alone = f(arma::mat(), normal_1D());
  EXPECT_EQ(alone.mean, 0.0);
  EXPECT_EQ(alone.variance, 1.0);
  EXPECT_FALSE(alone.truncation);
  auto bounds = std::make_shared<autosolver::_truncate<double>>(0.0, 1.0, 1u);
  // Precisions add: 1 + 1 = 2 gives variance 0.5, and the weighted mean is (0 * 1 + 2 * 1) / 2 =
  // 1.
  const normal_1D both = f(arma::mat(), normal_1D(2.0, 1.0, bounds));
  EXPECT_DOUBLE_EQ(both.mean, 1.0);
  EXPECT_DOUBLE_EQ(both.variance, 0.5);
  // Comparing the shared pointers demands the same truncation object, not merely one with equal
  // bounds.
  EXPECT_EQ(both.truncation, bounds) << "an accumulated truncation survives";

  // Both an infinite and a NaN variance mean no information. The prior mean of 5 must then leave
  // no trace in the accumulator, which keeps its mean 2 and variance 3.
  for (double variance : {inf, nan}) {
    Statement flat(prior_normal, 5.0, variance);
    const auto g = flat.p.distributionFunc(scalar_parameter, none);
    const normal_1D passed = g(arma::mat(), normal_1D(2.0, 3.0, bounds));
    EXPECT_EQ(passed.mean, 2.0);
    EXPECT_EQ(passed.variance, 3.0);
    EXPECT_EQ(passed.truncation, bounds);
    EXPECT_TRUE(std::isnan(g(arma::mat(), normal_1D()).mean)) << "flat on flat stays flat";
  }
}

TEST(ParameterObject, TruncationFactorTakesItsKindFromTheFiniteBounds) {
  const autosolver::solution none;
  struct row {
    double lower, upper;
    unsigned kind;
  };
  // NaN and an infinite bound on the open side are treated alike. The expected kinds are 1 for two
  // finite bounds, 2 for a lower one alone, 0 for an upper one alone and 3 for neither.
  for (const row& r : std::vector<row>{{-1, 2, 1u},
                                       {0, inf, 2u},
                                       {0, nan, 2u},
                                       {nan, 5, 0u},
                                       {-inf, 5, 0u},
                                       {-inf, inf, 3u},
                                       {nan, nan, 3u}}) {
    Statement s(prior_truncate, r.lower, r.upper);
    const auto f = s.p.distributionFunc(scalar_parameter, none);
    const normal_1D out = f(arma::mat(), normal_1D(1.5, 0.25));
    EXPECT_EQ(out.mean, 1.5);
    EXPECT_EQ(out.variance, 0.25);
    // This is an assertion rather than an expectation because the next lines dereference the
    // pointer.
    ASSERT_TRUE(out.truncation);
    EXPECT_EQ(out.truncation->kind, r.kind) << r.lower << ", " << r.upper;
    // NaN does not equal itself, so the second condition lets rows with a NaN bound pass whatever
    // was stored there.
    EXPECT_TRUE(out.truncation->lower == r.lower || std::isnan(r.lower));
    EXPECT_TRUE(out.truncation->upper == r.upper || std::isnan(r.upper));
    // Feeding the result back in must fail, even for kind 3 where no bound is finite. A product of
    // factors can therefore hold one truncation at most.
    EXPECT_EQ(debug_text([&] { f(arma::mat(), out); }),
              "Cannot truncate an already truncated distribution.");
  }
}

TEST(ParameterObject, InverseGammaFactorAddsThePriorNumbers) {
  Statement s(prior_invgamma, 0.5, 2.0);
  const auto f = s.p.distributionFunc(variance_parameter);
  // Adding is the conjugate update when the accumulator (3, 4) stands for a likelihood x^-3
  // exp(-4/x). Times the prior kernel x^-1.5 exp(-2/x) this is x^-4.5 exp(-6/x), an inverse gamma
  // with shape 3.5 and scale 6.
  const inv_gamma out = f(arma::mat(), inv_gamma(3.0, 4.0));
  EXPECT_EQ(out.shape, 3.5);
  EXPECT_EQ(out.scale, 6.0);
}

// Posterior draws of the parameter: a PARAMETER prior and a fake model whose
// likelihood depends on it, sampled once by the tuned Metropolis record and
// once by the conjugate direct draw.

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
// 2.5066... is the square root of 2 pi.
double normal_pdf(double z) { return std::exp(-0.5 * z * z) / 2.5066282746310002; }

::testing::AssertionResult SameDistribution(const std::vector<double>& x,
                                            const std::vector<double>& y) {
  // The critical distance assumes independent draws in both samples, so a chained sample has to be
  // thinned before it is passed in.
  const double d = test::ks_two_sample(x, y);
  const double critical = test::ks_two_sample_critical(x.size(), y.size());
  if (d < critical) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "two-sample KS distance " << d << " >= " << critical;
}

// Mean and variance of a sample within four Monte Carlo standard errors.
// Independent draws take the errors from the sample's own moments; chained
// draws from batch means (`batches` > 0).
::testing::AssertionResult MomentsWithin(const std::vector<double>& x, double mean,
                                         double variance, int batches = 0) {
  const arma::vec v(x);
  const double m = arma::mean(v);
  // The squared deviations form a series whose mean is the variance, with divisor n. The error of
  // the variance can then be estimated in the same way as the error of a mean.
  const arma::vec sq = arma::square(v - m);
  const double s2 = arma::mean(sq);
  double mean_se, var_se;
  if (batches == 0) {
    mean_se = std::sqrt(s2 / v.n_elem);
    var_se = std::sqrt(arma::var(sq) / v.n_elem);
  } else {
    // Chained draws are correlated, so their plain standard error would be too small. Means of
    // long blocks are nearly independent, and their spread gives an honest error. With 100000
    // draws and 100 batches a block has 1000 draws. The batch count must not exceed the number of
    // draws, or the block size becomes 0.
    const arma::uword size = v.n_elem / batches;
    arma::vec bm(batches), bv(batches);
    for (int b = 0; b < batches; ++b) {
      // subvec includes both ends, hence the -1: with blocks of 1000, block 1 covers entries 1000
      // to 1999.
      bm(b) = arma::mean(v.subvec(b * size, (b + 1) * size - 1));
      bv(b) = arma::mean(sq.subvec(b * size, (b + 1) * size - 1));
    }
    mean_se = arma::stddev(bm) / std::sqrt(double(batches));
    var_se = arma::stddev(bv) / std::sqrt(double(batches));
  }
  if (std::fabs(m - mean) > 4 * mean_se) {
    return ::testing::AssertionFailure() << "mean " << m << " vs " << mean << " (se " << mean_se
                                         << ")";
  }
  if (std::fabs(s2 - variance) > 4 * var_se) {
    return ::testing::AssertionFailure() << "variance " << s2 << " vs " << variance << " (se "
                                         << var_se << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FitsCdf(const std::vector<double>& x,
                                   const std::function<double(double)>& cdf) {
  // Compares the empirical distribution with a known one. As with two samples, the critical value
  // holds for independent draws.
  const double d = velto::test::ks_statistic(x, cdf);
  const double critical = velto::test::ks_critical(x.size());
  if (d < critical) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "KS distance " << d << " >= " << critical;
}

constexpr int burn_in = 10000;
constexpr int n_chained = 100000;
constexpr int thin = 20;  // chained draws kept for the two-sample test
constexpr int n_direct = 20000;

// Tuned as the chains tune: every 100 iterations in the first half of the
// burn-in. Returns every draw after the burn-in.
std::vector<double> metropolis(Parameter& p, const estimator::constraint::function& likelihood,
                               const arma::mat& data) {
  // The parameter's record brings the log prior, the generator and the slot, while the other
  // brings just a likelihood. It must be the left side of the sum, so that the combined record
  // still writes into the parameter.
  estimator::constraint k = p.constraint(param_value, 0, 0);
  estimator::constraint model_side;  // the model's likelihood-only record of the label
  model_side.funcs.push_back(likelihood);
  k += model_side;
  for (int i = 1; i <= burn_in; ++i) {
    k.draw(data);
    // Tuning runs at iterations 100, 200, up to 4900 and then stops. Changing the proposal while
    // draws are kept would break the argument that the chain has the posterior as its stationary
    // distribution.
    if (i % 100 == 0 && i < burn_in / 2) k.tuner.tune();
  }
  std::vector<double> draws;
  draws.reserve(n_chained);
  for (int i = 0; i < n_chained; ++i) {
    k.draw(data);
    // The value is read from the object, not from the record, so a draw that failed to reach the
    // slot would show. A rejected proposal repeats the old value, and that repeat has to be
    // counted.
    draws.push_back(p.value(0));
  }
  EXPECT_EQ(k.param.value, p.value(0));
  return draws;
}

// Draws from the product of the given factors, with T as the conjugate family. The solver keeps a
// pointer to the local generator, which is declared first and so outlives it.
template <class T>
std::vector<double> direct(Parameter& p,
                           std::vector<typename autosolver::solver<T>::factor> factors,
                           const arma::mat& data, int seed) {
  Random rng(seed, 3);
  auto s = std::make_shared<autosolver::solver<T>>(&rng);
  s->factors = std::move(factors);
  // The record is built by hand with the value, one occurrence and the address of the parameter's
  // storage, the same shape that the shared record has.
  const estimator::parameterT<double> record(p.value(0), 1, {p.value.memptr()});
  estimator::auto_constraint<T> k(s, record, "theta");
  std::vector<double> draws;
  draws.reserve(n_direct);
  for (int i = 0; i < n_direct; ++i) {
    k.draw(data);
    draws.push_back(p.value(0));
  }
  return draws;
}

std::vector<double> every(const std::vector<double>& x, int step) {
  std::vector<double> out;
  // Starts at step - 1 so that the last draw of each full group is kept: step 20 takes entries 19,
  // 39 and so on, which leaves 5000 of 100000. A step longer than the sample returns nothing.
  for (std::size_t i = step - 1; i < x.size(); i += step) out.push_back(x[i]);
  return out;
}

// y_i ~ N(theta, 4), twenty rows; theta has the PARAMETER prior.
struct MeanPosterior {
  const char* name;
  distribution kind;
  // The pair is mean and variance for the normal prior, but lower and upper bound for the
  // truncation.
  double a, b;
};

TEST(ParameterObjectDraws, MetropolisAndDirectDrawsOfAMeanMatchTheConjugatePosterior) {
  Random data_rng(7, 1);
  const double sigma2 = 4.0;
  const arma::mat y = 0.3 + 2.0 * data_rng.randn(20, 1);
  const double n = y.n_rows, ybar = arma::mean(y.col(0));
  const auto likelihood = [sigma2](const double& theta, const arma::mat& data) {
    return arma::accu(logNormPDF(data.col(0) - theta, sigma2));
  };
  // Seen as a function of theta, twenty rows of variance 4 are one normal around their mean with
  // variance 4/20 = 0.2. Multiplying from the accumulator keeps a truncation that the prior has
  // already put there.
  const auto factor = [sigma2](const arma::mat& data, const normal_1D& acc) {
    return acc * normal_1D(arma::mean(data.col(0)), sigma2 / data.n_rows);
  };

  for (const MeanPosterior& c : {MeanPosterior{"normal prior", prior_normal, 1.0, 2.0},
                                 MeanPosterior{"flat normal prior", prior_normal, 0.0, inf},
                                 MeanPosterior{"lower bound 0, NaN upper", prior_truncate, 0.0,
                                               nan}}) {
    SCOPED_TRACE(c.name);
    // The closed form: normal, then truncated to [0, inf) for the bounds.
    double mean = ybar, variance = sigma2 / n;
    // For the N(1, 2) prior the precision is 1/2 + 20/4 = 5.5 and the mean is (0.5 + 5 ybar) /
    // 5.5. The flat and the truncated prior keep the values of the likelihood alone.
    if (c.kind == prior_normal && std::isfinite(c.b)) {
      const double precision = 1 / c.b + n / sigma2;
      mean = (c.a / c.b + n * ybar / sigma2) / precision;
      variance = 1 / precision;
    }
    const double sd = std::sqrt(variance);
    std::function<double(double)> cdf = [=](double x) { return normal_cdf((x - mean) / sd); };
    double post_mean = mean, post_variance = variance;
    if (c.kind == prior_truncate) {
      // Alpha is the bound 0 in standard units, tail the probability above it, and lambda the
      // ratio of density to tail. Cutting at the bound moves the mean up by sd * lambda and
      // shrinks the variance by the factor 1 + alpha * lambda - lambda^2.
      const double alpha = -mean / sd, tail = 1 - normal_cdf(alpha);
      const double lambda = normal_pdf(alpha) / tail;
      post_mean = mean + sd * lambda;
      post_variance = variance * (1 + alpha * lambda - lambda * lambda);
      // The normal distribution function is shifted and rescaled to be 0 at the bound and to
      // approach 1 far above it.
      cdf = [=](double x) {
        return x < 0 ? 0.0 : (normal_cdf((x - mean) / sd) - normal_cdf(alpha)) / tail;
      };
    }

    Statement chained(c.kind, c.a, c.b);
    // The start 0.5 has positive density under the three priors, so the chain begins from a finite
    // log prior.
    chained.p.addStarts(arma::vec{0.5});
    const std::vector<double> m = metropolis(chained.p, likelihood, y);
    EXPECT_TRUE(MomentsWithin(m, post_mean, post_variance, 100)) << "Metropolis";

    // A fresh object keeps the direct draws from starting at the state the chain left behind.
    Statement solved(c.kind, c.a, c.b);
    // The prior factor comes first, so the data factor receives an accumulator that already
    // carries the prior and its bounds.
    const std::vector<double> d = direct<normal_1D>(
        solved.p, {solved.p.distributionFunc(scalar_parameter, autosolver::solution()), factor},
        y, 11);
    EXPECT_TRUE(MomentsWithin(d, post_mean, post_variance)) << "direct";
    EXPECT_TRUE(FitsCdf(d, cdf)) << "direct";
    EXPECT_TRUE(SameDistribution(every(m, thin), d));
    if (c.kind == prior_truncate) {
      // The whole chain is searched, including the draws that thinning drops. The bound is exact,
      // so no tolerance is given.
      EXPECT_GE(*std::min_element(m.begin(), m.end()), 0.0);
      EXPECT_GE(*std::min_element(d.begin(), d.end()), 0.0);
    }
  }
}

// y_i ~ N(0, theta), forty rows, under the improper invgamma(0, 0): the
// posterior is inverse gamma (n/2, sum y^2 / 2).
TEST(ParameterObjectDraws, ImproperInverseGammaPriorMovesAndAgreesWithTheDirectDraw) {
  Random data_rng(8, 1);
  const arma::mat y = std::sqrt(2.0) * data_rng.randn(40, 1);
  // Forty rows give shape 20. The mean needs a shape above 1, the variance above 2, and the error
  // of the sample variance, which rests on fourth moments, above 4.
  const double shape = y.n_rows / 2.0, scale = arma::accu(arma::square(y)) / 2;
  const auto likelihood = [](const double& theta, const arma::mat& data) {
    return arma::accu(logNormPDF(data.col(0), theta));
  };
  const auto factor = [](const arma::mat& data, const inv_gamma& acc) {
    // A row contributes 1/2 to the shape and y^2 / 2 to the scale, from the density theta^(-1/2)
    // exp(-y^2 / (2 theta)).
    return inv_gamma(acc.shape + data.n_rows / 2.0,
                     acc.scale + arma::accu(arma::square(data.col(0))) / 2);
  };
  const double mean = scale / (shape - 1);
  const double variance = mean * mean / (shape - 2);

  Statement chained(prior_invgamma, 0.0, 0.0);
  // The initial value 0 has log prior minus infinity under this prior, so the chain must be given
  // a positive start.
  chained.p.addStarts(arma::vec{1.0});
  const std::vector<double> m = metropolis(chained.p, likelihood, y);
  EXPECT_TRUE(MomentsWithin(m, mean, variance, 100)) << "Metropolis";

  Statement solved(prior_invgamma, 0.0, 0.0);
  const std::vector<double> d = direct<inv_gamma>(
      solved.p,
      {[](const arma::mat& data, const inv_gamma& acc) {
         // The prior numbers are zero here and in the parameter's own factor, so the shape and
         // scale of the posterior come from the data factor alone, as in the closed form above.
         return inv_gamma::_prior(data, acc, 0.0, 0.0);
       },
       solved.p.distributionFunc(variance_parameter), factor},
      y, 12);
  EXPECT_TRUE(MomentsWithin(d, mean, variance)) << "direct";
  EXPECT_TRUE(SameDistribution(every(m, thin), d));
}

}  // namespace
}  // namespace sem
}  // namespace velto
