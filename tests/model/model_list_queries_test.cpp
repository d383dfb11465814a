#include "model/model_list.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace {

using indexes = std::vector<unsigned>;
using model_test::listOf;
using model_test::var_ptr;
using model_test::thrown;

/// A multivariate block of the members, as the clean-up builds it.
Model blockOf(const model_test::variables& v, const std::vector<std::string>& members) {
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  // Members are kept as fixed terms, so their order here is the order of the entries that
  // find_multi returns.
  for (const std::string& name : members) block.fixed.emplace_back(v[name], model::plain);
  return block;
}

/// A model whose only outcome is a new variable of `type` (a phantom
/// correlation, a PARAMETER statement or computation).
Model standIn(model_test::variables& v, const std::string& name, data::type type,
              model::type term) {
  Model m(model::anyVariable(v.add(name, 0, type), term));
  // The constructor from one term leaves levels at -1, so a level is set by hand; a caller that
  // needs another one overwrites the 0.
  m.levels = 0;
  return m;
}

}  // namespace

// The list ends up with y at 0, the computation at 1, the block at 2, z at 3 and x at 4. Since the
// computation is not counted, find_multi gives z the position 2 and not 3. A 0 can mean position
// 0, as for y, or no model, as for b01.
TEST(ModelListBlocks, MembersAreFoundByOutcomeModelPosition) {
  auto v = model_test::single_level();
  ModelList list = listOf(v, {"y ~ x"});
  list.models.push_back(standIn(v, "p", data::computation, model::parameter_computation));
  list.models.push_back(blockOf(v, {"y", "z", "b01"}));
  list.add_model(block::one_model("z ~ x", ""), v.list);
  list.add_model(block::one_model("x ~ fx", ""), v.list);

  // The computation is not counted; the block is. b01 has no model and keeps 0.
  EXPECT_EQ(list.find_multi(list.models[2]), (indexes{0, 2, 0}));
  EXPECT_TRUE(list.find_multi(list.models[0]).empty());

  // has_multi answers with the block's index in `models`, here 2, or -1 when no block has the
  // outcome as a member.
  EXPECT_EQ(list.has_multi(list.models[0]), 2);
  EXPECT_EQ(list.has_multi(list.models[3]), 2);
  EXPECT_EQ(list.has_multi(list.models[4]), -1);
  EXPECT_EQ(list.has_multi(list.models[2]), -1);  // a block is in no block
  // A bare term can be asked for as well, so b01 is found in the block without a model of its own.
  EXPECT_EQ(list.has_multi(model::anyVariable(v["b01"], model::plain)), 2);
  EXPECT_EQ(list.has_multi(model::anyVariable(v["x"], model::plain)), -1);

  EXPECT_EQ(list.subset_multi(), indexes{2});
  // The flag decides whether outcomes count: x is a predictor in models 0 and 3, and with true its
  // own model 4 joins them.
  EXPECT_EQ(list.subset(model::anyVariable(v["x"], model::plain), false), (indexes{0, 3}));
  EXPECT_EQ(list.subset(model::anyVariable(v["x"], model::plain), true), (indexes{0, 3, 4}));
  // z is also a member of the block at 2, but membership does not put the block into the subset.
  EXPECT_EQ(list.subset(v["z"], model::plain, true), indexes{3});
}

TEST(ModelListVariables, InIndexOrderEachOnceWhateverTheAllocationOrder) {
  // Descriptors made from the highest column down, so that their addresses
  // tend to run against their indexes.
  model_test::variables v;
  for (const auto& [name, column] : std::vector<std::pair<std::string, unsigned>>{
           {"p", 12}, {"q", 11}, {"r", 10}, {"s", 9}}) {
    v.next_column = column;
    v.add(name, 0);
  }
  // Column 13 puts the intercept behind p at 12, which is why its name, 1, ends the first two
  // expected strings.
  v.next_column = 13;
  model_test::add_intercept(v);
  v.list.update_id();

  ModelList list = listOf(v, {"p ~ q r", "r ~ q", "q ~ r.missing"});
  const model::anyVariable s(v["s"], model::plain);
  // s occurs in no equation, so it reaches the result solely through this define.
  list.model_defines.emplace_back(
      "d", model::combinationOfAnyVariable({s}, model::parameter(), list.defines.get(), "s"));

  const auto names = [](const std::vector<var_ptr>& vars) {
    std::string out;
    for (const var_ptr& var : vars) out += var->name;
    return out;
  };
  // p is an outcome and nothing else, so it drops out when the flag is false; q and r stay because
  // they are predictors too.
  EXPECT_EQ(names(list.variables(model::plain, true)), "srqp1");
  EXPECT_EQ(names(list.variables(model::plain, false)), "srq1");
  EXPECT_EQ(names(list.variables(model::missing, false)), "r");
}

TEST(ModelListOutcome, FirstPlainOutcomeOfTheVariable) {
  const auto v = model_test::single_level();
  const ModelList list = listOf(v, {"y.missing ~ x", "z ~ y", "y ~ x", "x ~ z"});
  // Index 0 has y as a missing outcome and index 1 has it as a predictor, so both are passed over.
  // Comparing addresses shows that the stored model is returned, not a copy.
  EXPECT_EQ(&list[v["y"]], &list.models[2]);
  EXPECT_EQ(thrown([&] { list[v["fx"]]; }), "Variable not found: 'fx'");
}

TEST(ModelListCorrelations, PairsOfTheOutcomeNamesOfOneLevel) {
  auto v = model_test::two_level();
  ModelList list = listOf(v, {"y ~ x", "w ~ x.mean", "g ~ x", "var(y) ~ x", "z ~ x"});
  Model phantom = standIn(v, "y#cor#z", data::phantom, model::phantom);
  // The phantom is put on the level of y, so that its type and not its level is what keeps it out
  // of the pairs.
  phantom.levels = 1;
  list.models.push_back(phantom);

  using pairs = std::vector<std::pair<std::string, std::string>>;
  // g counts with its two dummy codes and var(y) is skipped, which leaves y, g.2, g.3 and z. Four
  // names give 4*3/2 = 6 pairs, formed by taking a name with those after it.
  EXPECT_EQ(list.rcorr_names(1), (pairs{{"y", "g.2"},
                                        {"y", "g.3"},
                                        {"y", "z"},
                                        {"g.2", "g.3"},
                                        {"g.2", "z"},
                                        {"g.3", "z"}}));
  EXPECT_TRUE(list.rcorr_names(0).empty());  // w alone
  EXPECT_TRUE(list.rcorr_names(2).empty());
}

TEST(ModelListScale, EachVarianceModelMeetsItsOutcomeModel) {
  const auto v = model_test::single_level();
  ModelList list = listOf(v, {"var(y) ~ x", "b01 ~ x", "y ~ x", "var(b01) ~ x", "var(z) ~ x",
                              "z ~ x"});
  // The mark is set before the erase because z is at index 5 only while var(z) still stands at 4.
  // var(z) has to go, since z no longer counts as its partner.
  list.models[5].blockName = block::predef::imputation;  // imputation models are not paired
  list.models.erase(list.models.begin() + 4);
  const std::vector<model::scale_info> found = list.scale_pairs();
  ASSERT_EQ(found.size(), 2u);
  // Pairs come in the order of the variance models. The partner may stand later, as y at 2 for
  // var(y) at 0, or earlier, as b01 at 1 for var(b01) at 3.
  EXPECT_EQ(found[0].scaleModel, 0u);
  EXPECT_EQ(found[0].outcomeModel, 2u);
  EXPECT_EQ(found[0].outcomeKind, 0);
  EXPECT_EQ(found[0].outcomeLink, model::link_identity);
  EXPECT_EQ(found[1].scaleModel, 3u);
  EXPECT_EQ(found[1].outcomeModel, 1u);
  EXPECT_EQ(found[1].outcomeKind, 1);
  EXPECT_EQ(found[1].outcomeLink, model::link_probit);

  // With var(z) back, its one candidate is the imputation model of z, so the pairing fails and the
  // error quotes the variance model.
  list.add_model(block::one_model("var(z) ~ x", ""), v.list);
  EXPECT_EQ(thrown([&] { list.scale_pairs(); }),
            "ERROR: Variance model specified without a matching outcome.\n"
            "       Problem Model:\n"
            "           var(z) ~ Intercept x");
}

TEST(ModelListEstimates, RowsFollowTheChainsParameterVector) {
  auto v = model_test::single_level();
  ModelList list = listOf(v, {"y ~ x"});  // 3 parameters, 1 standardized, 2 R-squared
  list.models.push_back(standIn(v, "y#cor#z", data::phantom, model::phantom));
  list.add_model(block::one_model("g ~ x", ""), v.list);  // 6 labels for each of 2 dummy codes
  list.add_model(block::one_model("z ~ x", ""), v.list);
  list.models.push_back(standIn(v, "a", data::parameter, model::parameter_statement));
  list.models.push_back(standIn(v, "c", data::computation, model::parameter_computation));

  const indexes rows = {6, 1, 12, 6, 1, 1};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ModelList::estimate_rows(list.models[i]), rows[i]) << i;
  }

  using span = std::pair<unsigned, unsigned>;
  // Spans include both ends and start after the rows of the earlier models: g follows 6 + 1 rows,
  // so it begins at 7 and ends at 7 + 12 - 1 = 18.
  EXPECT_EQ(list.estimates_span(list.models[0]), span(0, 5));
  EXPECT_EQ(list.estimates_span(list.models[2]), span(7, 18));
  EXPECT_EQ(list.estimates_span(list.models[3]), span(19, 24));
  EXPECT_EQ(list.estimates_span(list.models[4]), span(25, 25));
  // A model of another list (a restricted model) finds the full model of its outcome.
  const Model restricted = model_test::parse(v, "z ~ 1");
  EXPECT_EQ(list.estimates_span(restricted), span(19, 24));
  // The link must match too.
  EXPECT_EQ(thrown([&] { list.estimates_span(model_test::parse(v, "logit(b01) ~ x")); }),
            "internal error: No model found for wald test");
}

TEST(ModelListTransform, OneDependentVariableTransformedInOneModelOnly) {
  const auto v = model_test::single_level();
  const std::string head =
      "ERROR: Two models have the same dependent variable but one\n"
      "       has an inline transformation. Problem Models:\n";
  EXPECT_EQ(thrown([&] { listOf(v, {"log(y) ~ x", "y ~ z"}).checkTransform(); }),
            head +
                "           [0] = log(y) ~ Intercept x\n"
                "           [1] = y ~ Intercept z");
  // Conflicting models need not be neighbours: index 0 meets index 3, and the y on the right side
  // of `z ~ y` plays no part.
  EXPECT_EQ(thrown([&] { listOf(v, {"y ~ x", "x ~ z", "z ~ y", "log(y) ~ z"}).checkTransform(); }),
            head +
                "           [0] = y ~ Intercept x\n"
                "           [3] = log(y) ~ Intercept z");
  // Both transformed, different links, different outcomes: no conflict.
  EXPECT_EQ(thrown([&] { listOf(v, {"log(y) ~ x", "exp(y) ~ z"}).checkTransform(); }), "no error");
  EXPECT_EQ(thrown([&] { listOf(v, {"yjt(y) ~ x", "y ~ z"}).checkTransform(); }), "no error");
  EXPECT_EQ(thrown([&] { listOf(v, {"log(y) ~ x", "z ~ x"}).checkTransform(); }), "no error");
}

}  // namespace velto
