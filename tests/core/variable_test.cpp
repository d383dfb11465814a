/*
 * Checks, through exact expected values, how variable descriptors answer for their columns, names,
 * roles and centring, and how a modifier picks among their means and random effects. The fixtures
 * build small graphs of shared pointers: a nominal variable with its codes, a variable below two
 * identifiers, and a random slope linked to its outcome and cluster. Most calls on codes and
 * random effects go through base pointers, so the derived behaviour has to be reached by dispatch.
 * Expected refusals mostly pass through a helper that turns the exception into a kind and a text,
 * since both are compared. Several tests then read the object again to show that a refused call
 * left it unchanged.
 */
#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "core/modifier.hpp"
#include "core/random_variable.hpp"
#include "core/variable.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

using data::variable;
using var_ptr = std::shared_ptr<variable>;

// Runs `call` and returns the text of the exception it throws, with its kind.
struct thrown {
  std::string kind;  // "none", "error" or "error_debug"
  std::string text;
};

// Tries error_debug first, so an exception that fits both handlers is recorded as the debug kind.
// Any other exception type is not caught here and goes on to the caller.
thrown run(const std::function<void()>& call) {
  try {
    call();
  } catch (const error_debug& e) {
    return {"error_debug", e.what()};
  } catch (const error& e) {
    return {"error", e.what()};
  }
  // A call that returns normally yields an empty text, so a test comparing only the text still
  // fails when the expected exception is missing.
  return {"none", ""};
}

// A nominal variable at level 1 with two dummy codes; the codes are reached
// only through pointers to their `data::variable` part.
struct Nominal : ::testing::Test {
  // The arguments are column, name, level and type. This member must stay declared before the two
  // codes: members are initialised in declaration order, and both codes take this pointer in their
  // constructors.
  var_ptr nom = std::make_shared<variable>(3, "group", 1, data::nominal);
  var_ptr d1 = std::make_shared<data::dummy>(7, "group.2", nom);
  var_ptr d2 = std::make_shared<data::dummy>(8, "group.3", nom);

  // The constructors link each code to its parent; these calls add the opposite link. Without them
  // the nominal variable would answer as a plain one, with its own column 3. Their order is also
  // the order in which columns 7 and 8 are reported.
  void SetUp() override {
    nom->setDummy(d1);
    nom->setDummy(d2);
  }
};

TEST_F(Nominal, DummyCodesShareTheParentsRoleCentringAndFixedFlag) {
  EXPECT_EQ(d1->type, data::dummy_code);
  EXPECT_EQ(d1->level, 1u);
  EXPECT_EQ(d1->index, 7u);

  // The role is set through one code and read through the parent and the other code, which shows
  // that it is held once for the whole group.
  d1->outcome();
  EXPECT_EQ(nom->usage(), data::usage_outcome);
  EXPECT_EQ(d2->usage(), data::usage_outcome);
  d2->covariate();  // the parent is an outcome and stays one
  EXPECT_EQ(nom->usage(), data::usage_outcome);

  // Centring is set on the parent because a code refuses these setters. The two values differ, so
  // a getter that returned the wrong one of the pair would be noticed.
  nom->setCentered(data::center_grand);
  nom->setCenteredMeans(data::center_group);
  EXPECT_EQ(d1->centered(), data::center_grand);
  EXPECT_EQ(d1->centeredMeans(), data::center_group);

  // Unlike centring, the fixed flag may be set through a code, and it then reaches the parent and
  // the sibling.
  d2->fixed(true);
  EXPECT_TRUE(nom->fixed());
  EXPECT_TRUE(d1->fixed());
}

// The counterpart of the outcome case above: here the group has no role yet, so the request made
// through a code takes effect.
TEST_F(Nominal, CovariateRoleReachesTheParentThroughTheCode) {
  d1->covariate();
  EXPECT_EQ(nom->usage(), data::usage_covariate);
  EXPECT_EQ(d2->usage(), data::usage_covariate);
}

TEST_F(Nominal, DummyCodesRefuseDerivedColumns) {
  const std::string debug = "Invalid syntax for Dummy code variable.";
  struct Case {
    const char* what;
    std::function<void()> call;
    thrown expected;
  };
  // setMean is the one refusal of kind "error" with a text of its own; the others share the debug
  // text. The lambdas hold the fixture by reference, so they act on the same objects that are
  // inspected after the loop.
  const Case cases[] = {
      {"setMean", [&] { d1->setMean(9); },
       {"error", "ERROR: Cannot use '.mean' for individual dummy codes."}},
      {"setLatent", [&] { d1->setLatent(9); }, {"error_debug", debug}},
      {"setRstar", [&] { d1->setRstar(9); }, {"error_debug", debug}},
      {"setRandef", [&] { d1->setRandef(9, "u"); }, {"error_debug", debug}},
      {"setDummy", [&] { d1->setDummy(d2); }, {"error_debug", debug}},
      {"setCentered(column)", [&] { d1->setCentered(9, data::center_grand); }, {"error_debug", debug}},
      {"setCentered", [&] { d1->setCentered(data::center_grand); }, {"error_debug", debug}},
      {"setCenteredMeans", [&] { d1->setCenteredMeans(data::center_grand); }, {"error_debug", debug}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const thrown t = run(c.call);
    EXPECT_EQ(t.kind, c.expected.kind);
    EXPECT_EQ(t.text, c.expected.text);
  }
  // Nothing changed on the code or its parent.
  EXPECT_TRUE(d1->means.empty() && d1->latents.empty() && d1->rstars.empty());
  EXPECT_TRUE(d1->randoms.empty() && d1->dummies.empty());
  // A code that forwarded setCentered to its parent before refusing would leave center_grand here.
  EXPECT_EQ(nom->centered(), data::center_none);
  // The two codes come from SetUp; a setDummy that stored its argument before throwing could show
  // up as a third.
  EXPECT_EQ(nom->dummies.size(), 2u);
}

TEST_F(Nominal, NominalColumnsAreItsDummyCodes) {
  nom->outcome();
  nom->setCentered(data::center_grand);  // no centred column: the codes carry the data
  EXPECT_EQ(nom->getIndex(), (std::vector<unsigned>{7, 8}));
  EXPECT_EQ(nom->names(), (std::vector<std::string>{"group.2", "group.3"}));
  // A code answers with its own column even when the parent is a centred outcome.
  EXPECT_EQ(d1->getIndex(), (std::vector<unsigned>{7}));
}

// The base fields are filled by direct assignment with values that differ from the defaults, so
// finding the defaults after rename proves they were reset and not merely never set.
TEST_F(Nominal, RenamingACodeKeepsColumnParentAndValues) {
  d1->values = {2.0};
  // Fields that only a code's base part could hold start afresh.
  d1->ids = {nom};
  d1->role = data::usage_outcome;
  d1->centering = data::center_grand;
  d1->means_centering = data::center_group;
  d1->centered_column = 12;
  d1->fixed_flag = true;
  nom->level = 0;  // the code takes the parent's current level
  d1->rename("grp.2");
  EXPECT_EQ(d1->name, "grp.2");
  EXPECT_EQ(d1->given_name, "group.2");
  EXPECT_EQ(d1->index, 7u);
  EXPECT_EQ(d1->level, 0u);
  EXPECT_EQ(d1->type, data::dummy_code);
  EXPECT_EQ(d1->values, (std::vector<double>{2.0}));
  // The cast and the parent comparison show that the object is still a dummy with its link intact,
  // not just a plain descriptor with the same fields.
  EXPECT_EQ(std::dynamic_pointer_cast<data::dummy>(d1)->nominal(), nom);
  // The parent lists its codes by given name, so the new name "grp.2" does not appear here.
  EXPECT_EQ(nom->names(), (std::vector<std::string>{"group.2", "group.3"}));
  EXPECT_TRUE(d1->ids.empty());
  EXPECT_EQ(d1->role, data::usage_none);
  EXPECT_EQ(d1->centering, data::center_none);
  EXPECT_EQ(d1->means_centering, data::center_none);
  EXPECT_EQ(d1->centered_column, 0u);
  EXPECT_FALSE(d1->fixed_flag);
}

// Parent and code refer to each other. If both links were owning, each would keep the other alive
// and neither weak pointer would expire at the end of the block.
TEST(Variable, NominalAndItsCodesAreReleasedTogether) {
  std::weak_ptr<variable> watch_nominal, watch_code;
  std::shared_ptr<data::dummy> survivor;
  {
    auto nom = std::make_shared<variable>(3, "group", 1, data::nominal);
    auto code = std::make_shared<data::dummy>(7, "group.2", nom);
    nom->setDummy(code);
    watch_nominal = nom;
    watch_code = code;
    // This code knows its parent but is not registered with setDummy. The pointer declared outside
    // the block keeps it alive after the parent is gone.
    survivor = std::make_shared<data::dummy>(8, "group.3", nom);
  }
  EXPECT_TRUE(watch_nominal.expired());
  EXPECT_TRUE(watch_code.expired());
  // A code kept beyond its nominal variable reports the broken link.
  try {
    survivor->usage();
    FAIL() << "no throw";
  } catch (const error_debug& e) {
    EXPECT_STREQ("Dummy code without a nominal variable.", e.what());
  }
  // Renaming it is refused and leaves it as it was.
  survivor->ids = {std::make_shared<variable>(0, "school", 0, data::identifier)};
  // One identifier was stored just before, so a rename that cleared the base fields before
  // checking the parent would be caught by the size check below.
  EXPECT_THROW(survivor->rename("g3"), error_debug);
  EXPECT_EQ(survivor->name, "group.3");
  EXPECT_EQ(survivor->ids.size(), 1u);
}

TEST(Variable, NominalWithoutCodesIsAPlainVariable) {
  // The nominal type alone does not redirect to codes: with none registered, the variable reports
  // its own column 4 and its own name.
  variable v(4, "nom", 0, data::nominal);
  EXPECT_EQ(v.getIndex(), (std::vector<unsigned>{4}));
  EXPECT_EQ(v.names(), (std::vector<std::string>{"nom"}));
}

TEST(Variable, CentredOutcomesUseTheirCentredColumn) {
  struct Case {
    bool outcome;
    data::center how;
    unsigned expected;
  };
  // Column 12 is expected only when the role is outcome and the centring is not center_none. An
  // outcome given column 12 with center_none still answers 2, and so does a covariate under either
  // kind of centring.
  const Case cases[] = {
      {true, data::center_group, 12}, {true, data::center_grand, 12},
      {true, data::center_none, 2},   {false, data::center_group, 2},
      {false, data::center_grand, 2}, {false, data::center_none, 2},
  };
  for (const Case& c : cases) {
    variable v(2, "x", 1, data::continuous);
    if (c.outcome) v.outcome(); else v.covariate();
    v.setCentered(12, c.how);
    // The braces build a vector holding the one expected column; parentheses would build a vector
    // of that many zeros.
    EXPECT_EQ(v.getIndex(), std::vector<unsigned>{c.expected})
        << "outcome " << c.outcome << " centring " << c.how;
  }
}

TEST(Variable, CovariateRoleLeavesOutcomesConstantsIdentifiersAndRandomEffects) {
  struct Case {
    data::type type;
    data::usage before;
    data::usage after;
  };
  // Only the first row changes. An existing outcome or constant role is kept, while identifiers
  // and random effects stay without a role because of their type.
  const Case cases[] = {
      {data::continuous, data::usage_none, data::usage_covariate},
      {data::continuous, data::usage_covariate, data::usage_covariate},
      {data::continuous, data::usage_outcome, data::usage_outcome},
      {data::intercept, data::usage_constant, data::usage_constant},
      {data::identifier, data::usage_none, data::usage_none},
      {data::ranef, data::usage_none, data::usage_none},
  };
  for (const Case& c : cases) {
    variable v(0, "v", 0, c.type);
    // The role is written directly so that a row can start from any state, including
    // usage_constant.
    v.role = c.before;
    v.covariate();
    EXPECT_EQ(v.usage(), c.after) << "type " << c.type;
  }
}

TEST(Variable, ConstructorAndRename) {
  variable v(5, "longname", 2, data::ordinal);
  EXPECT_EQ(v.usage(), data::usage_none);
  EXPECT_EQ(v.centered(), data::center_none);
  EXPECT_EQ(v.centeredMeans(), data::center_none);
  EXPECT_EQ(v.centered_column, 0u);
  EXPECT_FALSE(v.fixed());
  EXPECT_EQ(v.given_name, "longname");
  // Gives the variable a mean column before the rename, to show that rename changes the name but
  // keeps the columns and the given name.
  v.setMean(20);
  v.rename("longn");
  EXPECT_EQ(v.name, "longn");
  EXPECT_EQ(v.given_name, "longname");
  EXPECT_EQ(v.means, (std::vector<unsigned>{20}));
  std::ostringstream os;
  os << v;
  EXPECT_EQ(os.str(), "longn");

  variable moved(std::move(v));
  EXPECT_EQ(moved.name, "longn");
  EXPECT_EQ(moved.means, (std::vector<unsigned>{20}));
}

TEST(Variable, MultiMarker) {
  const auto& m = variable::_multi;
  // ASSERT stops the test here, as the lines below dereference the pointer.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "#_multi_#");
  // 4294967295 is the largest 32-bit unsigned value; the marker carries it as both column and
  // level.
  EXPECT_EQ(m->index, 4294967295u);
  EXPECT_EQ(m->level, 4294967295u);
  EXPECT_EQ(m->type, data::multi_marker);
}

// A level-2 variable below a classroom and a school identifier, with one mean
// column per identifier.
struct Means : ::testing::Test {
  var_ptr classroom = std::make_shared<variable>(0, "Class", 1, data::identifier);
  var_ptr school = std::make_shared<variable>(1, "School", 0, data::identifier);
  var_ptr x = std::make_shared<variable>(2, "x", 2, data::continuous);

  void SetUp() override {
    // Identifiers and mean columns are matched by position, so the order here matters: column 10
    // belongs to Class and column 11 to School.
    x->ids = {classroom, school};
    x->setMean(10);
    x->setMean(11);
  }
};

TEST_F(Means, SelectsMeansByIdentifierIgnoringCase) {
  EXPECT_EQ(x->meanNames(), (std::vector<std::string>{"[Class]", "[School]"}));
  // A default modifier means no selection, so every mean is returned in the order it was added.
  EXPECT_EQ(x->getMeans(data::modifier()), (std::vector<unsigned>{10, 11}));
  EXPECT_EQ(x->getMeanNames(data::modifier()),
            (std::vector<std::string>{"[Class]", "[School]"}));
  // "[school]" matches the second mean name, "[School]", without regard to case, and so selects
  // the second column, 11.
  EXPECT_EQ(x->getMeans(data::modifier("[school]")), (std::vector<unsigned>{11}));
  EXPECT_EQ(x->getMeanNames(data::modifier("[SCHOOL]")), (std::vector<std::string>{"[School]"}));
  EXPECT_EQ(x->getMeans(data::modifier(classroom)), (std::vector<unsigned>{10}));
  // A modifier that only refers to a variable selects by its bare given name,
  // which no mean name matches.
  const thrown t = run([&] { x->getMeans(data::modifier::phantom(classroom)); });
  // The message joins the variable name, ".mean" and the modifier text, here "Class" without
  // brackets. The brackets are what a match with "[Class]" would need.
  EXPECT_EQ(t.text, "ERROR: Unable to find mean: 'x.meanClass'");
}

TEST_F(Means, ErrorsOfTheSelection) {
  const thrown miss = run([&] { x->getMeans(data::modifier("[district]")); });
  EXPECT_EQ(miss.kind, "error");
  EXPECT_EQ(miss.text, "ERROR: Unable to find mean: 'x.mean[district]'");
  const thrown miss_names = run([&] { x->getMeanNames(data::modifier("[district]")); });
  EXPECT_EQ(miss_names.kind, "error");
  EXPECT_EQ(miss_names.text, "ERROR: Unable to find mean: 'x.mean[district]'");

  x->setMean(12);  // three means, two identifiers
  // "[School]" names a real identifier, yet the call fails: with three columns for two identifiers
  // the pairing by position no longer holds, and this is reported as a debug error rather than a
  // missing mean.
  const thrown unset = run([&] { x->getMeans(data::modifier("[School]")); });
  EXPECT_EQ(unset.kind, "error_debug");
  EXPECT_EQ(unset.text, "Means not set!");
}

// The two lookups differ when there are no means: getMeans returns an empty list whatever the
// modifier, while getMeanNames reports the name as not found.
TEST(Variable, WithoutMeansAnyModifierGivesNoMeans) {
  variable x(2, "x", 1, data::continuous);
  EXPECT_TRUE(x.getMeans(data::modifier("[nowhere]")).empty());
  const thrown t = run([&] { x.getMeanNames(data::modifier("[nowhere]")); });
  EXPECT_EQ(t.kind, "error");
  EXPECT_EQ(t.text, "ERROR: Unable to find mean: 'x.mean[nowhere]'");
}

TEST(Variable, SelectsRandomEffectsByName) {
  variable y(0, "y", 1, data::continuous);
  // Both effects start with the placeholder column that variable::no_index stands for in the
  // fixture below; the second then gets a real column, 31.
  y.setRandef(4294967295u, "$1");
  y.setRandef(4294967295u, "$x");
  y.randoms[1] = 31;
  // Without a selection the placeholder is returned along with the real column, so callers must
  // expect it in the result.
  EXPECT_EQ(y.getRandom(data::modifier()), (std::vector<unsigned>{4294967295u, 31}));
  EXPECT_EQ(y.getRandom(data::modifier("$X")), (std::vector<unsigned>{31}));
  const thrown t = run([&] { y.getRandom(data::modifier("$z")); });
  EXPECT_EQ(t.kind, "error");
  EXPECT_EQ(t.text, "ERROR: Unable to find random effect: 'y$z'");
}

// A named random slope of x in the model of y across schools.
struct RandomVariable : ::testing::Test {
  // The outcome and the identifier must be declared before the random effect, whose constructor
  // takes both. Their levels differ, 1 and 0, so the test of the level can tell which one was
  // used.
  var_ptr y = std::make_shared<variable>(0, "y", 1, data::continuous);
  var_ptr school = std::make_shared<variable>(1, "school", 0, data::identifier);
  var_ptr re = std::make_shared<data::random>(random_effect("u1 = y | x[school]"), y, school,
                                              variable::no_index);
};

TEST_F(RandomVariable, TakesItsNameAndTheIdentifiersLevel) {
  EXPECT_EQ(re->name, "u1");
  EXPECT_EQ(re->given_name, "u1");
  EXPECT_EQ(re->type, data::ranef);
  EXPECT_EQ(re->level, 0u);
  EXPECT_EQ(re->index, 4294967295u);
  // convert gives a plain pointer into the object that the fixture's shared pointer owns, so it is
  // valid only as long as that owner lives.
  const data::random* r = data::random::convert(re);
  EXPECT_EQ(r->outcome_variable, y);
  EXPECT_EQ(r->cluster_variable, school);
  EXPECT_EQ(r->effect.predictor, "x");
  EXPECT_EQ(data::random::outcome(re), y);
}

// usage() and the role field are separate for a random effect: after covariate() the first reports
// a covariate while the second still holds none. Code that reads the field directly would miss the
// change.
TEST_F(RandomVariable, HasARoleOfItsOwnAndOnlyBecomesACovariate) {
  EXPECT_EQ(re->usage(), data::usage_none);
  EXPECT_EQ(re->centered(), data::center_none);
  EXPECT_EQ(re->centeredMeans(), data::center_none);
  EXPECT_FALSE(re->fixed());
  re->covariate();  // the plain rule would leave a random effect unchanged
  EXPECT_EQ(re->usage(), data::usage_covariate);
  EXPECT_EQ(re->role, data::usage_none);  // the descriptor part keeps its own
}

TEST_F(RandomVariable, RefusesEveryOtherChange) {
  const std::string text = "Invalid syntax for Random Effect Variable.";
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"fixed", [&] { re->fixed(true); }},
      {"outcome", [&] { re->outcome(); }},
      {"setMean", [&] { re->setMean(1); }},
      {"setLatent", [&] { re->setLatent(1); }},
      {"setRstar", [&] { re->setRstar(1); }},
      {"setRandef", [&] { re->setRandef(1, "u"); }},
      {"setDummy", [&] { re->setDummy(y); }},
      {"setCentered(column)", [&] { re->setCentered(1, data::center_group); }},
      {"setCentered", [&] { re->setCentered(data::center_group); }},
      {"setCenteredMeans", [&] { re->setCenteredMeans(data::center_group); }},
      {"rename", [&] { re->rename("u"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.first);
    const thrown t = run(c.second);
    EXPECT_EQ(t.kind, "error_debug");
    EXPECT_EQ(t.text, text);
  }
  // The state is read once after the whole loop, so it covers a partial change by any of the
  // refused calls.
  EXPECT_EQ(re->name, "u1");
  EXPECT_EQ(re->usage(), data::usage_none);
  EXPECT_FALSE(re->fixed());
}

TEST_F(RandomVariable, ConvertRefusesOtherDescriptors) {
  const var_ptr code = std::make_shared<data::dummy>(5, "g.1", y);
  // A null pointer, a plain variable and a dummy code all get the same refusal, so callers need no
  // null check of their own before convert.
  for (const var_ptr& p : {var_ptr(), y, code}) {
    const thrown t = run([&] { data::random::convert(p); });
    EXPECT_EQ(t.kind, "error_debug");
    EXPECT_EQ(t.text, "Not a random effect!");
  }
  // One unsuitable element refuses the whole list, even though the first is a valid random effect.
  const thrown list = run([&] { data::random::convert(std::vector<var_ptr>{re, y}); });
  EXPECT_EQ(list.text, "Not a random effect!");
  const thrown out = run([&] { data::random::outcome(y); });
  EXPECT_EQ(out.text, "Not a random effect!");

  // Duplicates are kept: the same effect listed twice gives two equal pointers.
  const std::vector<data::random*> both = data::random::convert(std::vector<var_ptr>{re, re});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], both[1]);
  EXPECT_EQ(both[0]->effect.name, "u1");
}

TEST(Modifier, TextAndReferredVariable) {
  const var_ptr school = std::make_shared<variable>(1, "School", 0, data::identifier);
  // Renaming makes the current and the given name differ, so the checks below show that a modifier
  // takes the given one, "School".
  school->rename("Sch");
  EXPECT_EQ(data::modifier("[a]").string(), "[a]");
  EXPECT_EQ(data::modifier(school).string(), "[School]");  // the name before shortening
  EXPECT_EQ(data::modifier(school).variable, school);
  EXPECT_EQ(data::modifier::phantom(school).string(), "School");
  EXPECT_EQ(data::modifier::phantom(var_ptr()).string(), "");
  EXPECT_EQ(data::modifier().string(), "");
  EXPECT_EQ(data::modifier("$x") + ".mean", "$x.mean");
  EXPECT_EQ("y" + data::modifier(school), "y[School]");

  // Building a modifier from an empty string or a null pointer throws, although the default
  // constructor gives an empty modifier and phantom accepts null.
  for (const auto& call : std::vector<std::function<void()>>{
           [] { data::modifier{std::string()}; }, [] { data::modifier{var_ptr()}; }}) {
    const thrown t = run(call);
    EXPECT_EQ(t.kind, "error_debug");
    EXPECT_EQ(t.text, "Null modifier.");
  }
}

TEST(Variable, FreeFunctions) {
  const var_ptr nom = std::make_shared<variable>(1, "g", 0, data::nominal);
  nom->setDummy(std::make_shared<data::dummy>(5, "g.2", nom));
  nom->setDummy(std::make_shared<data::dummy>(6, "g.3", nom));
  const var_ptr x = std::make_shared<variable>(0, "x", 0, data::continuous);
  x->rename("x_short");
  const std::vector<var_ptr> list = {x, nom};
  // The list is flattened in order: x adds its column 0 and the nominal variable adds its codes'
  // columns 5 and 6 in place of its own column 1.
  EXPECT_EQ(data::convert(list), (std::vector<unsigned>{0, 5, 6}));
  // Names are the given ones, so x appears as "x" and not as "x_short".
  EXPECT_EQ(data::convert_string(list), (std::vector<std::string>{"x", "g.2", "g.3"}));
  // index_of, in contrast, returns the variable's own column and does not look at its codes.
  EXPECT_EQ(variable::index_of(nom), 1u);

  // Walks the numeric values 0 to 16 of the type enumeration and expects only 7 and 8 to count as
  // latent, so renumbering those types means changing this line as well.
  for (int t = 0; t <= 16; ++t) {
    EXPECT_EQ(data::isLatent(static_cast<data::type>(t)), t == 7 || t == 8) << t;
  }
}

}  // namespace
}  // namespace velto
