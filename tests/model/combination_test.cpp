#include "model/combination.hpp"
#include "model/combine.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

using model::anyVariable;
using model::combinationOfAnyVariable;
using columns = std::vector<std::vector<unsigned>>;
using strings = std::vector<std::string>;

struct Combination : ::testing::Test {
  model_test::variables one = model_test::single_level();

  combinationOfAnyVariable make(const strings& names, const std::string& text,
                                model::parameter coefficient = {}) {
    std::vector<anyVariable> terms;
    for (const std::string& n : names) terms.emplace_back(one[n], model::plain);
    return combinationOfAnyVariable(terms, coefficient, &one.defines, text);
  }

  static std::vector<std::unique_ptr<evaluate::node>> owned(std::vector<evaluate::node*> trees) {
    std::vector<std::unique_ptr<evaluate::node>> out;
    for (evaluate::node* t : trees) out.emplace_back(t);
    return out;
  }
};

TEST_F(Combination, ProductOfTwoContinuousVariablesIsOneColumn) {
  const combinationOfAnyVariable xz = make({"x", "z"}, "x*z");
  const unsigned x = one["x"]->index, z = one["z"]->index;
  EXPECT_EQ(xz.indicators(), (columns{{x, z}}));
  EXPECT_EQ(xz.names(), (strings{"x*z"}));
  EXPECT_EQ(xz.parameter().size(), 1u);
  const auto trees = owned(xz.nodes());
  ASSERT_EQ(trees.size(), 1u);
  arma::Mat<double> data(1, 20, arma::fill::zeros);
  data(0, x) = 3.0;
  data(0, z) = -2.0;
  EXPECT_EQ(trees[0]->eval(data)(0), -6.0);
}

TEST_F(Combination, NominalFactorExpandsToOneColumnPerDummyCode) {
  const combinationOfAnyVariable xg = make({"x", "g"}, "x*g", model::parameter::labelled("b"));
  const unsigned x = one["x"]->index;
  const unsigned g2 = one["g.2"]->index, g3 = one["g.3"]->index;
  EXPECT_EQ(xg.indicators(), (columns{{x, g2}, {x, g3}}));
  EXPECT_EQ(xg.names(), (strings{"x*g.2", "x*g.3"}));
  const std::vector<model::parameter> params = xg.parameter();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1].label(), "b");
  const auto trees = owned(xg.nodes());
  ASSERT_EQ(trees.size(), 2u);
  arma::Mat<double> data(1, 20, arma::fill::zeros);
  data(0, x) = 2.0;
  data(0, g2) = 0.0;
  data(0, g3) = 1.0;
  EXPECT_EQ(trees[0]->eval(data)(0), 0.0);
  EXPECT_EQ(trees[1]->eval(data)(0), 2.0);
}

TEST_F(Combination, TreesMustParseAndDependOnData) {
  try {
    make({}, "2*3").nodes();
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Computation does not contain any variables: \"2*3\"");
  }
  try {
    make({"x", "z"}, "x*(z").nodes();
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_NE(std::string(e.what()).find("\n       See \"x*(z\""), std::string::npos) << e.what();
  }
}

TEST_F(Combination, HasFindsTermsAndTheDataColumnsOfDefines) {
  one.defines.define_data("y", one["y"]->index);
  one.defines.define_data("w.mean", 30);
  ASSERT_TRUE(one.defines.define("d", "y*2"));
  const combinationOfAnyVariable c = make({"x"}, "x*d + w.mean");
  EXPECT_TRUE(c.has(anyVariable(one["x"], model::plain)));
  EXPECT_FALSE(c.has(anyVariable(one["z"], model::plain)));
  EXPECT_TRUE(c.has(anyVariable(one["y"], model::plain)));  // through the define
  EXPECT_FALSE(c.has(anyVariable(one["x"], model::mean)));

  EXPECT_TRUE(c.has(one["x"], model::plain));
  EXPECT_FALSE(c.has(one["x"], model::mean));
  EXPECT_TRUE(c.has(one["y"], model::plain));
  const auto w = std::make_shared<data::variable>(30, "W", 0, data::continuous);
  EXPECT_TRUE(c.has(w, model::mean));
  EXPECT_FALSE(c.has(w, model::plain));
}

TEST_F(Combination, EqualWhenTheTreesAreEqual) {
  EXPECT_TRUE(make({"x", "z"}, "x*z") == make({"x", "z"}, "x * z", model::parameter(1.0)));
  EXPECT_FALSE(make({"x", "z"}, "x*z") == make({"x", "y"}, "x*y"));
  EXPECT_FALSE(make({"x", "z"}, "x*z") == make({"x", "g"}, "x*g"));
}

TEST_F(Combination, PrinterAddsTheCoefficient) {
  auto printed = [](const combinationOfAnyVariable& c) {
    std::ostringstream out;
    out << c;
    return out.str();
  };
  EXPECT_EQ(printed(make({"x", "z"}, "x*z")), "x*z");
  EXPECT_EQ(printed(make({"x", "z"}, "x*z", model::parameter::labelled("B"))), "x*z@b");
  EXPECT_EQ(printed(make({"x", "z"}, "x*z", model::parameter(1.0))), "x*z@1.000000");
}

TEST(Combine, CartesianProductFirstListSlowest) {
  std::vector<std::vector<unsigned>> out;
  model::combine<unsigned>({{1, 2}, {3, 4}}, out, {}, 0);
  EXPECT_EQ(out, (columns{{1, 3}, {1, 4}, {2, 3}, {2, 4}}));

  std::vector<std::vector<std::string>> words;
  model::combine<std::string>({{"a"}, {"b", "c"}}, words, {"z"}, 0);
  EXPECT_EQ(words, (std::vector<strings>{{"z", "a", "b"}, {"z", "a", "c"}}));

  out.clear();
  model::combine<unsigned>({{1, 2}, {}}, out, {}, 0);
  EXPECT_TRUE(out.empty());
  model::combine<unsigned>({}, out, {}, 0);
  EXPECT_EQ(out, (columns{{}}));
}

}  // namespace
}  // namespace velto
