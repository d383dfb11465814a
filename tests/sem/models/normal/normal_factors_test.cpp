/*
 * Checks the factors a normal model hands to the autosolver against closed forms worked out
 * independently from precisions. `distributionFunc` returns a callable that takes the data and an
 * incoming conditional and returns that conditional multiplied by the model's likelihood. The same
 * model serves a predictor, a phantom, a coefficient or a residual variance, depending on the code
 * and on which arguments are given. Later tests cover folding in place without new memory and the
 * refused requests, and the last one runs a whole imputation step with two models feeding one
 * solver.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <boost/math/distributions/normal.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/debug_text.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem::autosolver::inv_gamma;
using sem::autosolver::normal;
using sem::autosolver::normal_1D;
using sem::autosolver::solution;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

// Non-finite values stand for flat or improper incoming distributions in the tests below.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

/// A decomposition with set columns: the quantity enters row i's mean with
/// multiplier a_i, and b_i is minus the part that contains it.
class fixed_solution : public sem::autosolver::_solution {
 public:
  // With these columns the quantity's current contribution to the mean is -b, so the mean without
  // it is eta + b. The tests use that sum as the offset `o`.
  arma::Col<double> a, b;
  fixed_solution(arma::Col<double> a, arma::Col<double> b) : a(std::move(a)), b(std::move(b)) {}
  // The data and coefficients passed in are ignored, so a test knows the exact decomposition the
  // factor works with.
  arma::Col<double> B_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return b;
  }
  arma::Col<double> A_vec(const arma::Mat<double>&, const arma::Col<double>&) const override {
    return a;
  }
  // The matrix forms return the same columns as one-column matrices, so both routes through a
  // factor see identical numbers.
  arma::Mat<double> B_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return b;
  }
  arma::Mat<double> A_mat(const arma::Mat<double>&, const arma::Mat<double>&) const override {
    return a;
  }
  // Adding a computation has no effect; the decomposition stays as it was constructed.
  _solution& operator+=(const sem::autosolver::computation&) override { return *this; }
  unsigned indicator() const override { return 0; }
  index_column indicators() const override { return {}; }
  std::uint64_t size() const override { return 0; }
  const _solution& elem(const unsigned&) const override { return *this; }
};

/// Product of N(mu, v) with the likelihood N(y; o + a x, s2) of x, by
/// precisions: the independent form of every normal factor.
struct moments {
  double mean, variance;
};
// `sum_a_r` is the sum of a(y - o) and `sum_aa` the sum of a squared, over the rows that share the
// quantity. With mu = 0, v = 1, a = 1, y - o = 2 and s2 = 1 the precision is 2, the mean 1 and the
// variance 0.5. Both `v` and `s2` must be positive.
moments combine(double mu, double v, double sum_a_r, double sum_aa, double s2) {
  const double precision = 1.0 / v + sum_aa / s2;
  return {(mu / v + sum_a_r / s2) / precision, 1.0 / precision};
}

/// y on an intercept, x1 and x2 with a random intercept: 4 clusters of 3
/// rows; a phantom variable (column 4) at the model's level.
struct factor_world {
  // The world is declared before the model, so it is destroyed after it; the model is built on the
  // world's owner and data.
  normal_world w{{3}, 4};
  std::shared_ptr<sem::Normal> m;
  // `eta` is the full mean of each row, with coefficients, phantom part and random intercept; `y`
  // is a copy of the outcome column.
  arma::Col<double> eta, y;
  double s2 = 0.64;

  factor_world() {
    normal_setup s;
    s.levels = {{0}};
    s.phantoms = {{4}, {}};
    m = w.make(s);
    m->beta = {0.5, 1.5, -0.8};
    m->random_effects[0] = arma::Col<double>{0.3, -0.4, 1.1, 0.0};
    // The total variance is set apart from the unique one on purpose: a factor that used 1.0
    // instead of 0.64 would miss the expected moments.
    m->resid_var = 1.0;
    m->phantom_loadings = {0.6};
    m->unique_var = s2;  // 1 - 0.6^2
    y = w.data.col(1);
    eta = w.data.cols(arma::uvec{0, 2, 3}) * m->beta + 0.6 * w.data.col(4);
    // Integer division maps rows to clusters: rows 0 to 2 use the first intercept and rows 9 to 11
    // the fourth.
    for (arma::uword r = 0; r < 12; ++r) eta[r] += m->random_effects[0](r / 3, 0);
  }
  // Means and variances differ from element to element, so a factor that paired a conditional with
  // the wrong row or cluster would show.
  normal incoming(arma::uword n) const {
    return normal(arma::linspace(-1.0, 1.0, n), arma::linspace(0.5, 2.0, n));
  }
};

/// A model at level 2 of a three-level world on an intercept and x1
/// (b = 0.1, 2.0; sigma^2 = 0.5), without random effects above it.
std::shared_ptr<sem::Normal> level_two_model(normal_world& w) {
  normal_setup s;
  // Levels count from zero, so 1 places the model at level 2.
  s.own_level = 1;
  s.predictors = {0, 2};
  const auto m = w.make(s);
  m->beta = {0.1, 2.0};
  m->resid_var = 0.5;
  return m;
}

void expect_moments(const normal& got, const std::vector<moments>& want) {
  // The size assertions come first because the loop indexes both columns. When one fails it leaves
  // only this helper, and the calling test goes on.
  ASSERT_EQ(got.mean.n_elem, want.size());
  ASSERT_EQ(got.variance.n_elem, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got.mean[i], want[i].mean, 1e-12) << "element " << i;
    EXPECT_NEAR(got.variance[i], want[i].variance, 1e-12) << "element " << i;
  }
}

// Compares each factor with a plain double loop over rows. At level 0 each row has its own
// quantity; at level 1 the three rows of a cluster share one, so their likelihoods multiply.
TEST(NormalFactors, PredictorComputedAndPhantomFactorsAreProductsOfNormals) {
  factor_world f;
  const arma::Mat<double>& data = f.w.data;
  const arma::Col<double> a_term = arma::linspace(0.2, 1.3, 12);
  const arma::Col<double> b_term = arma::linspace(-0.5, 0.4, 12);
  const solution computed(std::make_shared<fixed_solution>(a_term, b_term));

  // One factor request with the multiplier and offset the reference loop needs. `level` is 0 for a
  // quantity per row and 1 for a quantity per cluster.
  struct row {
    std::string name;
    sem::distribution_type code;
    solution sol;
    int level;
    arma::Col<double> a;  ///< multiplier per row
    arma::Col<double> o;  ///< the mean without the quantity
  };
  // `solution::constant(1, 2)` pairs coefficient 1 with data column 2; for the phantom the first
  // number picks the loading instead. Each offset takes the quantity's own term out of `eta`,
  // which for the coefficient -0.8 means adding 0.8 times the column.
  const std::vector<row> table = {
      {"plain predictor x1", sem::plain_predictor, solution::constant(1, 2), 0,
       arma::Col<double>(12, arma::fill::value(1.5)), f.eta - 1.5 * data.col(2)},
      {"computed term", sem::computed_predictor, computed, 0, a_term, f.eta + b_term},
      {"phantom", sem::phantom_predictor, solution::constant(0, 4), 0,
       arma::Col<double>(12, arma::fill::value(0.6)), f.eta - 0.6 * data.col(4)},
      {"plain predictor x2 of level 2", sem::plain_predictor, solution::constant(2, 3), 1,
       arma::Col<double>(12, arma::fill::value(-0.8)), f.eta + 0.8 * data.col(3)},
      {"computed term of level 2", sem::computed_predictor, computed, 1, a_term, f.eta + b_term},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    const auto factor = f.m->distributionFunc(r.code, r.sol, r.level);
    const arma::uword n = r.level == 0 ? 12 : 4;
    const normal in = f.incoming(n);
    std::vector<moments> want;
    for (arma::uword k = 0; k < n; ++k) {
      double sum_a_r = 0.0, sum_aa = 0.0;
      for (arma::uword i = 0; i < 12; ++i) {
        // Keeps only the rows of cluster k. For x2 in the first cluster `sum_aa` is 3 * 0.64 =
        // 1.92, which adds 3 to the incoming precision of 2 and gives the variance 0.2.
        if (r.level == 1 && i / 3 != k) continue;
        if (r.level == 0 && i != k) continue;
        sum_a_r += r.a[i] * (f.y[i] - r.o[i]);
        sum_aa += r.a[i] * r.a[i];
      }
      want.push_back(combine(in.mean[k], in.variance[k], sum_a_r, sum_aa, f.s2));
    }
    expect_moments(factor(data, in), want);
  }
}

// With nothing to multiply, the factor returns the model's own prediction, which lets it start a
// fold.
TEST(NormalFactors, AnEmptyIncomingConditionalGivesTheModelsPrediction) {
  factor_world f;
  const solution empty;
  for (const auto code : {sem::plain_predictor, sem::computed_predictor}) {
    for (const int level : {0, 1}) {
      const normal got = f.m->distributionFunc(code, empty, level)(f.w.data, normal());
      // The prediction has one element per row, 12 of them, even when the factor was requested for
      // the cluster level.
      ASSERT_EQ(got.mean.n_elem, 12u);
      EXPECT_LT(arma::abs(got.mean - f.eta).max(), 1e-12);
      EXPECT_TRUE(arma::all(got.variance == f.s2));
    }
  }
  // A code-0 factor without a position has nothing to multiply.
  EXPECT_NE(test::debug_text([&] {
              f.m->distributionFunc(sem::plain_predictor, empty, 0)(f.w.data, f.incoming(12));
            }),
            "");
}

// A solver folds the plain-predictor factor in place: the incoming
// conditional is the one updated. That gives the by-value numbers bit for
// bit, per row and per cluster, also for a level-2 model on its gathered
// units, and from the second fold on takes no new columns.
TEST(NormalFactors, ThePlainPredictorFactorUpdatesTheFoldInPlaceWithTheSameNumbers) {
  // Beyond Armadillo's few local elements, so that new columns would show.
  normal_world w({3}, 40);
  normal_setup s;
  s.levels = {{0}};
  const auto m = w.make(s);
  m->beta = {0.5, 1.5, -0.8};
  m->random_effects[0] = arma::linspace(-1.0, 1.0, 40);
  m->resid_var = 0.8;
  normal_world w2({2, 3}, 8);
  const auto upper = level_two_model(w2);
  const factor_world f;
  const struct {
    const char* name;
    const sem::Normal* m;
    const arma::Mat<double>* data;
    int level;
    arma::uword n;
  } cases[] = {
      {"per row", m.get(), &w.data, 0, 120},
      {"per cluster", m.get(), &w.data, 1, 40},
      {"level-2 units per level-3 cluster", upper.get(), &w2.data, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto factor = c.m->distributionFunc(sem::plain_predictor, solution::constant(1, 2), c.level);
    const normal in = f.incoming(c.n);
    // The by-value result is taken first and serves as the reference for the in-place one.
    const normal want = factor(*c.data, in);
    normal fold = in;
    // Input and output are the same object, so the factor must not read an element after
    // overwriting it.
    factor.apply(*c.data, fold, fold);
    EXPECT_TRUE(arma::approx_equal(fold.mean, want.mean, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(fold.variance, want.variance, "absdiff", 0.0));
    // The fold above has already sized any kept columns, and assigning `in` reuses memory of equal
    // length, so an allocation counted here would come from the factor.
    EXPECT_EQ(counting::aligned_allocations_of([&] {
                for (int r = 0; r < 3; ++r) {
                  fold = in;
                  factor.apply(*c.data, fold, fold);
                }
              }),
              0);
  }
  // The own prediction written over a fold of another length.
  normal fold = f.incoming(5);
  f.m->distributionFunc(sem::plain_predictor, solution(), 0).apply(f.w.data, normal(), fold);
  ASSERT_EQ(fold.mean.n_elem, 12u);
  EXPECT_LT(arma::abs(fold.mean - f.eta).max(), 1e-12);
  EXPECT_TRUE(arma::all(fold.variance == f.s2));
}

// A coefficient is a single value shared by all 12 rows, so the sums run over the whole data. The
// decomposition has b = -0.7a, which is a current coefficient of 0.7.
TEST(NormalFactors, ACoefficientLabelIsNormalOrFlatAndKeepsItsTruncation) {
  factor_world f;
  const arma::Col<double> a = arma::linspace(0.5, 1.6, 12);
  const arma::Col<double> b = -0.7 * a;
  const auto factor = f.m->distributionFunc(
      sem::scalar_parameter, solution(std::make_shared<fixed_solution>(a, b)));
  // Subtracting `eta + b` removes the current term from the mean, leaving the residual that the
  // coefficient has to explain.
  const arma::Col<double> r = a % (f.y - f.eta - b);
  const double sum_ar = arma::accu(r), sum_aa = arma::dot(a, a);

  const auto bounds = std::make_shared<sem::autosolver::_truncate<double>>(0.0, 1.0, 1);
  const normal_1D informed = factor(f.w.data, normal_1D(0.4, 2.5, bounds));
  const moments want = combine(0.4, 2.5, sum_ar, sum_aa, f.s2);
  EXPECT_NEAR(informed.mean, want.mean, 1e-12);
  EXPECT_NEAR(informed.variance, want.variance, 1e-12);
  // Compares the pointers: the result carries the same bounds object, while its mean and variance
  // are those of the untruncated product.
  EXPECT_EQ(informed.truncation, bounds);

  // An empty, an infinite-variance and an infinite-mean label all count as flat. The result is
  // then the likelihood alone, with mean `sum_ar / sum_aa`, and no value of the label enters it.
  for (const auto& flat : {normal_1D(), normal_1D(0.0, inf), normal_1D(-inf, 1.0)}) {
    const normal_1D got = factor(f.w.data, flat);
    EXPECT_NEAR(got.mean, sum_ar / sum_aa, 1e-12);
    EXPECT_NEAR(got.variance, f.s2 / sum_aa, 1e-12);
    EXPECT_EQ(got.truncation, nullptr);
  }
}

// The conjugate update adds half the number of rows to the shape, 12 / 2 = 6, and half the
// residual sum of squares to the scale.
TEST(NormalFactors, TheResidualVarianceAddsRowsAndSquaresWithThePhantomPartInTheResidual) {
  factor_world f;
  const auto factor = f.m->distributionFunc(sem::variance_parameter);
  // The phantom part belongs to the residual of the total variance.
  const arma::Col<double> e = f.y - f.eta + 0.6 * f.w.data.col(4);
  const inv_gamma got = factor(f.w.data, inv_gamma(3.0, 2.0));
  EXPECT_DOUBLE_EQ(got.shape, 3.0 + 6.0);
  EXPECT_NEAR(got.scale, 2.0 + 0.5 * arma::dot(e, e), 1e-12);

  // Unlike the flat normal labels, an inverse gamma with missing or non-finite parameters is
  // refused.
  for (const auto& improper : {inv_gamma(), inv_gamma(1.0, inf), inv_gamma(nan, 1.0)}) {
    EXPECT_EQ(test::debug_text([&] { factor(f.w.data, improper); }),
              "Null distribuiton not allowed.");
  }
}

TEST(NormalFactors, ALevelTwoModelComputesOnItsUnitsAndReachesLevelThreeClusters) {
  // 2 rows per level-2 unit, 3 units per level-3 cluster, 4 clusters; the
  // model at level 2 has no random effects above it here.
  normal_world w({2, 3}, 4);
  const auto m = level_two_model(w);
  // Takes one data row per level-2 unit, 12 of the 24 rows. The factor has to count each unit
  // once, not once per row.
  const arma::Mat<double> units = w.data.rows(*m->clusters.rows);
  const arma::Col<double> o = units.col(0) * 0.1;
  const normal in(arma::Col<double>{0.5, -0.5, 1.0, 0.0}, arma::Col<double>{1.0, 2.0, 0.5, 1.5});
  const normal got = m->distributionFunc(sem::plain_predictor, solution::constant(1, 2), 2)(w.data, in);
  std::vector<moments> want;
  for (arma::uword c = 0; c < 4; ++c) {
    double sum_a_r = 0.0;
    for (arma::uword u = 3 * c; u < 3 * c + 3; ++u) sum_a_r += 2.0 * (units(u, 1) - o[u]);
    // Three units with multiplier 2 give 3 * 4 = 12, and dividing by 0.5 adds 24 to the precision.
    // The first cluster starts at variance 1 and so ends at 1 / 25 = 0.04.
    want.push_back(combine(in.mean[c], in.variance[c], sum_a_r, 3 * 4.0, 0.5));
  }
  expect_moments(got, want);
}

// The argument list decides which codes are served: predictors need a solution and a level, a
// coefficient only a solution, and the variance neither. Any other pairing is refused when the
// factor is requested, as is a phantom above the model's own level.
TEST(NormalFactors, RefusalsSayWhatCannotBeServed) {
  factor_world f;
  const solution one = solution::constant(0, 4);
  const std::string no_factor = "Unable to get autosolver function for Normal.";
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::scalar_parameter, one, 0); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::variance_parameter, one, 0); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::phantom_predictor, one, 1); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::plain_predictor, one); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::variance_parameter, one); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::scalar_parameter); }), no_factor);
  EXPECT_EQ(test::debug_text([&] { f.m->distributionFunc(sem::plain_predictor); }), no_factor);

  EXPECT_EQ(test::debug_text([&] { f.m->dist_phantom_d1(f.w.data, f.incoming(12), 0, 1); }),
            "Cannot derive for other levels.");
  // Here the request succeeds and the call fails: a phantom factor has no prediction of its own to
  // return for an empty conditional.
  EXPECT_EQ(test::debug_text([&] {
              f.m->distributionFunc(sem::phantom_predictor, one, 0)(f.w.data, normal());
            }),
            "Cannot be null distribution for Normal solving Phantom.");

  auto solver = std::make_shared<sem::autosolver::solver<normal>>(f.m->rng);
  EXPECT_EQ(test::debug_text([&] { f.m->addDist(solver, sem::computed_predictor); }),
            "Unable to set autosolver for Normal.");
  // The refused call must leave the model without a solver.
  EXPECT_EQ(f.m->impute_solver, nullptr);
  f.m->addDist(solver, sem::plain_predictor);
  EXPECT_EQ(f.m->impute_solver, solver);
  auto second = std::make_shared<sem::autosolver::solver<normal>>(f.m->rng);
  f.m->addDist(second, sem::plain_predictor);
  EXPECT_EQ(f.m->impute_solver, second);
  // A count of one means that only the local variable is left, so neither the refused call nor the
  // replaced registration kept a handle.
  EXPECT_EQ(solver.use_count(), 1);  // the model released the first handle
}

/// A normal model whose imputation step the test drives.
class imputation_probe : public sem::Normal {
 public:
  using RegressionCore::assemble_design;
  using RegressionCore::impute_outcome;
  using RegressionCore::start_residual;

  // `Outcome` is a virtual base, so this most derived class initializes it itself and any
  // initializer for it in `Normal` is skipped. The arguments to both must therefore describe the
  // same model.
  imputation_probe(normal_world& w, const index_column& missing, unsigned outcome,
                   const index_column& predictors)
      : Outcome(&w.owner, 0, index_column{outcome}, predictors, {},
                std::vector<index_column>{}, {}, std::vector<index_column>{}, 0, 0,
                !missing.is_empty()),
        Normal(&w.owner, missing, outcome, predictors, {}, std::vector<index_column>{}, {},
               std::vector<index_column>{}, 0, 0, w.view(0), priors, true, true, {}) {}

 private:
  // Static, so that the values exist before the base constructors receive them; an ordinary member
  // would not be initialized yet.
  static constexpr int priors[2] = {2, 2};
};

TEST(NormalFactors, ConjugateImputationWithADependantDrawsTheClosedFormConditional) {
  // y1 ~ 1 + x1 (sigma1^2 = 0.9) with three missing values; y2 ~ 1 + g y1
  // (tau^2 = 0.6). The conditional of a missing y1 is normal with precision
  // 1/sigma1^2 + g^2/tau^2.
  normal_world w({}, 60);
  const index_column missing{5, 17, 40};
  imputation_probe y1(w, missing, 1, index_column{0, 2});
  // Data column 1, the outcome of `y1`, is a predictor here, so each imputed value also changes
  // the mean of `y2`.
  imputation_probe y2(w, index_column{}, 3, index_column{0, 1});
  y1.beta = {0.5, 1.2};
  y1.resid_var = 0.9;
  y2.beta = {-0.3, 0.8};
  y2.resid_var = 0.6;

  auto solver = std::make_shared<sem::autosolver::solver<normal>>(y1.rng);
  // The own prediction has to come first: it has an empty solution and can only turn an empty
  // conditional into a distribution. The dependant's factor then multiplies that by the likelihood
  // of `y2`.
  solver->factors.push_back(y1.distributionFunc(sem::plain_predictor, solution(), 0));
  solver->factors.push_back(y2.distributionFunc(sem::plain_predictor, solution::constant(1, 1), 0));
  y1.addDist(solver, sem::plain_predictor);

  const double precision = 1.0 / 0.9 + 0.64 / 0.6;
  std::vector<double> mean, sd;
  for (const auto r : missing) {
    const double eta = 0.5 + 1.2 * w.data(r, 2);
    // Weighs the prediction by 1 / 0.9 and the evidence from `y2`, freed of its intercept -0.3, by
    // 0.8 / 0.6. The current imputed value does not appear, so one mean and one deviation hold for
    // all 4000 draws.
    mean.push_back((eta / 0.9 + 0.8 * (w.data(r, 3) + 0.3) / 0.6) / precision);
    sd.push_back(std::sqrt(1.0 / precision));
  }
  const arma::Col<double> observed = w.data.col(1);
  std::vector<double> z;
  for (int i = 0; i < 4000; ++i) {
    // The design and the residual are rebuilt before each draw, because the previous one changed
    // the outcome column in `w.data`.
    y1.assemble_design(w.data);
    y1.start_residual(w.data);
    y1.impute_outcome(w.data);
    for (std::size_t k = 0; k < missing.n_elem; ++k)
      z.push_back((w.data(missing[k], 1) - mean[k]) / sd[k]);
  }
  const boost::math::normal_distribution<double> standard;
  // Standardizing lets the 3 * 4000 = 12000 draws be pooled and tested against one standard
  // normal.
  EXPECT_LT(test::ks_statistic(z, [&](double x) { return boost::math::cdf(standard, x); }),
            test::ks_critical(z.size()));
  double sum = 0.0;
  for (const double x : z) sum += x;
  // The bound is four standard errors of the mean, about 0.037 for 12000 independent draws.
  EXPECT_NEAR(sum / static_cast<double>(z.size()), 0.0, 4.0 / std::sqrt(static_cast<double>(z.size())));

  // The observed values stay as they were.
  arma::Col<double> after = w.data.col(1);
  // Puts the earlier values back in the three imputed rows, so that the comparison tests just the
  // other 57.
  for (const auto r : missing) after[r] = observed[r];
  EXPECT_TRUE(arma::all(after == observed));

  // The step folds and draws into kept columns: none taken per draw.
  EXPECT_EQ(counting::aligned_allocations_of([&] {
              for (int i = 0; i < 5; ++i) y1.impute_outcome(w.data);
            }),
            0);
}

}  // namespace
}  // namespace velto
