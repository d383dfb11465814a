/*
 * Checks a table of names and the rewriting of statements into references. An entry carries a kind
 * (0 declared, 1 pending, 2 data column, 3 variable, 4 expression), its text and a pointer to its
 * table. Kind 0 can take a later definition and kind 1 a data column, while a variable or an
 * expression stays as first defined. Parsing a statement against the table expands its names down
 * to #DATA and #VAR references, and generate_command writes such references straight into text.
 */
#include "evaluate/defines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/error.hpp"
#include "evaluate/parser.hpp"

namespace velto {
namespace evaluate {
namespace {

using names = std::vector<std::string>;

TEST(Defines, KindsAndCaseInsensitiveLookup) {
  defines t;
  EXPECT_TRUE(t.define_var("Age", 3));
  ASSERT_NE(t.find("AGE"), nullptr);
  EXPECT_EQ(t.find("AGE")->second.kind, 3);
  EXPECT_EQ(t.find("age")->second.text, "#VAR(3)");
  EXPECT_EQ(t.find("age")->second.owner, &t);
  EXPECT_FALSE(t.define_var("age", 4));
  EXPECT_EQ(t.find("nothing"), nullptr);

  t.define_data("Score", 7);
  EXPECT_EQ(t.find("score")->second.kind, 2);
  EXPECT_EQ(t.find("score")->second.text, "#DATA(7)");
  t.define_data("age", 1);  // a variable stays a variable
  EXPECT_EQ(t.find("age")->second.kind, 3);
  EXPECT_FALSE(t.define_var("score", 1));  // a data column stays a data column
  EXPECT_EQ(t.find("score")->second.kind, 2);
}

TEST(Defines, DeclaredNamesTakeTheirLaterDefinition) {
  defines t;
  t.define("v");
  EXPECT_EQ(t.find("v")->second.kind, 0);
  EXPECT_TRUE(t.find("v")->second.text.empty());
  t.define("V");  // declaring twice changes nothing
  EXPECT_EQ(t.find("v")->second.kind, 0);
  EXPECT_TRUE(t.define_var("v", 2));
  EXPECT_EQ(t.find("v")->second.kind, 3);

  t.define("d");
  t.define_data("d", 5);
  EXPECT_EQ(t.find("d")->second.kind, 2);

  t.define("e");
  t.define_data("x", 0);
  EXPECT_TRUE(t.define("e", "x * 2"));
  EXPECT_EQ(t.find("e")->second.kind, 4);
  EXPECT_EQ(t.find("e")->second.text, "x * 2");
  // An expression cannot be redefined and a variable cannot become an expression; both calls
  // report this by returning false instead of throwing.
  EXPECT_FALSE(t.define("e", "x * 3"));
  EXPECT_FALSE(t.define("v", "1"));
}

TEST(Defines, ExpressionIsCheckedBeforeItIsStored) {
  defines t;
  // A statement that does not parse throws before anything is stored, so the name stays absent
  // from the table.
  EXPECT_THROW(t.define("bad", "x +"), error_parse);
  EXPECT_EQ(t.find("bad"), nullptr);
  t.define("u");
  // A name that is declared but has no definition yet counts as undefined inside an expression.
  EXPECT_THROW(t.define("w", "u * 2"), error_undefined_var);
  EXPECT_EQ(t.find("w"), nullptr);
}

TEST(Defines, IsDef) {
  defines t;
  t.define("declared");
  t.define_var("variable", 0);
  t.define_data("column", 0);
  t.define("expression", "2");
  EXPECT_TRUE(t.is_def("declared"));
  EXPECT_TRUE(t.is_def("VARIABLE"));
  EXPECT_TRUE(t.is_def("expression"));
  // A bound data column is the one kind that is_def does not count, although find returns it.
  EXPECT_FALSE(t.is_def("column"));
  EXPECT_FALSE(t.is_def("absent"));
}

TEST(Defines, NamesUsedExpandDefinitions) {
  defines t;
  t.define_var("x", 0);
  t.define_var("y", 1);
  ASSERT_TRUE(t.define("z", "x * y"));
  // z is replaced in place by the names of its own expression and repeats are kept, so x comes
  // twice. The unknown w appears in neither list.
  EXPECT_EQ(t.get_var("z + x + w"), (names{"x", "y", "x"}));
  EXPECT_EQ(t.get_data("z + x + w"), names{});
  t.define("v");
  // The kind of a declared name is still open, so it is listed both as a variable and as a data
  // column.
  EXPECT_EQ(t.get_var("v + 1"), names{"v"});
  EXPECT_EQ(t.get_data("v + 1"), names{"v"});
  t.define_data("c1", 0);
  t.define_data("c2", 1);
  ASSERT_TRUE(t.define("s", "C1 - c2"));
  // Lookup ignores case, but names come back as they were written: C1 from the text of s, c1 from
  // the statement.
  EXPECT_EQ(t.get_data("log(S) * c1"), (names{"C1", "c2", "c1"}));
  EXPECT_EQ(t.get_var("X * Y"), (names{"X", "Y"}));
}

TEST(Defines, NodeOfADefinition) {
  defines t;
  t.define("declared");
  t.define_data("col", 4);
  t.define_var("p", 2);
  t.define("e", "col * 2 + 3 * 4");
  // A declared name has no text to build a tree from, so callers must expect null.
  EXPECT_EQ(t.find("declared")->second.get_node(), nullptr);
  std::unique_ptr<node> c(t.find("col")->second.get_node());
  EXPECT_EQ(c->operation, OP_DATA);
  EXPECT_EQ(c->name(), "#DATA(4)");
  std::unique_ptr<node> p(t.find("p")->second.get_node());
  EXPECT_EQ(p->name(), "#VAR(2)");
  std::unique_ptr<node> e(t.find("e")->second.get_node());
  // The name col is resolved to its reference and 3 * 4 is folded to 12.0, while the product with
  // the column stays.
  EXPECT_EQ(e->name(), "((#DATA(4)*2.0)+12.0)");
}

// The listed names are consumed from left to right, one per occurrence. With the list y, x the
// leading x is passed over while y is awaited, and no x follows, so only y is replaced; with a
// single x in the list the second x stays. Blanks are dropped from the statement but kept inside a
// replacement text such as (q + 1).
TEST(GenerateCommand, Rewrites) {
  struct Case {
    std::string result;
    std::string expected;
  } cases[] = {
      {generate_command("x + log(y)", names{"x", "y"}, {0, 1}, "#DATA"),
       "#DATA(0)+log(#DATA(1))"},
      {generate_command("x + log(y)", names{"y", "x"}, {0, 1}, "#DATA"), "x+log(#DATA(0))"},
      {generate_command("X*2", "x", 3, "#VAR"), "#VAR(3)*2"},
      {generate_command("x + x", names{"x", "x"}, {0, 0}, "#DATA"), "#DATA(0)+#DATA(0)"},
      {generate_command("x + x", names{"x"}, {5}, "#DATA"), "#DATA(5)+x"},
      {generate_command("x and y", names{"x", "y"}, {0, 1}, "#DATA"), "#DATA(0)and#DATA(1)"},
      {generate_command("a * b", names{"a", "b"}, {2, 7}, names{"#VAR", "#DATA"}),
       "#VAR(2)*#DATA(7)"},
      {generate_command("  a * b ", names{"a"}, names{"(q + 1)"}), "(q + 1)*b"},
      {generate_command("a * 1e-3", names{}, names{}), "a*1e-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(GenerateCommand, ParenthesisedWordOperatorsStillParse) {
  const std::string text =
      generate_command("(x > 1) and (x < 3)", names{"x", "x"}, {0, 0}, "#DATA");
  EXPECT_EQ(text, "(#DATA(0)>1)and(#DATA(0)<3)");
  EXPECT_NO_THROW(std::unique_ptr<node>(opt_ast(text)));
  // Without parentheses the dropped blanks leave "and" directly against the next reference, and
  // that text no longer parses.
  EXPECT_THROW(std::unique_ptr<node>(opt_ast(generate_command("x and y", names{"x", "y"},
                                                              {0, 1}, "#DATA"))),
               error_parse);
}

TEST(GenerateCommand, ListsOfDifferentLengthsAreAnInternalError) {
  try {
    // Names and indexes are paired by position, so two names with one index cannot be matched.
    generate_command("x", names{"x", "y"}, {0}, "#DATA");
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot parse evaluate string.");
  }
  EXPECT_THROW(generate_command("x", names{"x"}, {0}, names{}), error_debug);
  EXPECT_THROW(generate_command("x", names{"x"}, names{}), error_debug);
}


TEST(Defines, ACopyOutlivesTheTableItCopied) {
  std::unique_ptr<defines> original(new defines());
  original->define_data("x", 2);
  ASSERT_TRUE(original->define("twice", "x * 2"));
  const defines copy(*original);
  original.reset();
  // An entry points back to its table, so a copied entry must point to the new one: the original
  // is already destroyed when "twice" is expanded below.
  EXPECT_EQ(copy.find("twice")->second.owner, &copy);
  std::unique_ptr<node> n(ast("twice + 1", copy));
  EXPECT_EQ(n->name(), "((#DATA(2)*2.0)+1.0)");
}

TEST(Defines, PendingColumnsWaitForTheirDataColumn) {
  defines t;
  t.define_pending("X");
  ASSERT_NE(t.find("x"), nullptr);
  EXPECT_EQ(t.find("x")->second.kind, 1);
  // The placeholder index is 2^32 - 1, the largest 32-bit unsigned value.
  EXPECT_EQ(t.find("x")->second.text, "#DATA(4294967295)");
  EXPECT_TRUE(t.is_def("x"));
  EXPECT_EQ(t.get_data("x + 1"), names{"x"});
  EXPECT_TRUE(t.get_var("x + 1").empty());

  t.define_var("v", 1);
  t.define_pending("v");  // an existing entry is kept
  EXPECT_EQ(t.find("v")->second.kind, 3);
  t.define_pending("w");

  names pending;
  // Names arrive in lower case, as the entry defined as X shows, and are sorted before the
  // comparison because no visiting order is assumed.
  t.for_each(1, [&pending](const defines::entry& e) { pending.push_back(e.first); });
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (names{"w", "x"}));

  t.define_data("x", 4);  // binding replaces the placeholder
  EXPECT_EQ(t.find("x")->second.kind, 2);
  EXPECT_EQ(t.find("x")->second.text, "#DATA(4)");
  pending.clear();
  t.for_each(1, [&pending](const defines::entry& e) { pending.push_back(e.first); });
  EXPECT_EQ(pending, names{"w"});
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
