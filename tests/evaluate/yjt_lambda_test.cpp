#include "evaluate/yjt_lambda.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/parser.hpp"
#include "evaluate/yeo_johnson.hpp"

namespace {

using velto::evaluate::yjt;
using velto::evaluate::yjt_lambda;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Equal bits, or both missing (the sign of a NaN carries nothing).
bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The memo answers from what it kept wherever it can; every answer must be
// the plain function's, bit for bit, whatever came before: values that
// change between calls, lambda moving back and forth (on the logarithmic
// branches too), the length changing.
TEST(YjtLambdaMemo, TransformsAndJacobiansEqualThePlainFunctionBitForBit) {
  struct call {
    std::vector<double> u;
    double lambda;
  };
  const std::vector<double> base = {0.0, -0.0, nan, -2.5, -0.3, 0.2, 1.0, 4.0, 1e-12, -7.5};
  std::vector<double> changed = base;
  changed[3] = 0.25;  // as an imputation would between sweeps
  changed[7] = -4.0;
  const std::vector<call> calls = {
      {base, 0.7},    {base, 1.3},    {base, 0.7},       {changed, 0.7}, {changed, 1.3},
      {base, 1.3},    {base, 0.0},    {base, 5e-5},      {base, 2.0},    {base, 1.99995},
      {changed, 0.7}, {{3.0, -1.0}, 0.7}, {base, 0.7},
  };
  const yjt_lambda memo(1.0);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const call& c = calls[k];
    SCOPED_TRACE("call " + std::to_string(k));
    std::vector<double> out(c.u.size());
    memo.transform(c.u.data(), c.u.size(), c.lambda, out.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < c.u.size(); ++i) {
      EXPECT_TRUE(same_bits(out[i], yjt(c.u[i], c.lambda))) << "row " << i;
      if (c.u[i] > 0.0) sum += std::log1p(c.u[i]);
      if (c.u[i] < 0.0) sum -= std::log1p(-c.u[i]);
    }
    EXPECT_TRUE(same_bits(memo.jacobian(c.u.data(), c.u.size()), sum));
    // The Jacobian taken in a transformation pass is the same sum.
    double in_pass = 0.0;
    memo.transform(c.u.data(), c.u.size(), c.lambda + 0.25 * static_cast<double>(k % 2),
                   out.data(), &in_pass);
    EXPECT_TRUE(same_bits(in_pass, sum));
  }
  // In place: the output may be the input.
  std::vector<double> column = changed;
  memo.transform(column.data(), column.size(), 0.4, column.data());
  for (std::size_t i = 0; i < column.size(); ++i)
    EXPECT_TRUE(same_bits(column[i], yjt(changed[i], 0.4))) << "row " << i;
}

// Relative closeness for values computed along two roads; both missing counts.
bool close(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-13 * std::max(1.0, std::fabs(b));
}

// Values drawn on the transformed scale go to the data through the memo's
// inverse: they transform back to exactly what was drawn, their logarithms
// serve the Jacobian and other lambdas, a second inversion gives the same
// values, and a column of another length is inverted plainly without
// touching the memo.
TEST(YjtLambdaMemo, AnInvertedColumnTransformsBackToWhatItCameFrom) {
  const std::vector<double> drawn = {0.0, 1.7, -0.4, nan, 12.0, -9.0, 1e-9, -3.3};
  for (const double lambda : {0.7, 0.0, 2.0, 1.99995, 1.3}) {
    SCOPED_TRACE("lambda " + std::to_string(lambda));
    const yjt_lambda memo(1.0);
    std::vector<double> u(drawn.size(), 0.5), back(drawn.size());
    memo.transform(u.data(), u.size(), 0.9, back.data());  // sizes the memo
    memo.invert(drawn.data(), drawn.size(), lambda, u.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
      EXPECT_TRUE(close(u[i], velto::evaluate::iyjt(drawn[i], lambda))) << "row " << i;
      if (u[i] > 0.0) sum += std::log1p(u[i]);
      if (u[i] < 0.0) sum -= std::log1p(-u[i]);
    }
    EXPECT_TRUE(close(memo.jacobian(u.data(), u.size()), sum));
    memo.transform(u.data(), u.size(), lambda, back.data());
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_TRUE(same_bits(back[i], drawn[i])) << i;
    memo.transform(u.data(), u.size(), 0.45, back.data());
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_TRUE(close(back[i], yjt(u[i], 0.45))) << i;
    std::vector<double> again(drawn.size());
    memo.invert(drawn.data(), drawn.size(), lambda, again.data());
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_TRUE(same_bits(again[i], u[i])) << i;

    std::vector<double> shorter = {0.3, -2.0};
    memo.invert(shorter.data(), shorter.size(), lambda, shorter.data());
    EXPECT_TRUE(same_bits(shorter[0], velto::evaluate::iyjt(0.3, lambda)));
    EXPECT_TRUE(same_bits(shorter[1], velto::evaluate::iyjt(-2.0, lambda)));
    memo.transform(u.data(), u.size(), lambda, back.data());
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_TRUE(same_bits(back[i], drawn[i])) << i;
  }
}

// The paired pass of a Metropolis step on lambda (proposal, then current
// value) gives what the two calls in turn give, bit for bit, and leaves the
// memo as they leave it: twin memos, one taking the pairs and the other the
// calls, answer every later call alike. The sequence moves values between
// sweeps, inverts drawn values (whose logarithms the memo learns), repeats a
// lambda and pairs a lambda with itself.
TEST(YjtLambdaMemo, APairedPassEqualsTheTwoCallsInTurn) {
  const std::vector<double> base = {0.0, -0.0, nan, -2.5, -0.3, 0.2, 1.0, 4.0, 1e-12, -7.5};
  std::vector<double> u = base;
  const yjt_lambda paired(1.0), in_turn(1.0);
  const std::size_t n = u.size();
  std::vector<double> a(n), b(n), c(n), d(n), drawn(n);
  struct step {
    double proposal, current;
    bool jacobian;
  };
  const std::vector<step> steps = {{1.3, 0.7, true},  {0.9, 0.7, true},   {0.7, 0.7, true},
                                   {0.0, 0.7, false}, {2.0, 1.99995, true}, {1.3, 0.7, true},
                                   {0.7, 1.3, true},  {0.4, 1.3, false}};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const step& s = steps[k];
    SCOPED_TRACE("step " + std::to_string(k));
    double j_paired = -1.0, j_in_turn = -2.0;
    paired.transform_pair(u.data(), n, s.proposal, a.data(), s.current, b.data(),
                          s.jacobian ? &j_paired : nullptr);
    in_turn.transform(u.data(), n, s.proposal, c.data(), s.jacobian ? &j_in_turn : nullptr);
    in_turn.transform(u.data(), n, s.current, d.data());
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(same_bits(a[i], c[i])) << "row " << i;
      EXPECT_TRUE(same_bits(b[i], d[i])) << "row " << i;
    }
    if (s.jacobian) {
      EXPECT_TRUE(same_bits(j_paired, j_in_turn));
    }
    // Then a sweep: half the rows take a value drawn on the transformed
    // scale, inverted through both memos; the others keep theirs.
    for (std::size_t i = 0; i < n; ++i) drawn[i] = b[i] + (i % 2 == k % 2 ? 0.375 : 0.0);
    std::vector<double> back_paired(n), back_in_turn(n);
    paired.invert(drawn.data(), n, s.current, back_paired.data());
    in_turn.invert(drawn.data(), n, s.current, back_in_turn.data());
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(same_bits(back_paired[i], back_in_turn[i])) << "row " << i;
      u[i] = i % 3 == 0 ? base[i] : back_paired[i];  // some proposals rejected
    }
    paired.transform(u.data(), n, s.current, a.data());
    in_turn.transform(u.data(), n, s.current, c.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(a[i], c[i])) << "row " << i;
  }
}

// Columns longer than the rows the memo takes at a time: at lengths about
// the block's, every call in place, rows the memo answers mixed with rows it
// computes in the same block, missing values and both logarithmic sides.
// Each transform is the plain function's, a paired pass is the two calls,
// and an inverted column transforms back to what was drawn.
TEST(YjtLambdaMemo, LongColumnsInPlaceMatchThePlainFunctionAcrossBlocks) {
  for (const std::size_t n : {255u, 256u, 257u, 600u}) {
    SCOPED_TRACE("n " + std::to_string(n));
    std::vector<double> base(n);
    for (std::size_t i = 0; i < n; ++i) {
      base[i] = i % 37 == 5 ? nan : (i % 11 == 0 ? 0.0 : std::sin(0.7 * static_cast<double>(i)) * 6.0);
    }
    std::vector<double> u = base;
    const yjt_lambda memo(1.0), paired(1.0), in_turn(1.0);
    struct step {
      double lambda, other;
      std::size_t every;  // rows whose value moves before the step
    };
    const step steps[] = {{0.7, 1.3, 0},   {0.7, 1.3, 3},  {1.3, 0.7, 0},   {0.0, 0.7, 2},
                          {5e-5, 0.0, 5},  {2.0, 1.99995, 0}, {1.99995, 2.0, 4}, {0.7, 1.3, 7}};
    for (std::size_t k = 0; k < sizeof steps / sizeof steps[0]; ++k) {
      const step& s = steps[k];
      SCOPED_TRACE("step " + std::to_string(k));
      if (s.every != 0)
        for (std::size_t i = k % s.every; i < n; i += s.every) u[i] = -0.5 * u[i] + 0.125;
      std::vector<double> column = u;
      double j = 0.0;
      memo.transform(column.data(), n, s.lambda, column.data(), &j);
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits(column[i], yjt(u[i], s.lambda))) << "row " << i;
        if (u[i] > 0.0) sum += std::log1p(u[i]);
        if (u[i] < 0.0) sum -= std::log1p(-u[i]);
      }
      EXPECT_TRUE(same_bits(j, sum));

      std::vector<double> a(n), b(n), c(n), d(n);
      paired.transform_pair(u.data(), n, s.lambda, a.data(), s.other, b.data());
      in_turn.transform(u.data(), n, s.lambda, c.data());
      in_turn.transform(u.data(), n, s.other, d.data());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits(a[i], c[i])) << "row " << i;
        ASSERT_TRUE(same_bits(b[i], d[i])) << "row " << i;
        ASSERT_TRUE(same_bits(b[i], yjt(u[i], s.other))) << "row " << i;
      }

      // Draws on the transformed scale for every other row, inverted in
      // place; the memo answers the rows that keep their transform.
      std::vector<double> drawn = column;
      for (std::size_t i = k % 2; i < n; i += 2) drawn[i] += 0.375;
      std::vector<double> x = drawn;
      memo.invert(x.data(), n, s.lambda, x.data());
      std::vector<double> back(n);
      memo.transform(x.data(), n, s.lambda, back.data());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits(back[i], drawn[i])) << "row " << i;
        if (i % 2 != k % 2) {
          ASSERT_TRUE(same_bits(x[i], u[i])) << "row " << i;
        }
      }
    }
  }
}

// Two draws a row apart by an ulp can invert to one value. Whichever of them
// is inverted last is the one that value transforms back to, also when the
// memo already held it.
TEST(YjtLambdaMemo, ARepeatedInversionTransformsBackToItsOwnDraw) {
  const double lambda = 1.9;
  double y1 = 1.0, y2 = 0.0, u1 = 0.0, u2 = 1.0;
  for (; y1 < 1e7; y1 *= 3.7) {
    y2 = std::nextafter(y1, 2.0 * y1);
    const yjt_lambda probe(1.0);
    probe.jacobian(&u1, 1);  // sizes the memo
    probe.invert(&y1, 1, lambda, &u1);
    probe.invert(&y2, 1, lambda, &u2);
    if (same_bits(u1, u2)) break;
  }
  ASSERT_TRUE(same_bits(u1, u2)) << "no two draws invert to one value";
  const yjt_lambda memo(1.0);
  memo.jacobian(&u1, 1);
  for (const double y : {y1, y2, y1, y2, y2, y1}) {
    double u = 0.0, back = 0.0;
    memo.invert(&y, 1, lambda, &u);
    EXPECT_TRUE(same_bits(u, u1));
    memo.transform(&u, 1, lambda, &back);
    EXPECT_TRUE(same_bits(back, y)) << back << " for " << y;
  }
}

// A transformation tree whose lambda reference is bound to the memo gives
// the column it gives bound to a plain value; so does its inverse over a
// column the memo has not seen.
TEST(YjtLambdaMemo, TreesBoundToTheMemoEvaluateAsWithAPlainValue) {
  const arma::mat data = arma::mat{{-1.5, 0.0, 0.3, 2.0, 9.0}}.t();
  for (const char* text : {"yjt ( #DATA(0) , #VAR(0) )", "iyjt ( #DATA(0) , #VAR(0) )",
                           "yjt ( #DATA(0) * 2 , #VAR(0) + 0.1 )"}) {
    SCOPED_TRACE(text);
    const std::unique_ptr<velto::evaluate::node> with_memo(velto::evaluate::opt_ast(text));
    const std::unique_ptr<velto::evaluate::node> plain(velto::evaluate::opt_ast(text));
    yjt_lambda memo(0.6);
    velto::evaluate::value value(0.6);
    with_memo->register_var(&memo, 0);
    plain->register_var(&value, 0);
    for (int sweep = 0; sweep < 2; ++sweep) {
      const arma::vec a = with_memo->eval(data);
      const arma::vec b = plain->eval(data);
      ASSERT_EQ(a.n_elem, data.n_rows);
      for (arma::uword i = 0; i < a.n_elem; ++i) EXPECT_TRUE(same_bits(a[i], b[i])) << "row " << i;
      *memo.get() = *value.get() = 1.4;
    }
  }
}

}  // namespace
