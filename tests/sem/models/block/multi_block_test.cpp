// The shared operations of the residual blocks on fake members with fixed
// residual and predicted columns: reported pairs, the members' conditional
// moments, likelihoods, conjugate factors, shared-parameter records and
// refusals, against direct computations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/models/block/multi_fixtures.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/models/block/multi_weighted_unstruct.hpp"

namespace velto {
namespace {

using sem::MultiBlock;
using sem::MultiUnstruct;
using sem::MultiWeightedUnstruct;
using sem::estimator::index_column;
using sem_test::block_members;
using sem_test::FakeEstimator;
using sem_test::member;

/// A positive-definite p x p matrix with unequal variances and correlations.
arma::Mat<double> test_sigma(arma::uword p) {
  arma::Mat<double> A(p, p);
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = 0; j < p; ++j) A(i, j) = std::sin(1.0 + i + 3.0 * j);
  // A A' has no negative eigenvalue, so adding the identity keeps each eigenvalue at 1 or more and
  // the inverses in the tests well defined.
  return A * A.t() + arma::eye(p, p);
}

/// n rows of outcomes, residuals and predictions for p members.
arma::Mat<double> test_data(arma::uword n, arma::uword p) {
  // Columns 0 to p - 1 are outcomes, p to 2p - 1 residuals and 2p to 3p - 1 predictions; the tests
  // index the data by this layout. The values are a fixed formula, so runs are repeatable and no
  // column is tied to another as outcome = prediction + residual.
  arma::Mat<double> data(n, 3 * p);
  for (arma::uword r = 0; r < n; ++r)
    for (arma::uword c = 0; c < 3 * p; ++c) data(r, c) = std::cos(0.7 * r * (c + 1) + 1.3 * c) * (1 + c % 3);
  return data;
}

// Builds a block together with what its constructor is given by address. owner and prior are
// declared ahead of block, so they are destroyed after it; a copied fixture would share the block
// of the first one, which was built with the addresses of the first one's owner and prior.
struct block_fixture {
  FakeEstimator owner;
  int prior = 2;
  std::vector<std::shared_ptr<sem::estimator::Outcome>> members;
  sem::estimator::cluster view;
  sem_test::cyclic_clusters parents;
  std::shared_ptr<MultiBlock> block;

  /// p members over n rows at the observation level; with `clusters`, row r
  /// belongs to cluster r % clusters of the level above.
  block_fixture(arma::uword p, arma::uword n, unsigned clusters = 0,
                const arma::Col<double>* weights = nullptr)
      : members(block_members(&owner, std::vector<double>(p, 1.5))) {
    view.n_units = static_cast<int>(n);
    parents.attach(view, n, clusters);
    if (weights == nullptr) {
      block = std::make_shared<MultiUnstruct>(&owner, members, 0u, view, &prior, index_column{},
                                              arma::Col<double>{});
    } else {
      // The weight record holds pointers, not copies: the same column serves as the row weights
      // and as the combined weights. Callers declare their column before the fixture so that it
      // lives longer.
      sem::estimator::weight w;
      w.level_weights.push_back(weights);
      w.combined = weights;
      block = std::make_shared<MultiWeightedUnstruct>(&owner, members, 0u, view, &prior,
                                                      index_column{}, arma::Col<double>{}, w);
    }
  }
  // sigma and correlation are separate fields, so both are set to keep them consistent. refresh
  // comes last because the conditional moments the tests read next have to follow the new sigma.
  void set_sigma(const arma::Mat<double>& S) {
    block->sigma = S;
    block->correlation = cov2cor(S);
    block->refresh();
  }
};

TEST(MultiBlock, ReportsCovariancesThenCorrelationsInPairOrder) {
  // Pairs run along the rows of the upper triangle: (0,1), (0,2), (0,3), (1,2) and so on. With 2
  // or 3 members this is the same as going down its columns, so p = 4 is the size that tells the
  // two orders apart.
  for (arma::uword p : {2u, 3u, 4u}) {
    SCOPED_TRACE(p);
    block_fixture f(p, 12);
    const arma::Mat<double> S = test_sigma(p);
    f.set_sigma(S);
    const arma::Mat<double> R = cov2cor(S);
    std::vector<double> cov, cor;
    for (arma::uword i = 0; i < p; ++i)
      for (arma::uword j = i + 1; j < p; ++j) {
        cov.push_back(S(i, j));
        cor.push_back(R(i, j));
      }
    const arma::Mat<double> data = test_data(12, p);
    // Exact equality is meant: the reported values are elements of the matrices, not recomputed
    // ones. params() gives covariances, postDraw(data) correlations, and params(data) the
    // covariances followed by the correlations.
    EXPECT_EQ(arma::conv_to<std::vector<double>>::from(f.block->params()), cov);
    EXPECT_EQ(arma::conv_to<std::vector<double>>::from(f.block->postDraw(data)), cor);
    std::vector<double> both = cov;
    both.insert(both.end(), cor.begin(), cor.end());
    EXPECT_EQ(arma::conv_to<std::vector<double>>::from(f.block->params(data)), both);
    // The count is of pairs (1, 3 and 6 for the three sizes), although params(data) returns twice
    // as many values.
    EXPECT_EQ(f.block->n_params, static_cast<int>(p * (p - 1) / 2));
    EXPECT_EQ(f.block->n_estimated(), p * (p - 1) / 2);
    EXPECT_TRUE(f.block->tuneResults().records.empty());
  }
}

TEST(MultiBlock, StartsDiagonalFromTheMembersAndWritesEveryDrawIntoThem) {
  FakeEstimator owner;
  int prior = 2;
  auto members = block_members(&owner, {0.5, 2.0, 3.0});
  sem::estimator::cluster view;
  view.n_units = 12;
  auto block = std::make_shared<MultiUnstruct>(&owner, members, 0u, view, &prior, index_column{},
                                               arma::Col<double>{});
  // The starting matrix has the members' residual variances on its diagonal and zeros elsewhere,
  // so each conditional variance equals the member's own and the shifts from the other members are
  // zero.
  EXPECT_TRUE(arma::approx_equal(block->sigma, arma::Mat<double>(arma::diagmat(arma::vec{0.5, 2, 3})),
                                 "absdiff", 0.0));
  EXPECT_EQ(block->cond_variances, (std::vector<double>{0.5, 2.0, 3.0}));
  arma::Mat<double> data = test_data(12, 3);
  for (unsigned c = 0; c < 3; ++c)
    EXPECT_TRUE(arma::all(block->A_vec(data, c) == 0.0)) << c;

  // Each member gets a weak reference back to the block, which has to be locked before use; the
  // block must therefore be owned by a shared_ptr here.
  block->register_ptrs();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(member(members, i).block.lock(), block) << i;

  // The three parts add up to 0.25 + 0.5 + 1.0 = 1.75, so the member's total after the draw must
  // be 1.75 plus its newly drawn variance.
  member(members, 1).coef = 0.25;
  member(members, 1).slope = 0.5;
  member(members, 1).icept = 1.0;
  // The draw is random, so the checks compare the members with the block's sigma as it stands
  // afterwards and not with fixed numbers.
  block->draw(data);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(member(members, i).resid_var, block->sigma(i, i));
  EXPECT_DOUBLE_EQ(member(members, 1).total, 1.75 + block->sigma(1, 1));
}

TEST(MultiBlock, ConditionalMomentsMatchADirectSolve) {
  const arma::uword p = 3, n = 9;
  block_fixture f(p, n);
  const arma::Mat<double> S = test_sigma(p);
  f.set_sigma(S);
  const arma::Mat<double> data = test_data(n, p);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  for (arma::uword k = 0; k < p; ++k) {
    SCOPED_TRACE(k);
    // o lists the members other than k, the ones conditioned on.
    arma::uvec o;
    for (arma::uword j = 0; j < p; ++j)
      if (j != k) o = arma::join_cols(o, arma::uvec{j});
    const arma::Mat<double> Soo = S.submat(o, o);
    const arma::Col<double> s = S.submat(o, arma::uvec{k});
    // Variance of a normal component given the others: S_kk - s' Soo^-1 s. The matching mean is
    // the row's other residuals times Soo^-1 s, which is the shift computed below.
    const double v = S(k, k) - arma::as_scalar(s.t() * arma::inv(Soo) * s);
    EXPECT_NEAR(f.block->residVar(static_cast<unsigned>(k)), v, 1e-12);
    const arma::Col<double> shift = E.cols(o) * arma::inv(Soo) * s;
    EXPECT_TRUE(arma::approx_equal(f.block->A_vec(data, static_cast<unsigned>(k)), shift,
                                   "absdiff", 1e-12));

    // Member k's own conditional: its prediction shifted by the others.
    const sem::autosolver::normal self =
        f.block->_dist_self(data, sem::autosolver::normal(), k);
    EXPECT_TRUE(arma::approx_equal(self.mean, data.col(2 * p + k) + shift, "absdiff", 1e-12));
    EXPECT_TRUE(arma::all(arma::abs(self.variance - v) < 1e-12));
  }
  // Member 7 does not exist in a block of three, and both accessors refuse it. _dist_self is also
  // refused when the incoming normal is not empty, since it takes no message to combine with.
  EXPECT_THROW(f.block->residVar(7), error_debug);
  EXPECT_THROW(f.block->A_vec(data, 7), error_debug);
  EXPECT_THROW(f.block->_dist_self(data, sem::autosolver::normal(arma::vec{1.0}, 1.0), 0),
               error_debug);
}

TEST(MultiBlock, ConditionalMeansAboveTheDataRowsComeOnePerUnit) {
  FakeEstimator owner;
  int prior = 3;
  auto members = block_members(&owner, {1.0, 2.0}, 1);
  // Six data rows, three units whose rows are 0, 2 and 5.
  const arma::Col<arma::uword> unit_rows = {0, 2, 5};
  sem::estimator::cluster view;
  view.rows = &unit_rows;
  view.n_units = 3;
  // The block sits at level 1, where a unit is a cluster and its values are read from the data row
  // named in view.rows. Prior 3 is used because it accepts as few as three units.
  MultiUnstruct block(&owner, members, 1u, view, &prior, index_column{}, arma::Col<double>{});
  block.sigma = {{1.0, 0.5}, {0.5, 2.0}};
  block.refresh();
  const arma::Mat<double> data = test_data(6, 2);
  const arma::Col<double> shift = block.A_vec(data, 0);
  ASSERT_EQ(shift.n_elem, 3u);
  // With two members the residual of member 1 is in column 3, and its regression coefficient is
  // 0.5 / 2.0 = 0.25. Results are indexed by unit, so unit 2 reads row 5.
  for (arma::uword u = 0; u < 3; ++u) EXPECT_DOUBLE_EQ(shift[u], data(unit_rows[u], 3) * 0.25);
}

TEST(MultiBlock, LogLikelihoodsAreTheJointDensityOfTheResiduals) {
  const arma::uword p = 3, n = 10;
  const arma::Col<double> w = {0.5, 1.5, 1.0, 2.0, 0.25, 1.75, 1.0, 0.5, 0.5, 1.0};
  const arma::Mat<double> data = test_data(n, p);
  const arma::Mat<double> S = test_sigma(p);
  // Reference values: the joint normal log density of each row's three residuals, without weights.
  const arma::Col<double> rows = logMvnrmPDF(data.cols(p, 2 * p - 1), S);
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    block_fixture f(p, n, 4, weighted ? &w : nullptr);
    f.set_sigma(S);
    const arma::Col<double> c = weighted ? w : arma::Col<double>(n, arma::fill::ones);
    // Level 0 gives row densities that stay unweighted even in the weighted block; weights enter
    // when rows are summed, by cluster or in total.
    EXPECT_TRUE(arma::approx_equal(f.block->logLiklihood(data, 0), rows, "absdiff", 1e-12));
    arma::Col<double> clusters(4, arma::fill::zeros);
    // Ten rows dealt to four clusters in turn: clusters 0 and 1 get three rows, clusters 2 and 3
    // get two.
    for (arma::uword r = 0; r < n; ++r) clusters[r % 4] += c[r] * rows[r];
    EXPECT_TRUE(arma::approx_equal(f.block->logLiklihood(data, 1), clusters, "absdiff", 1e-12));
    EXPECT_NEAR(f.block->logLiklihood(data), arma::dot(c, rows), 1e-10);
    // The first argument is a candidate value that has no effect here: the result is the block's
    // log-likelihood at its current state, to the last bit.
    EXPECT_EQ(f.block->compute_LL_node(-3.0, data), f.block->logLiklihood(data));
    EXPECT_EQ(f.block->likelihoodFunc(sem::estimator::likelihood_data)(data, 1).n_elem, 4u);

    // With a level above, the marginal log-likelihood has one entry per cluster but holds NaN.
    // Without one, as in the block built after the loop, it is the row densities.
    const arma::Col<double> marginal = f.block->marginal_logLiklihood(data);
    EXPECT_EQ(marginal.n_elem, 4u);
    EXPECT_TRUE(marginal.has_nan() && !marginal.is_finite());
  }
  block_fixture alone(p, n);
  alone.set_sigma(S);
  EXPECT_TRUE(arma::approx_equal(alone.block->marginal_logLiklihood(data), rows, "absdiff", 1e-12));
}

/// x enters member 0 with coefficient 2 and member 2 with coefficient -1.
struct scalar_case {
  arma::Mat<double> data;
  sem::autosolver::solution solution;
  index_column positions{0, 2};
};

// Adds x as the column after the 3p standard ones and sets the coefficients in the fixture's own
// members. The fixture is changed, so this must run on the same fixture whose block is evaluated,
// and it needs at least three members.
scalar_case scalar_setup(block_fixture& f, arma::uword n, arma::uword p) {
  scalar_case s;
  s.data = arma::join_rows(test_data(n, p), arma::Col<double>(arma::linspace(-1, 1, n)));
  member(f.members, 0).coefficients = arma::Mat<double>{2.0};
  member(f.members, 2).coefficients = arma::Mat<double>{-1.0};
  const unsigned x = static_cast<unsigned>(3 * p);
  // One entry per affected member, paired with the member positions 0 and 2; both entries point at
  // the x column, which is column 9 when p = 3. Member 1 does not depend on x.
  s.solution = sem::autosolver::solution::multivariate(
      {sem::autosolver::solution::constant(0, x), sem::autosolver::solution::constant(0, x)},
      {0, 2});
  return s;
}

TEST(MultiBlock, FactorsFollowTheQuadraticFormOfTheJointLikelihood) {
  // For a quantity u that enters member q_i's mean as a_i u, the joint log
  // density is quadratic in u: -(A u - e)' Q (A u - e)/2 per row, with e the
  // residuals once the part of u is taken out; a = A'QA and b = A'Qe.
  const arma::uword p = 3, n = 8;
  const arma::Col<double> w = arma::linspace(0.25, 2.0, n);
  const arma::Mat<double> S = test_sigma(p);
  const arma::Mat<double> Q = arma::inv(S);
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    block_fixture f(p, n, 3, weighted ? &w : nullptr);
    f.set_sigma(S);
    const scalar_case s = scalar_setup(f, n, p);
    const arma::Col<double> x = s.data.col(3 * p);
    const arma::Col<double> c = weighted ? w : arma::Col<double>(n, arma::fill::ones);
    arma::Col<double> a(n), b(n);
    for (arma::uword r = 0; r < n; ++r) {
      arma::Row<double> A(p, arma::fill::zeros);
      A[0] = 2.0;
      A[2] = -1.0;
      arma::Row<double> e = s.data(r, arma::span(p, 2 * p - 1));
      // The residuals already have x's contribution subtracted, 2x for member 0 and -x for member
      // 2. Adding it back gives e, the residuals with that part taken out of the mean.
      e[0] += 2.0 * x[r];
      e[2] -= x[r];
      a[r] = arma::as_scalar(A * Q * A.t());
      b[r] = arma::as_scalar(A * Q * e.t());
    }

    struct prior_row {
      double mean, variance, expected_mean, expected_variance;
    };
    // A scalar is shared by the whole sample, so its precision and its precision times mean are
    // weighted sums over the rows.
    const double A_ = arma::dot(c, a), B_ = arma::dot(c, b);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite variance and a NaN prior both count as flat and leave the likelihood alone. A
    // N(0, 1) prior adds 1 to the precision and nothing to the numerator, since its mean is zero.
    const std::vector<prior_row> priors = {
        {0.0, inf, B_ / A_, 1.0 / A_},
        {nan, nan, B_ / A_, 1.0 / A_},
        {0.0, 1.0, B_ / (A_ + 1.0), 1.0 / (A_ + 1.0)},
    };
    // One function object serves the three priors, so evaluating it must not carry anything over
    // from one call to the next.
    const auto param = f.block->distributionFunc(sem::scalar_parameter, s.solution);
    for (const prior_row& r : priors) {
      const sem::autosolver::normal_1D out = param(s.data, sem::autosolver::normal_1D(r.mean, r.variance));
      EXPECT_NEAR(out.mean, r.expected_mean, 1e-10);
      EXPECT_NEAR(out.variance, r.expected_variance, 1e-10);
    }

    // Per row (never weighted) against an incoming N(m, v).
    const auto compute = f.block->distributionFunc(sem::plain_predictor, s.solution, 0);
    // N(0.5, 2) has precision 0.5 and precision times mean 0.25; these are the constants added to
    // a and b in the expected moments.
    const arma::Col<double> m(n, arma::fill::value(0.5)), v(n, arma::fill::value(2.0));
    const sem::autosolver::normal row = compute(s.data, sem::autosolver::normal(m, v));
    const arma::Col<double> rv = 1.0 / (a + 0.5);
    EXPECT_TRUE(arma::approx_equal(row.variance, rv, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(row.mean, (b + 0.25) % rv, "absdiff", 1e-12));

    // Per cluster of the level above: (weighted) sums of the rows.
    arma::Col<double> ca(3, arma::fill::zeros), cb(3, arma::fill::zeros);
    // Eight rows over three clusters give sizes 3, 3 and 2. The weights count here, unlike in the
    // row-level factor above.
    for (arma::uword r = 0; r < n; ++r) {
      ca[r % 3] += c[r] * a[r];
      cb[r % 3] += c[r] * b[r];
    }
    const auto cluster = f.block->distributionFunc(sem::plain_predictor, s.solution, 1);
    const sem::autosolver::normal up =
        cluster(s.data, sem::autosolver::normal(arma::Col<double>(3, arma::fill::value(0.5)), 2.0));
    const arma::Col<double> cv = 1.0 / (ca + 0.5);
    EXPECT_TRUE(arma::approx_equal(up.variance, cv, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(up.mean, (cb + 0.25) % cv, "absdiff", 1e-12));
    // A row-level factor needs an incoming distribution to multiply, so an empty one is refused,
    // whereas _dist_self expects exactly that.
    EXPECT_THROW(compute(s.data, sem::autosolver::normal()), error_debug);
  }
}

TEST(MultiBlock, AWeightOfTwoCountsLikeADuplicatedRow) {
  const arma::uword p = 3, n = 8;
  const arma::Mat<double> S = test_sigma(p);
  arma::Col<double> w(n, arma::fill::ones);
  // Row 2 counts twice, so the weights sum to 9, the number of rows in the unweighted block it is
  // compared with.
  w[2] = 2.0;
  block_fixture weighted(p, n, 0, &w);
  weighted.set_sigma(S);
  block_fixture twice(p, n + 1);
  twice.set_sigma(S);
  const scalar_case a = scalar_setup(weighted, n, p);
  scalar_case b = scalar_setup(twice, n, p);
  // scalar_setup was still needed to set the coefficients in the second fixture, but its x is
  // spaced over nine rows instead of eight. The data are therefore replaced by the first set with
  // row 2 appended.
  b.data = arma::join_cols(a.data, a.data.row(2));
  EXPECT_NEAR(weighted.block->logLiklihood(a.data), twice.block->logLiklihood(b.data), 1e-10);
  // A flat prior leaves the likelihood as the sole source of the mean and variance, so a
  // difference between the two blocks cannot be hidden by the prior.
  const sem::autosolver::normal_1D flat(0.0, std::numeric_limits<double>::infinity());
  const auto one = weighted.block->distributionFunc(sem::scalar_parameter, a.solution)(a.data, flat);
  const auto two = twice.block->distributionFunc(sem::scalar_parameter, b.solution)(b.data, flat);
  EXPECT_NEAR(one.mean, two.mean, 1e-12);
  EXPECT_NEAR(one.variance, two.variance, 1e-12);
}

TEST(MultiBlock, SharedParameterRecords) {
  block_fixture f(3, 12);
  f.set_sigma(test_sigma(3));
  const arma::Mat<double> data = test_data(12, 3);
  for (const sem::parameter_type kind : {sem::param_coefficient, sem::param_computation}) {
    const sem::estimator::constraint c = f.block->constraint(kind, 0, 0);
    EXPECT_EQ(c.rng, nullptr);
    EXPECT_EQ(c.contributions, 0u);
    ASSERT_EQ(c.funcs.size(), 1u);
    // The candidate value 0.3 is ignored: the record's function returns the block's log-likelihood
    // at its present state.
    EXPECT_EQ(c.funcs[0](0.3, data), f.block->logLiklihood(data));
  }
  // Kind 3 hands out the correlation element itself (column-major position).
  const sem::estimator::constraint r = f.block->constraint(sem::param_correlation, 7, 0);
  // Position 7 of a 3 x 3 matrix stored by columns is row 7 % 3 = 1 and column 7 / 3 = 2. The slot
  // is compared by address because a copy would not let a shared parameter write into the block's
  // matrix.
  ASSERT_EQ(r.param.slots.size(), 1u);
  EXPECT_EQ(r.param.slots[0], &f.block->correlation(1, 2));
  EXPECT_EQ(r.param.value, f.block->correlation(1, 2));
  EXPECT_EQ(r.variance, 0.0);
  EXPECT_TRUE(r.funcs.empty());
  try {
    // A prior on a residual variance is a user's mistake and gets a user error with advice. The
    // kinds tried after this are internal errors, and the order of the handlers keeps the two
    // apart.
    f.block->constraint(sem::param_residual_variance, 0, 0);
    ADD_FAILURE() << "no refusal";
  } catch (const error_debug&) {
    ADD_FAILURE() << "an internal error";
  } catch (const error& e) {
    EXPECT_EQ(e.message,
              "ERROR: Cannot specify priors or constraints for variances in multivariate models.\n"
              "       Phantom variable correlations are required.\n"
              "       Set 'OPTIONS: use_phantom;' and rerun the model.");
  }
  for (const sem::parameter_type kind : {sem::param_loading, sem::param_total_variance}) {
    try {
      f.block->constraint(kind, 0, 0);
      ADD_FAILURE() << kind;
    } catch (const error_debug& e) {
      EXPECT_STREQ(e.what(), "Unrecognized constraint for MultiUnstruct model.");
    }
  }
}

/// The text of the `error_debug` that `op` throws; "" when it throws none.
template <class F>
std::string refusal(F op) {
  // Just error_debug is caught; another exception, such as a plain user error, passes through and
  // fails the test that called this.
  try {
    op();
  } catch (const error_debug& e) {
    return e.what();
  }
  return "";
}

TEST(MultiBlock, RefusalsNameTheirClass) {
  // Unit weights suffice, since the test needs them merely to select the weighted class. The
  // column is declared outside the loop because the block is given its address.
  const arma::Col<double> w(12, arma::fill::ones);
  for (const bool weighted : {false, true}) {
    block_fixture f(2, 12, 0, weighted ? &w : nullptr);
    const std::string c = weighted ? "MultiWeightedUnstruct" : "MultiUnstruct";
    SCOPED_TRACE(c);
    // The calls go through the base interface, the way code that does not know the concrete block
    // would make them.
    sem::Multi& b = *f.block;
    const arma::Mat<double> data = test_data(12, 2);
    // Refers to position 9, which a block of two members does not have.
    const auto self = sem::autosolver::solution::constant(9, 9);
    // The lambdas capture the block, data and solution by reference, so the table has to be run
    // within the same loop pass.
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"Cannot add LogScale for " + c + ".", [&] { b.addLogScale(nullptr, 0); }},
        {"Does not have indicators.", [&] { b.addIndicator(index_column{}, {}); }},
        {"Does not have transforms.", [&] { b.addTransform(evaluate::pair()); }},
        {"Cannot be centered.", [&] { b.setCentering(nullptr); }},
        {"Does not have likelihood functions.", [&] { b.addLL(nullptr, {}); }},
        {"Cannot add distribution for " + c + ".", [&] { b.addDist(nullptr, {}); }},
        {"Starts not allowed in " + c + ".", [&] { b.addStarts(arma::vec{1.0}); }},
        {"Does not have betas.", [&] { b.betas(); }},
        {c + " Constraints not allowed.", [&] { b.betaCovB(data, 0); }},
        {"Cannot obtain variances for Unstructured", [&] { b.variances(data, 0); }},
        {"Cannot obtain variances for Unstructured", [&] { b.average_variance(data, 0); }},
        {"Cannot obtain variances for Unstructured", [&] { b.quantile_variance(data, 0); }},
        {"Cannot obtain distribution for " + c + ".",
         [&] { b.distributionFunc(sem::variance_parameter); }},
        {"Unable to obtain distribution for " + c + ".",
         [&] { b.distributionFunc(sem::computed_predictor, self, 0); }},
        {"Unable to obtain distribution for " + c + ".",
         [&] { b.distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0); }},
        {"Unable to obtain distribution for " + c + ".",
         [&] { b.distributionFunc(sem::plain_predictor, self, 0); }},
        {"Unable to obtain distribution for " + c + ".",
         [&] { b.distributionFunc(sem::plain_predictor, self); }},
        {"Cannot find outcome in " + c + "!",
         [&] {
           // The solution is well formed but is paired with outcome 9, so the lookup among the
           // block's two members fails.
           b.distributionFunc(sem::scalar_parameter,
                              sem::autosolver::solution::multivariate({self}, {9}));
         }},
        {c + " Does not have random effects.",
         [&] { b.likelihoodFunc(sem::estimator::likelihood_random); }},
        {weighted ? "Cannot Set multiWeightedUnstructvariate link in MultiWeightedUnstruct "
                    "variables."
                  : "Cannot Set multiUnstructvariate link in MultiUnstruct variables.",
         [&] { b.addMulti(nullptr); }},
    };
    for (const auto& r : rows) EXPECT_EQ(refusal(r.second), r.first);
    EXPECT_EQ(f.block->getMissingPercents(), (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(f.block->latent(data).is_empty());
  }
}

TEST(MultiBlock, ConstructionRefusesMembersItCannotJoin) {
  FakeEstimator owner;
  int prior = 2;
  sem::estimator::cluster view;
  view.n_units = 20;
  // Tries to build a block and returns the refusal text, or an empty string on success; the block
  // itself is dropped at once. With 20 units the prior's minimum is met, so what is refused is the
  // members or the fixed values.
  auto make = [&](const std::vector<std::shared_ptr<sem::estimator::Outcome>>& m,
                  const index_column& pos, const arma::Col<double>& val) {
    return refusal([&] { MultiUnstruct(&owner, m, 0u, view, &prior, pos, val); });
  };
  auto mixed = block_members(&owner, {1.0, 1.0});
  // The third member is made for level 1 while the first two are at level 0.
  mixed.push_back(block_members(&owner, {1.0}, 1).front());
  EXPECT_EQ(make(mixed, {}, {}), "Variable not all at same level.");
  auto wide = block_members(&owner, {1.0, 1.0});
  // Two outcome columns make this member multivariate on its own, which a joint block cannot take
  // as one dimension.
  wide[1]->outcome_columns = index_column{1, 4};
  EXPECT_EQ(make(wide, {}, {}), "Variable not univariate.");
  // One fixed position is given with no value to go with it; the two lists must agree in length.
  EXPECT_EQ(make(block_members(&owner, {1.0, 1.0}), {0}, {}), "Fixed values not set properly.");
}

TEST(MultiBlock, TooFewUnitsForThePriorAreAUserError) {
  FakeEstimator owner;
  sem::estimator::cluster view;
  struct row {
    int prior;
    int units;
    const char* message;  ///< null: built
  };
  const char* const code2 =
      "ERROR: Too few level-1 units (6) for the residual covariance matrix of 3 outcomes.\n"
      "       The residual-variance prior in use needs at least 7; use prior1resvar in OPTIONS.";
  const char* const code3 =
      "ERROR: Too few level-1 units (2) for the residual covariance matrix of 3 outcomes.\n"
      "       The residual-variance prior in use needs at least 3; use prior1resvar in OPTIONS.";
  // For three outcomes, priors 2 and 3 are tried one unit below their minimum and exactly at it: 6
  // and 7, then 2 and 3. Prior 1 builds even with a single unit.
  const std::vector<row> rows = {
      {2, 6, code2}, {2, 7, nullptr}, {3, 2, code3}, {3, 3, nullptr}, {1, 1, nullptr}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.prior) + " " + std::to_string(r.units));
    int prior = r.prior;
    view.n_units = r.units;
    try {
      MultiUnstruct block(&owner, block_members(&owner, {1.0, 1.0, 1.0}), 0u, view, &prior,
                          index_column{}, arma::Col<double>{});
      // Reached when construction succeeded, which is right just for the rows without a message.
      EXPECT_EQ(r.message, nullptr);
    } catch (const error& e) {
      // Must be fatal: comparing a string with a null pointer on the next line would be undefined
      // behaviour.
      ASSERT_NE(r.message, nullptr) << e.message;
      EXPECT_EQ(e.message, r.message);
    }
  }
}

}  // namespace
}  // namespace velto
