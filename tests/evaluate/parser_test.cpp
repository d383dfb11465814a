/*
 * Checks the way from statement text to expression tree: parse cuts the text into tokens, ast
 * builds a tree against a table of names, and opt_ast simplifies the tree as well. Most tests
 * compare printed trees, where names have become #DATA(i) or #VAR(i), so wrong grouping and wrong
 * name resolution both show. Failures are compared by their message text. Trees come back as raw
 * pointers that the caller owns, hence the unique_ptr around them.
 */
#include "evaluate/parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/test_trees.hpp"

namespace velto {
namespace evaluate {
namespace {

// x, y, z and w are data columns 0 to 3; p is variable 0.
defines table() { return test::table_of({{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}}, {{"p", 0}}); }

// Parses against a fresh table, so names that a test defines in its own table are unknown here.
std::string tree_of(const std::string& statement) {
  const defines t = table();
  std::unique_ptr<node> n(ast(statement, t));
  return n->name();
}

// The empty strings are part of the contract. For "a>=b" the padded "a >= b" has its ">" padded
// again, giving two spaces on the left and one inside the operator; joining the operator leaves
// the double space, hence one empty token. The sign in "1e-5" stays inside the number, while
// "x1e-5" is split because "x1e" does not begin as a number.
TEST(Tokenizer, PadsOperatorsAndRepairsDoubleTokens) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"x1-2", {"x1", "-", "2"}},
      // Padded twice and repaired: the empty tokens are skipped by the parser.
      {"a**b", {"a", "", "**", "", "b"}},
      {"a>=b", {"a", "", ">=", "b"}},
      {"a<=b", {"a", "", "<=", "b"}},
      {"a==b", {"a", "==", "b"}},
      {"a!=b", {"a", "!=", "b"}},
      {"log(x)", {"log", "(", "x", ")"}},
      {"1e-5", {"1e-5"}},
      {"2.5E+3*x", {"2.5E+3", "*", "x"}},
      {"x1e-5", {"x1e", "-", "5"}},
      {"{a}", {"{", "a", "}"}},
      {"  a  ", {"a"}},
      {"a  b", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.tokens) << c.text;
}

// Unary minus becomes a product with -1.0 that binds looser than a power, so -x^2 is -1*(x^2), and
// unary plus disappears. A function without parentheses takes just the next operand: "log x + 1"
// is log(x)+1. Whole numbers print with one decimal and others with six, so 1e-5 shows as
// 0.000010. An index written directly is not checked against the table: #VAR(2) parses although p
// is the sole variable.
TEST(Parser, PrecedenceAssociativityAndPrintedForms) {
  struct Case {
    const char* statement;
    const char* printed;
  } cases[] = {
      {"2*3+4", "((2.0*3.0)+4.0)"},
      {"2 * 3 + 4", "((2.0*3.0)+4.0)"},
      {"x + y * z", "(#DATA(0)+(#DATA(1)*#DATA(2)))"},
      {"(x + y) * z", "((#DATA(0)+#DATA(1))*#DATA(2))"},
      {"x - y - z", "((#DATA(0)-#DATA(1))-#DATA(2))"},
      {"x / y / z", "((#DATA(0)/#DATA(1))/#DATA(2))"},
      {"2^3^2", "(2.0^(3.0^2.0))"},
      {"x**2", "(#DATA(0)^2.0)"},
      {"-x", "(-1.0*#DATA(0))"},
      {"--x", "(-1.0*(-1.0*#DATA(0)))"},
      {"+x", "#DATA(0)"},
      {"-x^2", "(-1.0*(#DATA(0)^2.0))"},
      {"2 * -x", "(2.0*(-1.0*#DATA(0)))"},
      {"-x + 1", "((-1.0*#DATA(0))+1.0)"},
      {"x \xE2\x80\x93 y", "(#DATA(0)-#DATA(1))"},
      {"x \xE2\x88\x92 y", "(#DATA(0)-#DATA(1))"},
      {"x > 1 and y < 2 or z == 0",
       "(((#DATA(0)>1.0)and(#DATA(1)<2.0))or(#DATA(2)==0.0))"},
      {"x >= y", "(#DATA(0)>=#DATA(1))"},
      {"x<=y", "(#DATA(0)<=#DATA(1))"},
      {"x != y", "(#DATA(0)!=#DATA(1))"},
      {"log x + 1", "(log(#DATA(0))+1.0)"},
      {"ln(x)", "log(#DATA(0))"},
      {"probit(x)", "iphi(#DATA(0))"},
      {"scale(x)", "stand(#DATA(0))"},
      {"exp(log(x) * 2)", "exp((log(#DATA(0))*2.0))"},
      {"mean(x, y)", "mean(#DATA(0), #DATA(1))"},
      {"ifelse(x > 0, 1, 2)", "ifelse((#DATA(0)>0.0), 1.0, 2.0)"},
      {"switch(x > 0, 1, 2)", "switch((#DATA(0)>0.0), 1.0, 2.0)"},
      {"lag1(x, y, z)", "lag1(#DATA(0), #DATA(1), #DATA(2))"},
      {"#DATA(3) + #VAR(2)", "(#DATA(3)+#VAR(2))"},
      {"p * x", "(#VAR(0)*#DATA(0))"},
      {"_pi", "3.141593"},
      {"0.25", "0.250000"},
      {".5", "0.500000"},
      {"1e-5", "0.000010"},
      {"2.5E+3", "2500.0"},
      {"1e3 + 1", "(1000.0+1.0)"},
      {"x - 1e-2", "(#DATA(0)-0.010000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_of(c.statement), c.printed) << c.statement;
}

// A function keeps its inputs under its left child. For max(x, y, z) that child is a comma holding
// x on the left and a second comma, with y and z, on the right.
TEST(Parser, CommaListsNestToTheRight) {
  const defines t = table();
  std::unique_ptr<node> n(ast("max(x, y, z)", t));
  // Stops the test before the next lines follow children that a different tree might not have.
  ASSERT_EQ(n->left->operation, OP_COMMA);
  EXPECT_EQ(n->left->left->operation, OP_DATA);
  ASSERT_EQ(n->left->right->operation, OP_COMMA);
  // The number of inputs is the number of commas plus one: two commas here for three inputs.
  EXPECT_EQ(n->left->n_commas(), 2u);
}

// Compares trees with operator== rather than by printed text, whose rounding to six decimals can
// hide a difference. The last pair shows that column names ignore case.
TEST(Parser, SpellingsGiveEqualTrees) {
  const defines t = table();
  const std::pair<const char*, const char*> same[] = {
      {"2*3+4", "2 * 3 + 4"}, {"x**2", "x^2"}, {"x>=y", "x >= y"}, {"ln(x)", "log(x)"},
      {"X + Y", "x + y"},
  };
  for (const auto& s : same) {
    std::unique_ptr<node> a(ast(s.first, t));
    std::unique_ptr<node> b(ast(s.second, t));
    EXPECT_TRUE(*a == *b) << s.first << " vs " << s.second;
  }
}

// Returns the message alone, without the statement that what() appends after a line break. An
// exception of a type other than error_parse passes through and fails the calling test, so the
// type is checked along with the text.
std::string parse_error(const std::string& statement, const defines& t) {
  try {
    std::unique_ptr<node> n(ast(statement, t));
  } catch (const error_parse& e) {
    return e.message;
  }
  return "no error";
}

// Where a statement has several faults, the expected text also fixes which one is reported: "x +
// )" complains of the absent operand, not of the parenthesis. "x1e-5" fails because its first
// token, "x1e", is neither a number nor a known name. "1e999" fails because it overflows a double.
TEST(Parser, SyntaxErrors) {
  const defines t = table();
  const std::string could_not = "ERROR: Could not parse statement.";
  const std::string parentheses = "ERROR: The parentheses do not match.";
  struct Case {
    const char* statement;
    std::string message;
  } cases[] = {
      {"", could_not},
      {"x +", could_not},
      {"log()", could_not},
      {"x log(y)", could_not},
      {"x (y)", could_not},
      {"* x", could_not},
      {"x + )", could_not},
      {"x y",
       "ERROR: Was expecting an operator or function but recieved a variable or number."},
      {"(x", parentheses},
      {"x)", parentheses},
      {"(x + (y)", parentheses},
      {"log(x, y)", "ERROR: Function \"log\" does not match the inputs given."},
      {"uniform(1)", "ERROR: Function \"uniform\" requires two inputs."},
      {"yjt(x)", "ERROR: Function \"yjt\" requires two inputs."},
      {"clmn(x, y, z)", "ERROR: Function \"clmn\" requires two inputs."},
      {"ifelse(x > 0, 1)", "ERROR: Function \"ifelse\" requires three inputs."},
      {"lag1(x)", "ERROR: Function \"lag1\" requires two or three inputs."},
      {"lag1(x, y, z, w)", "ERROR: Function \"lag1\" requires two or three inputs."},
      {"switch(x > 0, 1)",
       "ERROR: Function \"switch\" requires the following form:\n"
       "       switch(logical 1, value 1, logical 2, value 2, ..., default value)"},
      {"switch(x > 0)",
       "ERROR: Function \"switch\" requires the following form:\n"
       "       switch(logical 1, value 1, logical 2, value 2, ..., default value)"},
      {"LOG(x)", "ERROR: Non-numeric value was supplied."},
      {"_PI", "ERROR: Non-numeric value was supplied."},
      {"a=>b", "ERROR: Non-numeric value was supplied."},
      {"2x", "ERROR: Non-numeric value was supplied."},
      {"1e", "ERROR: Non-numeric value was supplied."},
      {"2e-x", "ERROR: Non-numeric value was supplied."},
      {"1e999", "ERROR: Non-numeric value was supplied."},
      {"x1e-5", "ERROR: Non-numeric value was supplied."},
      // A reference's index is a number, never data or a variable.
      {"#DATA x - 11", "ERROR: Function \"#DATA\" requires a number as its input."},
      {"#DATA(p)", "ERROR: Function \"#DATA\" requires a number as its input."},
      {"#VAR(-p - p)", "ERROR: Function \"#VAR\" requires a number as its input."},
      {"#VAR(1, 2)", "ERROR: Function \"#VAR\" does not match the inputs given."},
      // ... nor a column summary of a number, which has no value to index by.
      {"#VAR +max+6 -#VAR ++ 25E+6 - 5", "ERROR: Function \"#VAR\" requires a number as its input."},
      {"#DATA(mean(2)) * x", "ERROR: Function \"#DATA\" requires a number as its input."},
      {"#VAR(ifelse(1, 2, 3))", "ERROR: Function \"#VAR\" requires a number as its input."},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.statement, t), c.message) << c.statement;
}

// The statement member keeps the raw text, and what() joins message and statement with a line
// break, so callers can show either form.
TEST(Parser, ErrorCarriesTheStatement) {
  const defines t = table();
  try {
    std::unique_ptr<node> n(ast("x +", t));
    FAIL();
  } catch (const error_parse& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Could not parse statement.\nx +");
    EXPECT_EQ(e.statement, "x +");
  }
}

// switch takes pairs of condition and value plus a default, so three and five inputs pass here,
// while one and two are refused above. The number forms "inf", "nan" and "0x10" are ones the C
// library's strtod accepts.
TEST(Parser, AcceptedForms) {
  const defines t = table();
  for (const char* s : {"switch(x > 0, 1, 2)", "switch(x > 0, 1, y < 0, 2, 3)", "mean(x, y, z)",
                        "lag1(x, y)", "inf", "nan", "0x10"}) {
    // The unique_ptr frees the tree on success; a bare call to ast would leak it.
    EXPECT_NO_THROW(std::unique_ptr<node>(ast(s, t))) << s;
  }
  std::unique_ptr<node> hex(ast("0x10", t));
  // Hexadecimal 10 is 1 * 16 + 0. The exact comparison is fine because a double represents 16
  // without rounding.
  EXPECT_EQ(hex->number, 16.0);
  // A reference's index may be worked out from numbers.
  EXPECT_EQ(tree_of("#DATA(1 + 2) * #VAR(2 * 0.5)"), "(#DATA(3)*#VAR(1))");
}

// A name declared without a definition gets an error of its own, whereas a name absent from the
// table is reported as a non-numeric value. The lookup ignores case, yet the message quotes the
// name as the statement spells it.
TEST(Parser, DeclaredButUndefinedName) {
  defines t = table();
  t.define("v1");
  try {
    std::unique_ptr<node> n(ast("V1 + 2", t));
    FAIL();
  } catch (const error_undefined_var& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: The variable 'V1' is not defined but used.\nV1 + 2");
  }
}

// A column may be the base of a power but not its exponent. The text from what() has no statement
// appended here, unlike the syntax errors above.
TEST(Parser, DataDependentExponentIsRefused) {
  const defines t = table();
  try {
    std::unique_ptr<node> n(ast("2 ^ x", t));
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Cannot exponentiate variables with '^'");
  }
  EXPECT_NO_THROW(std::unique_ptr<node>(ast("x ^ 2", t)));
}

// A definition enters the tree as a finished group, not as pasted text: S * K gives (x+y)*6, where
// pasting would give x + y*2*3. The constant definition 2 * 3 arrives folded to 6.0, although ast
// leaves such products unfolded when they stand in the statement itself.
TEST(Parser, DefinitionsExpandIntoTheTree) {
  defines t = table();
  ASSERT_TRUE(t.define("s", "x + y"));
  ASSERT_TRUE(t.define("k", "2 * 3"));
  EXPECT_EQ(tree_of("x"), "#DATA(0)");
  std::unique_ptr<node> n(ast("S * K", t));
  EXPECT_EQ(n->name(), "((#DATA(0)+#DATA(1))*6.0)");
}

// The product and quotient group from the left, so (3*_tau)/_tau is 3 and the sum is 5. Without a
// table, plain names cannot be resolved, but #DATA references still can. Multiplying by one and
// adding zero both vanish.
TEST(Parser, OptAstFoldsConstantsAndNeedsNoTable) {
  std::unique_ptr<node> n(opt_ast("2 + 3 * _tau / _tau"));
  EXPECT_EQ(n->name(), "5.0");
  EXPECT_THROW(std::unique_ptr<node>(opt_ast("x + 1")), error_non_numeric);
  std::unique_ptr<node> d(opt_ast("#DATA(1) * 1 + 0"));
  EXPECT_EQ(d->name(), "#DATA(1)");
}

// Printing a tree and parsing the text again gives an equal tree.
TEST(Parser, PrintAndParseAgainGivesAnEqualTree) {
  const defines t = table();
  // Constants in statements added here must be exact within six decimals, as 0.125 and 2.5 are. A
  // longer one would be rounded in print and read back as a different number.
  const char* statements[] = {
      "x + y * z - w / 2",
      "-(x - y) ^ 3",
      "log(x) + exp(-y) * sqrt(abs(z))",
      "ifelse(x > 0 and y <= 1, x, 2 - x)",
      "switch(x > 0, 1, x < 0, 2, 0)",
      "missing(x == 2, y) + ismissing(z)",
      "mean(x, w) + sd(x) - clmn(y, w) * center(z)",
      "lag1(x, y, w) + yjt(x, 0.5) - iyjt(y, 2)",
      "uniform(0, 1) + normal(x, 4)",
      "max(x, y) - min(z) + vec(p) + p ^ 2",
      "phi(iphi(logit(sigm(x))))",
      "sin(x) + cos(y) + tan(z) + asin(w) + acos(x) + atan(y) + log1p(z) + expm1(w)",
      "x != y or x == 0.125",
      "-p * x - 2.5 * -y",
  };
  // A negative constant prints as "-1.0", which reads back as (-1.0 * 1.0);
  // simplification folds that again except inside the inputs of a function,
  // which it leaves alone, so those hold no negative constants here.
  for (const char* s : statements) {
    // Starts from the simplified tree, because the reparsed text is simplified too and the two
    // would otherwise differ in shape.
    std::unique_ptr<node> first(opt_ast(s, t));
    const std::string printed = first->name();
    std::unique_ptr<node> second(opt_ast(printed, t));
    EXPECT_TRUE(*first == *second) << s << " printed as " << printed;
    // Checks that printing has settled: a second round of printing and parsing changes nothing in
    // the text.
    EXPECT_EQ(second->name(), printed);
  }
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
