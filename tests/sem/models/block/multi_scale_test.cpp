// The location-scale residual block on fake members with fixed residual and
// predicted columns and variance models over a data column: the kept-sum
// likelihood against per-row densities, variances, conditionals and factors
// against dense per-row computations, the reported values, the attachment of
// variance models, records, refusals and fixed members.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_fixtures.hpp"
#include "sem/models/block/multi_scale.hpp"

namespace velto {
namespace {

using sem::LogScale;
using sem::MultiScale;
using sem::estimator::index_column;
using sem_test::block_members;
using sem_test::FakeEstimator;
using sem_test::member;

// The natural logarithm of 2 pi. The closed-form univariate density in the first test needs half
// of it as its constant term.
constexpr double log_2pi = 1.8378770664093453;

/// The text of what `f` throws.
template <class F>
std::string thrown(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Reached only when the call returned normally. Comparing this text with an expected message
  // fails visibly, so a refusal that stops happening cannot pass unnoticed.
  return "no error";
}

/// A positive-definite correlation matrix with unequal correlations.
arma::Mat<double> test_correlation(arma::uword p) {
  arma::Mat<double> A(p, p);
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = 0; j < p; ++j) A(i, j) = std::sin(1.0 + i + 3.0 * j);
  // The identity is needed: sin(1 + i + 3j) expands into two products of a row term and a column
  // term, so A has rank at most 2 and A A' is singular from p = 3 on. Adding the identity lifts
  // every eigenvalue to at least 1. The scaling by d then gives a unit diagonal and keeps the
  // matrix positive definite.
  const arma::Mat<double> S = A * A.t() + arma::eye(p, p);
  const arma::Col<double> d = 1.0 / arma::sqrt(S.diag());
  return arma::diagmat(d) * S * arma::diagmat(d);
}

/// p members over n rows at the observation level: columns 0 ... p-1 the
/// outcomes, p ... 2p-1 the residuals, 2p ... 3p-1 the predictions, then a
/// column of ones and a covariate z of the variance models. Members in
/// `scaled` get log v = 0.3 + 0.5 z (member 0) or -0.2 - 0.4 z (others);
/// the others have variance 1.5 + i. With `clusters`, row r belongs to
/// cluster r % clusters of the level above.
struct scale_fixture {
  // Declared first so that it is destroyed last: the members, the variance models and the block
  // are all built with its address.
  FakeEstimator owner;
  std::vector<std::shared_ptr<sem::estimator::Outcome>> members;
  sem::estimator::cluster view;
  sem_test::cyclic_clusters parents;
  std::vector<std::unique_ptr<LogScale>> scales;
  std::shared_ptr<MultiScale> block;
  arma::Mat<double> data;
  arma::uword p, ones, z;

  scale_fixture(arma::uword p_, arma::uword n, const std::vector<arma::uword>& scaled,
                unsigned clusters = 0, const index_column& fixed = {},
                const arma::Col<double>& fixed_values = {})
      : p(p_), ones(3 * p_), z(3 * p_ + 1) {
    std::vector<double> v;
    for (arma::uword i = 0; i < p; ++i) v.push_back(1.5 + static_cast<double>(i));
    members = block_members(&owner, v);
    view.n_units = static_cast<int>(n);
    parents.attach(view, n, clusters);
    data.set_size(n, 3 * p + 2);
    // Deterministic values without a random generator. The factor 1 + c % 3 gives neighbouring
    // columns amplitudes 1, 2 and 3, so with p = 3 the three residual columns differ in scale and
    // a mixed-up column shows in the results.
    for (arma::uword r = 0; r < n; ++r)
      for (arma::uword c = 0; c < 3 * p; ++c)
        data(r, c) = std::cos(0.7 * r * (c + 1) + 1.3 * c) * (1 + c % 3);
    data.col(ones).ones();
    // With z between -1.5 and 1.5, member 0's log variance 0.3 + 0.5 z runs from -0.45 to 1.05, so
    // its variances span about 0.64 to 2.86 and differ clearly between rows.
    data.col(z) = arma::linspace(-1.5, 1.5, n);
    block = std::make_shared<MultiScale>(&owner, members, 0u, view, fixed, fixed_values);
    // Called once the shared_ptr owns the block, because a weak link to a shared object cannot be
    // made inside that object's constructor. The construction test locks such a link from every
    // member.
    block->register_ptrs();
    for (const arma::uword i : scaled) {
      scales.push_back(std::make_unique<LogScale>(&owner, index_column{ones, z},
                                                  std::vector<sem::estimator::compute>{}, 0, 0,
                                                  view));
      // The same numbers are written out again in variances(). Change both together, or every
      // comparison against the reference variances fails.
      scales.back()->coefficients = i == 0 ? arma::Col<double>{0.3, 0.5}
                                           : arma::Col<double>{-0.2, -0.4};
      // The block receives a raw pointer while `scales` keeps ownership. Holding the models
      // through unique_ptr keeps their addresses valid when the vector grows.
      block->addLogScale(scales.back().get(), static_cast<unsigned>(i));
    }
  }

  void set_correlation(const arma::Mat<double>& R) {
    block->correlation = R;
    // The matrix is assigned directly, so the quantities the block derives from it have to be
    // recomputed here. Conditional variances and shifts read before this call would not belong to
    // R.
    block->refresh_conditionals();
  }
  arma::Mat<double> residuals() const { return data.cols(p, 2 * p - 1); }
  /// The variances every row should have.
  arma::Mat<double> variances() const {
    // Built from the fixture's starting constants and not from the block's stored variances, which
    // makes it an independent reference. It therefore holds only before a draw moves anything, and
    // only for a fixture without fixed variances, since it uses 1.5 + i for each member that has
    // no model.
    arma::Mat<double> S(data.n_rows, p);
    for (arma::uword i = 0; i < p; ++i) {
      const bool scaled = block->log_scales[i] != nullptr;
      const arma::Col<double> g = i == 0 ? arma::Col<double>{0.3, 0.5} : arma::Col<double>{-0.2, -0.4};
      S.col(i) = scaled ? arma::exp(g[0] + g[1] * data.col(z))
                        : arma::Col<double>(data.n_rows, arma::fill::value(1.5 + i));
    }
    return S;
  }
  /// Sigma_r of row r, formed densely.
  arma::Mat<double> row_sigma(const arma::Mat<double>& S, arma::uword r) const {
    // s.t() * s is the p by p table of products of standard deviations, and the element-wise
    // product with the correlations gives the covariances. For example, variances 1.5 and 2.5 with
    // correlation 0.2 give 0.2 * sqrt(3.75), about 0.387. The correlation is read from the block
    // at the time of the call, so during a draw the current one is used.
    const arma::Row<double> s = arma::sqrt(S.row(r));
    return block->correlation % (s.t() * s);
  }
};

// The indices of all members except k, in ascending order: p = 3 and k = 1 give {0, 2}. k must be
// below p, because the result has room for p - 1 entries only.
arma::uvec others(arma::uword p, arma::uword k) {
  arma::uvec o(p - 1);
  arma::uword j = 0;
  for (arma::uword i = 0; i < p; ++i)
    if (i != k) o[j++] = i;
  return o;
}

TEST(MultiScaleLikelihood, KeptSumsAgreeWithThePerRowDensities) {
  // The univariate density, to the last digits.
  for (const double v : {0.25, 1.0, 7.5}) {
    for (const double x : {-1.3, 0.0, 2.2}) {
      EXPECT_NEAR(MultiScale::log_mvnorm(arma::Row<double>{x}, arma::Mat<double>{v}),
                  -0.5 * log_2pi - 0.5 * std::log(v) - x * x / (2.0 * v), 1e-14);
    }
  }
  const arma::uword p = 3, n = 12;
  // Members 0 and 2 have variance models while member 1 keeps 2.5 on every row, so both kinds of
  // variance meet in one matrix. The 12 rows fall into 4 clusters of 3.
  scale_fixture f(p, n, {0, 2}, 4);
  f.set_correlation(test_correlation(p));
  const arma::Mat<double> S = f.variances();
  const arma::Mat<double> E = f.residuals();
  EXPECT_LT(arma::abs(f.block->sigma2(f.data) - S).max(), 1e-12);

  arma::Col<double> dense(n);
  for (arma::uword r = 0; r < n; ++r)
    dense[r] = MultiScale::log_mvnorm(E.row(r), f.row_sigma(S, r));
  const arma::Col<double> rows = MultiScale::log_likelihood(E, S, f.block->correlation);
  EXPECT_LT(arma::abs(rows - dense).max(), 1e-9 * arma::abs(dense).max());
  EXPECT_NEAR(f.block->logLiklihood(f.data), arma::accu(dense), 1e-9 * std::abs(arma::accu(dense)));
  // The first argument is an arbitrary number that must not influence the result.
  EXPECT_DOUBLE_EQ(f.block->compute_LL_node(-4.0, f.data), f.block->logLiklihood(f.data));
  const arma::Col<double> per_cluster = f.block->logLiklihood(f.data, 1);
  ASSERT_EQ(per_cluster.n_elem, 4u);
  for (arma::uword c = 0; c < 4; ++c) {
    double sum = 0.0;
    // Cluster c owns rows c, c + 4 and c + 8, following the fixture's r % clusters rule; cluster
    // 1, for instance, sums rows 1, 5 and 9.
    for (arma::uword r = c; r < n; r += 4) sum += dense[r];
    EXPECT_NEAR(per_cluster[c], sum, 1e-9);
  }
  // The marginal form keeps the shape of one entry per cluster but contains NaN instead of a
  // usable likelihood. The check passes with a single NaN among the four.
  EXPECT_TRUE(f.block->marginal_logLiklihood(f.data).has_nan());
  EXPECT_EQ(f.block->marginal_logLiklihood(f.data).n_elem, 4u);

  // Outside a draw: member 1's column replaced by v.
  const arma::Col<double> v = arma::linspace(0.5, 3.0, n);
  arma::Mat<double> Sv = S;
  Sv.col(1) = v;
  double expected = 0.0;
  for (arma::uword r = 0; r < n; ++r) expected += MultiScale::log_mvnorm(E.row(r), f.row_sigma(Sv, r));
  EXPECT_NEAR(f.block->sum_ll_scale(E, S, v, 1), expected, 1e-9 * std::abs(expected));
  // An empty column means that no candidate replaces member 1's variances, so S is judged as it
  // stands and the sum is that of the unchanged rows.
  EXPECT_NEAR(f.block->sum_ll_scale(E, S, arma::Col<double>(), 1), arma::accu(dense), 1e-9 * std::abs(expected));

  // Inside a draw the variance models' candidates are judged through the
  // kept sums: every call against the per-row form of the same arguments.
  for (const auto& scale : f.scales) {
    // The original callable is copied before the slot is overwritten, and the wrapper holds it by
    // value because this local ends with the iteration. `scale` may be captured by reference,
    // since it names the element in f.scales, which outlives the loop.
    const LogScale::block_function kept = scale->block_likelihood;
    scale->block_likelihood = [&, kept](const arma::Mat<double>& E_, const arma::Mat<double>& S_,
                                        const arma::Col<double>& c) {
      const double fast = kept(E_, S_, c);
      // Relies on the order of the list {0, 2} given to the fixture: the first model belongs to
      // member 0 and the other one to member 2.
      const arma::uword k = scale.get() == f.scales.front().get() ? 0 : 2;
      arma::Mat<double> local = S_;
      if (!c.is_empty()) local.col(k) = c;
      double slow = 0.0;
      for (arma::uword r = 0; r < E_.n_rows; ++r)
        slow += MultiScale::log_mvnorm(E_.row(r), f.row_sigma(local, r));
      EXPECT_NEAR(fast, slow, 1e-9 * std::abs(slow));
      return fast;
    };
  }
  arma::Mat<double> data = f.data;
  for (int t = 0; t < 5; ++t) f.block->draw(data);
  // Guards against an empty success: the comparisons inside the wrapper only mean something if the
  // variance model really proposed candidates during the draws.
  EXPECT_GT(f.scales.front()->tunes.front().second.total, 0u);
}

TEST(MultiScaleVariances, MembersGetConditionalVariancesAndReportMarginalOnes) {
  const arma::uword p = 3, n = 10;
  scale_fixture f(p, n, {0});
  const arma::Mat<double> R = test_correlation(p);
  f.set_correlation(R);
  const arma::Mat<double> Rinv = arma::inv(R);
  const arma::Mat<double> S = f.variances();
  for (arma::uword k = 0; k < p; ++k) {
    SCOPED_TRACE(k);
    // Each row's covariance is D R D with D the diagonal of that row's standard deviations, so the
    // conditional variance of member k is its own row variance times 1 / (R^-1)_kk. This share
    // depends on the correlations alone and is the same for all rows. It lies below 1 because
    // member k is correlated with the others.
    const double c = 1.0 / Rinv(k, k);
    EXPECT_LT(c, 1.0);
    EXPECT_NEAR(f.block->conditional_share(k), c, 1e-12);
    const arma::Col<double> v = f.block->variances(f.data, static_cast<unsigned>(k));
    ASSERT_EQ(v.n_elem, n);
    // Against Sigma_kk - Sigma_ko Sigma_oo^-1 Sigma_ok of every row.
    for (arma::uword r = 0; r < n; ++r) {
      const arma::Mat<double> Sr = f.row_sigma(S, r);
      const arma::uvec o = others(p, k);
      const double dense =
          Sr(k, k) - arma::as_scalar(Sr.submat(arma::uvec{k}, o) *
                                     arma::solve(Sr.submat(o, o), Sr.submat(o, arma::uvec{k})));
      EXPECT_NEAR(v[r], dense, 1e-10 * dense);
    }
    // The reported mean and quantiles use the member's variance without the factor c, unlike
    // variances(), which returns the conditional ones.
    const arma::Col<double> marginal = S.col(k);
    EXPECT_NEAR(f.block->average_variance(f.data, static_cast<unsigned>(k)), arma::mean(marginal),
                1e-12);
    const arma::Col<double> q = f.block->quantile_variance(f.data, static_cast<unsigned>(k));
    EXPECT_TRUE(arma::approx_equal(q, arma::quantile(marginal, LogScale::proportions), "absdiff",
                                   1e-12));
    // Member 0 has a variance per row and thus no common value to return. The others do, and it is
    // the conditional one: 2.5 * c for member 1 and 3.5 * c for member 2.
    if (k == 0) {
      EXPECT_EQ(thrown([&] { f.block->residVar(0); }),
                "Variable does not have homogenous residual vairance");
    } else {
      EXPECT_NEAR(f.block->residVar(static_cast<unsigned>(k)), (1.5 + k) * c, 1e-12);
      // One per unit of the level, whatever the data matrix.
      EXPECT_EQ(f.block->variances(f.data.rows(0, 2), static_cast<unsigned>(k)).n_elem, n);
      EXPECT_TRUE(arma::all(q == 1.5 + k));
    }
  }
  // A level without units.
  FakeEstimator owner;
  sem::estimator::cluster empty;
  // The constructor refuses fewer than three units, so the block is built with 3 and its count is
  // set to 0 afterwards. The mean over no units must then come out as NaN.
  empty.n_units = 3;
  auto m = block_members(&owner, {2.0, 3.0});
  MultiScale none(&owner, m, 0u, empty, {}, {});
  none.cluster.n_units = 0;
  EXPECT_TRUE(std::isnan(none.average_variance(f.data, 0)));
}

TEST(MultiScaleConditionals, ShiftsAndFactorsMatchDensePerRowComputations) {
  const arma::uword p = 3, n = 9;
  scale_fixture f(p, n, {0, 1}, 3);
  f.set_correlation(test_correlation(p));
  const arma::Mat<double> S = f.variances();
  const arma::Mat<double> E = f.residuals();

  for (arma::uword k = 0; k < p; ++k) {
    SCOPED_TRACE(k);
    const arma::uvec o = others(p, k);
    const arma::Col<double> shift = f.block->A_vec(f.data, static_cast<unsigned>(k));
    // Solving for column k, which is member k's own outcome, with an empty incoming normal gives
    // that outcome's distribution given the other members: the prediction in column 2p + k plus
    // the shift from the other residuals, with the conditional variance.
    const sem::autosolver::normal self =
        f.block->distributionFunc(sem::plain_predictor, sem::autosolver::solution::constant(static_cast<unsigned>(k), static_cast<unsigned>(k)), 0)(
            f.data, sem::autosolver::normal());
    ASSERT_EQ(shift.n_elem, n);
    for (arma::uword r = 0; r < n; ++r) {
      const arma::Mat<double> Sr = f.row_sigma(S, r);
      // The weights for predicting member k's residual from the other members' residuals. They
      // serve both the conditional mean and the variance reduction below, and change from row to
      // row with the variances.
      const arma::Col<double> b = arma::solve(Sr.submat(o, o), Sr.submat(o, arma::uvec{k}));
      const double dense = arma::as_scalar(E.submat(arma::uvec{r}, o) * b);
      const double dense_var = Sr(k, k) - arma::as_scalar(Sr.submat(arma::uvec{k}, o) * b);
      EXPECT_NEAR(shift[r], dense, 1e-9 * (1.0 + std::abs(dense)));
      EXPECT_NEAR(self.mean[r], f.data(r, 2 * p + k) + dense, 1e-9 * (1.0 + std::abs(dense)));
      EXPECT_NEAR(self.variance[r], dense_var, 1e-9 * dense_var);
    }
  }
  // Asking for a member's own outcome accepts only an empty distribution; this one-element normal
  // is not empty and is refused.
  EXPECT_EQ(thrown([&] {
              f.block->_dist_self(f.data, sem::autosolver::normal(arma::Col<double>{1.0}, 1.0), 0);
            }),
            "Distribution must be null to call function.");

  // A variable x entering member 0 with coefficient 2 and member 2 with -1:
  // per row a = A P A', b = A P e' with P = Sigma_r^-1.
  member(f.members, 0).coefficients = arma::Mat<double>{2.0};
  member(f.members, 2).coefficients = arma::Mat<double>{-1.0};
  // x is appended as the last column, index 11 here, so the outcome, residual and prediction
  // columns keep their positions and S and E computed above stay valid.
  arma::Mat<double> data = arma::join_rows(f.data, arma::Col<double>(arma::linspace(-1, 1, n)));
  const unsigned x = static_cast<unsigned>(data.n_cols - 1);
  const sem::autosolver::solution solution = sem::autosolver::solution::multivariate(
      {sem::autosolver::solution::constant(0, x), sem::autosolver::solution::constant(0, x)},
      {0, 2});
  arma::Col<double> a(n), b(n);
  for (arma::uword r = 0; r < n; ++r) {
    const arma::Mat<double> P = arma::inv(f.row_sigma(S, r));
    arma::Row<double> A(p, arma::fill::zeros);
    A[0] = 2.0;
    A[2] = -1.0;
    // The residuals already have x's current contribution taken out. Adding back 2x for member 0
    // and -x for member 2 gives the part that x has to explain.
    arma::Row<double> e = E.row(r);
    e[0] += 2.0 * data(r, x);
    e[2] -= data(r, x);
    a[r] = arma::as_scalar(A * P * A.t());
    b[r] = arma::as_scalar(A * P * e.t());
  }
  // A scalar parameter is shared by all rows, so the information of every row adds up. The per-row
  // and per-cluster cases further down sum over fewer rows.
  const double A_ = arma::accu(a), B_ = arma::accu(b);
  const double inf = std::numeric_limits<double>::infinity();
  struct prior_row {
    double mean, variance, expected_mean, expected_variance;
  };
  // Precisions add and means are weighted by them. For prior mean 0.5 and variance 2 the precision
  // is A_ + 0.5, so the variance is 2 / (2 A_ + 1) and the mean is (0.25 + B_) times that. An
  // infinite prior variance contributes nothing and leaves the estimate B_ / A_ from the data
  // alone.
  const std::vector<prior_row> priors = {
      {0.0, inf, B_ / A_, 1.0 / A_},
      {0.0, 1.0, B_ / (A_ + 1.0), 1.0 / (A_ + 1.0)},
      {0.5, 2.0, (0.25 + B_) * 2.0 / (2.0 * A_ + 1.0), 2.0 / (2.0 * A_ + 1.0)},
  };
  const auto param = f.block->distributionFunc(sem::scalar_parameter, solution);
  for (const prior_row& r : priors) {
    const sem::autosolver::normal_1D out = param(data, sem::autosolver::normal_1D(r.mean, r.variance));
    EXPECT_NEAR(out.mean, r.expected_mean, 1e-9 * std::abs(r.expected_mean));
    EXPECT_NEAR(out.variance, r.expected_variance, 1e-9 * r.expected_variance);
  }
  const arma::Col<double> m(n, arma::fill::value(0.5)), v(n, arma::fill::value(2.0));
  const sem::autosolver::normal row =
      f.block->distributionFunc(sem::plain_predictor, solution, 0)(data, sem::autosolver::normal(m, v));
  // The prior of mean 0.5 and variance 2 adds 0.5 to each row's precision and 0.25 to its weighted
  // mean, with no summing across rows.
  const arma::Col<double> rv = 1.0 / (a + 0.5);
  EXPECT_LT(arma::abs(row.variance - rv).max(), 1e-9 * rv.max());
  EXPECT_LT(arma::abs(row.mean - (b + 0.25) % rv).max(), 1e-9);
  // At the level above, x has one value per cluster, so a and b are summed over the rows r % 3
  // before the prior is added once per cluster.
  arma::Col<double> ca(3, arma::fill::zeros), cb(3, arma::fill::zeros);
  for (arma::uword r = 0; r < n; ++r) {
    ca[r % 3] += a[r];
    cb[r % 3] += b[r];
  }
  const sem::autosolver::normal up = f.block->distributionFunc(sem::plain_predictor, solution, 1)(
      data, sem::autosolver::normal(arma::Col<double>(3, arma::fill::value(0.5)), 2.0));
  const arma::Col<double> cv = 1.0 / (ca + 0.5);
  EXPECT_LT(arma::abs(up.variance - cv).max(), 1e-9 * cv.max());
  EXPECT_LT(arma::abs(up.mean - (cb + 0.25) % cv).max(), 1e-9);
  // The rule is the reverse of the one for a member's own outcome: a predictor needs an incoming
  // distribution to combine with, and an empty one is refused.
  EXPECT_EQ(thrown([&] {
              f.block->distributionFunc(sem::plain_predictor, solution, 0)(data,
                                                                          sem::autosolver::normal());
            }),
            "Cannot be called on NULL distribution.");
}

TEST(MultiScaleLevels, AboveTheDataRowsEveryServiceCountsUnits) {
  // A block of level-2 members over 12 data rows of 4 units: unit u is
  // represented by data row 3u.
  const arma::uword n = 12, units = 4;
  FakeEstimator owner;
  auto members = block_members(&owner, {1.5, 2.5}, 1);
  arma::Col<arma::uword> unit_rows = {0, 3, 6, 9};
  sem::estimator::cluster view;
  view.n_units = static_cast<int>(units);
  // The view stores the address of unit_rows, so that vector has to stay alive and unchanged while
  // the view is in use.
  view.rows = &unit_rows;
  auto block = std::make_shared<MultiScale>(&owner, members, 1u, view, index_column{},
                                            arma::Col<double>{});
  block->register_ptrs();
  block->correlation = {{1.0, -0.3}, {-0.3, 1.0}};
  block->refresh_conditionals();
  arma::Mat<double> data(n, 6);
  for (arma::uword r = 0; r < n; ++r)
    for (arma::uword c = 0; c < 6; ++c) data(r, c) = std::cos(0.9 * r + 1.7 * c);
  const arma::Mat<double> rows = data.rows(unit_rows);
  EXPECT_EQ(block->A_vec(data, 0).n_elem, units);
  // The conditional mean of member 1 given member 0 is correlation times the ratio of standard
  // deviations times member 0's residual. Here the factor is -0.3 * sqrt(2.5 / 1.5), about -0.387,
  // and with p = 2 member 0's residuals are in column 2.
  const arma::Col<double> shift = -0.3 * std::sqrt(2.5 / 1.5) * rows.col(2);
  EXPECT_LT(arma::abs(block->A_vec(data, 1) - shift).max(), 1e-12);
  const arma::Col<double> ll = block->logLiklihood(data, 1);
  const arma::Mat<double> S = block->sigma2(rows);
  ASSERT_EQ(ll.n_elem, units);
  EXPECT_LT(arma::abs(ll - MultiScale::log_likelihood(rows.cols(2, 3), S, block->correlation)).max(),
            1e-12);
  EXPECT_EQ(block->variances(data, 1).n_elem, units);
  block->draw(data);
  // The records hold the p variances first and then the pairs, so with two members index 2 is the
  // single correlation. One draw counts one trial on each.
  EXPECT_EQ(block->tuners[0].total, 1u);
  EXPECT_EQ(block->tuners[2].total, 1u);
}

TEST(MultiScaleOutput, AverageCovariancesThenCorrelationsInPairOrder) {
  const arma::uword n = 8;
  scale_fixture f(3, n, {1});
  const arma::Mat<double> R = test_correlation(3);
  f.set_correlation(R);
  const arma::Row<double> vbar = arma::mean(f.variances(), 0);
  const arma::Col<double> out = f.block->params(f.data);
  ASSERT_EQ(out.n_elem, 6u);
  const arma::uword pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int q = 0; q < 3; ++q) {
    const arma::uword i = pairs[q][0], j = pairs[q][1];
    // The average covariance is the correlation times the square root of the product of the mean
    // variances. It is not the mean of the row covariances, which would be smaller in size here
    // because member 1's variance changes from row to row.
    EXPECT_NEAR(out[q], R(i, j) * std::sqrt(vbar[i] * vbar[j]), 1e-12) << q;
    EXPECT_DOUBLE_EQ(out[3 + q], R(i, j)) << q;
  }
  EXPECT_EQ(f.block->params().n_elem, 3u);
  EXPECT_EQ(f.block->n_estimated(), 3u);
  EXPECT_EQ(f.block->getMissingPercents(), std::vector<double>(3, 0.0));
  EXPECT_TRUE(f.block->latent(f.data).is_empty());

  // A single member has p(p - 1) / 2 = 0 pairs, so there is no correlation to report or count, yet
  // its variance keeps a tuning record.
  scale_fixture one(1, n, {0});
  EXPECT_TRUE(one.block->params().is_empty());
  EXPECT_TRUE(one.block->params(one.data).is_empty());
  EXPECT_EQ(one.block->n_estimated(), 0u);
  EXPECT_EQ(one.block->tuneResults().records.size(), 1u);
}

TEST(MultiScaleConstruction, RecordsSlotsAndAttachments) {
  // Fixed values go into the members' records at once; every record starts
  // at 1 / (n - 2).
  scale_fixture f(3, 100, {}, 0, index_column{2}, arma::Col<double>{4.0});
  EXPECT_DOUBLE_EQ(member(f.members, 2).resid_var, 4.0);
  EXPECT_DOUBLE_EQ(member(f.members, 2).total, 4.0);
  EXPECT_DOUBLE_EQ(member(f.members, 0).resid_var, 1.5);
  ASSERT_EQ(f.block->tuners.size(), 6u);
  for (const sem::tune_obj& t : f.block->tuners) EXPECT_DOUBLE_EQ(t.multiplier, 1.0 / 98.0);
  EXPECT_TRUE(arma::approx_equal(f.block->correlation, arma::eye(3, 3), "absdiff", 0.0));
  for (arma::uword i = 0; i < 3; ++i)
    EXPECT_EQ(member(f.members, i).block.lock(), std::static_pointer_cast<sem::Multi>(f.block));

  // A variance model's two callables become the block's.
  auto scale = std::make_unique<LogScale>(&f.owner, index_column{f.ones, f.z},
                                          std::vector<sem::estimator::compute>{}, 0, 0, f.view);
  // A recognisable dummy value: if attaching the model did not replace this function, the
  // comparison with the block's likelihood would see 42.
  scale->constraint_function = [](const double&, const arma::Mat<double>&) { return 42.0; };
  f.block->addLogScale(scale.get(), 1);
  EXPECT_EQ(f.block->log_scales[1], scale.get());
  EXPECT_DOUBLE_EQ(scale->constraint_function(0.0, f.data), f.block->logLiklihood(f.data));
  const arma::Mat<double> E = f.residuals(), S = f.block->sigma2(f.data);
  const arma::Col<double> v(100, arma::fill::value(0.7));
  EXPECT_DOUBLE_EQ(scale->block_likelihood(E, S, v), f.block->sum_ll_scale(E, S, v, 1));
  // A null model is refused before anything is changed, so the model attached earlier must still
  // be in its slot afterwards.
  EXPECT_EQ(thrown([&] { f.block->addLogScale(nullptr, 1); }), "Cannot set null LogScale model.");
  EXPECT_EQ(f.block->log_scales[1], scale.get());

  // Shared-parameter records.
  f.set_correlation(test_correlation(3));
  for (const sem::parameter_type kind : {sem::param_coefficient, sem::param_computation}) {
    const sem::estimator::constraint c = f.block->constraint(kind, 0, 0);
    ASSERT_EQ(c.funcs.size(), 1u);
    EXPECT_DOUBLE_EQ(c.funcs.front()(9.0, f.data), f.block->logLiklihood(f.data));
  }
  // Index 3 is the first pair after the three variances, that is (0, 1). The slot is the address
  // of the matrix element itself, so a value written through it reaches the block directly, and
  // the matrix must keep its storage as long as the slot is used.
  const sem::estimator::constraint r = f.block->constraint(sem::param_correlation, 3, 0);
  ASSERT_EQ(r.param.slots.size(), 1u);
  EXPECT_EQ(r.param.slots.front(), &f.block->correlation(0, 1));
  EXPECT_DOUBLE_EQ(r.param.value, f.block->correlation(0, 1));
  EXPECT_TRUE(r.funcs.empty());
  EXPECT_EQ(thrown([&] { f.block->constraint(sem::param_residual_variance, 0, 0); }),
            "Unrecognized constraint for MultiScale model.");
}

TEST(MultiScaleRefusals, EachFailureHasItsTextByteForByte) {
  scale_fixture f(2, 10, {0});
  MultiScale& b = *f.block;
  const arma::Mat<double> d = f.data;
  // The calls are stored and run one at a time inside thrown(), so one refusal does not hide the
  // next, and a failing row is identified by `what`.
  struct row {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const std::vector<row> rows = {
      {"addIndicator", [&] { b.addIndicator({0}, sem::estimator::indicator_coefficients); },
       "Does not have indicators."},
      {"addTransform", [&] { b.addTransform(evaluate::pair()); }, "Does not have transforms."},
      {"setCentering", [&] { b.setCentering(nullptr); }, "Cannot be centered."},
      {"addLL", [&] { b.addLL(nullptr, sem::estimator::likelihood_data); },
       "Does not have likelihood functions."},
      {"addDist", [&] { b.addDist(nullptr, sem::plain_predictor); },
       "Cannot add distribution for MultiScale."},
      {"addMulti", [&] { b.addMulti(nullptr); }, "Cannot Set multivariate link in Multi variables."},
      {"addStarts", [&] { b.addStarts({1.0}); }, "Starts not allowed in MultiScale."},
      {"betas", [&] { b.betas(); }, "Does not have betas."},
      {"betaCovB", [&] { b.betaCovB(d, 0); }, "MultiScale Constraints not allowed."},
      {"variance factor", [&] { b.distributionFunc(sem::plain_predictor); },
       "Cannot obtain distribution for MultiScale."},
      {"random-effect likelihood", [&] { b.likelihoodFunc(sem::estimator::likelihood_random); },
       "MultiScale Does not have random effects."},
      {"parameter, other kind",
       [&] { b.distributionFunc(sem::plain_predictor, sem::autosolver::solution::constant(0, 0)); },
       "Unable to obtain distribution for MultiScale."},
      {"parameter, foreign outcome",
       [&] { b.distributionFunc(sem::scalar_parameter, sem::autosolver::solution::constant(7, 7)); },
       "Cannot find outcome in MultiScale!"},
      {"variable, foreign outcome",
       [&] { b.distributionFunc(sem::plain_predictor, sem::autosolver::solution::constant(7, 7), 0); },
       "Unable to obtain distribution for MultiScale."},
      {"variable, no solution",
       [&] { b.distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0); },
       "Unable to obtain distribution for MultiScale."},
      {"common variance of a scaled member", [&] { b.residVar(0); },
       "Variable does not have homogenous residual vairance"},
  };
  for (const row& r : rows) EXPECT_EQ(thrown(r.call), r.text) << r.what;

  FakeEstimator owner;
  sem::estimator::cluster view;
  // Only the constructor runs here, and the block is gone when the lambda returns. The view is
  // shared, so each call sets its unit count anew.
  const auto make = [&](const std::vector<std::shared_ptr<sem::estimator::Outcome>>& m,
                        const int& units, const index_column& positions,
                        const arma::Col<double>& values) {
    view.n_units = units;
    MultiScale block(&owner, m, 0u, view, positions, values);
  };
  auto two = block_members(&owner, {1.0, 2.0});
  auto upper = block_members(&owner, {1.0, 2.0}, 1);
  std::vector<std::shared_ptr<sem::estimator::Outcome>> mixed = {two[0], upper[1]};
  EXPECT_EQ(thrown([&] { make(mixed, 10, {}, {}); }), "Variable not all at same level.");
  EXPECT_EQ(thrown([&] { make(two, 10, {0}, {}); }), "Fixed values not set properly.");
  // Three is the smallest count for which the starting step 1 / (n - 2) is finite, and it equals 1
  // there. The message counts levels from 1, so level index 0 appears as level-1.
  EXPECT_EQ(thrown([&] { make(two, 2, {}, {}); }),
            "ERROR: A model at level-1 has only 2 units.\n"
            "       At least three units are needed to estimate it.");
  EXPECT_NO_THROW(make(two, 3, {}, {}));
}

TEST(MultiScaleDraw, FixedMembersAreNeverProposedButVariancesModelsAlwaysStep) {
  // Member 0 fixed with a variance model (an ordinal member's 1), member 1
  // fixed without one, member 2 free.
  scale_fixture f(3, 40, {0}, 0, index_column{0, 1}, arma::Col<double>{1.0, 2.0});
  arma::Mat<double> data = f.data;
  const arma::Col<double> start = f.scales.front()->coefficients;
  for (int t = 0; t < 20; ++t) f.block->draw(data);
  EXPECT_EQ(f.block->tuners[0].total, 0u);
  EXPECT_EQ(f.block->tuners[1].total, 0u);
  EXPECT_EQ(f.block->tuners[2].total, 20u);
  // Fixing applies to variances only: the correlations are proposed in every draw, including that
  // of the two fixed members.
  for (arma::uword q = 3; q < 6; ++q) EXPECT_EQ(f.block->tuners[q].total, 20u);
  EXPECT_DOUBLE_EQ(member(f.members, 1).resid_var, 2.0);
  EXPECT_EQ(f.scales.front()->tunes.front().second.total, 20u);
  EXPECT_FALSE(arma::approx_equal(f.scales.front()->coefficients, start, "absdiff", 0.0));
  // The variance model's member reports the mean of its row variances.
  const arma::Col<double> v = f.scales.front()->variances(data);
  EXPECT_NEAR(member(f.members, 0).resid_var, arma::mean(v), 1e-12);
  EXPECT_NEAR(member(f.members, 0).total, arma::mean(v), 1e-12);
  // With no trials recorded there is nothing to adapt to, so the fixed member keeps its starting
  // step 1 / (40 - 2).
  f.block->tune();
  EXPECT_DOUBLE_EQ(f.block->tuners[0].multiplier, 1.0 / 38.0);

  // No admissible candidate: max_iter normals, no uniform, one rejection.
  const std::int32_t kept = sem::Multi::max_iter;
  sem::Multi::max_iter = 5;
  scale_fixture g(1, 10, {});
  // A current variance of -1 together with a vanishing step keeps every candidate from reaching a
  // positive value, so all five tries fail.
  g.block->tuners[0].multiplier = 1e-300;
  g.block->variance_params[0].value = -1.0;
  arma::Mat<double> d = g.data;
  // The copied generator replays what the draw should consume. The next uniforms agree only if the
  // draw took exactly five normals and no uniform for an acceptance test.
  Random copy = *g.owner.rng();
  g.block->draw(d);
  for (int t = 0; t < 5; ++t) copy.rnorm();
  EXPECT_DOUBLE_EQ(copy.runif(), g.owner.rng()->runif());
  EXPECT_EQ(g.block->tuners[0].total, 1u);
  EXPECT_EQ(g.block->tuners[0].accepted, 0u);
  sem::Multi::max_iter = 0;
  g.block->draw(d);  // gives up at once instead of looping
  EXPECT_EQ(g.block->tuners[0].total, 2u);
  sem::Multi::max_iter = kept;
}

}  // namespace
}  // namespace velto
