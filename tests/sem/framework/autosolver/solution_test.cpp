/*
 * Checks objects that split a prediction y, linear in one unknown u, into a slope A and an offset
 * B: moving u by d changes y by A * d, and y + B is the prediction at u = 0. The unknown is either
 * a data column (constant and product solutions) or a labelled parameter (parameter solutions),
 * while a multivariate solution just groups others. The tests build y on their own from parsed
 * expressions, so A and B are compared with a separate calculation. A parameter's value may sit
 * both in the trees and among the coefficients, and the two must be kept equal.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"
#include "sem/framework/autosolver/constant_solution.hpp"
#include "sem/framework/autosolver/multivariate_solution.hpp"
#include "sem/framework/autosolver/parameter_solution.hpp"
#include "sem/framework/autosolver/product_solution.hpp"
#include "sem/framework/autosolver/solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {
namespace {

using velto::test::debug_text;

using evaluate::node;

// Data columns x, z, w, v; the labelled parameter t is model variable 0.
std::shared_ptr<node> parse(const std::string& s) {
  // The table is static, so it is built on the first call and later parses use the same column and
  // variable numbers.
  static const evaluate::defines table =
      evaluate::test::table_of({{"x", 0}, {"z", 1}, {"w", 2}, {"v", 3}}, {{"t", 0}});
  return std::shared_ptr<node>(evaluate::ast(s, table));
}

// One term of a linear predictor: its coefficient's position and its value.
struct term {
  std::string full;
  std::uint32_t index;
};

// y = sum of betas(p) * data column c over the plain predictors, plus
// betas(index) * term over the computed terms.
arma::vec predicted(const arma::mat& data, const arma::vec& betas,
                    const std::vector<std::pair<unsigned, unsigned>>& plain,
                    const std::vector<term>& terms) {
  arma::vec y(data.n_rows, arma::fill::zeros);
  // The first number of a pair is the data column and the second the position in betas: {3, 0}
  // adds betas(0) * v.
  for (const auto& p : plain) y += betas(p.second) * data.col(p.first);
  for (const auto& t : terms) y += betas(t.index) * parse(t.full)->eval(data);
  return y;
}

// The tolerance grows with the largest wanted value, and the added 1 keeps it above zero when the
// wanted values are all 0. A length mismatch leaves this helper early but does not stop the
// calling test.
void expect_close(const arma::vec& got, const arma::vec& want, const std::string& what) {
  ASSERT_EQ(got.n_elem, want.n_elem) << what;
  EXPECT_LT(arma::abs(got - want).max(), 1e-10 * (1.0 + arma::abs(want).max())) << what;
}

TEST(Solutions, ConstantProductAndMultivariateByHand) {
  const arma::mat data = {{1.0, 5.0}, {3.0, 7.0}};
  const arma::vec betas = {9.0, 2.0};
  // The arguments are the coefficient's position and then the data column: A is betas(1) = 2 in
  // both rows, and B is -2 times column 0, (-2, -6).
  const solution c = solution::constant(1, 0);
  EXPECT_TRUE(arma::approx_equal(c->A_vec(data, betas), arma::vec({2, 2}), "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(c->B_vec(data, betas), arma::vec({-2, -6}), "absdiff", 0));
  EXPECT_EQ(c->indicator(), 1u);
  EXPECT_TRUE(arma::all(c->indicators() == index_column({1})));

  // Without an own coefficient or a computed term the variable does not enter the prediction, so A
  // and B are both zero.
  const solution empty = solution::product({}, 0);
  EXPECT_TRUE(arma::all(empty->A_vec(data, betas) == 0));
  EXPECT_TRUE(arma::all(empty->B_vec(data, betas) == 0));
  EXPECT_EQ(empty->indicators().n_elem, 0u);

  // The indicators of the group are the ones passed here, not collected from its members: three
  // members go with two indicators.
  const solution m = solution::multivariate({c, empty, c}, {4, 6});
  EXPECT_EQ(m->size(), 3u);
  EXPECT_EQ(&m->elem(1), empty.get()) << "members are shared, not copied";
  EXPECT_TRUE(arma::all(m->indicators() == index_column({4, 6})));
  for (const solution& single : {c, empty}) {
    // Size 0 marks a solution that is not a group, and its elem() ignores the index, here 7.
    EXPECT_EQ(single->size(), 0u);
    EXPECT_EQ(&single->elem(7), single.get()) << "a single solution is its own element";
  }
}

TEST(Solutions, RefusalsAndTheirTexts) {
  const arma::mat data(2, 2, arma::fill::ones);
  const arma::vec b = {1.0, 1.0};
  const arma::mat B(2, 2, arma::fill::ones);
  const solution constant = solution::constant(0, 0);
  const solution product = solution::product({0}, 0);
  const solution multi = solution::multivariate({constant, product}, {0, 1});
  const auto t = parse("t");
  const solution parameter(std::make_shared<_parameter_solution>(*t, index_column{0},
                                                                 index_column{1}));
  const computation c{parse("z"), 0};
  const struct {
    // The refusals are wrapped in functions because some come from constructors, which would
    // otherwise throw while the table is being built.
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { solution::product({0, 1}, 0); }, "Too long of indicator. Should be length of 1."},
      {[&] { *constant += c; }, "Constant solution does not have computations."},
      {[&] { product->indicator(); }, "Product solution does not have a single indicator."},
      {[&] { parameter->indicator(); }, "Parameter solution does not have a single indicator."},
      {[&] { multi->B_vec(data, b); }, "Multivariate solution does not have a B_vec"},
      {[&] { multi->A_vec(data, b); }, "Multivariate solution does not have a A_vec"},
      {[&] { multi->B_mat(data, B); }, "Multivariate solution does not have a B_mat"},
      {[&] { multi->A_mat(data, B); }, "Multivariate solution does not have a A_mat"},
      {[&] { *multi += c; }, "Multivariate solution does not have computations."},
      {[&] { multi->indicator(); }, "Multivariate solution does not have a single indicator."},
      {[&] { multi->elem(2); }, "Multivariate solution has no member 2 of 2."},
      // Both checks fail: the lengths are reported first.
      {[&] { _parameter_solution(*parse("x"), index_column{0, 1}, index_column{0}); },
       "Indicators must be same length."},
      {[&] { _parameter_solution(*parse("x"), index_column{0}, index_column{0}); },
       "Parameter is not correctly set."},
      {[&] { _parameter_solution(*parse("t * 2"), index_column{}, index_column{}); },
       "Parameter is not correctly set."},
  };
  // The texts are compared in full, so changing the wording of a message means changing it here as
  // well.
  for (const auto& k : cases) EXPECT_EQ(debug_text(k.call), k.text);
}

TEST(Solutions, PositionsOutsideTheDataOrCoefficientsAreRefused) {
  const arma::mat data(3, 2, arma::fill::ones);
  // With two coefficients and two columns, position 2 is the first invalid one for either.
  const arma::vec betas = {1.0, 2.0};
  solution product = solution::product({0}, 1);
  *product += computation{parse("z"), computation::none};
  const solution calls[] = {
      solution::constant(2, 0),  // coefficient beyond betas
      solution::constant(0, 2),  // column beyond the data
      solution::product({5}, 0),
      product,  // a computed term without a coefficient
      solution(std::make_shared<_parameter_solution>(*parse("t"), index_column{4},
                                                     index_column{0})),
  };
  for (const solution& s : calls) {
    // The block passes as soon as one of the two calls throws, so it does not tell which of them
    // refused.
    EXPECT_THROW(
        {
          s->A_vec(data, betas);
          s->B_vec(data, betas);
        },
        error_debug);
  }
}

// y(u + d) - y(u) = A d and y + B = y at u = 0, for random data and
// coefficients, with y evaluated from the terms' trees.
TEST(Solutions, ProductSolutionsDecomposeThePrediction) {
  Random rng(11, 1);
  const arma::mat data = rng.randn(50, 4);
  const arma::vec betas = rng.randn(5, 1);
  const struct {
    const char* name;
    // The list is empty when x does not occur on its own but only inside computed terms.
    std::vector<unsigned> indicator;  // x's own coefficient: position 1
    // The full term goes into y, while the solution gets the same term divided by x. With x and x
    // * z, the slope is A = betas(1) + betas(2) * z.
    std::vector<std::pair<term, std::string>> computations;  // term, x factored out
  } cases[] = {
      {"x alone", {1}, {}},
      {"x and x*z", {1}, {{{"x * z", 2}, "z"}}},
      {"x*z*w and x*z without x", {}, {{{"x * z * w", 3}, "z * w"}, {{"z * x", 4}, "z"}}},
  };
  for (const auto& k : cases) {
    solution s = solution::product(k.indicator, 0);
    // The term in v belongs to y but not to the solution. It cancels in the difference and has to
    // survive in y + B.
    std::vector<std::pair<unsigned, unsigned>> plain = {{3, 0}};  // v, position 0
    if (!k.indicator.empty()) plain.push_back({0, 1});
    std::vector<term> terms;
    for (const auto& c : k.computations) {
      *s += computation{parse(c.second), c.first.index};
      terms.push_back(c.first);
    }
    const arma::vec y = predicted(data, betas, plain, terms);
    const arma::vec A = s->A_vec(data, betas);
    const arma::vec B = s->B_vec(data, betas);

    arma::mat moved = data;
    const arma::vec delta = rng.randn(data.n_rows, 1);
    // Each row moves by its own amount. The steps need not be small, because y is linear in x and
    // A does not depend on x.
    moved.col(0) += delta;
    expect_close(predicted(moved, betas, plain, terms) - y, A % delta, k.name);
    arma::mat zero = data;
    zero.col(0).zeros();
    expect_close(y + B, predicted(zero, betas, plain, terms), k.name);
  }
}

TEST(Solutions, ParameterSolutionsDecomposeThePrediction) {
  Random rng(12, 1);
  const arma::mat data = rng.randn(40, 4);
  const auto t = parse("t");
  // In the last case y = betas(0) * v + t * x + t * z + betas(3) * x * t + t * z * w, so A = x + z
  // + betas(3) * x + z * w. A term can thus hold t in its tree or have t as its coefficient.
  const struct {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> labelled;  // data column, coefficient position
    std::vector<term> computations;
    std::vector<std::uint32_t> theta_positions;  // where betas hold t itself
  } cases[] = {
      {"t on two predictors", {{0, 1}, {1, 2}}, {}, {1, 2}},
      {"t inside a computed term", {}, {{"t * z * w", 3}}, {}},
      {"t as the coefficient of a term", {}, {{"z * w", 4}}, {4}},
      {"all three", {{0, 1}, {1, 2}}, {{"x * t", 3}, {"z * w", 4}}, {1, 2, 4}},
  };
  for (const auto& k : cases) {
    evaluate::value theta(rng.rnorm());
    arma::vec betas = rng.randn(5, 1);
    // The trees read t from theta and the predictors read it from betas. Updating one without the
    // other would mix two values of t in a single prediction.
    auto set_theta = [&](double value) {
      theta.local = value;
      for (std::uint32_t p : k.theta_positions) betas(p) = value;
    };
    set_theta(theta.local);

    std::vector<std::pair<unsigned, unsigned>> plain = {{3, 0}};
    index_column indicators(k.labelled.size()), positions(k.labelled.size());
    // The labelled predictors go both into the list used for y and into the columns and positions
    // given to the solution, so both sides describe the same model.
    for (std::size_t i = 0; i < k.labelled.size(); ++i) {
      plain.push_back(k.labelled[i]);
      indicators(i) = k.labelled[i].first;
      positions(i) = k.labelled[i].second;
    }
    std::vector<std::shared_ptr<node>> trees;
    auto s = std::make_shared<_parameter_solution>(*t, indicators, positions);
    for (const term& c : k.computations) {
      trees.push_back(parse(c.full));
      // Variable 0 is t in the parse table; binding it to theta lets the tree follow the values
      // that set_theta writes.
      trees.back()->register_var(&theta, 0);
      *s += computation{trees.back(), c.index};
    }
    // The trees of y read t through their own copies of the reference.
    auto y_at = [&](double value) {
      set_theta(value);
      arma::vec y(data.n_rows, arma::fill::zeros);
      for (const auto& p : plain) y += betas(p.second) * data.col(p.first);
      for (std::size_t i = 0; i < trees.size(); ++i) {
        y += betas(k.computations[i].index) * trees[i]->eval(data);
      }
      return y;
    };
    const double u = theta.local;
    const arma::vec y = y_at(u);
    // A and B have to be taken while t still equals u, since B depends on the current value and
    // the calls to y_at below leave t changed.
    const arma::vec A = s->A_vec(data, betas);
    const arma::vec B = s->B_vec(data, betas);
    const double delta = 0.75;
    expect_close(y_at(u + delta) - y, A * delta, k.name);
    // At t = 0 the labelled terms vanish and the plain term in v remains, so B must remove exactly
    // the part of y that is due to t.
    expect_close(y + B, y_at(0.0), k.name);
  }
}

TEST(Solutions, ReducedTermsKeepTheirCoefficientOnlyWhenTheyHoldTheParameter) {
  evaluate::value theta(2.0);
  auto with = parse("t * z");
  auto without = parse("z * w");
  with->register_var(&theta, 0);
  _parameter_solution s(*parse("t"), index_column{}, index_column{});
  s += computation{with, 1};
  s += computation{without, 0};
  ASSERT_EQ(s.computations.size(), 2u);
  ASSERT_EQ(s.reduced_computations.size(), 2u);
  // Taking t out of t * z leaves z, whose coefficient at position 1 still multiplies it.
  EXPECT_EQ(s.reduced_computations[0].index, 1u);
  EXPECT_FALSE(s.reduced_computations[0].node->has(s.parameter.get()));
  // The term z * w holds no t, so its coefficient is the parameter itself. The slope is then the
  // bare term, and keeping the index would multiply it by t again.
  EXPECT_EQ(s.reduced_computations[1].index, computation::none);
  EXPECT_NE(s.reduced_computations[1].node.get(), without.get()) << "a deep copy";
  EXPECT_EQ(s.computations[0].node.get(), with.get()) << "the term as added";
  EXPECT_TRUE(with->has(s.parameter.get())) << "the caller's tree is not reduced";
}

TEST(Solutions, MatrixFormsEqualTheColumnForms) {
  Random rng(13, 1);
  const arma::mat data = rng.randn(30, 4);
  // Each column is one complete set of five coefficients, so the matrix forms return one result
  // column for each of the three sets.
  const arma::mat betas = rng.randn(5, 3);
  evaluate::value theta(0.3);
  auto term_t = parse("t * w");
  // The bound value 0.3 is shared by all the coefficient columns. It need not match the random
  // entries of betas, because the two forms are compared with each other and not with a
  // prediction.
  term_t->register_var(&theta, 0);

  solution product = solution::product({1}, 0);
  *product += computation{parse("z"), 2};
  solution parameter(std::make_shared<_parameter_solution>(*parse("t"), index_column{1},
                                                           index_column{3}));
  *parameter += computation{term_t, 4};
  for (const solution& s : {solution::constant(2, 1), product, parameter}) {
    const arma::mat A = s->A_mat(data, betas);
    const arma::mat B = s->B_mat(data, betas);
    ASSERT_EQ(A.n_rows, data.n_rows);
    ASSERT_EQ(A.n_cols, betas.n_cols);
    ASSERT_EQ(B.n_cols, betas.n_cols);
    for (arma::uword j = 0; j < betas.n_cols; ++j) {
      const arma::vec b = betas.col(j);
      // The tolerance is 0, so the matrix form has to give exactly the numbers of the column form.
      EXPECT_TRUE(arma::approx_equal(A.col(j), s->A_vec(data, b), "absdiff", 0));
      EXPECT_TRUE(arma::approx_equal(B.col(j), s->B_vec(data, b), "absdiff", 0));
    }
  }
}

// The matrix forms reach the column forms through the interface.
TEST(Solutions, MatrixFormsHonourAnOverriddenColumnForm) {
  // The override adds 1 to the slope, which makes it visible whether A_mat calls the virtual A_vec
  // or repeats the base calculation.
  struct shifted : _constant_solution {
    shifted() : _constant_solution(0, 0) {}
    arma::vec A_vec(const arma::mat& data, const arma::vec& betas) const override {
      return _constant_solution::A_vec(data, betas) + 1.0;
    }
  };
  const shifted s;
  // The one-row betas hold two coefficient sets, 3 and 5, so the override gives columns of 4 and
  // 6; bypassing it would leave 3 and 5.
  const arma::mat A = s.A_mat(arma::mat(2, 1, arma::fill::zeros), arma::mat{{3.0, 5.0}});
  EXPECT_TRUE(arma::approx_equal(A, arma::mat{{4.0, 6.0}, {4.0, 6.0}}, "absdiff", 0));
}

}  // namespace
}  // namespace autosolver
}  // namespace sem
}  // namespace velto
