/*
 * Checks a term once it exists: the names it shows, the data columns it stands for, the levels at
 * which it is random, and how it compares, sorts and prints. Most terms are built directly from a
 * variable and a kind, without the parser, so a failure here points to the term itself. Names,
 * columns and parameters are parallel lists, and code that walks them together relies on equal
 * lengths. Equality, the looser compare() and the order by name follow different rules, and each
 * has its own test.
 */
#include "model/any_variable.hpp"
#include "model/compare.hpp"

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
using strings = std::vector<std::string>;

// Two-level variables plus one whose short name differs from its full name, so that a method using
// the wrong one of the two shows up.
struct Terms : ::testing::Test {
  model_test::variables two = model_test::two_level();
  model_test::var_ptr math;  // shortened for the report: "MathScore" shows as "MathS"

  void SetUp() override {
    math = two.add("MathScore", 1);
    two.cluster_means({"MathScore"});
    // Changes only the short name: name() gives MathS from here on, while names() and the full
    // forms still give MathScore.
    math->rename("MathS");
  }

  // Sets the modifier after construction, so the parameter of the term stays as the constructor
  // left it.
  anyVariable with(const model_test::var_ptr& v, model::type kind, const data::modifier& m) {
    anyVariable t(v, kind);
    t.modifier = m;
    return t;
  }
};

// The lower-case form lowers the variable name only: the selection keeps [ID] and Intercept keeps
// its capital. For the two PARAMETER kinds the modifier holds a distribution or an expression, so
// it stays out of the names, except that fullname_lower() of an intercept still appends it, giving
// Intercepta.
TEST_F(Terms, NameFormsUseShortAndFullNamesSuffixAndModifier) {
  const data::modifier id(two["ID"]);
  struct Case {
    anyVariable term;
    strings forms;  // nameNoModifier, name, fullname_noModifer, fullname_lower
  };
  const std::vector<Case> cases = {
      {with(math, model::plain, id), {"MathS", "MathS[ID]", "MathScore", "mathscore[ID]"}},
      {with(math, model::mean, id),
       {"MathS.mean", "MathS.mean[ID]", "MathScore.mean", "mathscore.mean[ID]"}},
      {with(math, model::missing, data::modifier()),
       {"MathS.missing", "MathS.missing", "MathScore.missing", "mathscore.missing"}},
      {with(two["1"], model::plain, id), {"Intercept", "Intercept[ID]", "Intercept", "Intercept[ID]"}},
      {with(math, model::parameter_statement, data::modifier("normal")),
       {"MathS", "MathS", "MathScore", "mathscore"}},
      {with(math, model::parameter_computation, data::modifier("a*B")),
       {"MathS", "MathS", "MathScore", "mathscore"}},
      // The PARAMETER kinds come before the intercept in the short forms only.
      {with(two["1"], model::parameter_computation, data::modifier("a")),
       {"1", "1", "Intercept", "Intercepta"}},
  };
  for (const Case& c : cases) {
    const strings got = {c.term.nameNoModifier(), c.term.name(), c.term.fullname_noModifer(),
                         c.term.fullname_lower()};
    EXPECT_EQ(got, c.forms);
  }
}

// A categorical variable has one column for each category after the first, so g gives g.2 and g.3,
// and a selection is repeated on both. A mean without a selection still names its cluster, as in
// x.mean[ID].
TEST_F(Terms, NamesIndicatorsAndParametersHaveOneEntryPerColumn) {
  const model_test::var_ptr g = two["g"], x = two["x"], o3 = two["o3"], y = two["y"];
  struct Case {
    anyVariable term;
    strings names;
    std::vector<unsigned> columns;
  };
  const std::vector<Case> cases = {
      {anyVariable(x, model::plain), {"x"}, {x->index}},
      {with(x, model::plain, data::modifier(two["ID"])), {"x[ID]"}, {x->index}},
      {anyVariable(g, model::plain), {"g.2", "g.3"}, g->getIndex()},
      {with(g, model::plain, data::modifier(two["ID"])), {"g.2[ID]", "g.3[ID]"}, g->getIndex()},
      {anyVariable(x, model::mean), {"x.mean[ID]"}, x->means},
      {anyVariable(o3, model::latent), {"o3.latent"}, o3->latents},
      {anyVariable(y, model::missing), {"y.missing"}, y->rstars},
      {with(two["1"], model::plain, data::modifier(two["ID"])), {"Intercept[ID]"}, {two["1"]->index}},
      {anyVariable(math, model::plain), {"MathScore"}, {math->index}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term.name());
    EXPECT_EQ(c.term.names(), c.names);
    EXPECT_EQ(c.term.indicator(), c.columns);
    // The parameter list has to match the names one to one, or coefficients would be paired with
    // the wrong columns.
    EXPECT_EQ(c.term.parameter().size(), c.names.size());
  }
  anyVariable labelled(g, model::plain, data::modifier(), std::string("b"));
  // The single label given to g is repeated for both of its columns.
  for (const model::parameter& p : labelled.parameter()) EXPECT_EQ(p.label(), "b");
}

TEST(TermsThreeLevel, ClusterMeansAreSelectedByTheModifier) {
  model_test::variables three = model_test::three_level();
  const model_test::var_ptr x = three["x"];
  anyVariable all(x, model::mean);
  // Without a modifier the mean stands for every cluster level, one column each, with L2 before
  // L3.
  EXPECT_EQ(all.names(), (strings{"x.mean[L2]", "x.mean[L3]"}));
  EXPECT_EQ(all.indicator(), x->means);
  anyVariable top(x, model::mean);
  top.modifier = data::modifier(three["L3"]);
  EXPECT_EQ(top.names(), (strings{"x.mean[L3]"}));
  // The second entry of means belongs to L3, following the order of the names above.
  EXPECT_EQ(top.indicator(), (std::vector<unsigned>{x->means[1]}));

  // A selection picks one cluster level; a plain term is random at every one.
  anyVariable at_l2(x, model::plain);
  at_l2.modifier = data::modifier(three["L2"]);
  // The level numbers of isRE() do not follow the positions in means: L2 answers to 1 here,
  // although its mean comes first in that list.
  EXPECT_TRUE(at_l2.isRE(1));
  EXPECT_FALSE(at_l2.isRE(0));
  EXPECT_TRUE(anyVariable(x, model::plain).isRE(0));
  EXPECT_TRUE(anyVariable(x, model::plain).isRE(1));
  // A negative level matches nothing, even for a plain term that is random at both cluster levels.
  EXPECT_FALSE(anyVariable(x, model::plain).isRE(-1));
  // Cluster means and named effects of top-level variables vary at no level.
  EXPECT_TRUE(anyVariable(x, model::mean).isRE(0));
  EXPECT_FALSE(anyVariable(three["w3"], model::mean).isRE(0));
  EXPECT_TRUE(anyVariable(three["w2"], model::mean).isRE(0));
}

TEST_F(Terms, NamedEffectOfTopLevelIdentifierIsNoRandomEffect) {
  EXPECT_FALSE(anyVariable(two["u"], model::randef).isRE(0));
}

// Variable, kind and modifier decide equality; label and fixed value do not, so x@b and x@2 are
// the same term.
TEST_F(Terms, EqualityIgnoresTheCoefficientAndMatchesTransformedOutcomes) {
  const model_test::var_ptr x = two["x"];
  const anyVariable plain(x, model::plain);
  const anyVariable labelled(x, model::plain, data::modifier(), std::string("b"));
  const anyVariable fixed(x, model::plain, data::modifier(), 2.0);
  const anyVariable selected = with(x, model::plain, data::modifier(two["ID"]));
  const anyVariable transformed(plain, std::string("log(x)"));
  const anyVariable other_transform(plain, std::string("exp(x)"));

  EXPECT_TRUE(plain == labelled);
  EXPECT_TRUE(plain == fixed);
  EXPECT_FALSE(plain == selected);
  EXPECT_FALSE(plain == anyVariable(x, model::mean));
  EXPECT_FALSE(plain == anyVariable(two["z"], model::plain));
  // An untransformed term equals any transformation of its variable, from either side, yet log(x)
  // and exp(x) differ. Equality is therefore not transitive, and grouping terms by it can depend
  // on their order.
  EXPECT_TRUE(plain == transformed);
  EXPECT_TRUE(transformed == plain);
  EXPECT_FALSE(transformed == other_transform);
  // Modifier texts compare run by run: letter case and leading zeros do not count.
  EXPECT_TRUE(with(x, model::plain, data::modifier("Ab01")) ==
              with(x, model::plain, data::modifier("aB1")));
  EXPECT_FALSE(with(x, model::plain, data::modifier("ab1")) ==
               with(x, model::plain, data::modifier("ab2")));
  // Selections that refer to variables match by variable.
  EXPECT_TRUE(with(x, model::plain, data::modifier::phantom(two["z"])) ==
              with(x, model::plain, data::modifier::phantom(two["z"])));
  EXPECT_FALSE(with(x, model::plain, data::modifier::phantom(two["z"])) ==
               with(x, model::plain, data::modifier::phantom(two["y"])));

  // The looser comparison asks only for variable and kind.
  EXPECT_TRUE(model::compare(plain, selected));
  EXPECT_FALSE(model::compare(plain, anyVariable(x, model::mean)));
}

TEST(TermOrder, NamesSortNaturally) {
  auto term = [](const std::string& name) {
    // All descriptors share the same index, level and type, so the name alone can decide the
    // order.
    return anyVariable(std::make_shared<data::variable>(0, name, 0, data::continuous),
                       model::plain);
  };
  EXPECT_TRUE(term("x2") < term("x10"));
  EXPECT_FALSE(term("x10") < term("x2"));
  EXPECT_TRUE(term("b") < term("b1"));
  EXPECT_FALSE(term("b1") < term("b"));
  // The first run of letters decides before any digits are looked at: a comes before b, whatever
  // follows.
  EXPECT_TRUE(term("a9z") < term("b"));
  EXPECT_FALSE(term("X1") < term("x1"));
  EXPECT_FALSE(term("x1") < term("X1"));
  // Names that are equal, or differ only in letter case, sort neither way, as std::sort and
  // ordered containers require.
  EXPECT_FALSE(term("x1") < term("x1"));
  EXPECT_TRUE(term("x1a") < term("x1b"));
}

TEST_F(Terms, TransformedOutcomeKeepsTheSpellingOfTheVariable) {
  const anyVariable y(two["y"], model::plain, data::modifier(), std::string("lam"));
  // The blanks are removed and Y takes the spelling of the variable, so log( Y ) + 1 is stored as
  // log(y)+1. The label of the original term moves along.
  const anyVariable t(y, std::string("log( Y ) + 1"));
  EXPECT_TRUE(t.isTransformed);
  EXPECT_EQ(t.modifier.text, "log(y)+1");
  EXPECT_EQ(t.param.label(), "lam");
  // A transformed term must have a text; an empty one counts as an internal error.
  EXPECT_THROW(anyVariable(y, std::string("")), error_debug);
}

TEST_F(Terms, PrinterShowsFixedValuesAndLabels) {
  const model_test::var_ptr x = two["x"];
  auto printed = [](const anyVariable& t) {
    std::ostringstream out;
    out << t;
    return out.str();
  };
  EXPECT_EQ(printed(anyVariable(x, model::plain)), "x");
  // Whole values get six decimals here, unlike in parameter::name(), which writes 2.0 as @2.
  EXPECT_EQ(printed(anyVariable(x, model::plain, data::modifier(), 1.0)), "x@1.000000");
  EXPECT_EQ(printed(anyVariable(x, model::plain, data::modifier(), std::string("Beta"))), "x@beta");
  EXPECT_EQ(printed(with(x, model::mean, data::modifier(two["ID"]))), "x.mean[ID]");
  // A term whose columns cannot be named prints its name alone.
  EXPECT_EQ(printed(with(x, model::mean, data::modifier("[nosuch]"))), "x.mean[nosuch]");
}

}  // namespace
}  // namespace velto
