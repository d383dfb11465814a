// Clean-up of a model list: intercept-only models with their warnings, one
// model per outcome, multivariate residual blocks and the list order.

#include "core/warning.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace {

using model_test::terms;
using model_test::thrown;

/// Single-level data with the extra continuous outcomes y1 ... y4.
model_test::variables outcomes() {
  model_test::variables v = model_test::single_level();
  for (const char* name : {"y1", "y2", "y3", "y4"}) v.add(name, 0);
  // Ids are renewed after the last add. A test that adds another ordinary variable has to call
  // this again.
  v.list.update_id();
  return v;
}

void add(ModelList& list, const model_test::variables& v, const std::string& statement,
         const std::string& block = "") {
  // A block name of the test's own must be inserted into list.blocks first, or add_model throws.
  list.add_model(block::one_model(statement, block), v.list);
}

/// The outcome part of the first model of `var`, as the MODEL reader writes
/// it into the equations it adds ("logit(b01)").
std::string outcomePart(const ModelList& list, const std::string& var) {
  // The first match wins, and a variable without a model falls back to its bare name. For b01
  // modelled as "logit(b01) ~ x" the result is "logit(b01)".
  for (const Model& m : list.models) {
    if (m == var) return m.name();
  }
  return var;
}

/// What the MODEL reader makes of "a <-> b@value": a phantom variable, one
/// equation for each side naming it, and its own model carrying the value.
void correlate(ModelList& list, model_test::variables& v, const std::string& a,
               const std::string& b, const std::string& value = "",
               const std::string& block = "") {
  const std::string name = a + "#cor#" + b;
  // The phantom takes the smaller of the two level numbers, so a pair on levels 0 and 1 is placed
  // on 0.
  v.list.add_phantom(name, std::min(v[a]->level, v[b]->level));
  // Both outcome texts keep their transformation. With a bare "b01" the new equation would have
  // another link than "logit(b01) ~ x", and reduce would not fold the two together.
  const std::string left = outcomePart(list, a);
  const std::string right = outcomePart(list, b);
  add(list, v, left + " ~ " + name, block);
  add(list, v, right + " ~ " + name, block);
  // The phantom's own model has to be added last, because the value below is written to
  // list.models.back().
  add(list, v, name + " ~ 0", block);
  if (value.empty()) return;
  model::parameter& p = list.models.back().residualVariance;
  // Text made only of digits, dots and minus signs becomes a number, and anything else a label:
  // "0.5" is the value 0.5, "r12" the label r12.
  p = value.find_first_not_of("0123456789.-") == std::string::npos
          ? model::parameter(std::stod(value))
          : model::parameter::labelled(value);
}

std::vector<std::string> commands(const ModelList& list) {
  std::vector<std::string> out;
  for (const Model& m : list.models) out.push_back(m.command());
  return out;
}

// Ends every message with a bar, so that one long warning and two short ones give different text.
std::string queued() {
  std::string all;
  for (const warning::message& m : warning::buffer.messages) all += m.text + "|";
  return all;
}

// The warning buffer is global. Clearing it on both sides of a test keeps earlier warnings out of
// queued() and leaves none for later tests.
class ModelListCleanup : public ::testing::Test {
 protected:
  void SetUp() override { warning::buffer.messages.clear(); }
  void TearDown() override { warning::buffer.messages.clear(); }
};

TEST_F(ModelListCleanup, UnmodelledIndicatorsGetInterceptModelsAndOneWarning) {
  auto v = outcomes();
  // y.missing is used by both equations but must get a single model, so two indicators bring the
  // list from 2 models to 4.
  ModelList list = model_test::listOf(v, {"y1 ~ y.missing x", "y2 ~ y.missing x.missing"});
  list.checkMissingModels(v.list);
  ASSERT_EQ(list.models.size(), 4u);
  // x.missing comes first although y.missing is read first, and the warning names them in the same
  // order.
  EXPECT_EQ(list.models[2].command(), "x.missing ~ Intercept");
  EXPECT_EQ(list.models[3].command(), "y.missing ~ Intercept");
  EXPECT_EQ(list.models[3].blockName, "model");
  EXPECT_EQ(list.models[3].kind(), 6);
  EXPECT_EQ(queued(),
            "WARNING: Automatically specifying intercept only model for\n"
            "         the following variables:\n"
            "\n"
            "           'x.missing'\n"
            "           'y.missing'|");

  // A second pass finds every indicator modelled.
  warning::buffer.messages.clear();
  list.checkMissingModels(v.list);
  EXPECT_EQ(list.models.size(), 4u);
  EXPECT_EQ(queued(), "");
}

TEST_F(ModelListCleanup, UnmodelledFactorsGetInterceptModelsAndOneWarning) {
  auto v = outcomes();
  v.add("f2", 0, data::latent);
  v.list.update_id();

  ModelList list = model_test::listOf(v, {"y ~ f f2"});
  list.checkFactorModels(v.list);
  // The factor models are appended behind the equation that uses them, so existing positions do
  // not shift.
  EXPECT_EQ(commands(list),
            (std::vector<std::string>{"y ~ Intercept f f2", "f ~ Intercept", "f2 ~ Intercept"}));
  EXPECT_EQ(list.models[1].blockName, "model");
  // Unlike the indicators' warning, this one ends with a line break.
  EXPECT_EQ(queued(),
            "WARNING: Automatically specifying intercept only model for\n"
            "         the following variables:\n"
            "\n"
            "           'f'\n"
            "           'f2'\n|");

  warning::buffer.messages.clear();
  // f2 has a model but no equation reads it, which must not cause a warning either.
  ModelList modelled = model_test::listOf(v, {"f ~ x", "f2 ~ x", "y ~ f"});
  modelled.checkFactorModels(v.list);
  EXPECT_EQ(modelled.models.size(), 3u);
  EXPECT_EQ(queued(), "");
}

TEST_F(ModelListCleanup, ReduceFoldsLaterEquationsIntoTheNearestEarlierOne) {
  auto v = outcomes();
  // The first y1 equation collects z from the third and fx from the fifth and keeps its place at
  // the front. The intercept that all of them carry appears once in the result.
  ModelList list = model_test::listOf(v, {"y1 ~ x", "y2 ~ x", "y1 ~ z", "y2 ~ z", "y1 ~ fx"});
  list.reduce();
  EXPECT_EQ(commands(list),
            (std::vector<std::string>{"y1 ~ Intercept x z fx", "y2 ~ Intercept x z"}));

  // Equations on either side of the imputation block never merge.
  ModelList split;
  // The imputation equation stays alone, while the two after it still merge with each other.
  add(split, v, "y1 ~ x", block::predef::imputation);
  add(split, v, "y1 ~ z");
  add(split, v, "y1 ~ fx");
  split.reduce();
  EXPECT_EQ(commands(split),
            (std::vector<std::string>{"y1 ~ Intercept x", "y1 ~ Intercept z fx"}));

  // Different links are different models.
  ModelList links = model_test::listOf(v, {"b01 ~ x", "logit(b01) ~ z"});
  links.reduce();
  EXPECT_EQ(links.models.size(), 2u);
}

TEST_F(ModelListCleanup, ReduceAttachesVarianceModels) {
  auto v = outcomes();
  // The first variance model stands before its outcome model, so matching must not depend on the
  // order. The second var(y1) equation is folded into the first.
  ModelList list = model_test::listOf(v, {"var(y1) ~ x", "y1 ~ x", "var(y1) ~ z", "yjt(y2) ~ x",
                                          "var(y2) ~ x"});
  list.reduce();
  EXPECT_EQ(commands(list), (std::vector<std::string>{"var(y1) ~ Intercept x z", "y1 ~ Intercept x",
                                                      "yjt(y2) ~ Intercept x",
                                                      "var(y2) ~ Intercept x"}));
  // Attaching a variance model changes the link of the outcome model: y1 moves to the link with a
  // scale, and yjt(y2) to the yjt form of it.
  EXPECT_EQ(list.models[1].link, model::link_with_scale);
  EXPECT_EQ(list.models[2].link, model::link_yjt_scale);

  // A variance model inside the imputation block is left alone.
  ModelList imputed;
  add(imputed, v, "var(y1) ~ x", block::predef::imputation);
  // The list holds no outcome model for y1 at all. Outside the imputation block the same statement
  // would be refused.
  EXPECT_EQ(thrown([&] { imputed.reduce(); }), "no error");
}

TEST_F(ModelListCleanup, ReduceRefusals) {
  auto v = outcomes();
  struct row {
    std::vector<std::string> statements;
    const char* expected;
  };
  // The first row opens with an unrelated y1 equation, which shows that [1] and [2] number the two
  // conflicting models and not their positions in the list.
  const std::vector<row> rows = {
      {{"y1 ~ x", "log(y2) ~ x", "exp(y2) ~ z"},
       "ERROR: Two models have the same dependent variable but different\n"
       "       inline transformations. Problem Models:\n"
       "           [1] = log(y2) ~ Intercept x\n"
       "           [2] = exp(y2) ~ Intercept z"},
      {{"y1 ~ x", "var(y2) ~ x"},
       "ERROR: Variance model specified without a matching outcome.\n"
       "       Problem Model:\n"
       "           var(y2) ~ Intercept x"},
      // an imputation-block outcome model is no match
      {{"var(y2) ~ x", "y2 ~ x"},
       "ERROR: Variance model specified without a matching outcome.\n"
       "       Problem Model:\n"
       "           var(y2) ~ Intercept x"},
      {{"logit(b01) ~ x", "var(b01) ~ x"},
       "ERROR: The Model \"logit(b01) ~ Intercept x\" has a scale model specified \n"
       "       but is not a continuous variable or ordered probit."},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ModelList list;
    for (std::size_t s = 0; s < rows[r].statements.size(); ++s) {
      // Tied to the table by position: only the second statement of the third row goes into the
      // imputation block. Adding or moving rows above it means changing this index.
      const bool imputed = r == 2 && s == 1;
      add(list, v, rows[r].statements[s], imputed ? block::predef::imputation : "");
    }
    EXPECT_EQ(thrown([&] { list.reduce(); }), rows[r].expected) << rows[r].statements.back();
  }
}

/// Every pair of the block's members has exactly one correlation term.
void expectEveryPairOnce(const Model& block) {
  // Names are stored in sorted order, so y3#cor#y1 and y1#cor#y3 count as the same pair.
  std::set<std::pair<std::string, std::string>> seen;
  for (const model::anyVariable& term : block.random) {
    const std::string name = term.variable->name;
    const std::size_t cut = name.find("#cor#");
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_NE(cut, std::string::npos) << name;
    std::string a = name.substr(0, cut);
    // 5 is the length of "#cor#".
    std::string b = name.substr(cut + 5);
    if (b < a) std::swap(a, b);
    EXPECT_TRUE(seen.emplace(a, b).second) << "repeated " << name;
  }
  const std::size_t n = block.fixed.size();
  // With no repeats, the count alone proves that no pair is missing: 4 members need 4 * 3 / 2 = 6
  // terms.
  EXPECT_EQ(seen.size(), n * (n - 1) / 2);
}

TEST_F(ModelListCleanup, OptimizeJoinsCorrelatedOutcomesIntoOneBlock) {
  struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* members;
    const char* correlations;
  };
  // Pairs without a link of their own are filled in with a term fixed at 0, after the linked ones.
  // The path has 3 links among 4 members, so 3 of its 6 terms end in @0. The order of the terms is
  // part of the expectation.
  const std::vector<row> rows = {
      {"one pair", {{"y1", "y2"}}, "y1 y2", "y1#cor#y2"},
      {"chain", {{"y1", "y2"}, {"y2", "y3"}}, "y1 y2 y3", "y2#cor#y3 y1#cor#y2 y1#cor#y3@0"},
      {"triangle",
       {{"y1", "y2"}, {"y2", "y3"}, {"y1", "y3"}},
       "y1 y2 y3",
       "y2#cor#y3 y1#cor#y3 y1#cor#y2"},
      // two groups started apart and joined by the last visited link
      {"path",
       {{"y2", "y3"}, {"y3", "y4"}, {"y1", "y2"}},
       "y1 y2 y3 y4",
       "y3#cor#y4 y2#cor#y3 y1#cor#y2 y3#cor#y1@0 y2#cor#y4@0 y1#cor#y4@0"},
  };
  for (const row& r : rows) {
    auto v = outcomes();
    ModelList list = model_test::listOf(v, {"y1 ~ x", "y2 ~ x", "y3 ~ x", "y4 ~ x"});
    for (const auto& p : r.pairs) correlate(list, v, p.first, p.second);
    // reduce has to run first. It moves the phantom terms from the equations added by correlate
    // into the "~ x" models, which are the ones checked below.
    list.reduce();
    list.optimize();

    // The outcome models stay, without their phantom terms; the phantom
    // models go; the block comes last.
    ASSERT_EQ(list.models.size(), 5u) << r.what;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(list.models[i].phantom.empty()) << r.what << " " << i;
      EXPECT_EQ(terms(list.models[i].fixed), "Intercept x") << r.what << " " << i;
    }
    const Model& block = list.models.back();
    EXPECT_EQ(block.kind(), data::multi_marker) << r.what;
    EXPECT_EQ(terms(block.fixed), r.members) << r.what;
    EXPECT_EQ(terms(block.random), r.correlations) << r.what;
    EXPECT_EQ(block.levels, 0) << r.what;
    expectEveryPairOnce(block);
  }
}

TEST_F(ModelListCleanup, OptimizeCarriesCorrelationValuesAndZeroFixesTheMissingPair) {
  auto v = outcomes();
  ModelList list = model_test::listOf(v, {"y1 ~ x", "y2 ~ x", "y3 ~ x"});
  // The value is first held by the residual variance of the phantom's model. optimize removes that
  // model, so the value must move to the block's term or it would be lost.
  correlate(list, v, "y1", "y2", "r12");
  correlate(list, v, "y2", "y3", "0.5");
  list.reduce();
  list.optimize();
  const Model& block = list.models.back();
  ASSERT_EQ(block.random.size(), 3u);
  // A value given as 0.5 prints with six decimals, while the filled-in pair prints as a bare @0.
  EXPECT_EQ(terms(block.random), "y2#cor#y3@0.500000 y1#cor#y2@r12 y1#cor#y3@0");
  const model::parameter& zero = block.random[2].param;
  // With all four flags off the parameter is neither free nor labelled, and its value is simply
  // fixedValue.
  EXPECT_FALSE(zero.isEstimated || zero.isEmpty || zero.hasStart || zero.isLabelled);
  EXPECT_EQ(zero.fixedValue, 0.0);
  EXPECT_EQ(zero.startValue, 0.0);
  EXPECT_TRUE(block.random[2].modifier.empty());
  EXPECT_EQ(block.random[2].variable->type, data::phantom);
  // The filler variable belongs to no column and no level, so code that walks block.random must
  // not use its index for a data lookup.
  EXPECT_EQ(block.random[2].variable->index, data::variable::no_index);
  EXPECT_EQ(block.random[2].variable->level, data::variable::no_index);
  // The zero pair names no variable of the run.
  EXPECT_EQ(v.list.find("y1#cor#y3"), nullptr);
}

TEST_F(ModelListCleanup, OptimizeLeavesPairsThatCannotShareAResidualAsPhantomModels) {
  struct row {
    const char* what;
    int levels;
    const char* left;
    const char* right;
  };
  // The first pair fails because of the logit link, the second because w and y are on different
  // levels.
  const std::vector<row> rows = {
      {"logit outcome", 1, "logit(b01) ~ x", "y ~ x"},
      {"different levels", 2, "w ~ x.mean", "y ~ x"},
  };
  for (const row& r : rows) {
    auto v = model_test::with_levels(r.levels);
    ModelList list = model_test::listOf(v, {r.left, r.right});
    // The bare names come from the parsed outcomes, since the statement text may hold a
    // transformation such as "logit(b01)".
    const std::string a = list.models[0].outcomes.front().variable->name;
    const std::string b = list.models[1].outcomes.front().variable->name;
    correlate(list, v, a, b);
    list.reduce();
    // Taken after reduce, which changes the list itself, so that the comparison covers optimize
    // alone.
    const std::vector<std::string> before = commands(list);
    list.optimize();
    EXPECT_EQ(commands(list), before) << r.what;
    ASSERT_EQ(list.models.size(), 3u) << r.what;
    // Both outcome models must keep their phantom term, because here the correlation still runs
    // through the phantom model.
    EXPECT_EQ(list.models[0].phantom.size(), 1u) << r.what;
    EXPECT_EQ(list.models[1].phantom.size(), 1u) << r.what;
    EXPECT_EQ(list.models[2].kind(), data::phantom) << r.what;
  }

  // Without any correlation the list stays as it is.
  auto v = outcomes();
  ModelList plain = model_test::listOf(v, {"y1 ~ x", "y2 ~ x"});
  plain.optimize();
  EXPECT_EQ(commands(plain), (std::vector<std::string>{"y1 ~ Intercept x", "y2 ~ Intercept x"}));
}

TEST_F(ModelListCleanup, BlockAcrossNamedBlocksTakesTheBlockOfItsLastMember) {
  auto v = outcomes();
  ModelList list;
  list.blocks.insert("first");
  list.blocks.insert("second");
  // y1 is in "second" and y2 in "first". The members are listed as "y1 y2", so the last one is y2
  // and the block goes to "first", even though y1 was added earlier.
  add(list, v, "y1 ~ x", "second");
  add(list, v, "y2 ~ x", "first");
  correlate(list, v, "y1", "y2", "", "first");
  list.reduce();
  list.optimize();
  const Model& block = list.models.back();
  EXPECT_EQ(terms(block.fixed), "y1 y2");
  EXPECT_EQ(block.blockName, "first");
  // The number is read from the table, so the test does not depend on how names are numbered.
  EXPECT_EQ(block.blockNumber, list.blocks.table->at("first"));
}

TEST_F(ModelListCleanup, OptimizeWithoutReduceStillFindsEachCorrelationsTwoModels) {
  auto v = outcomes();
  ModelList list = model_test::listOf(v, {"y1 ~ x", "y2 ~ x"});
  correlate(list, v, "y1", "y2");
  // Each outcome still has two models here, and the phantom term sits in the later one. Once the
  // term is taken out, that model is left with only its intercept.
  list.optimize();
  // Two equations and three models from correlate make 5. The phantom model goes and the block
  // comes, so the count stays 5. The blank at the end is part of a block's command text.
  EXPECT_EQ(commands(list),
            (std::vector<std::string>{"y1 ~ Intercept x", "y2 ~ Intercept x", "y1 ~ Intercept",
                                      "y2 ~ Intercept", "y1 y2 <-> y1 y2 "}));
}

TEST_F(ModelListCleanup, PhantomVariableOutsideTwoModelsIsAnInternalError) {
  auto v = outcomes();
  // Only one equation names the phantom here, and its own "~ 0" model does not count as a second.
  ModelList once = model_test::listOf(v, {"y1 ~ x"});
  v.list.add_phantom("y1#cor#y2", 0);
  add(once, v, "y1 ~ y1#cor#y2");
  add(once, v, "y1#cor#y2 ~ 0");
  EXPECT_EQ(thrown([&] { once.optimize(); }), "internal error: Phantom variable not in two models.");

  // Three equations share one phantom. A correlation joins exactly two outcomes, so this is
  // refused like the single use.
  ModelList thrice = model_test::listOf(v, {"y1 ~ y1#cor#y2", "y2 ~ y1#cor#y2",
                                            "y3 ~ y1#cor#y2", "y1#cor#y2 ~ 0"});
  EXPECT_EQ(thrown([&] { thrice.optimize(); }),
            "internal error: Phantom variable not in two models.");
}

TEST_F(ModelListCleanup, SharedCorrelationTermsLeaveBothModels) {
  auto v = model_test::two_level();
  v.list.add_phantom("x#cor#y", 1);
  v.list.add_phantom("w#cor#y", 0);
  // y carries a term for each partner, which makes it possible to see that a call takes out only
  // the shared one.
  Model y = model_test::parse(v, "y ~ z x#cor#y w#cor#y");
  Model x = model_test::parse(v, "x ~ z x#cor#y");
  Model w = model_test::parse(v, "w ~ 1 w#cor#y");

  // Different levels share nothing.
  EXPECT_TRUE(y.optimize(w).empty());
  // A refused pair must lose nothing: y needs both terms intact for the call with x further down.
  EXPECT_EQ(y.phantom.size(), 2u);
  EXPECT_EQ(w.phantom.size(), 1u);
  // A logit model shares nothing.
  Model logit = model_test::parse(v, "logit(b01) ~ z x#cor#y");
  EXPECT_TRUE(y.optimize(logit).empty());

  // The shared terms are handed back and removed from both models in the same call, so the
  // returned vector is then the only one of the three to hold them.
  const std::vector<model::anyVariable> shared = y.optimize(x);
  EXPECT_EQ(terms(shared), "x#cor#y");
  EXPECT_EQ(terms(y.phantom), "w#cor#y");
  EXPECT_TRUE(x.phantom.empty());
}

TEST_F(ModelListCleanup, HasMultiByPosition) {
  auto v = outcomes();
  ModelList list = model_test::listOf(v, {"y1 ~ x", "y2 ~ x", "y3 ~ x"});
  correlate(list, v, "y1", "y2");
  list.reduce();
  list.optimize();
  // Three outcome models at 0 to 2 and the block at 3, the position that both members must report.
  ASSERT_EQ(list.models.size(), 4u);
  EXPECT_EQ(list.has_multi(0u), 3);
  EXPECT_EQ(list.has_multi(1u), 3);
  EXPECT_EQ(list.has_multi(2u), -1);  // no member
  EXPECT_EQ(list.has_multi(3u), -1);  // the block itself
  // 4 equals the size of the list and is the first position out of range.
  EXPECT_EQ(thrown([&] { list.has_multi(4u); }), "internal error: Model position out of range.");
}

TEST_F(ModelListCleanup, SortOrdersByBlockThenKindThenOutcome) {
  auto v = model_test::two_level();
  v.list.add_phantom("x#cor#y", 1);
  v.list.add_phantom("w#cor#z", 0);
  ModelList list;
  list.blocks.insert("user");
  // The models are added out of order on purpose, so that each rule of the sort has something to
  // move.
  add(list, v, "z ~ x", "user");
  add(list, v, "y ~ x", block::predef::hidden);
  add(list, v, "x#cor#y ~ 0");
  add(list, v, "y.missing ~ x");
  add(list, v, "y ~ x");
  add(list, v, "f ~ x");
  add(list, v, "w#cor#z ~ 0");
  add(list, v, "b12 ~ x");
  add(list, v, "z ~ x", block::predef::imputation);
  add(list, v, "var(y) ~ x");
  // Built by hand because optimize does not run here. It shares block number 1 with the ordinary
  // models, so only its kind decides its place among them.
  Model block(model::anyVariable(data::variable::_multi, model::type::multivariate));
  block.fixed.emplace_back(v["x"], model::type::plain);
  block.blockName = "";
  block.blockNumber = 1;
  list.models.push_back(block);

  list.sort();
  // Between the blocks the order is imputation, the default block, the user's block and then
  // hidden. Kind and outcome count only inside a block, which is why "z ~ Intercept x" appears
  // both first and near the end.
  EXPECT_EQ(commands(list), (std::vector<std::string>{
                                "z ~ Intercept x",       // imputation block
                                "f ~ x",                 // latent
                                "b12 ~ Intercept x",     // ordinary, by outcome term
                                "y ~ Intercept x",
                                "var(y) ~ Intercept x",  // its outcome term reads "yvar(y)"
                                "y.missing ~ Intercept x",
                                "x <-> x ",              // block
                                "x#cor#y",               // phantom, higher level first
                                "w#cor#z",
                                "z ~ Intercept x",  // user block
                                "y ~ Intercept x",  // hidden block
                            }));
}

TEST_F(ModelListCleanup, SortKeepsTheOrderOfEquivalentModels) {
  auto v = outcomes();
  v.list.add_phantom("y1#cor#y2", 0);
  v.list.add_phantom("y3#cor#y4", 0);
  v.list.add_phantom("y1#cor#y3", 0);
  // The three phantoms have the same level and so compare equal. Sorting them by name would move
  // y3#cor#y4 to the end, but it must stay first as it was added. y1 and y2 do change places,
  // because ordinary models are ordered by outcome.
  ModelList list = model_test::listOf(
      v, {"y3#cor#y4 ~ 0", "y1#cor#y2 ~ 0", "y2 ~ x", "y1#cor#y3 ~ 0", "y1 ~ x"});
  list.sort();
  EXPECT_EQ(commands(list),
            (std::vector<std::string>{"y1 ~ Intercept x", "y2 ~ Intercept x", "y3#cor#y4",
                                      "y1#cor#y2", "y1#cor#y3"}));
}

}  // namespace
}  // namespace velto
