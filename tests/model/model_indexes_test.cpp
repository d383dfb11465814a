/*
 * Checks how a parsed Model turns its terms into column indexes, term subsets, parameter labels,
 * random-effect names and loading positions. Most tests build a fixture of variables, parse a
 * statement against it and compare the result with columns looked up by name in that same fixture,
 * so expectations do not rest on the fixture's numbering. Where a test needs a state beyond what
 * it parsed, it edits the model's outcome, random, phantom or compute lists afterwards and then
 * asks again. Levels count from 0 at the top, so the records of a two-level fixture sit at level
 * 1.
 */
#include "model/model.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::parse;
using model_test::var_ptr;
using model_test::with_levels;
using columns = std::vector<unsigned>;

// Gives the variable's single own column. For the nominal g that is the raw category column, not
// its dummy codes, which have to be asked for as g.2 and g.3.
unsigned col(const model_test::variables& v, const std::string& name) { return v[name]->index; }

// Puts a space only before the second and later names, so an empty list gives "", which the tests
// use to say that nothing matched.
std::string joined(const std::vector<model::anyVariable>& terms) {
  std::string out;
  for (const model::anyVariable& term : terms) out += (out.empty() ? "" : " ") + term.name();
  return out;
}

// An unlabelled parameter comes out as "", so the result still shows how many parameters there
// were and in which position each one stands.
std::vector<std::string> labels(const std::vector<model::parameter>& params) {
  std::vector<std::string> out;
  for (const model::parameter& p : params) out.push_back(p.name());
  return out;
}

using texts = std::vector<std::string>;

/// A phantom variable at `level` as the model list would add it, as a term.
model::anyVariable phantomTerm(model_test::variables& v, const std::string& name, unsigned level,
                               const std::string& modifier = "") {
  // The variable has to be in the list before the next line can look it up by name.
  v.list.add_phantom(name, level);
  model::anyVariable term(v[name], model::phantom);
  // The modifier names the random effect that the phantom loads on; lambdaInd reads it for
  // phantoms at a cluster level. Left empty, the term keeps its default.
  if (!modifier.empty()) term.modifier = data::modifier(modifier);
  return term;
}

TEST(ModelIndexes, ColumnsOfOutcomesAndFixedTerms) {
  auto v = model_test::two_level();
  const Model m = parse(v, "y ~ x g x.mean o3.latent");
  EXPECT_EQ(m.yind(), columns{col(v, "y")});
  EXPECT_EQ(m.rawIndicators(), columns{col(v, "y")});
  // The intercept comes first although the statement never writes it, then the terms in written
  // order. The nominal g widens into two dummy columns, so five terms give six columns.
  EXPECT_EQ(m.xind(), (columns{col(v, "1"), col(v, "x"), col(v, "g.2"), col(v, "g.3"),
                               v["x"]->means[0], v["o3"]->latents[0]}));

  // Outcome columns by term kind: a nominal outcome gives its dummy codes, a
  // ".missing" outcome its indicator column in the sampled set but its
  // r-star column in the raw set.
  const Model nominal = parse(v, "g ~ x");
  EXPECT_EQ(nominal.yind(), (columns{col(v, "g.2"), col(v, "g.3")}));
  EXPECT_EQ(nominal.rawIndicators(), columns{col(v, "g")});
  Model latent = parse(v, "y ~ x");
  // Overwriting the outcome of a parsed model makes both index sets return the variable's whole
  // list of latent columns.
  latent.outcomes.front() = model::anyVariable(v["o3"], model::latent);
  EXPECT_EQ(latent.yind(), v["o3"]->latents);
  EXPECT_EQ(latent.rawIndicators(), v["o3"]->latents);
  const Model missing = parse(v, "y.missing ~ x");
  EXPECT_EQ(missing.yind(), columns{col(v, "y")});
  EXPECT_EQ(missing.rawIndicators(), v["y"]->rstars);
}

struct LevelRow {
  int data_levels;
  std::string statement;
  // A nominal predictor is written as its dummy names here. An empty outer list means that no
  // cluster level exists.
  std::vector<std::vector<std::string>> zind;  ///< names, cluster level above the outcome first
};

TEST(ModelIndexes, RandomColumnsPerClusterLevel) {
  // A random intercept is added unless the statement writes 0 or places the intercept itself, as
  // 1[L3] does, which leaves level 2 without one. A term with a level suffix stays at that level
  // and a bare term goes to each cluster level: in "x[L2] z", x appears once and z twice. In the
  // last row the outcome w2 has only one level above it, so three data levels give one list.
  const LevelRow rows[] = {
      {1, "y ~ x", {}},
      {2, "y ~ x", {{"1"}}},
      {2, "y ~ x | 0 x g", {{"x", "g.2", "g.3"}}},
      {2, "y ~ x | x[ID]", {{"1", "x"}}},
      {3, "y ~ x | x", {{"1", "x"}, {"1", "x"}}},
      {3, "y ~ x | x[L2] z", {{"1", "x", "z"}, {"1", "z"}}},
      {3, "y ~ x | 1[L3] x", {{"x"}, {"1", "x"}}},
      {3, "w2 ~ w3 | w3", {{"1", "w3"}}},
  };
  for (const LevelRow& row : rows) {
    auto v = with_levels(row.data_levels);
    const Model m = parse(v, row.statement);
    std::vector<columns> expected;
    for (const auto& names : row.zind) {
      expected.emplace_back();
      for (const std::string& n : names) {
        // One variable may own several columns, so they are appended as a range to the list of the
        // current level.
        const std::vector<unsigned> c = v[n]->getIndex();
        expected.back().insert(expected.back().end(), c.begin(), c.end());
      }
    }
    EXPECT_EQ(m.zind(), expected) << row.statement;
  }
}

TEST(ModelIndexes, TopLevelMeanAndNamedEffectBelongToNoLevel) {
  auto v = model_test::two_level();
  Model m = parse(v, "y ~ x | 0 x");
  // Neither of these appended terms yields a column or counts as a random effect: n_re() stays 1
  // for the slope of x, and index 1 is already past the end.
  m.random.emplace_back(v["w"], model::mean);
  m.random.emplace_back(v["u"], model::randef);
  EXPECT_EQ(m.zind(), std::vector<columns>{columns{col(v, "x")}});
  EXPECT_EQ(m.n_re(), 1);
  EXPECT_EQ(m.reName(1), "");
}

TEST(ModelIndexes, ComputationColumnSets) {
  auto v = model_test::three_level();
  const Model m = parse(v, "y ~ x x*g | (x*z)");
  // A product with a nominal factor becomes one column set per dummy code, so x*g gives (x, g.2)
  // and (x, g.3).
  const std::vector<columns> fixedSets = {{col(v, "x"), col(v, "g.2")}, {col(v, "x"), col(v, "g.3")}};
  EXPECT_EQ(m.xindInter(), fixedSets);
  // Random computations are not tied to a level: every level holds them all.
  const std::vector<columns> randomSets = {{col(v, "x"), col(v, "z")}};
  EXPECT_EQ(m.zindInter(), (std::vector<std::vector<columns>>{randomSets, randomSets}));

  auto single = model_test::single_level();
  // Without a cluster level there is no outer entry at all, rather than one empty entry.
  EXPECT_TRUE(parse(single, "y ~ x x*z").zindInter().empty());
}

TEST(ModelIndexes, PhantomColumnsFromTheOutcomeLevelUp) {
  auto v = model_test::two_level();
  Model m = parse(v, "y ~ x");
  EXPECT_TRUE(m.dind().empty());
  // The phantoms are pushed with the cluster level first, yet dind() starts at the outcome's
  // level. Within a level the push order stays: z before x.
  m.phantom.push_back(phantomTerm(v, "y#cor#w", 0));
  m.phantom.push_back(phantomTerm(v, "y#cor#z", 1));
  m.phantom.push_back(phantomTerm(v, "y#cor#x", 1));
  EXPECT_EQ(m.dind(), (std::vector<columns>{{col(v, "y#cor#z"), col(v, "y#cor#x")},
                                            {col(v, "y#cor#w")}}));

  auto single = model_test::single_level();
  Model one = parse(single, "y ~ x");
  // With a single level the records themselves are at level 0, so this phantom belongs to the
  // outcome's own level.
  one.phantom.push_back(phantomTerm(single, "y#cor#z", 0));
  EXPECT_EQ(one.dind(), std::vector<columns>{columns{col(single, "y#cor#z")}});
}

TEST(ModelIndexes, SubsetSortsAndRemovesRepeats) {
  auto v = model_test::two_level();
  // The statement names z before x and repeats x in the product and the random part, so both the
  // sorting and the removal of repeats show in the results.
  const Model m = parse(v, "y ~ z x x*z | x");
  EXPECT_EQ(joined(m.subset(model::plain, false)), "Intercept x z");
  // The flag adds the outcome, which is sorted in among the terms instead of being put first.
  EXPECT_EQ(joined(m.subset(model::plain, true)), "Intercept x y z");
  EXPECT_EQ(joined(m.subset(model::mean, true)), "");
  // A level suffix makes a distinct term, so x.mean and x.mean[ID] both stay.
  EXPECT_EQ(joined(parse(v, "y ~ z.mean x.mean[ID] x.mean").subset(model::mean, false)),
            "x.mean x.mean[ID] z.mean");
}

// Builds a multivariate block by hand: the outcome is the shared placeholder variable and the
// members are stored in the fixed list.
Model block(model_test::variables& v) {
  Model m(model::anyVariable(data::variable::_multi, model::multivariate));
  m.fixed.emplace_back(v["y"], model::plain);
  m.fixed.emplace_back(v["x"], model::plain);
  return m;
}

TEST(ModelIndexes, BlockMembersAreOutcomesNotTerms) {
  auto v = model_test::two_level();
  const Model m = block(v);
  const model::anyVariable y(v["y"], model::plain);
  EXPECT_FALSE(m.has(y, false));
  EXPECT_FALSE(m.has(y, true));
  EXPECT_FALSE(m.has(v["y"], false));
  // Although stored as fixed terms, the members are returned only when outcomes are asked for.
  EXPECT_EQ(joined(m.subset(model::plain, true)), "x y");
  EXPECT_EQ(joined(m.subset(model::plain, false)), "");
}

TEST(ModelIndexes, HasSearchesTermsComputationsAndDefinedNames) {
  auto v = model_test::two_level();
  // The last argument of has() says whether outcomes count. The kind of term must match as well,
  // so a plain x does not answer for the mean of x.
  const Model m = parse(v, "y ~ x x*g | z");
  const model::anyVariable y(v["y"], model::plain);
  const model::anyVariable g(v["g"], model::plain);
  EXPECT_FALSE(m.has(y, false));
  EXPECT_TRUE(m.has(y, true));
  EXPECT_TRUE(m.has(g, false));  // inside the product only
  EXPECT_TRUE(m.has(model::anyVariable(v["z"], model::plain), false));
  EXPECT_FALSE(m.has(model::anyVariable(v["x"], model::mean), false));

  EXPECT_TRUE(m.has(v["g"], model::plain, false));
  EXPECT_FALSE(m.has(v["g"], model::mean, false));
  EXPECT_FALSE(m.has(v["y"], model::plain, false));
  EXPECT_TRUE(m.has(v["y"], model::plain, true));

  // This overload takes no kind, and a use inside a product is enough.
  EXPECT_TRUE(m.has(v["g"], false));
  EXPECT_FALSE(m.has(v["w"], false));

  // A computation that reaches a column only through a defined name.
  Model defined = parse(v, "y ~ x");
  // The chain is d + 1, then d = W * 2, then W as the column of w. The computation gets an empty
  // term list, so only following the definitions can find w.
  v.defines.define_data("W", col(v, "w"));
  ASSERT_TRUE(v.defines.define("d", "W * 2"));
  defined.fixedCompute.emplace_back(std::vector<model::anyVariable>{}, model::parameter(),
                                    &v.defines, "d + 1");
  EXPECT_TRUE(defined.has(v["w"], false));
  EXPECT_FALSE(defined.has(v["z"], false));
}

TEST(ModelIndexes, RepeatedTermsGiveOneEntryPerLaterCopy) {
  // Three copies of x give two entries. The fixed list reports the earlier copies, as their labels
  // show: "x@a z x" yields x@a. A mean is another kind of term, so z.mean is no repeat of z.
  const std::pair<std::string, std::string> fixedRows[] = {
      {"y ~ x z", ""},
      {"y ~ x@a z x", "x@a"},
      {"y ~ x@a x@b x", "x@a x@b"},
      {"y ~ x@a z@b x z.mean z", "x@a z@b"},
  };
  for (const auto& row : fixedRows) {
    auto v = model_test::two_level();
    EXPECT_EQ(model_test::terms(parse(v, row.first).duplicateFixed()), row.second) << row.first;
  }
  auto v = model_test::two_level();
  // The random list reports the later copy.
  const Model m = parse(v, "y ~ x | x z x@a");
  EXPECT_EQ(model_test::terms(m.duplicateRandom()), "x@a");
  EXPECT_EQ(model_test::terms(m.duplicateFixed()), "");

  auto p = std::make_shared<data::variable>(99, "p", 0, data::parameter);
  Model statement(model::anyVariable(p, model::parameter_statement));
  // A parameter statement is exempt: the same term twice is not reported.
  statement.fixed = {model::anyVariable(v["x"], model::plain), model::anyVariable(v["x"], model::plain)};
  EXPECT_TRUE(statement.duplicateFixed().empty());
}

TEST(ModelIndexes, RandomParametersOfALevel) {
  auto v = model_test::three_level();
  Model m = parse(v, "y ~ x | x (x*z) z[L2]@b g");
  // A fixed value is named with six decimals, hence "@0.500000" below.
  m.randomCompute.front().param = model::parameter(0.5);
  // Terms of the level first, then the computations, which every level holds.
  EXPECT_EQ(labels(m.randomParameters(1u)), (texts{"", "", "@b", "", "", "@0.500000"}));
  EXPECT_EQ(labels(m.randomParameters(0u)), (texts{"", "", "", "", "@0.500000"}));
  // The cast wraps to the largest unsigned value, which matches no level; the result is empty,
  // without even the computations.
  EXPECT_TRUE(m.randomParameters(static_cast<unsigned>(-1)).empty());
}

TEST(ModelIndexes, ConstraintsListTheLabelledParameters) {
  auto v = model_test::two_level();
  Model m = parse(v, "y ~ x@b1 g@b2 z x*z@d | z@c (x*w)@e");
  m.residualVariance = model::parameter::labelled("s");
  // The order is fixed terms, random terms, fixed computations, random computations, then the
  // residual variance. Unlabelled parameters are skipped, and @b2 appears twice because g has two
  // dummy columns.
  EXPECT_EQ(labels(m.constraints()), (texts{"@b1", "@b2", "@b2", "@c", "@d", "@e", "@s"}));

  Model transformed = parse(v, "yjt(y) ~ x");
  ASSERT_EQ(transformed.link, model::link_yjt);
  EXPECT_TRUE(transformed.constraints().empty());
  transformed.outcomes.front().param = model::parameter::labelled("Lambda");
  // The name is in lower case although the label was given as "Lambda"; rawLabel, checked below,
  // keeps its capitals.
  EXPECT_EQ(labels(transformed.constraints()), texts{"@lambda"});

  // A PARAMETER model stands for its own name as a label.
  auto p = std::make_shared<data::variable>(99, "Prior", 0, data::parameter);
  const Model statement(model::anyVariable(p, model::parameter_statement));
  const std::vector<model::parameter> own = statement.constraints();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].rawLabel, "Prior");
  EXPECT_TRUE(own[0].isLabelled && own[0].isEstimated);
  EXPECT_EQ(own[0].fixedValue, 0.0);
}

struct NameRow {
  int data_levels;
  std::string statement;
  std::vector<std::string> names;
};

TEST(ModelIndexes, RandomEffectNames) {
  // An implied intercept shows as the bare level, such as [ID], while one written as 1[L3] shows
  // as Intercept[L3]. Level 2 comes before level 3, and within a level the products follow the
  // terms.
  const NameRow rows[] = {
      {1, "y ~ x", {}},
      {2, "y ~ x", {"[ID]"}},
      {2, "y ~ x | x", {"[ID]", "x[ID]"}},
      {2, "y ~ x | x[ID]", {"[ID]", "x[ID]"}},
      {2, "y ~ x | 0 g (x*z)", {"g.2[ID]", "g.3[ID]", "x*z[ID]"}},
      {3, "y ~ x | x[L2]", {"[L2]", "x[L2]", "[L3]"}},
      {3, "y ~ x | 1[L3] x", {"x[L2]", "Intercept[L3]", "x[L3]"}},
  };
  for (const NameRow& row : rows) {
    auto v = with_levels(row.data_levels);
    const Model m = parse(v, row.statement);
    std::vector<std::string> names;
    for (int k = 0; k < m.n_re(); ++k) names.push_back(m.reName(k));
    EXPECT_EQ(names, row.names) << row.statement;
    // Indexes on either side of the valid range give an empty name instead of an error.
    EXPECT_EQ(m.reName(-1), "") << row.statement;
    EXPECT_EQ(m.reName(m.n_re()), "") << row.statement;
  }

  // With two outcomes the names repeat per outcome.
  auto v = model_test::two_level();
  Model twice = parse(v, "y ~ x | x");
  // Each outcome has two effects, so index 2 is the first effect of the second outcome.
  twice.outcomes.push_back(twice.outcomes.front());
  EXPECT_EQ(twice.reName(2), "[ID]");
  EXPECT_EQ(twice.reName(3), "x[ID]");
}

TEST(ModelIndexes, LoadingPositionOfAPhantomVariable) {
  auto v = model_test::two_level();
  Model m = parse(v, "y ~ x | x");
  m.phantom.push_back(phantomTerm(v, "y#cor#z", 1));
  m.phantom.push_back(phantomTerm(v, "y#cor#w", 0));
  // The modifier is matched without regard to case, so "X" finds x. Both "1" and "Intercept"
  // select the intercept, as does no modifier.
  m.phantom.push_back(phantomTerm(v, "y#cor#w2", 0, "X"));
  m.phantom.push_back(phantomTerm(v, "y#cor#w3", 0, "1"));
  m.phantom.push_back(phantomTerm(v, "y#cor#w4", 0, "Intercept"));
  // At the outcome's level: the position among that level's phantoms.
  EXPECT_EQ(m.lambdaInd(v["y#cor#z"]), 0);
  // At the cluster level: position p among that level's four phantoms, plus
  // four for each random effect before the one it loads on.
  EXPECT_EQ(m.lambdaInd(v["y#cor#w"]), 0);
  // Position 1 at the cluster level, plus four because only the intercept precedes x.
  EXPECT_EQ(m.lambdaInd(v["y#cor#w2"]), 1 + 4);
  EXPECT_EQ(m.lambdaInd(v["y#cor#w3"]), 2);
  EXPECT_EQ(m.lambdaInd(v["y#cor#w4"]), 3);
}

/// The message a call is refused with; internal errors marked as such.
template <typename Call>
std::string refusal(Call call) {
  // Handlers are tried in order, so error_debug is caught before the more general one; only then
  // does its message get the prefix. Exceptions of other types pass through.
  try {
    call();
  } catch (const error_debug& e) {
    return std::string("internal error: ") + e.what();
  } catch (const error& e) {
    return e.what();
  }
  // Reached only when nothing was thrown, so a missing refusal shows up as a text mismatch.
  return "accepted";
}

TEST(ModelIndexes, LoadingPositionErrors) {
  auto v = model_test::two_level();
  Model m = parse(v, "y ~ x | x");
  // The modifier z matches no random effect, since the model has only the intercept and x.
  m.phantom.push_back(phantomTerm(v, "y#cor#z###ID####", 0, "z"));
  EXPECT_EQ(refusal([&] { m.lambdaInd(v["y#cor#z###ID####"]); }),
            "ERROR: Cannot specify correlation. The random effect does not exist\n"
            "         correlation:  y <-> z[ID]");

  Model several = parse(v, "y ~ x | x");
  // A second outcome alone is enough for the refusal, even though the phantom itself is valid.
  several.outcomes.emplace_back(v["z"], model::plain);
  several.phantom.push_back(phantomTerm(v, "y#cor#w", 0));
  EXPECT_EQ(refusal([&] { several.lambdaInd(v["y#cor#w"]); }),
            "ERROR: Does not support multivairate models.");

  // A cluster-level model has no identifier for the records' level.
  Model cluster = parse(v, "w ~ x.mean");
  // The outcome w is at level 0, so this phantom lies below it, at the records' level.
  cluster.phantom.push_back(phantomTerm(v, "w#cor#y", 1));
  EXPECT_EQ(refusal([&] { cluster.lambdaInd(v["w#cor#y"]); }),
            "internal error: Couldn't find correct identifier.");
}

}  // namespace
}  // namespace velto
