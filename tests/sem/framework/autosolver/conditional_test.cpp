/*
 * Checks the scalar and vector conditionals and the solver that folds a list of factors into one
 * of them and draws from it. A fold starts from an uninformative conditional (NaN moments, or
 * empty columns for the vector form) and passes the result of one factor on to the next. The fold
 * can return a new conditional or write into one the caller keeps, and both must agree exactly.
 * Draws are replayed on a copy of the generator; the copy must take as many normals as the
 * original, or later comparisons go out of step.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "allocation_count.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"

namespace velto {
namespace sem {
namespace autosolver {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Equal, NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(ScalarNormal, ProductOfDensities) {
  const double big = std::numeric_limits<double>::max();
  const struct {
    // For {1, 2} times {4, 1} the precisions add to 1/2 + 1 = 3/2, so the variance is 2/3 and the
    // mean 2/3 * (1/2 + 4) = 3.
    normal_1D p, q;
    double mean, variance;
  } cases[] = {
      {{0, 1}, {2, 1}, 1, 0.5},
      {{1, 2}, {4, 1}, 3, 2.0 / 3},
      {{0, 1}, {nan, nan}, 0, 1},        // flat on the right
      {{nan, nan}, {3, 4}, 3, 4},        // flat on the left: the first fold step
      {{nan, 1}, {5, inf}, nan, nan},    // neither informative
      {{7, inf}, {2, 3}, 2, 3},          // an infinite variance is flat
      {{-inf, 1}, {2, 3}, 2, 3},         // so is an infinite mean
      {{big, 1}, {nan, nan}, big, 1},    // the largest double is still finite
  };
  for (const auto& c : cases) {
    const normal_1D r = c.p * c.q;
    EXPECT_TRUE(same(r.mean, c.mean)) << c.p.mean << "," << c.p.variance << " x " << c.q.mean
                                      << "," << c.q.variance << " -> " << r.mean;
    EXPECT_TRUE(same(r.variance, c.variance)) << r.variance;
    EXPECT_FALSE(r.truncation);
  }
}

TEST(ScalarNormal, TruncationSurvivesTheProductOnce) {
  const auto cut = std::make_shared<_truncate<double>>(0.0, 1.0, 1);
  const normal_1D truncated(nan, nan, cut);
  const normal_1D plain(1, 2);
  // The shared pointers themselves are compared, so the product has to pass on the same truncation
  // object and not an equal one.
  EXPECT_EQ((truncated * plain).truncation, cut);
  EXPECT_EQ((plain * truncated).truncation, cut);
  // A flat operand adds nothing to the moments but still hands over its truncation.
  EXPECT_EQ((plain * truncated).mean, 1);
  try {
    (void)(truncated * normal_1D(0, 1, std::make_shared<_truncate<double>>(0.0, 0.0, 2)));
    ADD_FAILURE() << "two truncations accepted";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Cannot truncate an already truncated distribution.");
  }
}

TEST(VectorNormal, ConstructionAndSelectedDraws) {
  const normal n(arma::vec{1, 2, 3}, 0.5);
  EXPECT_TRUE(arma::all(n.variance == 0.5));
  // The scalar variance is spread over the length of the mean, so an empty mean gives an empty
  // variance too.
  const normal empty(arma::vec{}, 0.5);
  EXPECT_TRUE(empty.mean.is_empty() && empty.variance.is_empty());
  try {
    normal(arma::vec{1, 2, 3}, arma::vec{1, 2});
    ADD_FAILURE() << "lengths not compared";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Distribution Mean and Variance not same elements");
  }

  // Replayed: k standard normals in order, element i from entry which(i).
  const normal d(arma::vec{10, 20, 30}, arma::vec{1, 4, 9});
  Random rng(5, 2);
  Random copy = rng;
  // A repeated index is drawn afresh: results 0 and 2 both come from N(30, 9) but use the first
  // and the third normal.
  const arma::vec x = d.draw(index_column{2, 0, 2}, &rng);
  const double z0 = copy.rnorm(), z1 = copy.rnorm(), z2 = copy.rnorm();
  EXPECT_DOUBLE_EQ(x(0), 30 + 3 * z0);
  EXPECT_DOUBLE_EQ(x(1), 10 + 1 * z1);
  EXPECT_DOUBLE_EQ(x(2), 30 + 3 * z2);
  EXPECT_EQ(rng.rnorm(), copy.rnorm()) << "exactly three draws taken";
  // The entries run from 0 to 2, so index 3 is the first one past the end.
  EXPECT_THROW(d.draw(index_column{3}, &rng), error_debug);
}

TEST(ConditionalSolver, FoldsInListOrderAndDrawsEveryElement) {
  const arma::mat data(arma::vec{1.0, 2.0});
  solver<normal> s;
  Random rng(3, 1);
  s.generator = &rng;
  // First factor: the variable's own model (the empty start gives its
  // prediction); second: halves every variance and adds the data.
  s.factors.push_back([](const arma::mat& d, const normal& acc) {
    EXPECT_TRUE(acc.mean.is_empty());
    return normal(d.col(0) * 10, 4.0);
  });
  s.factors.push_back([](const arma::mat& d, const normal& acc) {
    return normal(acc.mean + d.col(0), acc.variance / 2);
  });
  const normal folded = s.distribution(data);
  // The first factor gives means (10, 20) with variance 4; the second adds (1, 2) and halves the
  // variance, giving (11, 22) and 2.
  EXPECT_TRUE(arma::approx_equal(folded.mean, arma::vec{11, 22}, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(folded.variance, arma::vec{2, 2}, "absdiff", 0));

  Random copy = rng;
  const arma::vec x = s.draw(data);
  EXPECT_DOUBLE_EQ(x(0), 11 + std::sqrt(2.0) * copy.rnorm());
  EXPECT_DOUBLE_EQ(x(1), 22 + std::sqrt(2.0) * copy.rnorm());
  // A draw of one selected element takes one normal, not one for each element of the fold.
  const arma::vec one = s.draw(data, index_column{1});
  ASSERT_EQ(one.n_elem, 1u);
  EXPECT_DOUBLE_EQ(one(0), 22 + std::sqrt(2.0) * copy.rnorm());

  s.factors.push_back([](const arma::mat&, const normal& acc) {
    return normal(acc.mean, arma::vec{-1, 1});
  });
  // The solver does not refuse an improper vector conditional: the bad element turns into NaN and
  // its neighbour stays usable.
  const arma::vec negative = s.draw(data);
  EXPECT_TRUE(std::isnan(negative(0))) << "a negative variance gives NaN";
  EXPECT_FALSE(std::isnan(negative(1)));

  // An empty std::function throws when called, so the fold is shown not to skip an unset factor.
  s.factors.push_back(solver<normal>::factor());
  EXPECT_THROW(s.distribution(data), std::bad_function_call);
}

// Folding into a kept conditional gives the fold by value bit for bit,
// whatever the kept columns held before (stale values of another length),
// with in-place and by-value factors mixed; in-place factors update the fold
// where it stands, so a kept fold takes no new columns from the second draw.
TEST(ConditionalSolver, FoldIntoKeptColumnsMatchesTheFoldByValue) {
  const arma::mat data(arma::linspace(0.5, 3.0, 40));
  Random rng(9, 1);
  solver<normal> s(&rng);
  // The first factor receives an empty incoming conditional, so it has to size both output columns
  // itself and overwrite whatever they held.
  s.factors.push_back(normal_factor::updating([](const arma::mat& d, const normal& in,
                                                 normal& out) {
    EXPECT_TRUE(in.mean.is_empty());
    out.mean = d.col(0) * 0.3;
    out.variance.set_size(d.n_rows);
    out.variance.fill(2.0);
  }));
  // By precisions: the incoming times N(y = 1 + x, 0.7) of x.
  const auto update = [](const arma::mat& d, const normal& in, normal& out) {
    // In an in-place fold the input and output may be the same columns, so the old variance is
    // copied to v before it is overwritten. For row 0, with x = 0.5, the incoming N(0.15, 2) gives
    // the mean (0.15 * 0.7 + 2 * 1.5) / 2.7 = 1.15 and the variance 1.4 / 2.7.
    for (arma::uword i = 0; i < d.n_rows; ++i) {
      const double v = in.variance[i];
      out.mean[i] = (in.mean[i] * 0.7 + v * (1.0 + d(i, 0))) / (v + 0.7);
      out.variance[i] = v * 0.7 / (v + 0.7);
    }
  };
  s.factors.push_back(normal_factor::updating(update));
  const solver<normal>::factor by_value = [](const arma::mat& d, const normal& in) {
    return normal(in.mean - d.col(0), in.variance * 1.5);
  };
  s.factors.push_back(by_value);

  const normal folded = s.distribution(data);
  normal kept(arma::vec{7.0, 8.0, 9.0}, 5.0);
  s.distribution(data, kept);
  EXPECT_TRUE(arma::approx_equal(kept.mean, folded.mean, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(kept.variance, folded.variance, "absdiff", 0.0));

  Random copy = rng;
  // The output starts with the wrong length and a stale value; the draw has to resize it to the
  // three selected rows.
  arma::vec values(1, arma::fill::value(-1.0));
  s.draw(data, index_column{4, 0, 39}, kept, values);
  EXPECT_TRUE(arma::approx_equal(values, folded.draw(index_column{4, 0, 39}, &copy), "absdiff",
                                 0.0));
  EXPECT_EQ(rng.rnorm(), copy.rnorm()) << "as many standard normals taken";

  // The by-value factor returns new columns, so it has to go before allocations are counted.
  s.factors.pop_back();
  const normal two = s.distribution(data);
  // This fold also gives kept columns of the right length before the count starts, so the counted
  // draws can reuse them.
  s.distribution(data, kept);
  EXPECT_TRUE(arma::approx_equal(kept.mean, two.mean, "absdiff", 0.0));
  EXPECT_EQ(counting::aligned_allocations_of([&] {
              for (int r = 0; r < 5; ++r) s.draw(data, index_column{4, 0, 39}, kept, values);
            }),
            0);
  // The count sees Armadillo's blocks: the fold by value takes new columns.
  if (VELTO_COUNTS_ALLOCATIONS) {
    EXPECT_GT(counting::aligned_allocations_of([&] { s.distribution(data); }), 0);
  }

  // With no factors the result must be the empty start, so the old columns in kept have to be
  // cleared and not left as they were.
  s.factors.clear();
  s.distribution(data, kept);
  EXPECT_TRUE(kept.mean.is_empty());
  EXPECT_TRUE(kept.variance.is_empty());
  s.factors.push_back(solver<normal>::factor());
  EXPECT_THROW(s.distribution(data, kept), std::bad_function_call);
}

TEST(ConditionalSolver, ScalarDrawWithoutInformationIsNaNAndTakesOneNormal) {
  Random rng(4, 1);
  Random copy = rng;
  solver<normal_1D> s(&rng);
  // The flat start gives NaN, yet one normal is still consumed, so the generator moves on exactly
  // as for an informative conditional.
  EXPECT_TRUE(std::isnan(s.draw_scalar(arma::mat())));
  copy.rnorm();
  EXPECT_EQ(rng.rnorm(), copy.rnorm());

  // Untruncated and kind 3 (no bound) both take exactly one standard normal.
  for (bool kind3 : {false, true}) {
    solver<normal_1D> t(&rng);
    t.factors.push_back([kind3](const arma::mat&, const normal_1D& acc) {
      // Kind 3 ignores the bounds it is given: the limits -1 and 1 must not affect a draw from
      // N(2, 9), which stays 2 + 3z.
      auto cut = kind3 ? std::make_shared<_truncate<double>>(-1.0, 1.0, 3) : nullptr;
      return acc * normal_1D(2, 9, cut);
    });
    // The copy is renewed in each round because the earlier draws have already moved the shared
    // generator on.
    Random before = rng;
    EXPECT_DOUBLE_EQ(t.draw_scalar(arma::mat()), 2 + 3 * before.rnorm());
    EXPECT_EQ(rng.rnorm(), before.rnorm());
  }
}

TEST(ConditionalSolver, InverseGammaFoldStartsFromThePrior) {
  // Folding without drawing needs no generator, so none is set.
  solver<inv_gamma> s;
  s.factors.push_back([](const arma::mat& d, const inv_gamma& acc) {
    return inv_gamma::_prior(d, acc, 2.0, 3.0);
  });
  s.factors.push_back([](const arma::mat& d, const inv_gamma& acc) {
    return inv_gamma(acc.shape + d.n_rows / 2.0, acc.scale + 0.5 * arma::accu(d % d));
  });
  // The start is (NaN, NaN) and adding to NaN stays NaN, so a factor that sets the prior has to
  // come before the ones that add data.
  const inv_gamma start = solver<inv_gamma>().distribution(arma::mat());
  EXPECT_TRUE(std::isnan(start.shape) && std::isnan(start.scale));
  const inv_gamma folded = s.distribution(arma::mat(arma::vec{1.0, 2.0}));
  // Two rows add 2 / 2 to the prior shape, 2 + 1 = 3; half the sum of squares goes to the scale, 3
  // + 0.5 * (1 + 4) = 5.5.
  EXPECT_DOUBLE_EQ(folded.shape, 3.0);
  EXPECT_DOUBLE_EQ(folded.scale, 5.5);
}

}  // namespace
}  // namespace autosolver
}  // namespace sem
}  // namespace velto
