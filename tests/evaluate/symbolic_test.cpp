/*
 * Checks the algebra done on expression trees. One half inverts a transformation of data column 0,
 * first by printed form and then numerically over a grid. The other half splits an expression that
 * is linear in a parameter into coefficient * parameter + rest, using convert_minus, expand_multi,
 * distribute_plus, factor_out and remove in that order. These steps rewrite their tree in place,
 * while inverse leaves the forward tree as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {
namespace {

using test::data_ref;
using test::tree;
using test::var_ref;

// y is data column 0 (the variable of a transformation); x, w are columns 1, 2;
// r, a, b, c are variables 0 to 3.
defines table() {
  return test::table_of({{"y", 0}, {"x", 1}, {"w", 2}}, {{"r", 0}, {"a", 1}, {"b", 2}, {"c", 3}});
}

// Uses ast rather than opt_ast, so the tree keeps the shape of the statement that the printed
// expectations rely on.
tree make(const std::string& s) { return tree(ast(s, table())); }

// In the inverse, #DATA(0) stands for the transformed value. For 2 * y + 1 the steps are undone
// from the outside in: y = 3 gives 7, and (7 - 1) / 2 is 3 again. When y is the second operand of
// a minus or a division, the same form is its own inverse, as in 10 - y.
TEST(Inverse, PrintedInverses) {
  struct Case {
    const char* forward;
    const char* inverse;
  } cases[] = {
      {"2 * y + 1", "((#DATA(0)-1.0)/2.0)"},
      {"10 - y", "(10.0-#DATA(0))"},
      {"y - 10", "(#DATA(0)+10.0)"},
      {"y / 4", "(4.0*#DATA(0))"},
      {"4 / y", "(4.0/#DATA(0))"},
      {"y ^ 3", "(#DATA(0)^(1.0/3.0))"},
      {"sqrt(y)", "(#DATA(0)^2.0)"},
      {"log(y)", "exp(#DATA(0))"},
      {"ln(y)", "exp(#DATA(0))"},
      {"y", "#DATA(0)"},
      {"logit(exp(y))", "log(sigm(#DATA(0)))"},
      {"yjt(y, 0.5)", "iyjt(#DATA(0), 0.500000)"},
      {"iyjt(y, a)", "yjt(#DATA(0), #VAR(1))"},
      {"probit(y)", "phi(#DATA(0))"},
  };
  for (const auto& c : cases) {
    tree f = make(c.forward);
    tree inv(f->inverse());
    EXPECT_EQ(inv->name(), c.inverse) << c.forward;
    EXPECT_EQ(f->name(), make(c.forward)->name()) << "the forward tree is left unchanged";
  }
}

// "Variables" in these messages means data columns: a * 2 has a parameter but no column and is
// refused for having none. Columns are counted by occurrence, so y * y fails like y + x, and vec
// counts as well. For yjt, y must be the first input.
TEST(Inverse, Refusals) {
  struct Case {
    const char* forward;
    std::string message;
  } cases[] = {
      {"2 + 3", "ERROR: Cannot solve the inverse function when no variables in expression."},
      {"a * 2", "ERROR: Cannot solve the inverse function when no variables in expression."},
      {"y * y", "ERROR: Cannot solve the inverse function when more than one variable or "
                "vectorization is present."},
      {"y + x", "ERROR: Cannot solve the inverse function when more than one variable or "
                "vectorization is present."},
      {"2 * abs(y) + 1",
       "ERROR: Evaluator cannot solve the inverse function when using absolute values."},
      {"log(y > 1)", "ERROR: Evaluator cannot solve the inverse function."},
      {"ifelse(y > 0, y, 0)", "ERROR: Evaluator cannot solve the inverse function."},
      {"mean(y)", "ERROR: Evaluator cannot solve the inverse function."},
      {"yjt(2, vec(a)) + y", "ERROR: Cannot solve the inverse function when more than one "
                             "variable or vectorization is present."},
      {"yjt(2, y)", "ERROR: Evaluator cannot solve the inverse function."},
  };
  for (const auto& c : cases) {
    try {
      tree inv(make(c.forward)->inverse());
      ADD_FAILURE() << c.forward << " gave " << inv->name();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.forward;
    }
  }
}

TEST(Inverse, WithAReferenceTheOperandHoldingItIsChosen) {
  tree f = make("y + x");
  const tree y = data_ref(0);
  const tree other = data_ref(7);
  node* acc = new node(5.0);
  // Undoes one level of the tree: 5 = y + x becomes 5 - x = y. The call returns the operand that
  // holds the reference and extends acc by the other operand.
  EXPECT_EQ(f->compute_inverse("-", acc, y.get()), f->left);
  EXPECT_EQ(acc->name(), "(5.0-#DATA(1))");
  delete acc;
  acc = new node(5.0);
  // Here both operands hold y, and in the next call neither holds column 7; in both cases there is
  // no single operand to continue with.
  EXPECT_THROW(make("y * y")->compute_inverse("/", acc, y.get()), error);
  EXPECT_THROW(f->compute_inverse("-", acc, other.get()), error);
  // Solving for a parameter in the exponent would put the data in it.
  EXPECT_THROW(make("y ^ a")->compute_inverse("^", acc, var_ref(1).get()), error);
  // A refused call leaves acc unchanged and still owned by the caller, which is why one acc serves
  // the three calls and is deleted once.
  EXPECT_EQ(acc->name(), "5.0");
  delete acc;
}

// Evaluating the inverse at f(y) gives y back over a grid of f's domain.
TEST(Inverse, UndoesTheTransformationOverAGrid) {
  // The interval must stay where the function is one-to-one and its inverse returns the same
  // branch: sin keeps within 1.5 of zero, below pi/2, and cos between 0.05 and 3.1, below pi. The
  // cube starts at 0.1 because its inverse is a fractional power, which has no real floating-point
  // result for negative bases.
  struct Case {
    const char* forward;
    double lo, hi;
  } cases[] = {
      {"2 * y + 1", -5, 5},
      {"10 - y", -5, 5},
      {"y / 4", -5, 5},
      {"4 / y", 0.5, 5},
      {"(3 - y) / 2", -5, 5},
      {"1 - 2 / (y + 4)", -3, 5},
      {"y ^ 3", 0.1, 4},
      {"sqrt(y)", 0.0, 9},
      {"log(y)", 0.01, 50},
      {"exp(2 * y - 1) / 3 + 5", -3, 3},
      {"log(sqrt(y) * 2 + 1)", 0.0, 10},
      {"logit(y)", 0.01, 0.99},
      {"sigm(y)", -8, 8},
      {"log1p(y)", -0.9, 10},
      {"expm1(y)", -3, 3},
      {"sin(y)", -1.5, 1.5},
      {"cos(y)", 0.05, 3.1},
      {"tan(y)", -1.5, 1.5},
      {"asin(y)", -0.99, 0.99},
      {"acos(y)", -0.99, 0.99},
      {"atan(y)", -20, 20},
      {"phi(y)", -5, 5},
      {"iphi(y)", 0.001, 0.999},
      {"yjt(y, 0.5)", -5, 5},
      {"yjt(y, 0)", -5, 5},
      {"iyjt(y, 1.5)", -2, 2},
      {"-y", -5, 5},
      {"2 ^ 2 * y", -5, 5},
  };
  const arma::vec grid = arma::linspace(0.0, 1.0, 101);
  for (const auto& c : cases) {
    // Spreads the 101 grid points from lo to hi in column 0. The columns for x and w are filler,
    // since no case here uses them.
    const arma::mat d = arma::join_rows(c.lo + (c.hi - c.lo) * grid, arma::vec(101).fill(-1.0),
                                        arma::vec(101).fill(-1.0));
    tree f(opt_ast(c.forward, table()));
    tree inv(f->inverse());
    const arma::vec fy = f->eval(d);
    // The inverse reads its input from #DATA(0), so the transformed values are passed as a matrix
    // with that one column.
    const arma::vec back = inv->eval(arma::mat(fy));
    for (arma::uword i = 0; i < grid.n_elem; ++i) {
      // The tolerance is absolute near zero and relative for large values: 1e-7 at y = 0 and
      // 5.1e-6 at y = 50.
      EXPECT_NEAR(back[i], d(i, 0), 1e-7 * (1.0 + std::fabs(d(i, 0))))
          << c.forward << " inverse " << inv->name() << " at " << d(i, 0);
    }
  }
}

// Each subtraction becomes the addition of a product with -1.0, at inner levels too, but the sign
// is not multiplied through the parentheses. With a = 7, b = 3 and c = 1, both forms give 5.
TEST(Factoring, ConvertMinus) {
  tree t = make("a - (b - c)");
  t->convert_minus();
  EXPECT_EQ(t->name(), "(#VAR(1)+(-1.0*(#VAR(2)+(-1.0*#VAR(3)))))");
}

// In the last case the part with r keeps (a + b) whole instead of splitting into r*a + r*b. That
// leaves r occurring once, which distribute_plus insists on.
TEST(Factoring, ExpandMulti) {
  const tree r = var_ref(0);
  struct Case {
    const char* statement;
    const char* expanded;
  } cases[] = {
      {"(a + r) * c", "((#VAR(1)*#VAR(3))+(#VAR(0)*#VAR(3)))"},
      {"r * c", "(#VAR(0)*#VAR(3))"},
      {"c * (a - r)", "((#VAR(1)*#VAR(3))-(#VAR(0)*#VAR(3)))"},
      {"(a + b) * c", "((#VAR(1)*#VAR(3))+(#VAR(2)*#VAR(3)))"},
      {"(a + b) * (c + r)",
       "(((#VAR(1)*#VAR(3))+(#VAR(2)*#VAR(3)))+(#VAR(0)*(#VAR(1)+#VAR(2))))"},
  };
  for (const auto& c : cases) {
    tree t = make(c.statement);
    t->expand_multi(r.get());
    EXPECT_EQ(t->name(), c.expanded) << c.statement;
  }
  EXPECT_THROW(make("a * b")->expand_multi(tree(new node(1.0)).get()), error_debug);
}

// Moves the term holding r to the left of the top-level sum and gathers the rest on the right. The
// returned pointer is the same root, so the owning tree stays valid. The result is null when r
// sits inside a function, as in exp(r), and a second occurrence of r throws.
TEST(Factoring, DistributePlus) {
  const tree r = var_ref(0);
  {
    tree t = make("(a + b * r) + c");
    EXPECT_EQ(t->distribute_plus(r.get()), t.get());
    EXPECT_EQ(t->name(), "((#VAR(2)*#VAR(0))+(#VAR(3)+#VAR(1)))");
  }
  {
    tree t = make("b * r");
    EXPECT_EQ(t->distribute_plus(r.get()), t.get());
    EXPECT_EQ(t->name(), "(#VAR(2)*#VAR(0))");
  }
  {
    tree t = make("a + b * r");
    EXPECT_EQ(t->distribute_plus(r.get()), t.get());
    EXPECT_EQ(t->name(), "((#VAR(2)*#VAR(0))+#VAR(1))");
  }
  EXPECT_EQ(make("exp(r) + a")->distribute_plus(r.get()), nullptr);
  try {
    make("r * a + r")->distribute_plus(r.get());
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Can only check with node occuring once.");
  }
}

TEST(Factoring, FactorOutAndRemove) {
  const tree r = var_ref(0);
  {
    tree t = make("(b * r) + (c + a)");
    // The detached term belongs to the caller, and 0.0 takes its place, so the term plus what
    // remains still equals the original. When the whole tree is r, the tree itself becomes 0.0.
    tree term(t->factor_out(r.get()));
    EXPECT_EQ(term->name(), "(#VAR(2)*#VAR(0))");
    EXPECT_EQ(t->name(), "(0.0+(#VAR(3)+#VAR(1)))");
  }
  {
    tree t = make("r");
    tree term(t->factor_out(r.get()));
    EXPECT_EQ(term->name(), "#VAR(0)");
    EXPECT_EQ(t->name(), "0.0");
  }

  struct Case {
    const char* statement;
    const char* removed;
  } cases[] = {{"b * r", "#VAR(2)"}, {"r", "1.0"}, {"a + r", "#VAR(1)"}, {"2 * (r * 3)", "6.0"}};
  // In a product, r is replaced by one, so 2 * (r * 3) becomes 2 * (1 * 3) = 6; in a sum, r drops
  // out. Division is refused. The result is used as a bare pointer, unlike that of factor_out,
  // which a tree takes over.
  for (const auto& c : cases) {
    tree t = make(c.statement);
    EXPECT_EQ(t->remove(r.get())->name(), c.removed) << c.statement;
  }
  try {
    make("r / b")->remove(r.get());
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot remove node.");
  }
  EXPECT_THROW(make("r")->remove(tree(new node(2.0)).get()), error_debug);
}

// Drops the parameters and keeps what depends on data alone. A zeroed parameter times a column
// stays as 0.0 times that column, whereas a part without data folds to 0.0.
TEST(Factoring, ZeroAllVars) {
  tree t = make("(y * x) + b");
  EXPECT_EQ(t->zero_all_vars()->name(), "(#DATA(0)*#DATA(1))");
  tree u = make("b * w");
  EXPECT_EQ(u->zero_all_vars()->name(), "(0.0*#DATA(2))");
  tree v = make("a * 2 + b");
  EXPECT_EQ(v->zero_all_vars()->name(), "0.0");
}

// For expressions linear in r, coefficient * r + rest equals the original
// at random bindings of every variable.
TEST(Factoring, CoefficientTimesParameterPlusRestIsTheOriginal) {
  const char* statements[] = {
      "a * r + b",
      "(a + b) * r - c",
      "r * a * 2 + c * b",
      "b - (a - r) * c",
      "(r + a) * (b + 1)",
      "3 * (a - r)",
      "r",
      "c + r",
      "-r",
      "a * (b * r + c)",
      "a / 2 + r * exp(b) - log(c * c + 1)",
      "(a - b) * (c - r) * 2",
  };
  const tree r = var_ref(0);
  Random generator(7, 1);
  for (const char* s : statements) {
    tree original = make(s);
    // The steps below change the tree, so they work on a copy and the original remains for
    // comparison. For a * (b * r + c) the split is a*b and a*c: with a = 2, b = 3, c = 4 and r =
    // 5, both sides give 38.
    tree work(original->copy());
    work->convert_minus();
    work->expand_multi(r.get());
    ASSERT_NE(work->distribute_plus(r.get()), nullptr) << s;
    tree term(work->factor_out(r.get()));
    ASSERT_NE(term, nullptr) << s;
    node* coefficient = term->remove(r.get());
    // If r remained in either part, the expression would not really be split, even if the numbers
    // happened to agree.
    EXPECT_FALSE(coefficient->has(r.get())) << s;
    EXPECT_FALSE(work->has(r.get())) << s;

    for (int draw = 0; draw < 20; ++draw) {
      value vr(4.0 * generator.runif() - 2.0), va(4.0 * generator.runif() - 2.0),
          vb(4.0 * generator.runif() - 2.0), vc(4.0 * generator.runif() - 2.0);
      value* values[] = {&vr, &va, &vb, &vc};
      for (unsigned i = 0; i < 4; ++i) {
        // Values are registered by address under the indices of table(), r, a, b, c as 0 to 3.
        // Each pass must register its new values before evaluating, because those of the previous
        // pass no longer exist.
        original->register_var(values[i], i);
        coefficient->register_var(values[i], i);
        work->register_var(values[i], i);
      }
      const double expected = original->eval();
      const double got = coefficient->eval() * vr.eval() + work->eval();
      EXPECT_NEAR(got, expected, 1e-12 * (1.0 + std::fabs(expected))) << s;
    }
  }
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
