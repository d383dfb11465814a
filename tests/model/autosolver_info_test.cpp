// Which predictors and labelled parameters the conjugate autosolver may draw,
// and the contribution each model is asked for.

#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

std::string positions(const std::vector<unsigned>& list) {
  std::string out;
  for (unsigned p : list) out += (out.empty() ? "" : ",") + std::to_string(p);
  return out;
}

/// "outcome fixed/computations:distribution", one per record; the model is
/// named by its outcome so that the rows do not depend on the sorted order.
std::vector<std::string> shown(const ModelList& list,
                               const std::vector<model::autosolver_info>& records) {
  std::vector<std::string> out;
  for (const model::autosolver_info& r : records) {
    out.push_back(list.models.at(r.modelIndex).name() + " " + positions(r.fixedPositions) + "/" +
                  positions(r.computationPositions) + ":" + std::to_string(r.distribution));
  }
  return out;
}

struct Row {
  int levels;
  std::vector<std::string> statements;  // MODEL statements, then PARAMETER ones after "|"
  std::string asked;                    // a label, or a variable name after "$"
  std::vector<std::string> records;
};

ModelList listOf(model_test::variables& v, const std::vector<std::string>& statements) {
  std::vector<std::string> models;
  std::vector<std::string> parameters;
  bool prior = false;
  for (const std::string& s : statements) {
    if (s == "|") {
      prior = true;
    } else {
      (prior ? parameters : models).push_back(s);
    }
  }
  ModelList list = model_test::read(v, models);
  for (const std::string& p : parameters) list.add_parameter(p);
  return list;
}

void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statements.front() + " ... " + row.asked);
    model_test::switches defaults;
    auto v = model_test::with_levels(row.levels);
    const ModelList list = listOf(v, row.statements);
    const std::vector<model::autosolver_info> records =
        row.asked[0] == '$'
            ? list.autosolverInfo(model::anyVariable(v[row.asked.substr(1)], model::plain))
            : list.autosolverInfo(model::parameter::labelled(row.asked));
    EXPECT_EQ(shown(list, records), row.records);
  }
}

TEST(AutosolverInfo, LabelledParameters) {
  expectRows({
      // A coefficient shared by two regressions draws from a normal.
      {1, {"y ~ x@b", "z ~ x@b"}, "b", {"y 1/:3", "z 1/:3"}},
      {1, {"y ~ x@b", "z ~ x@b", "|", "b ~ normal(0, 1)"}, "b", {"y 1/:3", "z 1/:3", "b /:3"}},
      {1, {"y ~ x@b", "z ~ x@b", "|", "b ~ gamma(1, 1)"}, "b", {}},
      {1, {"y ~ x@b", "|", "b ~ trunc(0, 1)"}, "b", {"y 1/:3", "b /:3"}},
      // Inside a computation, and as its coefficient.
      {1, {"y ~ z@b b*x"}, "b", {"y 1/0:3"}},
      {1, {"y ~ z z*x@b"}, "b", {"y /0:3"}},
      {1, {"y ~ x b*z@b"}, "b", {}},
      // A residual variance draws from an inverse gamma, alone or shared.
      {1, {"y ~ x", "y ~~ y@v"}, "v", {"y /:4"}},
      {1, {"y ~ x", "y ~~ y@v", "|", "v ~ invgamma(1, 1)"}, "v", {"y /:4", "v /:4"}},
      {1, {"y ~ x", "y ~~ y@v", "z ~ x", "z ~~ z@v", "|", "v ~ invgamma(1, 1)"}, "v",
       {"y /:4", "z /:4", "v /:4"}},
      {1, {"y ~ x", "y ~~ y@v", "|", "v ~ normal(0, 1)"}, "v", {}},
      {1, {"y ~ x@v", "y ~~ y@v"}, "v", {}},
      {1, {"y ~ x@b", "|", "b ~ invgamma(1, 1)"}, "b", {}},
      {1, {"b01 ~ x", "b01 ~~ b01@v"}, "v", {}},
      // Other outcome models may not carry the label.
      {1, {"y ~ x@b", "logit(b01) ~ x@b"}, "b", {}},
      {1, {"y ~ x@b", "g ~ x@b"}, "b", {}},
      {1, {"yjt(y, lam) ~ x"}, "lam", {}},
      {2, {"y ~ x@b", "z ~ x | (x*fx)@b"}, "b", {}},
      {1, {"y ~ x"}, "b", {}},
  });
}

TEST(AutosolverInfo, Predictors) {
  expectRows({
      {1, {"y ~ x", "z ~ x x*fx"}, "$x", {"y 1/:0", "z 1/0:1"}},
      {1, {"y ~ x", "logit(b01) ~ x"}, "$x", {}},
      {1, {"y ~ x", "g ~ x"}, "$x", {}},
      {2, {"y ~ x | x"}, "$x", {}},
      // The block that holds y as a member is no regression on it.
      {1, {"y ~ x", "z ~ y", "y <-> z"}, "$y", {"z 1/:0"}},
      // An ordinal predictor only through its latent propensity.
      {1, {"y ~ o3.latent", "z ~ x o3.latent"}, "$o3", {"y 1/:0", "z 2/:0"}},
      {1, {"y ~ o3.latent", "z ~ o3"}, "$o3", {}},
      {1, {"y ~ x"}, "$o3", {}},
      {1, {"y ~ g"}, "$g", {}},
  });
}

TEST(AutosolverInfo, PhantomVariablesAtTheirModelsLevel) {
  model_test::switches defaults(true, false);  // phantom models stay
  auto v = model_test::single_level();
  const ModelList list = model_test::read(v, {"y ~ x", "z ~ x", "y <-> z"});
  const model::anyVariable phantom(v["y#cor#z"], model::phantom);
  EXPECT_EQ(shown(list, list.autosolverInfo(phantom)),
            (std::vector<std::string>{"y 0/:2", "z 0/:2"}));

  // A logit outcome cannot take part in the conjugate draw.
  const ModelList logit = model_test::read(v, {"y ~ x", "logit(b01) ~ x", "y <-> b01"});
  const model::anyVariable other(v["b01#cor#y"], model::phantom);
  EXPECT_TRUE(logit.autosolverInfo(other).empty());
}

}  // namespace
}  // namespace velto
