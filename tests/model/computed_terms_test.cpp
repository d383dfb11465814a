// Computed terms as trees over the data: one per column combination, bound to
// the live values of the named quantities, and the zeroed form.

#include "evaluate/error.hpp"
#include "evaluate/value.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_reader_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

namespace velto {
namespace {

using trees = std::vector<std::unique_ptr<evaluate::node>>;

trees own(const std::vector<evaluate::node*>& made) {
  trees out;
  for (evaluate::node* n : made) out.emplace_back(n);
  return out;
}

std::string column(const model_test::variables& v, const std::string& name) {
  return "#DATA(" + std::to_string(v[name]->index) + ")";
}

/// Three records with column c holding c + 1 + record / 10.
arma::mat dataFor(const model_test::variables& v) {
  arma::mat d(3, v.next_column);
  for (arma::uword c = 0; c < d.n_cols; ++c) {
    for (arma::uword r = 0; r < d.n_rows; ++r) d(r, c) = c + 1.0 + r / 10.0;
  }
  return d;
}

/// The model of `outcome` in a list read from `statements`, with the map's
/// names registered in the list's defines as the script reader does.
struct ComputedTerms : ::testing::Test {
  model_test::switches defaults;
  model_test::variables v = model_test::single_level();
  ModelList list;
  model::parameter_map map;

  const Model& read(const std::vector<std::string>& statements, const std::string& outcome) {
    list = model_test::read(v, statements);
    map = list.generate_map();
    for (const auto& entry : map) list.defines->define_var(entry.first, entry.second.index);
    for (const Model& m : list.models) {
      if (m == outcome) return m;
    }
    throw std::logic_error("no model of " + outcome);
  }
};

TEST_F(ComputedTerms, AModelWithoutComputationsGivesNothing) {
  const Model& m = read({"y ~ x z@b"}, "y");
  EXPECT_TRUE(own(m.xindCompute(map)).empty());
  EXPECT_TRUE(own(m.xindCompute()).empty());
  EXPECT_TRUE(m.zindCompute(map).empty());
}

TEST_F(ComputedTerms, ANominalFactorGivesOneTreePerDummyCodeInOrder) {
  const Model& m = read({"y ~ x*g"}, "y");
  const arma::mat d = dataFor(v);
  const std::vector<unsigned> dummies = v["g"]->getIndex();
  ASSERT_EQ(dummies.size(), 2u);
  const trees made = own(m.xindCompute(map));
  ASSERT_EQ(made.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const arma::vec expected = d.col(v["x"]->index) % d.col(dummies[k]);
    EXPECT_TRUE(arma::approx_equal(made[k]->eval(d), expected, "absdiff", 1e-12)) << k;
  }
}

TEST_F(ComputedTerms, ALabelReadsItsValueNodeAndStaysUnboundWithoutAnEntry) {
  const Model& m = read({"y ~ z@b b*x"}, "y");
  const arma::mat d = dataFor(v);
  const arma::vec x = d.col(v["x"]->index);
  auto& b = dynamic_cast<evaluate::value&>(*map.at("b").node);

  trees bound = own(m.xindCompute(map));
  ASSERT_EQ(bound.size(), 1u);
  b.local = 2.0;
  EXPECT_TRUE(arma::approx_equal(bound[0]->eval(d), 2.0 * x, "absdiff", 1e-12));
  b.local = -0.5;  // the sampler only sets the value node
  EXPECT_TRUE(arma::approx_equal(bound[0]->eval(d), -0.5 * x, "absdiff", 1e-12));

  trees unbound = own(m.xindCompute(model::parameter_map()));
  ASSERT_EQ(unbound.size(), 1u);
  EXPECT_THROW(unbound[0]->eval(d), evaluate::error_debug_var);
}

TEST_F(ComputedTerms, ZeroedFormsKeepDataProductsAndZeroTheQuantities) {
  const Model& m = read({"y ~ x*z z@b b*x"}, "y");
  const trees zeroed = own(m.xindCompute());
  ASSERT_EQ(zeroed.size(), 2u);
  EXPECT_EQ(zeroed[0]->name(), "(" + column(v, "x") + "*" + column(v, "z") + ")");
  EXPECT_EQ(zeroed[1]->name(), "(0.0*" + column(v, "x") + ")");
}

TEST(ComputedTermsByLevel, OneListOfItsOwnTreesPerClusterLevelAboveTheRecords) {
  struct Case {
    int levels;
    std::size_t lists;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
    SCOPED_TRACE(c.levels);
    auto v = model_test::with_levels(c.levels);
    const std::string random = c.levels == 1 ? "" : " | x*z";
    const Model m = model_test::parse(v, "y ~ x" + random);
    std::vector<std::vector<evaluate::node*>> made = m.zindCompute(model::parameter_map());
    std::vector<trees> owned;
    for (const auto& list : made) owned.push_back(own(list));
    ASSERT_EQ(owned.size(), c.lists);
    for (const trees& list : owned) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]->name(), "(" + column(v, "x") + "*" + column(v, "z") + ")");
    }
    if (owned.size() == 2) {
      EXPECT_NE(owned[0][0].get(), owned[1][0].get());
    }
  }
}

}  // namespace
}  // namespace velto
