/*
 * Checks VariableList: lookup by name, selection by role, type and level, phantom variables, and
 * the shortening of long names. Most list tests work on the two-level list built by the Run
 * fixture, while shorten() runs truncateNames() on a fresh list with a chosen length. The two
 * sides meet in the aliases: truncateNames() records a former name in lower case, and find() uses
 * that record to reach the renamed variable.
 */
#include "core/variable_list.hpp"

#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "core/random_variable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

using data::variable;
using var_ptr = std::shared_ptr<variable>;

// Keeps the order of the list, so comparisons with the result also fix the order in which
// variables are returned.
std::vector<std::string> names_of(const std::vector<var_ptr>& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v->name);
  return out;
}

// A two-level run as the script reader builds it: data columns, the constant,
// dummy codes, a latent variable, then a random effect without a column.
struct Run : ::testing::Test {
  VariableList list;
  // These point to the same objects as the list, so a role, level or name changed through them is
  // seen by the list at once. Googletest builds a new fixture for each test, so such changes do
  // not carry over.
  var_ptr school, y, x, g, w1, w2, one, g2, g3, f, u;

  void SetUp() override {
    school = add(0, "School", 0, data::identifier);
    y = add(1, "y", 1, data::continuous);
    x = add(2, "x", 1, data::continuous);
    g = add(3, "g", 1, data::nominal);
    w1 = add(4, "w1", 1, data::weight);
    w2 = add(5, "w2", 0, data::weight);
    one = add(6, "1", 0, data::intercept);
    one->role = data::usage_constant;
    g2 = std::make_shared<data::dummy>(7, "g.2", g);
    g3 = std::make_shared<data::dummy>(8, "g.3", g);
    // Parent and code are tied both ways: the code is built with g, and g is told of the code. The
    // subset tests rely on this when a role or centring set on g shows up on g.2 and g.3.
    for (const var_ptr& d : {g2, g3}) {
      list.variables.push_back(d);
      g->setDummy(d);
    }
    f = add(9, "f", 1, data::latent);
    // The random effect has no data column, hence no_index. It sorts behind the columns and does
    // not count when a new index is chosen.
    u = std::make_shared<data::random>(random_effect("u = y | x[School]"), y, school,
                                       variable::no_index);
    list.variables.push_back(u);
    // Derives the ids of the variables from the identifiers and levels present now, so it has to
    // follow the additions and be repeated after a level changes.
    list.update_id();
  }

  // Only appends; ids are not refreshed and the list is not sorted.
  var_ptr add(unsigned index, const std::string& name, unsigned level, data::type t) {
    list.variables.push_back(std::make_shared<variable>(index, name, level, t));
    return list.variables.back();
  }
};

TEST_F(Run, FindsByNameIgnoringCaseAndTheInterceptByItsWord) {
  struct Case {
    const char* name;
    var_ptr expected;
  };
  // Names match in any case but are not trimmed, so "y " finds nothing. The word Intercept reaches
  // the constant in exactly this spelling only.
  const Case cases[] = {
      {"y", y},       {"Y", y},       {"school", school}, {"SCHOOL", school},
      {"G.2", g2},    {"u", u},       {"Intercept", one}, {"1", one},
      {"intercept", nullptr}, {"INTERCEPT", nullptr},  {"z", nullptr}, {"", nullptr},
      {"y ", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.find(c.name), c.expected) << c.name;
    EXPECT_EQ(static_cast<const VariableList&>(list).find(c.name), c.expected) << c.name;
  }
}

// A real column takes precedence over the special word, and being an ordinary name it is then
// found in any case.
TEST_F(Run, ADataColumnNamedInterceptComesFirst) {
  const var_ptr column = add(10, "INTERCEPT", 1, data::continuous);
  EXPECT_EQ(list.find("Intercept"), column);
  EXPECT_EQ(list.find("intercept"), column);
}

TEST_F(Run, AliasesComeBeforeCurrentNames) {
  const var_ptr longer = add(10, "Motivation", 1, data::continuous);
  ASSERT_EQ(list.truncateNames(), "\n           Motivation -> Motivatio");
  // A later variable under the former name does not hide the aliased one.
  const var_ptr later = add(11, "motivation", 1, data::continuous);
  // The former name in any case goes through the alias, whose key is in lower case, and so wins
  // over the later variable that now bears that name.
  EXPECT_EQ(list.find("MOTIVATION"), longer);
  EXPECT_EQ(list.find("motivatio"), longer);
  EXPECT_EQ(list.aliases.at("motivation"), "Motivatio");
  // An alias whose target is gone falls through to the names.
  longer->name = "gone";
  EXPECT_EQ(list.find("Motivation"), later);
}

TEST_F(Run, SubsetsByRoleAndType) {
  y->outcome();
  g->outcome();
  x->covariate();
  f->covariate();
  u->covariate();
  // Only g was made an outcome, yet its codes are returned too because they follow the role of
  // their parent.
  EXPECT_EQ(names_of(list.subset(data::usage_outcome)),
            (std::vector<std::string>{"y", "g", "g.2", "g.3"}));
  EXPECT_EQ(names_of(list.subset(data::usage_covariate)), (std::vector<std::string>{"x", "f", "u"}));
  EXPECT_EQ(names_of(list.subset(data::usage_constant)), (std::vector<std::string>{"1"}));
  EXPECT_EQ(names_of(list.subset(data::usage_none)),
            (std::vector<std::string>{"School", "w1", "w2"}));
  EXPECT_EQ(names_of(list.subset(data::dummy_code)), (std::vector<std::string>{"g.2", "g.3"}));
  EXPECT_EQ(names_of(list.subset(data::nominal)), (std::vector<std::string>{"g"}));
  EXPECT_TRUE(list.subset(data::phantom).empty());
  // Outcomes come first, then covariates. The dummy codes, the latent f and the random effect u
  // are left out.
  EXPECT_EQ(names_of(list.modelvars()), (std::vector<std::string>{"y", "g", "x"}));

  EXPECT_TRUE(list.outcomeWithMeans().empty());
  // An outcome qualifies through a fixed mean, as y does here, or through centring, as g does.
  y->setMean(20);
  g->setCentered(data::center_grand);  // its codes answer with its centring
  EXPECT_EQ(names_of(list.outcomeWithMeans()),
            (std::vector<std::string>{"y", "g", "g.2", "g.3"}));

  // Dummy codes are dropped from the covariates only.
  g->role = data::usage_covariate;
  // Covariates come first, then the outcomes with means. Setting the field on g directly is enough
  // to move its codes as well: they no longer appear among the outcomes.
  EXPECT_EQ(names_of(list.covarAndOutMeans()), (std::vector<std::string>{"x", "g", "f", "u", "y"}));
  g->role = data::usage_outcome;
  EXPECT_EQ(names_of(list.covarAndOutMeans()),
            (std::vector<std::string>{"x", "f", "u", "y", "g", "g.2", "g.3"}));
  EXPECT_EQ(list.variableNames(),
            (std::vector<std::string>{"School", "y", "x", "g", "w1", "w2", "1", "g.2", "g.3", "f",
                                      "u"}));
}

// A larger level number is a lower level, so w3 at level 1 goes before w2 at level 0 although it
// was added later. Within a level the list order is kept.
TEST_F(Run, WeightsFromTheLowestLevelUp) {
  EXPECT_EQ(names_of(list.weights()), (std::vector<std::string>{"w1", "w2"}));
  const var_ptr w3 = add(10, "w3", 1, data::weight);
  EXPECT_EQ(names_of(list.weights()), (std::vector<std::string>{"w1", "w3", "w2"}));
}

TEST_F(Run, IdentifiersAboveALevel) {
  const var_ptr district = add(10, "District", 0, data::identifier);
  // Makes the data three-level: District at 0, School at 1, y and x at 2. id(level) returns the
  // identifiers with a smaller level number, so id(0) is empty.
  school->level = 1;
  y->level = x->level = 2;
  list.update_id();
  EXPECT_EQ(names_of(list.id(2)), (std::vector<std::string>{"School", "District"}));
  EXPECT_EQ(names_of(list.id(1)), (std::vector<std::string>{"District"}));
  EXPECT_TRUE(list.id(0).empty());
  EXPECT_EQ(names_of(y->ids), (std::vector<std::string>{"School", "District"}));
  EXPECT_EQ(y->meanNames(), (std::vector<std::string>{"[School]", "[District]"}));
  EXPECT_EQ(names_of(one->ids), std::vector<std::string>{});
  EXPECT_EQ(names_of(school->ids), std::vector<std::string>{});  // identifiers keep theirs
}

TEST_F(Run, PhantomVariablesGoAfterTheLastColumn) {
  list.add_phantom("p1", 1);
  const var_ptr p1 = list.find("p1");
  ASSERT_TRUE(p1);
  // The highest column index is 9, for f, so the phantom gets 10.
  EXPECT_EQ(p1->index, 10u);
  EXPECT_EQ(p1->type, data::phantom);
  EXPECT_EQ(p1->level, 1u);
  EXPECT_EQ(names_of(p1->ids), (std::vector<std::string>{"School"}));
  // Ordered by index: the random effect without a column stays last.
  EXPECT_EQ(list.variables.back(), u);
  EXPECT_EQ(list.variables[list.variables.size() - 2], p1);

  const var_ptr longer = add(11, "Motivation", 1, data::continuous);
  list.truncateNames();  // "Motivation" is now an alias of "Motivatio"
  const std::size_t size = list.variables.size();
  // A name that find() can already resolve adds nothing and raises no error, be it by other case,
  // by the word Intercept, by a random effect or by an alias.
  for (const char* taken : {"P1", "y", "Intercept", "u", "MOTIVATION"}) list.add_phantom(taken, 0);
  EXPECT_EQ(list.variables.size(), size);
  EXPECT_EQ(longer->name, "Motivatio");

  VariableList empty;
  empty.add_phantom("p", 0);
  // Numbering in an empty list starts at 1, not 0.
  EXPECT_EQ(empty.variables.at(0)->index, 1u);
}

TEST_F(Run, DebugDumpOfRoles) {
  y->outcome();
  x->covariate();
  std::ostringstream os;
  // The number in brackets is the place in the list, not the index: u has no index and is printed
  // as 10.
  os << list;
  EXPECT_EQ(os.str(),
            "  [0] = none\n  [1] = outcome\n  [2] = covariate\n  [3] = none\n  [4] = none\n"
            "  [5] = none\n  [6] = constant\n  [7] = none\n  [8] = none\n  [9] = none\n"
            "  [10] = none\n");
}

// The current names after shortening, with the note, for one list of names.
struct Shortened {
  std::vector<std::string> names;
  std::string note;
};

// The length is a static member shared by all lists. It is put back after the call, since later
// tests would otherwise cut at the length of this one.
Shortened shorten(const std::vector<std::string>& names, std::uint64_t length) {
  VariableList list;
  unsigned i = 0;
  for (const auto& n : names) {
    list.variables.push_back(std::make_shared<variable>(i++, n, 0, data::continuous));
  }
  const std::uint64_t old = VariableList::truncate;
  VariableList::truncate = length;
  Shortened out;
  out.note = list.truncateNames();
  VariableList::truncate = old;
  out.names = list.variableNames();
  for (std::size_t k = 0; k < names.size(); ++k) {
    // A renamed variable must keep its original name in given_name and still be found under it.
    if (out.names[k] != names[k]) {
      EXPECT_EQ(list.variables[k]->given_name, names[k]);
      EXPECT_EQ(list.find(names[k]), list.variables[k]);
    }
  }
  return out;
}

TEST(TruncateNames, ShortensLongNames) {
  struct Case {
    std::vector<std::string> names;
    std::uint64_t length;
    std::vector<std::string> expected;
  };
  // With length 9, questionnaire12 keeps its 12 and the first seven letters, giving questio12. If
  // that is taken, the first eight letters and a counter are used, giving question1. A number is
  // kept by value, so 007 becomes 7, and only if it fits: the ten digits of 4294967297 are dropped
  // at length 9 but follow two letters at length 12.
  const Case cases[] = {
      // nine characters or fewer stay
      {{"abcdefghi", "x"}, 9, {"abcdefghi", "x"}},
      // same first nine letters, ignoring case: a counter takes the last place
      {{"abcdefghij", "ABCDEFGHIJK", "abcdefghiZZ"}, 9, {"abcdefghi", "ABCDEFGH1", "abcdefgh2"}},
      // a trailing number that cutting would lose is kept
      {{"questionnaire12"}, 9, {"questio12"}},
      {{"scale_item_007"}, 9, {"scale_it7"}},
      // the number also occurs within the first nine characters: plain cut
      {{"x12_longname_12"}, 9, {"x12_longn"}},
      // last digits within the first nine characters: plain cut
      {{"item5abcdefgh"}, 9, {"item5abcd"}},
      // a trailing 0 is never kept
      {{"variable_x0"}, 9, {"variable_"}},
      // a kept number that collides falls back to the counter
      {{"Questionnaire12", "questionXYZab12"}, 9, {"Questio12", "question1"}},
      // an existing short name is taken, ignoring case
      {{"ABCDEFGHI", "abcdefghijk"}, 9, {"ABCDEFGHI", "abcdefgh1"}},
      // other lengths
      {{"averylongname_3"}, 12, {"averylongna3"}},
      {{"abcdef"}, 3, {"abc"}},
      // numbers wider than 32 bits keep their own digits
      {{"abcdefghij4294967297"}, 9, {"abcdefghi"}},
      {{"abcdefghijklmn4294967297"}, 12, {"ab4294967297"}},
      {{"item_no_3000000000"}, 12, {"it3000000000"}},
      {{"v123456789012345678901234567890"}, 12, {"v12345678901"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    EXPECT_EQ(shorten(c.names, c.length).names, c.expected);
  }
}

TEST(TruncateNames, NoteLines) {
  // Only renamed variables get a line, so a list without long names gives an empty note.
  EXPECT_EQ(shorten({"short", "tiny"}, 9).note, "");
  EXPECT_EQ(shorten({"abcdefghij", "short", "questionnaire12"}, 9).note,
            "\n           abcdefghij -> abcdefghi"
            "\n           questionnaire12 -> questio12");
}

TEST(TruncateNames, CountersGoOnPastNine) {
  // Eleven names with the same first nine letters use counters up to 10.
  std::vector<std::string> names;
  // The first name is simply cut and the other ten take counters 1 to 10. The stem stays at eight
  // letters, so the last result has ten characters.
  for (char c = 'a'; c <= 'k'; ++c) names.push_back(std::string("abcdefghi") + c + c);
  const std::vector<std::string> got = shorten(names, 9).names;
  EXPECT_EQ(got.front(), "abcdefghi");
  EXPECT_EQ(got[1], "abcdefgh1");
  EXPECT_EQ(got.back(), "abcdefgh10");
}

TEST(TruncateNames, ARandomEffectCannotBeRenamed) {
  VariableList list;
  const var_ptr y = std::make_shared<variable>(0, "y", 1, data::continuous);
  const var_ptr id = std::make_shared<variable>(1, "id", 0, data::identifier);
  // slope_of_x has ten characters, so truncateNames() tries to shorten it, and the random effect
  // answers with an internal error.
  list.variables = {y, id,
                    std::make_shared<data::random>(random_effect("slope_of_x = y | x[id]"), y, id,
                                                   variable::no_index)};
  try {
    list.truncateNames();
    FAIL() << "renamed a random effect";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Invalid syntax for Random Effect Variable.");
  }
}

TEST(TruncateNames, RenamesDummyCodesThroughTheirOwnRename) {
  VariableList list;
  const var_ptr g = std::make_shared<variable>(0, "group", 1, data::nominal);
  const var_ptr code = std::make_shared<data::dummy>(1, "group.1000", g);
  g->setDummy(code);
  list.variables = {g, code};
  // The number 1000 takes four of the nine places and leaves five for group, so the dot is what
  // goes.
  EXPECT_EQ(list.truncateNames(), "\n           group.1000 -> group1000");
  EXPECT_EQ(code->name, "group1000");
  EXPECT_EQ(code->type, data::dummy_code);
  // The parent still lists its code under the original name.
  EXPECT_EQ(g->names(), (std::vector<std::string>{"group.1000"}));
}

}  // namespace
}  // namespace velto
