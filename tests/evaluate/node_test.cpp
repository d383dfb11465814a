/*
 * Exercises the expression tree from parsing to evaluation: how nodes are classified and printed,
 * simplified, compared, searched, bound to variables and generators, and copied. Most tests parse
 * a short statement through one helper with a fixed name table, then inspect the tree or its
 * printed form. Evaluation needs its variables bound first, and random operations also need a
 * generator, which a copy does not inherit.
 */
#include "evaluate/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {
namespace {

using test::data_ref;
using test::tree;
using test::var_ref;

// x, y, z are data columns 1, 2, 4; a, b, c are variables 0, 1, 2.
tree make(const std::string& s) {
  // Names are resolved to numbers here, so later expectations show only the numbers: z prints as
  // #DATA(4) and b as #VAR(1).
  const defines t =
      test::table_of({{"x", 1}, {"y", 2}, {"z", 4}}, {{"a", 0}, {"b", 1}, {"c", 2}});
  return tree(ast(s, t));
}

// The shape tells which operands count as data: 0 both, 1 the right, 2 the left, 3 neither, and 4
// is a plain number. uniform(0, 1) counts as data without holding a column, so uniform(0, 1) + a
// gets shape 2, just as x + 2 does.
TEST(Node, ConstructorsSetShapeAndDataFlag) {
  struct Case {
    const char* statement;
    int shape;
    bool data;
  } cases[] = {
      {"x + y", 0, true}, {"2 + x", 1, true}, {"x + 2", 2, true}, {"a + 2", 3, false},
      {"log(x)", 2, true}, {"log(a)", 3, false}, {"uniform(0, 1)", 3, true},
      {"vec(a)", 3, true}, {"x", 2, true}, {"a", 3, false}, {"2", 4, false},
      {"uniform(0, 1) + a", 2, true},
  };
  for (const auto& c : cases) {
    tree n = make(c.statement);
    EXPECT_EQ(n->shape, c.shape) << c.statement;
    EXPECT_EQ(n->data, c.data) << c.statement;
  }
}

TEST(Node, PrintedForms) {
  EXPECT_EQ(make("x + y")->name(), "(#DATA(1)+#DATA(2))");
  EXPECT_EQ(tree(new node(0.25))->name(), "0.250000");
  // Whole numbers print with one decimal and others with six, but 3e10, which is whole yet beyond
  // a 32-bit int, also gets six.
  EXPECT_EQ(tree(new node(3.0))->name(), "3.0");
  EXPECT_EQ(tree(new node(-1.0))->name(), "-1.0");
  EXPECT_EQ(tree(new node(3e10))->name(), "30000000000.000000");
  EXPECT_EQ(make("a and b")->name(), "(#VAR(0)and#VAR(1))");
  EXPECT_EQ(make("vec(a)")->name(), "vec(#VAR(0))");
  EXPECT_EQ(make("x**2")->name(), "(#DATA(1)^2.0)");
  EXPECT_EQ(data_ref(0)->name(), "#DATA(0)");
}

TEST(Node, BaseNodeRefusesGetAndSet) {
  node n(1.0);
  EXPECT_THROW(n.get(), error_debug);
  EXPECT_THROW(n.set(nullptr), error_debug);
}

// Neutral elements vanish only for plus, minus and times; x / 1, x ^ 1 and x * 0 stay as written,
// and 0 - x keeps its zero because only a right-hand zero is neutral in a subtraction.
TEST(Node, OptimizeNeutralElementsAndFolding) {
  struct Case {
    const char* statement;
    const char* printed;
  } cases[] = {
      {"x + 0", "#DATA(1)"},
      {"0 + x", "#DATA(1)"},
      {"x - 0", "#DATA(1)"},
      {"1 * x", "#DATA(1)"},
      {"x * 1", "#DATA(1)"},
      {"0 - x", "(0.0-#DATA(1))"},
      {"x / 1", "(#DATA(1)/1.0)"},
      {"x ^ 1", "(#DATA(1)^1.0)"},
      {"x * 0", "(#DATA(1)*0.0)"},
      {"2 + 3", "5.0"},
      {"log(1)", "0.0"},
      {"uniform(0, 1) + 0", "uniform(0.0, 1.0)"},
      {"x + x", "(2.0*#DATA(1))"},
      {"x * x", "(#DATA(1)^2.0)"},
      {"a - a", "0.0"},
      {"a / a", "1.0"},
      {"a + a", "(2.0*#VAR(0))"},
      // A data column may be missing: x - x and x / x stay as written.
      {"x - x", "(#DATA(1)-#DATA(1))"},
      {"x / x", "(#DATA(1)/#DATA(1))"},
      {"a + 2 * 3", "(#VAR(0)+6.0)"},
      {"(1 + 2) * x", "(3.0*#DATA(1))"},
  };
  for (const auto& c : cases) {
    tree n = make(c.statement);
    // The root is rewritten in place: x + 0 becomes #DATA(1) at the same address, so the owning
    // tree stays valid after the call.
    node* same = n.get();
    EXPECT_EQ(n->optimize(), same);
    EXPECT_EQ(n->name(), c.printed) << c.statement;
  }
  EXPECT_TRUE(std::isnan(make("0 / 0")->optimize()->number));
}

TEST(Node, OptimizeLeavesCommasAndThrowsForSelfComparison) {
  tree comma(new node(",", new node(2.0), new node(3.0)));
  comma->optimize();
  EXPECT_EQ(comma->name(), "2.0, 3.0");
  // Expressions a user can write: refused with a message saying what to
  // change, not as an internal failure.
  const std::string same = "ERROR: The same variable stands on both sides of \"";
  const std::string constant =
      "\" needs a variable of the data set in its input, not only numbers.";
  // Operands are simplified before the check, which is why x == x + 0 is refused as x == x.
  // Messages use the printed function name, so scale is reported as stand.
  const struct {
    const char* statement;
    std::string message;
  } cases[] = {
      {"x > x", same + ">\".\n       Use another variable or a number on one side."},
      {"b and b", same + "and\".\n       Use another variable or a number on one side."},
      {"x == x + 0", same + "==\".\n       Use another variable or a number on one side."},
      {"mean(2)", "ERROR: Function \"mean" + constant},
      {"scale(1) - 1", "ERROR: Function \"stand" + constant},
      {"lag1(1, 2)", "ERROR: Function \"lag1" + constant},
      {"ismissing(0 / 0)", "ERROR: Function \"ismissing" + constant},
      // Inside a list, which is not simplified, of a function that is.
      {"yjt(mean(1), 0.5)", "ERROR: Function \"mean" + constant},
  };
  for (const auto& c : cases) {
    // An internal error is caught apart from the user-facing one, so throwing the wrong kind fails
    // the test instead of passing as a refusal.
    try {
      make(c.statement)->optimize();
      ADD_FAILURE() << "accepted: " << c.statement;
    } catch (const error_debug& e) {
      ADD_FAILURE() << "internal failure for " << c.statement << ": " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(e.what(), c.message) << c.statement;
    }
  }
  // The same variable under arithmetic still simplifies; functions of a column fold nothing.
  EXPECT_EQ(make("b - b")->optimize()->name(), "0.0");
  EXPECT_NO_THROW(make("mean(x) + lag1(x, y)")->optimize());
}

TEST(Node, StructuralEquality) {
  EXPECT_TRUE(*make("x * y") == *make("y * x"));
  EXPECT_TRUE(*make("x + y") == *make("y + x"));
  // Operands may match in either order, but each must find its own partner: the single x on the
  // left may not stand for both on the right.
  EXPECT_FALSE(*make("x * y") == *make("x * x"));
  EXPECT_FALSE(*make("x - y") == *make("y - x"));
  EXPECT_FALSE(*make("x / y") == *make("y / x"));
  EXPECT_TRUE(*make("log(x)") == *make("ln(x)"));
  const node nan_a(std::nan(""));
  const node nan_b(std::nan(""));
  EXPECT_FALSE(nan_a == nan_b);
  // Unlike the equality operator, compare matches only references, so two equal numbers differ.
  // Kind counts as well as index: column 0 is not variable 0.
  EXPECT_FALSE(compare(tree(new node(2.0)).get(), tree(new node(2.0)).get()));
  EXPECT_TRUE(compare(data_ref(4).get(), make("z").get()));
  EXPECT_FALSE(compare(data_ref(0).get(), var_ref(0).get()));
}

TEST(Node, ReferenceQueries) {
  tree n = make("x * log(y) + x + a");
  // One x sits inside the product and one is a term of the sum, so a count of 2 needs the whole
  // tree to be walked.
  EXPECT_EQ(n->count(data_ref(1).get()), 2);
  EXPECT_EQ(n->count(data_ref(2).get()), 1);
  EXPECT_EQ(n->count(data_ref(9).get()), 0);
  EXPECT_EQ(n->count(tree(new node(1.0)).get()), 0);
  EXPECT_TRUE(n->has(var_ref(0).get()));
  EXPECT_FALSE(n->has(var_ref(1).get()));
  EXPECT_FALSE(n->has(tree(new node(1.0)).get()));
  EXPECT_TRUE(n->has(OP_LOG));
  EXPECT_FALSE(n->has(OP_EXP));
}

TEST(Node, AllOperationsOnTheWay) {
  const std::vector<operations> sums{OP_PLUS, OP_MINUS};
  const std::vector<operations> products{OP_MULTIPLY};
  EXPECT_TRUE(make("x + y - a")->all(sums));
  EXPECT_FALSE(make("x + y * a")->all(sums));
  EXPECT_TRUE(make("x")->all(sums));

  // With a target node, only operations between the root and that node matter. In (b + c) * a the
  // plus is off the path to a and is ignored; in b + c * a it is the root, so the check fails.
  EXPECT_TRUE(make("b * (c * a)")->all(products, var_ref(0).get()));
  EXPECT_TRUE(make("(b + c) * a")->all(products, var_ref(0).get()));
  EXPECT_FALSE(make("b + c * a")->all(products, var_ref(0).get()));
  EXPECT_TRUE(make("a")->all(products, var_ref(0).get()));
  // Two occurrences of the target would mean two paths, so the question is refused instead of
  // answered for one of them.
  try {
    make("a * a")->all(products, var_ref(0).get());
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Can only check with node occuring once.");
  }
  try {
    make("a")->all(products, tree(new node(1.0)).get());
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Can only check for data or variables.");
  }
}

TEST(Node, CommasCountInputsOfOneList) {
  // Extra brackets do not change the count, and commas inside a nested call belong to that call:
  // the two in ifelse are skipped, leaving 1.
  EXPECT_EQ(make("max(a, b, c)")->left->n_commas(), 2u);
  EXPECT_EQ(make("max((a, b), c)")->left->n_commas(), 2u);
  EXPECT_EQ(make("max(ifelse(a > 0, b, c), c)")->left->n_commas(), 1u);
  EXPECT_EQ(make("max(a)")->left->n_commas(), 0u);
}

TEST(Node, BindingVariablesAndCopies) {
  tree n = make("a * 2 + b");
  value target_a(3.0);
  value target_b(10.0);
  // The result tells whether the index occurs in the tree, so 7 gives false. Targets are borrowed
  // locals and must outlive any evaluation. Once both are bound, the value is 3 * 2 + 10 = 16.
  EXPECT_TRUE(n->register_var(&target_a, 0));
  EXPECT_FALSE(n->register_var(&target_b, 7));
  EXPECT_THROW(n->eval(), error_debug_var);
  EXPECT_TRUE(n->register_var(&target_b, 1));
  EXPECT_DOUBLE_EQ(n->eval(), 16.0);

  // A copy keeps the bound targets; rebinding the copy leaves the original.
  tree c(n->copy());
  EXPECT_DOUBLE_EQ(c->eval(), 16.0);
  value other(0.0);
  c->register_var(&other, 0);
  EXPECT_DOUBLE_EQ(c->eval(), 10.0);
  EXPECT_DOUBLE_EQ(n->eval(), 16.0);

  // The settable leaf reads an outside number while one is set.
  double outside = 5.0;
  target_a.set(&outside);
  EXPECT_EQ(target_a.get(), &outside);
  // The tree reads through the bound target at evaluation time, so 5 * 2 + 10 = 20 without binding
  // again.
  EXPECT_DOUBLE_EQ(n->eval(), 20.0);
  EXPECT_EQ(target_a.name(), "5.0");
  // Null drops the outside number and brings back the leaf's own 3, which the change had not
  // overwritten.
  target_a.set(nullptr);
  EXPECT_DOUBLE_EQ(n->eval(), 16.0);
  *target_a.get() = 0.5;
  EXPECT_EQ(target_a.name(), "0.500000");

  try {
    tree(make("c"))->eval();
    FAIL();
  } catch (const error_debug_var& e) {
    EXPECT_EQ(e.name, "#VAR(2)");
  }
}

TEST(Node, GeneratorsAreRegisteredAndNeverCopied) {
  tree n = make("uniform(0, 1) + normal(x, 1) * a");
  auto generator = std::make_shared<Random>(1, 1);
  // Registration reaches just the random operations: uniform on the left and normal under the
  // product get the generator, while the root sum keeps none.
  n->register_rng(generator);
  EXPECT_EQ(n->left->rng, generator);
  EXPECT_EQ(n->right->left->rng, generator);
  EXPECT_EQ(n->rng, nullptr);
  tree c(n->copy());
  EXPECT_EQ(c->left->rng, nullptr);
  EXPECT_EQ(c->right->left->rng, nullptr);
  // The variable is bound first so that the missing generator is what makes the evaluation throw.
  value bound(1.0);
  c->register_var(&bound, 0);
  EXPECT_THROW(c->eval(arma::mat(3, 5, arma::fill::zeros)), error_debug_rng);
}

TEST(Pair, CopiesOwnTheirTrees) {
  pair p;
  EXPECT_TRUE(p.identity);
  // The pair holds plain pointers, so release hands over ownership. Copying must clone the trees,
  // or two pairs would own the same one.
  p.forward = make("log(x)").release();
  p.inverse = make("exp(x)").release();
  p.identity = false;
  pair q(p);
  EXPECT_NE(q.forward, p.forward);
  EXPECT_TRUE(*q.forward == *p.forward);
  EXPECT_FALSE(q.identity);
  pair r;
  r = q;
  EXPECT_EQ(r.inverse->name(), "exp(#DATA(1))");
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
