// What both multivariate regressions share, on small fixtures against hand
// computations: the orders of parameters and starting values, the derived
// correlations, the wiring of solvers, the conjugate factors, the
// likelihoods, the refusals of both classes, and the checks at
// construction and at the first draw.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/models/block/multi_factor.hpp"
#include "sem/models/block/multi_normal.hpp"
#include "sem/models/block/multi_regression_fixtures.hpp"

namespace velto {
namespace {

using sem::MultiFactor;
using sem::MultiNormal;
using sem::MultiRegression;
using sem_test::FakeEstimator;
using sem_test::OneModelSet;
using sem_test::outcome_columns;
using sem_test::predictor_columns;
using sem_test::rows_view;
using index_column = sem::estimator::index_column;
using normal_solver = sem::autosolver::solver<sem::autosolver::normal>;

const std::vector<sem::estimator::compute> no_computes;

// Gives one empty missing-row list per outcome, so that the outcomes count as fully observed and a
// draw changes only sigma and B. The list count has to equal p, since the constructor refuses a
// mismatch. Predictors sit in columns p to p + 2, so data used with this model needs p + 3
// columns.
std::unique_ptr<MultiNormal> normal_model(const sem::Estimator* owner, arma::uword p,
                                          const sem::estimator::cluster& view, int* code,
                                          unsigned level = 0) {
  return std::make_unique<MultiNormal>(owner, std::vector<index_column>(p), outcome_columns(p),
                                       predictor_columns(p), no_computes, 0, level, view, code,
                                       true, true);
}

// Takes no missing-row lists: the outcome columns are factors, latent on all rows. The column
// layout is that of normal_model, so one data matrix can serve both classes.
std::unique_ptr<MultiFactor> factor_model(const sem::Estimator* owner, arma::uword p,
                                          const sem::estimator::cluster& view, int* code) {
  return std::make_unique<MultiFactor>(owner, outcome_columns(p), predictor_columns(p),
                                       no_computes, 0, 0, view, code, true, true);
}

/// A small data set: 3 outcomes (columns 0-2), intercept 3, predictors 4, 5.
arma::Mat<double> small_data(arma::uword n) {
  // The values are formulas rather than random draws, so closed-form comparisons see the same
  // numbers on each run. The sine and cosine run at different frequencies, which keeps the
  // predictors from being collinear with each other or with the intercept.
  arma::Mat<double> data(n, 6);
  for (arma::uword r = 0; r < n; ++r) {
    data(r, 3) = 1.0;
    data(r, 4) = std::sin(1.3 * r + 0.2);
    data(r, 5) = std::cos(0.7 * r);
    // Row 0, for example, holds the outcomes cos(0) = 1, cos(1) + 0.3 = 0.840 and cos(2) + 0.6 =
    // 0.184.
    for (arma::uword c = 0; c < 3; ++c) data(r, c) = std::cos(0.9 * r * (c + 1) + c) + 0.3 * c;
  }
  return data;
}

// Positive definite, with leading minors 1.5, 1.34 and 0.874, so the inverse and the log
// determinant exist. The covariances differ in size and sign, so a mix-up in their order changes
// the expected values.
const arma::Mat<double> held_sigma = {{1.5, 0.4, -0.3}, {0.4, 1.0, 0.2}, {-0.3, 0.2, 0.8}};
// Rows are predictors and columns are outcomes: the predictions of data row i are x_i B.
const arma::Mat<double> held_B = {{0.2, -0.1, 0.5}, {0.7, 0.3, -0.4}, {-0.2, 0.6, 0.1}};

// Starting values and reported parameters list the same 15 numbers in two different orders.
// Feeding in 1 to 15 makes each number name its own starting position, so the matrices and the
// output show where it went.
TEST(MultiRegression, ParametersAndStartingValuesUseTheirOwnOrders) {
  FakeEstimator owner;
  int code = 2;
  auto model = normal_model(&owner, 3, rows_view(20), &code);
  // p(p + 1)/2 = 6 distinct entries of sigma plus 3 x 3 = 9 coefficients.
  EXPECT_EQ(model->n_estimated(), 15u);
  EXPECT_EQ(model->n_parameters, 15);
  EXPECT_TRUE(arma::approx_equal(model->sigma, arma::Mat<double>(arma::eye(3, 3)), "absdiff", 0.0));
  EXPECT_TRUE(arma::all(arma::vectorise(model->coefficients) == 0.0));
  // Starting values: the lower triangle row by row, then B column by column.
  model->addStarts(arma::regspace<arma::Col<double>>(1, 15));
  // Row by row, 1 goes to (0,0), 2 and 3 to row 1, and 4, 5 and 6 to row 2. The upper triangle is
  // the mirror image, so sigma stays symmetric. The remaining 7 to 15 fill B.
  const arma::Mat<double> sigma = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
  EXPECT_TRUE(arma::approx_equal(model->sigma, sigma, "absdiff", 0.0));
  // Parameters: the variances, the upper triangle row by row, B by column.
  const arma::Col<double> expected = {1, 3, 6, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_TRUE(arma::approx_equal(model->params(), expected, "absdiff", 0.0));
  // The pointer leads to the model's live coefficients, not to a copy, so later draws show through
  // it.
  EXPECT_EQ(model->betas(), &model->coefficients);
  // Column 1 of B begins at the value 10, after 7, 8 and 9 in column 0, so its row 2 holds 12.
  EXPECT_DOUBLE_EQ((*model->betas())(2, 1), 12.0);
  // One value short of 15: a vector of the wrong length is refused rather than partly applied.
  EXPECT_THROW(model->addStarts(arma::ones<arma::Col<double>>(14)), error_debug);

  // Derived values: the diagonal of cov2cor (the standard deviations), then
  // the correlations in the covariances' order.
  model->sigma = held_sigma;
  // An empty matrix is enough here because the derived values come from sigma alone.
  const arma::Col<double> derived = model->postDraw(arma::Mat<double>());
  ASSERT_EQ(derived.n_elem, 6u);
  // The diagonal carries standard deviations where a correlation matrix would have ones; the first
  // is sqrt(1.5) = 1.225.
  for (arma::uword i = 0; i < 3; ++i) EXPECT_NEAR(derived[i], std::sqrt(held_sigma(i, i)), 1e-15);
  EXPECT_NEAR(derived[3], 0.4 / std::sqrt(1.5 * 1.0), 1e-15);
  EXPECT_NEAR(derived[4], -0.3 / std::sqrt(1.5 * 0.8), 1e-15);
  EXPECT_NEAR(derived[5], 0.2 / std::sqrt(1.0 * 0.8), 1e-15);
  // Given a data matrix, params appends the derived values to the estimated ones: 15 + 6 = 21
  // numbers.
  EXPECT_TRUE(arma::approx_equal(model->params(arma::Mat<double>()),
                                 arma::join_cols(model->params(), derived), "absdiff", 0.0));
}

// addDist is not told which outcome it serves: solver_count is the cursor, and the order of calls
// decides. Callers therefore have to make one call per outcome, in outcome order, passing null
// where an outcome has no solver.
TEST(MultiRegression, EachSolverCallBelongsToTheNextOutcome) {
  const arma::Mat<double> data = small_data(12);
  FakeEstimator owner;
  int code = 2;
  auto model = normal_model(&owner, 3, rows_view(12), &code);
  model->sigma = held_sigma;
  model->coefficients = held_B;
  auto given = std::make_shared<normal_solver>();
  // This factor hands its incoming distribution on unchanged; it only serves to be counted in the
  // model's solver.
  given->factors.emplace_back([](const arma::Mat<double>&, const sem::autosolver::normal& in) {
    return in;
  });
  model->addDist(nullptr, sem::plain_predictor);  // outcome 0: none
  // A null solver still uses up its slot, otherwise the next solver would land on outcome 0.
  EXPECT_EQ(model->solver_count, 1u);
  EXPECT_FALSE(model->solvers[0]);
  model->addDist(given, sem::plain_predictor);  // outcome 1
  ASSERT_TRUE(model->solvers[1]);
  // The model keeps a solver object of its own, so the caller's object is not the one stored.
  EXPECT_NE(model->solvers[1], given);
  // Two factors: the model's own conditional and the one that was handed in.
  ASSERT_EQ(model->solvers[1]->factors.size(), 2u);
  // Drawing from the owner's generator keeps solver draws in the same random stream as the rest of
  // the model set, so a seed fixes the whole chain.
  EXPECT_EQ(model->solvers[1]->generator, owner.rng());
  // The model's own conditional of outcome 1 comes first.
  const sem::autosolver::normal first = model->solvers[1]->factors[0](data, {});
  // The empty braces are a null distribution: the own conditional starts the chain of factors and
  // accepts nothing coming in.
  const sem::autosolver::normal own = model->_dist_self(data, {}, 1);
  EXPECT_TRUE(arma::approx_equal(first.mean, own.mean, "absdiff", 0.0));
  // A refused kind leaves the cursor alone; the next call still fills outcome 2 and brings the
  // count to 3.
  EXPECT_THROW(model->addDist(nullptr, sem::computed_predictor), error_debug);
  model->addDist(nullptr, sem::plain_predictor);
  EXPECT_EQ(model->solver_count, 3u);
  // All three outcomes are served, so a fourth call is refused, whether it brings a solver or
  // null.
  EXPECT_THROW(model->addDist(nullptr, sem::plain_predictor), error_debug);
  EXPECT_THROW(model->addDist(given, sem::plain_predictor), error_debug);
}

// With two outcomes the regression of one on the other needs no matrix inverse, so the general
// code can be compared with scalar formulas.
TEST(MultiRegression, OwnConditionalOfTwoOutcomes) {
  // p = 2: v = S_kk - S_kl^2 / S_ll, mean mu_k + S_kl / S_ll (y_l - mu_l).
  const arma::uword n = 8;
  arma::Mat<double> data(n, 5);
  for (arma::uword r = 0; r < n; ++r) {
    data(r, 0) = 0.3 * r - 1.0;
    data(r, 1) = std::sin(r + 0.5);
    data(r, 2) = 1.0;
    data(r, 3) = std::cos(2.0 * r);
    data(r, 4) = 0.1 * r * r;
  }
  FakeEstimator owner;
  int code = 2;
  auto model = normal_model(&owner, 2, rows_view(n), &code);
  model->sigma = {{2.0, 0.6}, {0.6, 0.9}};
  model->coefficients = {{0.5, -1.0}, {0.2, 0.4}, {-0.3, 0.1}};
  const arma::Mat<double> mu = data.cols(2, 4) * model->coefficients;
  // For k = 0 the variance is 2 - 0.36/0.9 = 1.6 and the slope 0.6/0.9 = 0.667; for k = 1 they are
  // 0.9 - 0.36/2 = 0.72 and 0.6/2 = 0.3. The unequal numbers reveal swapped indices.
  for (arma::uword k = 0; k < 2; ++k) {
    const arma::uword l = 1 - k;
    const double s = model->sigma(k, l), sl = model->sigma(l, l);
    const sem::autosolver::normal got = model->_dist_self(data, {}, k);
    ASSERT_EQ(got.mean.n_elem, n);
    for (arma::uword r = 0; r < n; ++r) {
      EXPECT_NEAR(got.variance[r], model->sigma(k, k) - s * s / sl, 1e-14);
      EXPECT_NEAR(got.mean[r], mu(r, k) + s / sl * (data(r, l) - mu(r, l)), 1e-13);
    }
  }
  // A non-null incoming distribution is refused, since the own conditional has to be the first
  // factor.
  EXPECT_THROW(model->_dist_self(data, sem::autosolver::normal(arma::ones<arma::vec>(n), 1.0), 0),
               error_debug);
}

/// A variable u entering outcome j's prediction with multiplier a(i, j):
/// B_mat is minus the part of the prediction that holds u.
class outcome_solution : public sem::autosolver::_solution {
 public:
  // One row per data row and one column per outcome, fixed at construction. The accessors below
  // ignore their arguments, so the factor under test receives exactly these numbers whatever the
  // data holds.
  arma::Mat<double> a, b;
  outcome_solution(arma::Mat<double> a_in, arma::Mat<double> b_in)
      : a(std::move(a_in)), b(std::move(b_in)) {}
  // The vector forms return only outcome 0's column; the closed forms in the tests use all the
  // columns, as given by the matrix forms.
  arma::Col<double> B_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return b.col(0);
  }
  arma::Col<double> A_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return a.col(0);
  }
  arma::Mat<double> B_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return b;
  }
  arma::Mat<double> A_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return a;
  }
  // Adding a computation changes nothing, so a test has to pass the complete multipliers to the
  // constructor.
  _solution& operator+=(const sem::autosolver::computation&) override { return *this; }
  unsigned indicator() const override { return 0; }
  index_column indicators() const override { return {0}; }
  std::uint64_t size() const override { return 0; }
  const _solution& elem(const unsigned&) const override { return *this; }
};

/// Three clusters of four data rows; the data-row model sees them above.
struct clustered {
  // The order of these members matters: they are initialised from top to bottom, and the model is
  // built from tables, owner and code, so those three have to stand above it.
  sem_test::level_tables tables{sem_test::balanced_ids({4}, 3)};
  arma::Mat<double> data = small_data(12);
  FakeEstimator owner{5, 2};
  int code = 3;
  std::unique_ptr<MultiNormal> model = normal_model(&owner, 3, tables.view(1), &code);
  arma::Mat<double> Q;
  // Incoming variances 0.5, 0.6, ..., 1.6 and, below, means from -1 to 1. They differ from row to
  // row, so a factor that paired a row with another row's value would miss the expected result.
  arma::Col<double> tau = arma::linspace<arma::Col<double>>(0.5, 1.6, 12);
  arma::Col<double> mu = arma::linspace<arma::Col<double>>(-1.0, 1.0, 12);
  clustered() {
    model->sigma = held_sigma;
    model->coefficients = held_B;
    // Computed once from held_sigma: a test that changes the model's sigma has to renew Q as well,
    // or its hand computations no longer describe the model.
    Q = arma::inv(held_sigma);
  }
  /// Sums of consecutive blocks of four.
  static arma::Col<double> per_cluster(const arma::Col<double>& x) {
    arma::Col<double> out(3, arma::fill::zeros);
    // Integer division maps rows 0-3 to cluster 0, 4-7 to cluster 1 and 8-11 to cluster 2, which
    // holds only while clusters are consecutive blocks of four.
    for (arma::uword r = 0; r < 12; ++r) out[r / 4] += x[r];
    return out;
  }
};

// Treats predictor x as the unknown. With its contribution put back, the residuals are x b + e, so
// the outcomes add precision b Q b' and linear term E0 Q b' to the incoming normal. Rows of one
// cluster share their x, so there the terms are summed over the rows.
TEST(MultiRegression, PredictorFactorPerRowAndPerCluster) {
  clustered c;
  // j is the position among the predictors, while the solution below also names the data column, 3
  // + j = 4.
  const arma::uword j = 1;  // predictor column 4
  const arma::Row<double> b = held_B.row(j);
  // The last term adds back what the full prediction subtracted for this predictor; without it the
  // factor would depend on the current value of the variable being drawn.
  const arma::Mat<double> E0 =
      c.data.cols(0, 2) - c.data.cols(3, 5) * held_B + c.data.col(4) * b;
  // The same for all rows, about 0.475 here, because the coefficients do not vary by row.
  const double a = arma::as_scalar(b * c.Q * b.t());
  const arma::Col<double> r = E0 * c.Q * b.t();

  const auto factor = c.model->distributionFunc(sem::plain_predictor,
                                                sem::autosolver::solution::constant(j, 4), 0);
  const sem::autosolver::normal rows = factor(c.data, sem::autosolver::normal(c.mu, c.tau));
  ASSERT_EQ(rows.mean.n_elem, 12u);
  for (arma::uword i = 0; i < 12; ++i) {
    // For row 0 the precision is 1/0.5 + 0.475 = 2.475, which gives a variance of about 0.404.
    const double v = 1.0 / (1.0 / c.tau[i] + a);
    EXPECT_NEAR(rows.variance[i], v, 1e-14);
    EXPECT_NEAR(rows.mean[i], v * (r[i] + c.mu[i] / c.tau[i]), 1e-13);
  }
  // A predictor of the clusters: precision n_g a + 1/tau_g.
  const arma::Col<double> tau_g = {0.7, 1.1, 2.0}, mu_g = {0.3, -0.2, 0.9};
  // Level 1 takes one incoming mean and variance per cluster, three here, while the data still has
  // twelve rows.
  const sem::autosolver::normal clusters =
      c.model->_dist_fixed(c.data, sem::autosolver::normal(mu_g, tau_g), j, 1);
  const arma::Col<double> S = clustered::per_cluster(r);
  ASSERT_EQ(clusters.mean.n_elem, 3u);
  for (arma::uword g = 0; g < 3; ++g) {
    // For cluster 0 the precision is 4 x 0.475 + 1/0.7 = 3.328, so the variance is about 0.300.
    const double v = 1.0 / (4 * a + 1.0 / tau_g[g]);
    EXPECT_NEAR(clusters.variance[g], v, 1e-14);
    EXPECT_NEAR(clusters.mean[g], v * (S[g] + mu_g[g] / tau_g[g]), 1e-13);
  }
  // A null incoming distribution is refused: this factor only updates an existing normal and
  // cannot start one.
  EXPECT_THROW(c.model->_dist_fixed(c.data, {}, j, 0), error_debug);
}

// Differs from the plain predictor in that the multiplier of the unknown varies by row and by
// outcome. The precision is therefore a separate q_i for each row, and a cluster's precision is
// the sum of its q_i, not four times one number.
TEST(MultiRegression, ComputedTermFactorPerRowAndPerCluster) {
  clustered c;
  arma::Mat<double> A(12, 3), Bm(12, 3);
  for (arma::uword i = 0; i < 12; ++i)
    for (arma::uword k = 0; k < 3; ++k) {
      A(i, k) = std::sin(0.4 * i + k);
      Bm(i, k) = 0.1 * (i % 5) - 0.2 * k;
    }
  const sem::autosolver::solution s(std::make_shared<outcome_solution>(A, Bm));
  // Bm is added, not subtracted: it is minus the part of the prediction that holds u, so XB + Bm
  // is the prediction with u taken out.
  const arma::Mat<double> P0 = c.data.cols(3, 5) * held_B + Bm;
  arma::Col<double> r(12), q(12);
  for (arma::uword i = 0; i < 12; ++i) {
    const arma::Row<double> ai = A.row(i);
    const arma::Row<double> ei = c.data.row(i).cols(0, 2) - P0.row(i);
    // With e_i = u a_i + noise, the row's linear term is a_i Q e_i' and its precision a_i Q a_i'.
    // Q weighs the three outcomes jointly, so correlated outcomes are not counted as independent
    // evidence.
    r[i] = arma::as_scalar(ai * c.Q * ei.t());
    q[i] = arma::as_scalar(ai * c.Q * ai.t());
  }
  const auto factor = c.model->distributionFunc(sem::computed_predictor, s, 0);
  const sem::autosolver::normal rows = factor(c.data, sem::autosolver::normal(c.mu, c.tau));
  for (arma::uword i = 0; i < 12; ++i) {
    const double v = 1.0 / (q[i] + 1.0 / c.tau[i]);
    EXPECT_NEAR(rows.variance[i], v, 1e-14);
    EXPECT_NEAR(rows.mean[i], v * (r[i] + c.mu[i] / c.tau[i]), 1e-13);
  }
  const arma::Col<double> tau_g = {0.7, 1.1, 2.0}, mu_g = {0.3, -0.2, 0.9};
  const sem::autosolver::normal clusters =
      c.model->_dist_compute(c.data, sem::autosolver::normal(mu_g, tau_g), s, 1);
  // Both the linear terms and the precisions are summed over a cluster's rows before the incoming
  // normal is combined with them once.
  const arma::Col<double> S = clustered::per_cluster(r), Qg = clustered::per_cluster(q);
  for (arma::uword g = 0; g < 3; ++g) {
    const double v = 1.0 / (Qg[g] + 1.0 / tau_g[g]);
    EXPECT_NEAR(clusters.variance[g], v, 1e-14);
    EXPECT_NEAR(clusters.mean[g], v * (S[g] + mu_g[g] / tau_g[g]), 1e-13);
  }
  EXPECT_THROW(c.model->_dist_compute(c.data, {}, s, 0), error_debug);
}

// One three-variate normal density per row is the base; the cluster values and the total are sums
// of it.
TEST(MultiRegression, LikelihoodsPerRowPerClusterAndMarginal) {
  clustered c;
  const arma::Mat<double> E = c.data.cols(0, 2) - c.data.cols(3, 5) * held_B;
  // The determinant is 0.874, so the log is about -0.135.
  const double log_det = std::log(arma::det(held_sigma));
  arma::Col<double> by_hand(12);
  for (arma::uword i = 0; i < 12; ++i)
    by_hand[i] = -1.5 * std::log(2 * arma::datum::pi) - 0.5 * log_det -
                 0.5 * arma::as_scalar(E.row(i) * c.Q * E.row(i).t());
  EXPECT_TRUE(arma::approx_equal(c.model->logLiklihood(c.data, 0), by_hand, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(c.model->logLiklihood(c.data, 1), clustered::per_cluster(by_hand),
                                 "absdiff", 1e-12));
  // Without a level the result is a single number, the sum over all rows.
  EXPECT_NEAR(c.model->logLiklihood(c.data), arma::accu(by_hand), 1e-11);
  // One marginal value per cluster, as the view has a level above. Only the length and finiteness
  // are checked here; values are compared below, for the case without clusters.
  const arma::Col<double> marginal = c.model->marginal_logLiklihood(c.data);
  ASSERT_EQ(marginal.n_elem, 3u);
  EXPECT_TRUE(arma::find_finite(marginal).is_empty());
  EXPECT_TRUE(arma::approx_equal(c.model->likelihoodFunc(sem::estimator::likelihood_data)(c.data, 1),
                                 clustered::per_cluster(by_hand), "absdiff", 1e-12));

  // One level: the marginal likelihood is the conditional one.
  FakeEstimator owner;
  int code = 3;
  // This view has no parents, so the marginal likelihood keeps one value per row, twelve instead
  // of three.
  auto alone = normal_model(&owner, 3, rows_view(12), &code);
  alone->sigma = held_sigma;
  alone->coefficients = held_B;
  EXPECT_TRUE(arma::approx_equal(alone->marginal_logLiklihood(c.data), by_hand, "absdiff", 1e-12));
  // The values: outcomes, predictions and residuals of every row.
  EXPECT_TRUE(arma::approx_equal(alone->predicted(c.data), c.data.cols(3, 5) * held_B, "absdiff",
                                 1e-14));
  EXPECT_TRUE(arma::approx_equal(alone->residual(c.data), E, "absdiff", 1e-14));
  EXPECT_TRUE(arma::approx_equal(alone->latent(c.data), c.data.cols(0, 2), "absdiff", 0.0));
}

/// Runs `f` and returns the text of the `error_debug` (or `error`) it throws.
std::string refusal(const std::function<void()>& f) {
  // Only the project's error type is caught. Any other exception, such as one from Armadillo,
  // passes through, which is why the collinear case further down has its own try block.
  try {
    f();
  } catch (const error& e) {
    return e.what();
  }
  // A text that matches none of the expected messages, so a call that fails to throw shows up as a
  // readable mismatch.
  return "(nothing thrown)";
}

// A table of calls run on one object of each class. The messages are compared whole, so a change
// of wording in either class has to be made here too.
TEST(MultiRegression, RefusalsOfBothClasses) {
  FakeEstimator owner;
  int code = 2;
  auto normal = normal_model(&owner, 2, rows_view(10), &code);
  auto factor = factor_model(&owner, 2, rows_view(10), &code);
  const arma::Mat<double> data(10, 5, arma::fill::zeros);
  const sem::autosolver::solution none;
  struct row {
    // Taking the base class lets one lambda serve both objects; the differing texts come from
    // virtual dispatch. Some lambdas capture data and none by reference, so both have to be
    // declared before the table.
    std::function<void(MultiRegression&)> call;
    const char* normal_text;
    const char* factor_text;
  };
  const std::vector<row> rows = {
      {[](MultiRegression& m) { m.constraint(sem::param_coefficient, 0, 0); },
       "Cannot add constraints to multivariate factor.",
       "Cannot add constraints to multivariate factor."},
      {[&](MultiRegression& m) { m.betaCovB(data, 0); },
       "Cannot add constraints to multivariate factor.",
       "Cannot add constraints to multivariate factor."},
      {[&](MultiRegression& m) { m.distributionFunc(sem::plain_predictor, none); },
       "Unable to get autosolver function for MultiFactor.",
       "Unable to get autosolver function for MultiFactor."},
      {[](MultiRegression& m) { m.distributionFunc(sem::plain_predictor); },
       "ERROR: Cannot obtain distribution for MultiNormal variables.",
       "ERROR: Cannot obtain distribution for MultiNormal variables."},
      {[&](MultiRegression& m) { m.distributionFunc(sem::plain_predictor, none, 0); },
       "Unable to get autosolver function for MultiNormal.",
       "Unable to get autosolver function for MultiFactor."},
      {[](MultiRegression& m) { m.distributionFunc(sem::phantom_predictor,
                                                   sem::autosolver::solution::constant(0, 2), 0); },
       "Unable to get autosolver function for MultiNormal.",
       "Unable to get autosolver function for MultiFactor."},
      {[](MultiRegression& m) { m.addDist(nullptr, sem::computed_predictor); },
       "Unable to set autosolver for MultiNormal.", "Unable to set autosolver for MultiFactor."},
      {[](MultiRegression& m) {
         m.addLL(new sem::estimator::likelihood, sem::estimator::likelihood_random);
       },
       "Unable to set randomEffect optimization for MultiNormal.",
       "Unable to set randomEffect optimization for MultiFactor."},
      {[](MultiRegression& m) { m.likelihoodFunc(sem::estimator::likelihood_random); },
       "Has no random effects to return likelihood function.",
       "Has no random effects to return likelihood function."},
      {[](MultiRegression& m) { m.addTransform(evaluate::pair()); },
       "Cannot perform transformations on multivariate normal.",
       "Cannot perform transformations on multivariate factor."},
      {[](MultiRegression& m) { m.setCentering(nullptr); },
       "Cannot center or produce latent means for multivariate normal.",
       "Cannot center or produce latent means for multivariate factor."},
      {[](MultiRegression& m) { m.addMulti(nullptr); },
       "ERROR: Cannot Set multivariate link in MultiNormal variables.",
       "ERROR: Cannot Set multivariate link in MultiFactor variables."},
      {[&](MultiRegression& m) {
         m._dist_self(data, sem::autosolver::normal(arma::ones<arma::vec>(10), 1.0), 0);
       },
       "Distribution must be null to call function.",
       "Distribution must be null to call function."},
      {[&](MultiRegression& m) { m._dist_fixed(data, {}, 0, 0); },
       "Cannot be called on NULL distribution.", "Cannot be called on NULL distribution."},
      {[&](MultiRegression& m) {
         m._dist_compute(data, {}, sem::autosolver::solution::constant(0, 2), 0);
       },
       "Cannot be called on NULL distribution.", "Cannot be called on NULL distribution."},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(refusal([&] { rows[i].call(*normal); }), rows[i].normal_text);
    EXPECT_EQ(refusal([&] { rows[i].call(*factor); }), rows[i].factor_text);
  }
  // A refused call changes nothing; indicators are ignored.
  EXPECT_EQ(normal->solver_count, 0u);
  EXPECT_FALSE(normal->likelihood_terms);
  normal->addIndicator(index_column{0, 1}, sem::estimator::indicator_coefficients);
  // Tested with isnan because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(normal->getMissingPercent()));
  // Factors have no observed values at all, hence 100 percent.
  EXPECT_EQ(factor->getMissingPercent(), 100.0);
  // One tuning record per outcome, two here. The kinds and the starting multipliers differ between
  // imputed outcomes and latent factors: 3 against sqrt(5) = 2.236.
  EXPECT_EQ(normal->tuneResults().records.size(), 2u);
  EXPECT_EQ(normal->tuneResults().records[0].kind, sem::tune_imputation);
  EXPECT_EQ(normal->tuneResults().records[0].multiplier, 3.0);
  EXPECT_EQ(factor->tuneResults().records[1].kind, sem::tune_latent_alt);
  EXPECT_DOUBLE_EQ(factor->tuneResults().records[1].multiplier, std::sqrt(5.0));
}

// Separates what the constructor rejects from what only a draw can find out: a count mismatch is
// known at once, while the other two models are built without complaint and throw on draw.
TEST(MultiRegression, ChecksAtConstructionAndAtTheFirstDraw) {
  FakeEstimator owner;
  int code = 2;
  // Two missing-row lists for three outcomes.
  EXPECT_EQ(refusal([&] {
              MultiNormal(&owner, std::vector<index_column>(2), outcome_columns(3),
                          predictor_columns(3), no_computes, 0, 0, rows_view(20), &code, true, true);
            }),
            "Missing indicators don't match the number of dependent variables.");

  // A fixed residual covariance is refused once the coefficients are drawn.
  arma::Mat<double> data = small_data(20);
  // The first of the two final flags is false here and marks the residual covariance as fixed;
  // construction still succeeds.
  MultiNormal fixed(&owner, std::vector<index_column>(3), outcome_columns(3), predictor_columns(3),
                    no_computes, 0, 0, rows_view(20), &code, false, true);
  EXPECT_EQ(refusal([&] { fixed.draw(data); }),
            "Currently cannot fix variance for multivariate factors.");
  // Coefficients away from their zero start, with sigma still the identity, show the order of a
  // draw: B comes first and the refusal only after it. A caller who catches the error is left with
  // a half-updated model.
  EXPECT_FALSE(arma::all(arma::vectorise(fixed.coefficients) == 0.0));
  EXPECT_TRUE(arma::approx_equal(fixed.sigma, arma::Mat<double>(arma::eye(3, 3)), "absdiff", 0.0));

  // Collinear predictors: the intercept twice.
  MultiNormal collinear(&owner, std::vector<index_column>(3), outcome_columns(3), index_column{3, 4, 3},
                        no_computes, 0, 0, rows_view(20), &code, true, true);
  // Columns 0 and 2 of X are equal, so X'X is singular and its inverse fails. The message is
  // Armadillo's own, thrown as std::runtime_error. ADD_FAILURE is needed because a draw that
  // returned normally would otherwise pass unnoticed.
  try {
    collinear.draw(data);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "inv(): matrix is singular");
  }
}

// The argument after no_computes is 1 here and 0 in the builders above; that alone triggers the
// refusal.
TEST(MultiRegression, RandomEffectsAreRefused) {
  FakeEstimator owner;
  int code = 2;
  const char* const text =
      "ERROR: Random effects are not supported in an equation with several outcomes.\n"
      "       Correlate the dependent variables instead using <->";
  EXPECT_EQ(refusal([&] {
              MultiNormal(&owner, std::vector<index_column>(2), outcome_columns(2),
                          predictor_columns(2), no_computes, 1, 0, rows_view(20), &code, true, true);
            }),
            text);
  EXPECT_EQ(refusal([&] {
              MultiFactor(&owner, outcome_columns(2), predictor_columns(2), no_computes, 1, 0,
                          rows_view(20), &code, true, true);
            }),
            text);
  // The control: the same outcomes, rows and prior code with 0 in that place are accepted.
  EXPECT_NO_THROW(normal_model(&owner, 2, rows_view(20), &code));
}

TEST(MultiRegression, TooFewUnitsForTheCovarianceAreRefused) {
  // p = 3: code 2 needs 2p + 1 = 7 units, code 3 needs p = 3, code 1 any.
  FakeEstimator owner;
  // refused is the largest count that must fail and accepted the smallest that must pass, so each
  // limit is tested on both sides. A refused value of -1 means there is no failing count to try.
  struct row {
    int code;
    int refused, accepted;
  };
  for (const row& r : {row{2, 6, 7}, row{3, 2, 3}, row{1, -1, 1}}) {
    SCOPED_TRACE(r.code);
    int code = r.code;
    if (r.refused >= 0) {
      // The refusals are checked through the factor class and the acceptances through the normal
      // class. The check sits in the constructor, so no data is needed.
      EXPECT_EQ(refusal([&] { factor_model(&owner, 3, rows_view(r.refused), &code); }),
                "ERROR: Too few level-1 units (" + std::to_string(r.refused) +
                    ") for the residual covariance matrix of 3 outcomes.\n"
                    "       The residual-variance prior in use needs at least " +
                    std::to_string(r.accepted) + "; use prior1resvar in OPTIONS.");
    }
    EXPECT_NO_THROW(normal_model(&owner, 3, rows_view(r.accepted), &code));
  }
}

// A model at the cluster level draws one value per unit and writes it to all the unit's rows.
// Missingness arrives as data rows and has to be turned into units, judged by a unit's
// representative row.
TEST(MultiRegression, AboveTheDataRowsTheMissingRowsBecomeUnits) {
  // Eight clusters of four rows, the model at the cluster level. Outcome 0
  // is missing on every row of clusters 2 and 5; outcome 1 on a row of
  // cluster 3 that is not its representative, which leaves the unit observed.
  const sem_test::level_tables tables(sem_test::balanced_ids({4}, 8));
  arma::Mat<double> data = small_data(32);
  // Copies each cluster's first row over the others, for example row 6 from row 4, so the columns
  // are constant within units, as variables of the cluster level must be. Working in place is fine
  // because a first row is copied onto itself.
  for (arma::uword r = 0; r < 32; ++r)
    for (arma::uword c = 0; c < 6; ++c) data(r, c) = data(4 * (r / 4), c);
  std::vector<index_column> missing(3);
  // Rows 8-11 are cluster 2 and rows 20-23 cluster 5. Row 13 lies in cluster 3, whose first row is
  // 12.
  missing[0] = {8, 9, 10, 11, 20, 21, 22, 23};
  missing[1] = {13};
  OneModelSet owner(17, 2);
  int code = 3;
  MultiNormal model(&owner, missing, outcome_columns(3), predictor_columns(3), no_computes, 0, 1,
                    tables.view(0), &code, true, true);
  // The owner's log-likelihood forwards to this pointer, so it has to be set before the first
  // draw.
  owner.model = &model;
  EXPECT_TRUE(arma::approx_equal(model.drawn_units[0], index_column{2, 5}, "absdiff", 0));
  EXPECT_TRUE(model.drawn_units[1].is_empty());
  const std::vector<double> percents = model.getMissingPercents();
  // Two of eight units, not eight of 32 rows plus a stray one: the percentages count units.
  EXPECT_DOUBLE_EQ(percents[0], 25.0);
  EXPECT_DOUBLE_EQ(percents[1], 0.0);
  const arma::Mat<double> before = data;
  for (int t = 0; t < 30; ++t) {
    model.draw(data);
    for (const arma::uword unit : {2u, 5u}) {
      const arma::Col<double> values = data.col(0).rows(4 * unit, 4 * unit + 3);
      EXPECT_TRUE(arma::all(values == values[0]));
    }
  }
  // 30 draws of 2 units: proposals are counted per unit, not per data row.
  EXPECT_EQ(model.tuners[0].total, 60u);
  EXPECT_GT(model.tuners[0].accepted, 0u);
  EXPECT_NE(data(8, 0), before(8, 0));
  // Every other value is as it was.
  data.col(0).rows(8, 11) = before.col(0).rows(8, 11);
  data.col(0).rows(20, 23) = before.col(0).rows(20, 23);
  EXPECT_TRUE(arma::approx_equal(data, before, "absdiff", 0.0));
  // Latent values come back per data row even though the model lives at the cluster level.
  EXPECT_EQ(model.latent(data).n_rows, 32u);
}

TEST(MultiNormal, MetropolisOnTheDrawnUnitsAloneMatchesTheWholeLikelihood) {
  // Without a list of other models, the Metropolis steps weigh only the
  // change of the drawn units' own terms, from their conditionals; with the
  // model's own term as the list they weigh whole likelihood columns. The
  // two rises agree to rounding, so with the same seed the decisions and
  // the chain are the same to the bit, at the data rows and at a cluster
  // level.
  struct layout {
    const char* name;
    arma::uword clusters, size;  // size 1: the model at the data rows
  };
  for (const layout& l : {layout{"rows", 40, 1}, layout{"clusters", 12, 3}}) {
    SCOPED_TRACE(l.name);
    const arma::uword n = l.clusters * l.size;
    // Used only by the cluster layout; the row layout takes its view from rows_view below.
    const sem_test::level_tables tables(sem_test::balanced_ids(
        {static_cast<unsigned>(l.size)}, static_cast<unsigned>(l.clusters)));
    arma::Mat<double> start = small_data(n);
    for (arma::uword r = 0; r < n; ++r)
      for (arma::uword c = 0; c < 6; ++c) start(r, c) = start(l.size * (r / l.size), c);
    std::vector<index_column> missing(3);
    for (arma::uword k = 0; k < 3; ++k) {
      std::vector<unsigned long long> rows;
      // Leaves each unit with exactly one missing outcome: unit 0 lacks outcome 0, unit 1 outcome
      // 2, unit 2 outcome 1, and so on. Dividing by the size first gives all rows of a cluster the
      // same pattern.
      for (arma::uword r = 0; r < n; ++r)
        if ((r / l.size + k) % 3 == 0) rows.push_back(r);
      missing[k] = index_column(rows);
    }
    const unsigned level = l.size == 1 ? 0u : 1u;
    const sem::estimator::cluster view = l.size == 1 ? rows_view(n) : tables.view(0);
    int code = 3;
    // Two owners with the same seed, since a shared generator would be advanced by both models and
    // their chains would part at once.
    OneModelSet owner_a(29, static_cast<int>(level) + 1), owner_b(29, static_cast<int>(level) + 1);
    MultiNormal a(&owner_a, missing, outcome_columns(3), predictor_columns(3), no_computes, 0,
                  level, view, &code, true, true);
    MultiNormal b(&owner_b, missing, outcome_columns(3), predictor_columns(3), no_computes, 0,
                  level, view, &code, true, true);
    owner_a.model = &a;
    owner_b.model = &b;
    // The only difference between the models: b gets an explicit list holding just its own
    // likelihood, which adds no information but selects the other way of weighing a proposal.
    b.addLL(new sem::estimator::likelihood{b.likelihoodFunc(sem::estimator::likelihood_data)},
            sem::estimator::likelihood_data);
    arma::Mat<double> data_a = start, data_b = start;
    for (int t = 0; t < 40; ++t) {
      a.draw(data_a);
      b.draw(data_b);
      // Both are tuned after draws 10, 20 and 30, at the same points, so their proposal scales
      // stay equal.
      if (t % 10 == 9 && t < 30) {  // the records of the last ten draws stay
        a.tune();
        b.tune();
      }
    }
    // Zero tolerance is meant: one differing decision would change the later draws, so equal final
    // states speak for equal decisions throughout.
    EXPECT_TRUE(arma::approx_equal(data_a, data_b, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(a.sigma, b.sigma, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(a.coefficients, b.coefficients, "absdiff", 0.0));
    for (arma::uword k = 0; k < 3; ++k) {
      EXPECT_EQ(a.tuners[k].accepted, b.tuners[k].accepted) << k;
      // Some proposals accepted and some rejected for each outcome; otherwise the two models could
      // agree without the likelihood rises having been put to the test.
      EXPECT_GT(a.tuners[k].accepted, 0u) << k;
      EXPECT_LT(a.tuners[k].accepted, a.tuners[k].total) << k;
    }
    EXPECT_FALSE(arma::approx_equal(data_a, start, "absdiff", 0.0));
  }
}

}  // namespace
}  // namespace velto
