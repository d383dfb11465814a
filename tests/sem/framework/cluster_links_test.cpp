// The small value types through which a model reaches its neighbours:
// covariate links, outcome transformations, likelihood lists, computed terms
// and nominal category codes.

#include <gtest/gtest.h>

#include <armadillo>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"
#include "evaluate/yjt_lambda.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/convert.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/nom_max.hpp"
#include "sem/framework/transform.hpp"

namespace velto {
namespace {

using sem::estimator::covariate_link;

// Flattens column by column, so a matrix and a plain list compare with one EXPECT_EQ. The
// comparison is exact, and a NaN would not equal itself, which is why the tests below check
// missing values apart.
std::vector<double> as_vector(const arma::Mat<double>& x) {
  return arma::conv_to<std::vector<double>>::from(arma::vectorise(x));
}

// Data: column 0 the cluster identifier, column 1 the variable, column 2 its
// centred copy. The covariate model's centred data is the variable minus 10.
struct CovariateLink : ::testing::Test {
  // Clusters 1 and 2 start at rows 0 and 2, so a view of the cluster units picks the values 5 and
  // 7 out of column 1.
  arma::Mat<double> data = {{1, 5, 0}, {1, 6, 0}, {2, 7, 0}, {2, 8, 0}};
  std::vector<std::vector<double>> handed;
  covariate_link link;

  // The score callback only records a copy of what it is given, so a test can count the hand-overs
  // as well as compare the values. The getter reads the data when called, not when set, and gives
  // -5, -4, -3, -2 for the variable 5, 6, 7, 8.
  void SetUp() override {
    link.score = [this](const arma::Mat<double>& values) { handed.push_back(as_vector(values)); };
    link.data_getter = [this]() { return arma::Mat<double>(data.col(1) - 10.0); };
    link.column = 1;
  }
};

TEST_F(CovariateLink, HandsValuesOverAndRefreshesTheCentredCopyWhenAsked) {
  // One identifier column makes a two-level analysis: view 0 is the two cluster units and view 1
  // the four data rows. The views point into these tables, so the tables must stay in scope
  // through the loop.
  const sem_test::level_tables two(data.col(0));
  struct row {
    const char* what;
    bool write_back;
    int form;  // 0 given values, 1 whole column, 2 units of level 2, 3 data-row view
    std::vector<double> handed;
  };
  const std::vector<row> rows = {
      {"given values", false, 0, {1, 2}},
      {"given values, written back", true, 0, {1, 2}},
      {"the variable's column", true, 1, {5, 6, 7, 8}},
      {"the cluster units' rows", true, 2, {5, 7}},
      {"the data rows' view", false, 3, {5, 6, 7, 8}},
  };
  for (const row& r : rows) {
    handed.clear();
    // Clearing the centred copy keeps a refresh from an earlier row from passing as this row's
    // result.
    data.col(2).zeros();
    link.write_back = r.write_back;
    // With write-back off the column is set to -1, which also shows that no valid column is needed
    // then.
    link.centered_column = r.write_back ? 2 : -1;
    // The two view forms differ in the view's row list: the cluster view lists first rows 0 and 2,
    // while the data-row view has an empty list and stands for the whole column.
    switch (r.form) {
      case 0: link.update(arma::vec{1, 2}, data); break;
      case 1: link.update(data); break;
      case 2: link.update(data, two.view(0)); break;
      default: link.update(data, two.view(1));
    }
    // Exactly one hand-over is expected whichever form of update is called.
    ASSERT_EQ(handed.size(), 1u) << r.what;
    EXPECT_EQ(handed[0], r.handed) << r.what;
    // The refresh covers the full column even where only two cluster values were handed over,
    // because it comes from the getter and not from the values passed: 5 - 10 = -5 up to 8 - 10 =
    // -2.
    const std::vector<double> centred =
        r.write_back ? std::vector<double>{-5, -4, -3, -2} : std::vector<double>(4, 0.0);
    EXPECT_EQ(as_vector(data.col(2)), centred) << r.what;
    EXPECT_EQ(as_vector(data.col(1)), (std::vector<double>{5, 6, 7, 8})) << r.what;
  }
}

// Three ways to fail with write-back on: a negative column, column 3 of data whose last column is
// 2, and a valid column for which the getter returns 3 rows against the data's 4.
TEST_F(CovariateLink, WriteBackNeedsAColumnOfTheData) {
  link.write_back = true;
  link.centered_column = -1;
  EXPECT_THROW(link.update(data), error_debug);
  link.centered_column = 3;
  EXPECT_THROW(link.update(data), error_debug);
  link.centered_column = 2;
  link.data_getter = []() { return arma::Mat<double>(3, 1, arma::fill::zeros); };
  EXPECT_THROW(link.update(data), error_debug);
}

TEST(OutcomeTransform, EvaluatesItsExpressionsOverTheColumn) {
  namespace test = evaluate::test;
  evaluate::pair pair;
  // The forward tree doubles the column and the inverse halves it, so 1 becomes 2 and -3 becomes
  // -6, and all of these are exact in floating point. The nodes are built from raw pointers, hence
  // the release() on the column reference.
  pair.forward = new evaluate::node("*", new evaluate::node(2.0), test::data_ref(0).release());
  pair.inverse = new evaluate::node("/", test::data_ref(0).release(), new evaluate::node(2.0));
  pair.identity = false;
  const arma::vec x = {1, -3, arma::datum::nan};

  const sem::estimator::transform t(pair);
  EXPECT_EQ(as_vector(t.fun(x)).front(), 2.0);
  EXPECT_EQ(as_vector(t.fun(x))[1], -6.0);
  // A missing value has to stay missing through the expression; it needs isnan because NaN
  // compares unequal to itself.
  EXPECT_TRUE(std::isnan(t.fun(x)[2]));
  EXPECT_EQ(as_vector(t.inv(arma::vec{2, -6})), (std::vector<double>{1, -3}));

  // The identity flag wins over the expressions it holds.
  sem::estimator::transform same(pair);
  // This copy still holds the doubling tree, so getting 1 back instead of 2 proves that the flag
  // decides.
  same.identity = true;
  EXPECT_EQ(as_vector(same.fun(arma::vec{1, -3})), (std::vector<double>{1, -3}));
  EXPECT_EQ(as_vector(same.inv(arma::vec{1, -3})), (std::vector<double>{1, -3}));
  EXPECT_EQ(as_vector(sem::estimator::transform().fun(arma::vec{4})), (std::vector<double>{4}));

  // A default transform is the identity; clearing the flag leaves it with neither an identity nor
  // an expression to evaluate, which must raise an error.
  sem::estimator::transform missing;
  missing.identity = false;
  EXPECT_THROW(missing.fun(x), error_debug);
}

// A Yeo-Johnson inverse of the column itself at a lambda with a memo is
// taken without the tree: the values the tree gives, bit for bit, with the
// memo learning what the tree teaches it (the forward tree then gives the
// drawn values back). Any other pair goes through its trees; only the memo's
// pair and the identity give back exactly what they invert.
TEST(OutcomeTransform, AMemoInverseIsTakenDirectlyAsTheTreeTakesIt) {
  // The first two flags set a case up: whether the inverse's lambda is a memo or a plain value,
  // and whether the forward tree shares that node. The last two are the expected answers of
  // inv_into and round_trips.
  struct pair_case {
    const char* forward;
    const char* inverse;
    bool memo, same_memo, direct, round_trips;
  };
  // The third case separates the two answers: the inverse can be taken directly, but the forward
  // tree has another memo that learns nothing from it. In the fourth the division by 2 means the
  // inverse is more than a bare iyjt of the column, so a memo alone is not enough.
  const std::vector<pair_case> cases = {
      {"yjt ( #DATA(0) , #VAR(0) )", "iyjt ( #DATA(0) , #VAR(0) )", true, true, true, true},
      {"yjt ( #DATA(0) , #VAR(0) )", "iyjt ( #DATA(0) , #VAR(0) )", false, true, false, false},
      {"yjt ( #DATA(0) , #VAR(0) )", "iyjt ( #DATA(0) , #VAR(0) )", true, false, true, false},
      {"yjt ( #DATA(0) * 2 , #VAR(0) )", "iyjt ( #DATA(0) , #VAR(0) ) / 2", true, true, false,
       false},
      {"#DATA(0) * 2", "#DATA(0) / 2", false, true, false, false},
  };
  // Both signs and zero are included because the Yeo-Johnson transformation changes formula at
  // zero. The 9.0 after the NaN shows that a missing row does not stop the rows behind it.
  const arma::vec drawn = {-1.5, 0.0, 0.3, 2.0, arma::datum::nan, 9.0};
  for (const pair_case& c : cases) {
    SCOPED_TRACE(std::string(c.forward) + (c.memo ? " with a memo" : " with a value"));
    evaluate::pair pair;
    pair.forward = evaluate::opt_ast(c.forward);
    pair.inverse = evaluate::opt_ast(c.inverse);
    pair.identity = false;
    // The direct path and the tree path get separate memos at the same lambda; with a shared one,
    // what the first path stored could supply the second path's answer.
    evaluate::yjt_lambda memo(0.6), other(0.6), twin(0.6), twin_other(0.6);
    evaluate::value value(0.6);
    evaluate::node* lambda = c.memo ? static_cast<evaluate::node*>(&memo) : &value;
    pair.forward->register_var(c.same_memo ? lambda : &other, 0);
    pair.inverse->register_var(lambda, 0);
    const sem::estimator::transform t(pair);
    EXPECT_EQ(t.round_trips(), c.round_trips);

    // The tree over a twin memo in the same state.
    evaluate::pair twin_pair;
    twin_pair.forward = evaluate::opt_ast(c.forward);
    twin_pair.inverse = evaluate::opt_ast(c.inverse);
    twin_pair.identity = false;
    twin_pair.forward->register_var(c.same_memo ? &twin : &twin_other, 0);
    twin_pair.inverse->register_var(&twin, 0);
    const sem::estimator::transform by_tree(twin_pair);
    // Both transforms run forward over the same column first, so their memos start the comparison
    // in the same state.
    const arma::vec start(drawn.n_elem, arma::fill::ones);
    t.fun(start);  // sizes the memo for the column
    by_tree.fun(start);

    arma::vec out(drawn.n_elem);
    // The filler shows whether inv_into wrote anything: a refusal must leave every row at -99.
    out.fill(-99.0);
    EXPECT_EQ(t.inv_into(drawn.memptr(), drawn.n_elem, out.memptr()), c.direct);
    if (!c.direct) {
      EXPECT_TRUE(arma::all(out == -99.0));
      continue;
    }
    const arma::vec expected = by_tree.inv(drawn);
    // This forward pass must follow the direct inverse on the same transform, since it relies on
    // what the memo picked up there.
    const arma::vec back = t.fun(out);
    for (arma::uword i = 0; i < drawn.n_elem; ++i) {
      if (std::isnan(drawn[i])) {
        EXPECT_TRUE(std::isnan(out[i]) && std::isnan(back[i]));
        continue;
      }
      EXPECT_EQ(out[i], expected[i]) << "row " << i;
      // Only a forward tree on the same memo can return the drawn values exactly; a separate memo
      // would recompute them, and rounding may show.
      if (c.same_memo) {
        EXPECT_EQ(back[i], drawn[i]) << "row " << i;
      }
    }
  }
  EXPECT_TRUE(sem::estimator::transform().round_trips());
  // The identity round-trips, yet it has no direct inverse. The null output is acceptable because
  // a refused call writes nothing.
  EXPECT_FALSE(sem::estimator::transform().inv_into(drawn.memptr(), drawn.n_elem, nullptr));
}

TEST(Likelihood, SumsItsTermsElementwise) {
  sem::estimator::likelihood list;
  const arma::Mat<double> data = {{1, 2}, {3, 4}, {5, 6}};
  // An empty list yields an empty vector, not one zero per row.
  EXPECT_EQ(list.logLiklihood(data, 0).n_elem, 0u);

  std::vector<int> levels;
  // Builds a term that returns one scaled column and notes the level it was called with, so the
  // test can see that the level reaches the terms.
  const auto column = [&levels](arma::uword k, double scale) {
    return [&levels, k, scale](const arma::Mat<double>& d, const int& level) {
      levels.push_back(level);
      return arma::Col<double>(scale * d.col(k));
    };
  };
  list.push_back(column(0, 1.0));
  EXPECT_EQ(as_vector(list.logLiklihood(data, 1)), (std::vector<double>{1, 3, 5}));
  list.push_back(column(1, 1.0));
  list.push_back(column(0, -0.5));
  levels.clear();
  // First row: 1 + 2 - 0.5 * 1 = 2.5; the last: 5 + 6 - 0.5 * 5 = 8.5.
  EXPECT_EQ(as_vector(list.logLiklihood(data, 2)), (std::vector<double>{2.5, 5.5, 8.5}));
  EXPECT_EQ(levels, (std::vector<int>{2, 2, 2}));

  // Two values for three data rows: a term of the wrong length must raise an error instead of
  // being added.
  list.push_back([](const arma::Mat<double>&, const int&) { return arma::Col<double>(2); });
  EXPECT_THROW(list.logLiklihood(data, 0), error_debug);
}

// A tree that counts its deletions.
struct counted : evaluate::value {
  int* deleted;
  // The node is a virtual base of value, so this most derived type initialises it itself and the
  // initialiser in value is skipped.
  counted(double v, int* counter) : evaluate::node(v), evaluate::value(v), deleted(counter) {}
  ~counted() override { ++*deleted; }
};

TEST(Convert, HandlesOwnTheirTreesInOrder) {
  int deleted = 0;
  {
    const std::vector<sem::estimator::compute> one =
        sem::estimator::convert(std::vector<evaluate::node*>{new counted(1, &deleted),
                                                             new counted(2, &deleted)});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0]->eval(), 1.0);
    EXPECT_EQ(one[1]->eval(), 2.0);
    const std::vector<std::vector<sem::estimator::compute>> nested = sem::estimator::convert(
        std::vector<std::vector<evaluate::node*>>{{new counted(3, &deleted)}, {}});
    ASSERT_EQ(nested.size(), 2u);
    ASSERT_EQ(nested[0].size(), 1u);
    EXPECT_TRUE(nested[1].empty());
    EXPECT_EQ(nested[0][0]->eval(), 3.0);
    // A copied handle refers to the same tree, so it must not add a deletion when the scope ends.
    const sem::estimator::compute shared = one[0];
    EXPECT_EQ(deleted, 0);
  }
  // Three trees were made and each is deleted once, which rules out both a leak and a double
  // deletion through the shared handle.
  EXPECT_EQ(deleted, 3);
}

// A code is the column number plus one, with 0 for the reference. Ties go to the first column, so
// 0.7 in columns 1 and 2 gives 2. A row of zeros gives 0, as the maximum must be above zero, and
// the NaN in the last row is passed over in favour of 0.1.
TEST(NomMax, CodesTheFirstPositiveMaximumElseTheReference) {
  const arma::Mat<double> latent = {{-0.5, -1.0, -2.0},
                                    {0.3, 0.7, 0.7},
                                    {0.0, 0.0, 0.0},
                                    {2.0, 1.0, 2.0},
                                    {-1.0, 0.1, arma::datum::nan}};
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(sem::nomMax(latent)),
            (std::vector<arma::uword>{0, 2, 0, 1, 2}));
  // Without latent columns there is still one code for each row.
  EXPECT_EQ(sem::nomMax(arma::Mat<double>(2, 0)).n_elem, 2u);
}

}  // namespace
}  // namespace velto
