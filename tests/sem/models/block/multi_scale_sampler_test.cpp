// The location-scale block's draws against closed forms and quadrature:
// the flat priors of a correlation and of a common variance (the proposals
// redrawn until admissible need their correction), a joint posterior of a
// variance and a correlation, and the members' conditionals through the
// block: coefficient draws of a location-scale and a plain normal member,
// and the imputation of one member beside the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_fixtures.hpp"
#include "sem/models/block/multi_scale.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"

namespace velto {
namespace {

using sem::LogScale;
using sem::MultiScale;
using sem::estimator::index_column;
using sem_test::block_members;
using sem_test::FakeEstimator;
using sem_test::normal_world;

/// Kolmogorov-Smirnov distance of the draws from a distribution function.
template <class F>
double ks_distance(std::vector<double> x, const F& cdf) {
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double F_i = cdf(x[i]);
    d = std::max({d, F_i - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - F_i});
  }
  return d;
}

/// The 0.1% critical distance for n independent draws.
double ks_critical(std::size_t n) { return 1.95 / std::sqrt(static_cast<double>(n)); }

/// `mean` of the chain within 4 Monte Carlo standard errors of `expected`.
void expect_mean(const std::vector<double>& chain, const double& expected, const char* what) {
  const arma::Col<double> c(chain);
  EXPECT_NEAR(arma::mean(c), expected, 4.0 * test::batch_se(c)) << what;
}

/// Two members without rows: the likelihood is constant, the draws follow
/// the priors.
struct prior_block {
  FakeEstimator owner;
  sem::estimator::cluster view;
  std::shared_ptr<MultiScale> block;
  arma::Mat<double> data;
  prior_block(const std::vector<double>& variances, const index_column& fixed,
              const arma::Col<double>& values, const arma::Mat<double>& rows)
      : owner(811), data(rows) {
    view.n_units = rows.n_rows > 2 ? static_cast<int>(rows.n_rows) : 100;
    block = std::make_shared<MultiScale>(&owner, block_members(&owner, variances), 0u, view,
                                         fixed, values);
  }
};

TEST(MultiScalePrior, ACorrelationAloneIsUniformOnTheInterval) {
  // Both variances fixed, no rows: R(0, 1) ~ U(-1, 1), E[R^2] = 1/3. A step
  // that forgets the proposal's lost mass gives about 0.286 (0.3) and
  // 0.303 (1).
  for (const double m : {0.3, 1.0}) {
    SCOPED_TRACE(m);
    prior_block f({1.0, 1.0}, {0, 1}, {1.0, 1.0}, arma::Mat<double>(0, 6));
    f.block->tuners[2].multiplier = m;
    std::vector<double> r, r2;
    for (int t = 0; t < 200000; ++t) {
      f.block->draw(f.data);
      if (t % 10 != 0) continue;
      const double x = f.block->correlation(0, 1);
      r.push_back(x);
      r2.push_back(x * x);
    }
    expect_mean(r2, 1.0 / 3.0, "E[R^2]");
    EXPECT_LT(ks_distance(r, [](double x) { return 0.5 * (x + 1.0); }), ks_critical(r.size()));
    EXPECT_DOUBLE_EQ(f.block->correlation(1, 0), f.block->correlation(0, 1));
  }
}

TEST(MultiScalePrior, ThreeCorrelationsAreUniformOverThePositiveDefiniteMatrices) {
  // Under the flat prior on 3 x 3 correlation matrices every correlation has
  // density (2 / pi) sqrt(1 - a^2): E[R^2] = 1/4. The admissible interval of
  // each step is that of the other two correlations.
  prior_block f({1.0, 1.0, 1.0}, {0, 1, 2}, {1.0, 1.0, 1.0}, arma::Mat<double>(0, 9));
  for (arma::uword q = 3; q < 6; ++q) f.block->tuners[q].multiplier = 0.5;
  std::vector<double> r, squares[3];
  for (int t = 0; t < 200000; ++t) {
    f.block->draw(f.data);
    if (t % 10 != 0) continue;
    const arma::Mat<double>& R = f.block->correlation;
    ASSERT_TRUE(R.is_sympd());
    r.push_back(R(0, 2));
    squares[0].push_back(R(0, 1) * R(0, 1));
    squares[1].push_back(R(0, 2) * R(0, 2));
    squares[2].push_back(R(1, 2) * R(1, 2));
  }
  for (const auto& s : squares) expect_mean(s, 0.25, "E[R^2]");
  const auto cdf = [](double a) {
    return 0.5 + (a * std::sqrt(1.0 - a * a) + std::asin(a)) / arma::datum::pi;
  };
  EXPECT_LT(ks_distance(r, cdf), ks_critical(r.size()));
}

TEST(MultiScalePrior, ACommonVarianceUnderAFlatPriorIsInverseGamma) {
  // One member, 8 residuals of +-1 (SS = 8): v ~ IG(3, 4), E[1/v] = 3/4
  // (about 0.71 and 0.69 at multipliers 1 and 2 without the correction).
  arma::Mat<double> rows(8, 3, arma::fill::zeros);
  for (arma::uword r = 0; r < 8; ++r) rows(r, 1) = r % 2 == 0 ? 1.0 : -1.0;
  for (const double m : {1.0, 2.0}) {
    SCOPED_TRACE(m);
    prior_block f({2.0}, {}, {}, rows);
    f.block->tuners[0].multiplier = m;
    std::vector<double> v, inverse;
    for (int t = 0; t < 200000; ++t) {
      f.block->draw(f.data);
      if (t % 10 != 0) continue;
      v.push_back(f.block->variance_params[0].value);
      inverse.push_back(1.0 / v.back());
    }
    expect_mean(inverse, 0.75, "E[1/v]");
    // P(v <= x) = Q(3, 4/x) = exp(-y)(1 + y + y^2/2), y = 4/x.
    const auto cdf = [](double x) {
      const double y = 4.0 / x;
      return std::exp(-y) * (1.0 + y + 0.5 * y * y);
    };
    EXPECT_LT(ks_distance(v, cdf), ks_critical(v.size()));
  }
}

/// Member 0 free, member 1 fixed at 1, 10 rows (residuals in columns 2 and
/// 3, a column of ones in 6): the moments of (v, rho) by quadrature of
/// L(v, rho) = |Sigma|^(-n/2) exp(-tr(Sigma^-1 E'E)/2) under a flat prior on
/// v, or on log v (the variance model's coefficient of the ones).
struct variance_correlation_case {
  static constexpr arma::uword n = 10;
  arma::Mat<double> rows = arma::Mat<double>(n, 7, arma::fill::zeros);
  double ev = 0, ev2 = 0, er = 0, er2 = 0;

  explicit variance_correlation_case(bool flat_on_log) {
    Random values(97, 1);
    for (arma::uword r = 0; r < n; ++r) {
      const double a = values.rnorm(), b = values.rnorm();
      rows(r, 2) = 1.3 * a;
      rows(r, 3) = 0.6 * a + 0.8 * b;
    }
    rows.col(6).ones();
    const double A = arma::dot(rows.col(2), rows.col(2)),
                 B = arma::dot(rows.col(2), rows.col(3)), C = arma::dot(rows.col(3), rows.col(3));
    const auto log_density = [&](double v, double rho) {
      const double q = (A / v - 2.0 * rho * B / std::sqrt(v) + C) / (1.0 - rho * rho);
      return -0.5 * n * std::log(v * (1.0 - rho * rho)) - 0.5 * q;
    };
    // On u = log v (Jacobian v under the flat prior on v) and rho, midpoints.
    const int nu = 1200, nr = 800;
    const double u0 = std::log(0.02), u1 = std::log(60.0);
    arma::Mat<double> logs(nu, nr);
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nr; ++j) {
        const double u = u0 + (u1 - u0) * (i + 0.5) / nu, rho = -1.0 + 2.0 * (j + 0.5) / nr;
        logs(i, j) = log_density(std::exp(u), rho) + (flat_on_log ? 0.0 : u);
      }
    const arma::Mat<double> w = arma::exp(logs - logs.max());
    double total = 0;
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nr; ++j) {
        const double v = std::exp(u0 + (u1 - u0) * (i + 0.5) / nu),
                     rho = -1.0 + 2.0 * (j + 0.5) / nr;
        total += w(i, j);
        ev += w(i, j) * v;
        ev2 += w(i, j) * v * v;
        er += w(i, j) * rho;
        er2 += w(i, j) * rho * rho;
      }
    ev /= total, ev2 /= total, er /= total, er2 /= total;
  }

  /// The chains' moments against the quadrature.
  void expect(const std::vector<double>& v, const std::vector<double>& r) const {
    std::vector<double> v2, r2;
    for (const double x : v) v2.push_back(x * x);
    for (const double x : r) r2.push_back(x * x);
    expect_mean(v, ev, "E[v]");
    expect_mean(v2, ev2, "E[v^2]");
    expect_mean(r, er, "E[rho]");
    expect_mean(r2, er2, "E[rho^2]");
  }
};

TEST(MultiScalePosterior, AVarianceAndACorrelationMatchAQuadrature) {
  const variance_correlation_case c(false);
  prior_block f({2.0, 1.0}, {1}, {1.0}, c.rows);
  std::vector<double> v, r;
  for (int t = 0; t < 240000; ++t) {
    f.block->draw(f.data);
    if (t < 20000) {
      if (t % 100 == 99) f.block->tune();
      continue;
    }
    v.push_back(f.block->variance_params[0].value);
    r.push_back(f.block->correlation(0, 1));
  }
  c.expect(v, r);
}

TEST(MultiScalePosterior, AVarianceModelAndACorrelationMatchAQuadrature) {
  // The same rows with member 0's variance from an intercept-only variance
  // model: its steps judge by the kept sums of the block, which the
  // correlation steps between them must find current.
  const variance_correlation_case c(true);
  prior_block f({2.0, 1.0}, {1}, {1.0}, c.rows);
  LogScale scale(&f.owner, index_column{6}, std::vector<sem::estimator::compute>{}, 0, 0, f.view);
  scale.coefficients = {std::log(2.0)};
  f.block->addLogScale(&scale, 0);
  std::vector<double> v, r;
  for (int t = 0; t < 240000; ++t) {
    f.block->draw(f.data);
    if (t < 20000) {
      if (t % 100 == 99) {
        f.block->tune();
        scale.tune();
      }
      continue;
    }
    v.push_back(std::exp(scale.coefficients[0]));
    r.push_back(f.block->correlation(0, 1));
  }
  c.expect(v, r);
  // The block's record holds the mean of the row variances.
  EXPECT_NEAR(f.block->variance_params[0].value, v.back(), 1e-12 * v.back());
}

/// A location-scale member of y (column 1) on an intercept whose
/// imputation step the tests call at held coefficients.
class scale_member : public sem::NormalScale {
 public:
  scale_member(normal_world& w, const index_column& missing, const int* priors)
      : Outcome(&w.owner, 0, index_column{1u}, index_column{0}, {}, {}, {}, {}, 0u, 0u,
                !missing.is_empty()),
        NormalScale(&w.owner, missing, 1u, index_column{0}, {}, {}, {}, {}, 0u, 0u, w.view(0),
                    priors, true, true, {}) {}

  /// One imputation at the current coefficients.
  void impute_held(arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
    impute_scale(data);
  }
};

/// y1 (column 1) on an intercept as a location-scale member with an
/// intercept-only variance model, y2 (column 2) on an intercept as a plain
/// normal member, in one block with R(0, 1) = 0.8 and the variances held.
struct two_member_block {
  normal_world w;
  std::shared_ptr<scale_member> y1;
  std::shared_ptr<sem::Normal> y2;
  std::unique_ptr<LogScale> scale;
  std::shared_ptr<MultiScale> block;
  const double v1 = 2.0, v2 = 0.5, rho = 0.8;
  const std::array<int, 2> priors{2, 2};

  explicit two_member_block(const index_column& missing = {}) : w({}, 200, 4242) {
    y1 = std::make_shared<scale_member>(w, missing, priors.data());
    sem_test::normal_setup s;
    s.outcome = 2;
    s.predictors = index_column{0};
    y2 = w.make(s);
    y2->resid_var = v2;
    block = std::make_shared<MultiScale>(
        &w.owner, std::vector<std::shared_ptr<sem::estimator::Outcome>>{y1, y2}, 0u, w.view(0),
        index_column{}, arma::Col<double>{});
    block->register_ptrs();
    scale = std::make_unique<LogScale>(&w.owner, index_column{0},
                                       std::vector<sem::estimator::compute>{}, 0, 0, w.view(0));
    scale->coefficients = {std::log(v1)};
    y1->addLogScale(scale.get());
    block->correlation = {{1.0, rho}, {rho, 1.0}};
    block->refresh_conditionals();
  }
  // The members hold the block; release it as the outcome set does.
  ~two_member_block() {
    y1->multi.reset();
    y2->multi.reset();
  }
};

TEST(MultiScaleMembers, CoefficientDrawsFollowTheJointPosterior) {
  // Alternating the members' draws targets (b1, b2) ~ N((ybar1, ybar2),
  // Sigma / n), Sigma = D R D. Marginal variances in the members would make
  // Var(b1) 1 / (1 - rho^2), about 2.8 times too large.
  two_member_block f;
  const double n = 200.0;
  const double m1 = arma::mean(f.w.data.col(1)), m2 = arma::mean(f.w.data.col(2));
  const double s11 = f.v1 / n, s22 = f.v2 / n, s12 = f.rho * std::sqrt(f.v1 * f.v2) / n;
  std::vector<double> b1, b2, d11, d22, d12;
  for (int t = 0; t < 41000; ++t) {
    f.y1->draw(f.w.data);
    f.y2->draw(f.w.data);
    if (t < 1000) continue;
    b1.push_back(f.y1->beta[0]);
    b2.push_back(f.y2->beta[0]);
    d11.push_back((b1.back() - m1) * (b1.back() - m1));
    d22.push_back((b2.back() - m2) * (b2.back() - m2));
    d12.push_back((b1.back() - m1) * (b2.back() - m2));
  }
  expect_mean(b1, m1, "mean b1");
  expect_mean(b2, m2, "mean b2");
  expect_mean(d11, s11, "Var b1");
  expect_mean(d22, s22, "Var b2");
  expect_mean(d12, s12, "Cov b1 b2");
  // The members report the marginal variances.
  EXPECT_NEAR(f.y1->mean_resid_var, f.v1, 1e-12);
  EXPECT_DOUBLE_EQ(f.y2->resid_var, f.v2);
}

TEST(MultiScaleMembers, TheReportedSharesOfVarianceStayOneDrawsDecomposition) {
  // Both members on an intercept alone: the residual share is the whole
  // variance, 1, after every sweep. The location-scale member summarises its
  // row variances before the block's variance step; a total written from the
  // step's new variances beside that summary gives shares away from 1.
  two_member_block f;
  const arma::Col<double> start = f.scale->coefficients;
  for (int t = 0; t < 30; ++t) {
    f.y1->draw(f.w.data);
    f.y2->draw(f.w.data);
    f.block->draw(f.w.data);
    const arma::Mat<double> s1 = f.y1->postDraw(f.w.data), s2 = f.y2->postDraw(f.w.data);
    ASSERT_EQ(s1.n_elem, 2u);
    ASSERT_EQ(s2.n_elem, 2u);
    EXPECT_NEAR(s1[1], 1.0, 1e-12) << t;
    EXPECT_NEAR(s2[1], 1.0, 1e-12) << t;
    EXPECT_NEAR(s1[0] + s1[1], 1.0, 1e-12) << t;
  }
  // The variance model did move.
  EXPECT_FALSE(arma::approx_equal(f.scale->coefficients, start, "absdiff", 0.0));
}

TEST(MultiScaleMembers, AMissingValueFollowsItsConditionalGivenTheOtherMember) {
  // Coefficients held: y1 of row 0 ~ N(mu1 + 0.8 sqrt(v1 / v2) e2, 0.36 v1).
  two_member_block f(index_column{0});
  f.y1->beta = {0.4};
  f.y2->beta = {-0.3};
  const double e2 = f.w.data(0, 2) + 0.3;
  const double mean = 0.4 + f.rho * std::sqrt(f.v1 / f.v2) * e2;
  const double sd = std::sqrt((1.0 - f.rho * f.rho) * f.v1);
  std::vector<double> x;
  for (int t = 0; t < 20000; ++t) {
    f.y1->impute_held(f.w.data);
    x.push_back(f.w.data(0, 1));
  }
  const double N = static_cast<double>(x.size());
  const arma::Col<double> c(x);
  EXPECT_NEAR(arma::mean(c), mean, 4.0 * sd / std::sqrt(N));
  EXPECT_NEAR(arma::stddev(c), sd, 4.0 * sd / std::sqrt(2.0 * N));
  EXPECT_LT(ks_distance(x, [&](double v) { return 0.5 * std::erfc(-(v - mean) / (sd * std::sqrt(2.0))); }),
            ks_critical(x.size()));
}

TEST(MultiScaleMembers, TheSetsLikelihoodIsTheBlocksJointDensityAlone) {
  // Each location-scale class as a member beside a plain normal one: the
  // members add nothing to a sum over the set's models, per row or in total.
  normal_world w({}, 30, 515);
  for (arma::uword r = 0; r < 30; ++r) w.data(r, 4) = w.data(r, 3) > 0.0 ? 2.0 : 1.0;
  const std::array<int, 2> priors{2, 2};
  const std::vector<index_column> none;
  const std::vector<std::vector<sem::estimator::compute>> no_computes;
  const std::vector<sem::estimator::compute> no_terms;
  const std::vector<unsigned> no_levels;
  const auto normal_scale = [&]() -> std::shared_ptr<sem::estimator::Outcome> {
    return std::make_shared<sem::NormalScale>(&w.owner, index_column{}, 1u, index_column{0},
                                              no_terms, none, no_computes, none, 0u, 0u,
                                              w.view(0), priors.data(), true, true, no_levels);
  };
  const auto ordinal_scale = [&]() -> std::shared_ptr<sem::estimator::Outcome> {
    return std::make_shared<sem::OrdinalScale>(
        &w.owner, index_column{}, arma::Col<double>(w.data.col(4)), 4u, index_column{0, 2},
        no_terms, none, no_computes, none, 0u, 0u, w.view(0), priors.data(), true, true,
        no_levels);
  };
  const auto factor_scale = [&]() -> std::shared_ptr<sem::estimator::Outcome> {
    return std::make_shared<sem::FactorScale>(&w.owner, 1u, index_column{0}, no_terms, none,
                                              no_computes, none, 0u, 0u, w.view(0),
                                              priors.data(), true, true, no_levels);
  };
  const std::vector<std::pair<const char*, std::function<std::shared_ptr<sem::estimator::Outcome>()>>>
      kinds = {{"NormalScale", normal_scale}, {"OrdinalScale", ordinal_scale},
               {"FactorScale", factor_scale}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    const std::shared_ptr<sem::estimator::Outcome> y1 = kind.second();
    sem_test::normal_setup s;
    s.outcome = 2;
    s.predictors = index_column{0};
    const std::shared_ptr<sem::Normal> y2 = w.make(s);
    auto block = std::make_shared<MultiScale>(
        &w.owner, std::vector<std::shared_ptr<sem::estimator::Outcome>>{y1, y2}, 0u, w.view(0),
        index_column{}, arma::Col<double>{});
    block->register_ptrs();
    LogScale scale(&w.owner, index_column{0, 3}, no_terms, 0, 0, w.view(0));
    scale.coefficients = {0.2, 0.5};
    dynamic_cast<sem::NormalScale&>(*y1).addLogScale(&scale);
    ASSERT_EQ(block->log_scales[0], &scale);
    block->correlation = {{1.0, 0.4}, {0.4, 1.0}};
    block->refresh_conditionals();

    const std::vector<const sem::estimator::Outcome*> set = {y1.get(), y2.get(), block.get()};
    double total = 0.0;
    arma::Col<double> rows(30, arma::fill::zeros);
    for (const sem::estimator::Outcome* m : set) {
      total += m->logLiklihood(w.data);
      rows += m->logLiklihood(w.data, 0);
    }
    const arma::Mat<double> E = block->compute_residual(w.data);
    const arma::Col<double> joint = MultiScale::log_likelihood(E, block->sigma2(w.data), block->correlation);
    EXPECT_NEAR(total, arma::accu(joint), 1e-9 * std::abs(arma::accu(joint)));
    EXPECT_LT(arma::abs(rows - joint).max(), 1e-9);
    EXPECT_TRUE(arma::all(y1->marginal_logLiklihood(w.data) == 0.0));
    y1->multi.reset();
    y2->multi.reset();
  }
}

}  // namespace
}  // namespace velto
