/*
 * Checks how an outcome with a transformation becomes a pair of expression trees, forward and
 * inverse, and how a computed parameter enters a map of named quantities. The first group of tests
 * builds an outcome in layers and inspects or evaluates the trees that pair() returns. The second
 * calls addNode on a map that already holds two quantities, then reads the new entry back. Those
 * quantities are held by shared pointers, so a tree can follow later changes to them. Refusals are
 * checked through the text or the type of the exception.
 */
#include "model/any_variable.hpp"

#include "core/error.hpp"
#include "evaluate/value.hpp"
#include "model/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace velto {
namespace {

using model::anyVariable;

// Builds transformed outcomes on the single-level variable y; the defines that pair() needs come
// from the same set of variables.
struct Transform : ::testing::Test {
  model_test::variables one = model_test::single_level();

  // The layers go on from the inside out: the plain variable, then its lambda parameter, then the
  // transformation text. Without a second argument the lambda is a default parameter.
  anyVariable outcome(const std::string& text, const model::parameter& lambda = {}) {
    return anyVariable(anyVariable(anyVariable(one["y"], model::plain), lambda), text);
  }
};

// Gives a lambda with a start value and no label, so the transformation text cannot refer to it by
// name.
model::parameter yjt_lambda() {
  model::parameter p;
  p.setStart(1.0);
  return p;
}

TEST_F(Transform, PlainOutcomeHasTheIdentityPair) {
  const evaluate::pair p = anyVariable(one["y"], model::plain).pair(one.defines);
  EXPECT_TRUE(p.identity);
  // The identity pair has no forward tree, so identity must be tested before forward is followed.
  EXPECT_EQ(p.forward, nullptr);
}

TEST_F(Transform, LogOutcomeInvertsToExp) {
  const evaluate::pair p = outcome("log(y)").pair(one.defines);
  // Stops the test here if the pair is the identity, since the forward pointer followed below
  // would then be null.
  ASSERT_FALSE(p.identity);
  arma::Mat<double> data(2, 1);
  data(0, 0) = 1.0;
  data(1, 0) = std::exp(2.0);
  // Element 1 is the second data row: log(exp(2)) = 2. The inverse below takes the score 2 back to
  // exp(2).
  EXPECT_NEAR(p.forward->eval(data)(1), 2.0, 1e-12);
  arma::Mat<double> scores(1, 1);
  scores(0, 0) = 2.0;
  EXPECT_NEAR(p.inverse->eval(scores)(0), std::exp(2.0), 1e-12);
}

TEST_F(Transform, YeoJohnsonGainsItsLambdaAsVariableZero) {
  const evaluate::pair p = outcome("yjt(y)", yjt_lambda()).pair(one.defines);
  // The ASSERT checks go down the tree one level at a time, so a wrong shape ends the test before
  // a missing child is followed. The expected shape is the transformation over a comma node, whose
  // right child is the lambda reference; that reference keeps its variable number, 0, in its left
  // child.
  ASSERT_EQ(p.forward->operation, evaluate::OP_YJT);
  ASSERT_EQ(p.forward->left->operation, evaluate::OP_COMMA);
  const evaluate::node* lambda = p.forward->left->right;
  ASSERT_EQ(lambda->operation, evaluate::OP_VAR);
  EXPECT_EQ(lambda->left->number, 0.0);
  EXPECT_EQ(p.inverse->operation, evaluate::OP_IYJT);

  // A labelled lambda is the same reference.
  const evaluate::pair labelled =
      outcome("yjt(y, lam)", model::parameter::labelled("Lam")).pair(one.defines);
  // Compares the trees by content, not by pointer. The text says "lam" and the label "Lam", so the
  // match ignores case.
  EXPECT_TRUE(*labelled.forward == *p.forward);
}

TEST_F(Transform, YeoJohnsonWithAGivenLambdaStaysAsWritten) {
  const evaluate::pair p = outcome("yjt(y, 2)", yjt_lambda()).pair(one.defines);
  ASSERT_EQ(p.forward->left->operation, evaluate::OP_COMMA);
  // The 2 written in the text wins over the parameter passed along with the outcome: the node is a
  // constant, not a reference to variable 0.
  EXPECT_EQ(p.forward->left->right->operation, evaluate::OP_SCALAR);
  EXPECT_EQ(p.forward->left->right->number, 2.0);
}

TEST_F(Transform, RefusesTransformationsWithoutTheVariableOrThatDoNotParse) {
  try {
    // This text parses, so the refusal comes from the check for a variable; "log(y" below fails in
    // the parser.
    outcome("log(2)").pair(one.defines);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Transformation does not contain a variable: \"log(2)\"");
  }
  try {
    outcome("log(y").pair(one.defines);
    ADD_FAILURE();
  } catch (const error& e) {
    const std::string text = e.what();
    // Only the start of the message and the quoted text are fixed here, which leaves the parser's
    // own wording free to change.
    EXPECT_EQ(text.rfind("ERROR: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n       See \"log(y\""), std::string::npos) << text;
  }
}

// Holds the map of known quantities, a = 3 and b = 4, and keeps the pointers so that a test can
// change a value after a tree was built.
struct AddNode : ::testing::Test {
  model::parameter_map map;
  std::shared_ptr<evaluate::value> a = std::make_shared<evaluate::value>(3.0);
  std::shared_ptr<evaluate::value> b = std::make_shared<evaluate::value>(4.0);
  evaluate::defines defines;

  void SetUp() override {
    // The entries take indexes 0 and 1, so the next new name must get index 2.
    map["a"] = {a, 0, 1, false};
    map["b"] = {b, 1, 2, false};
  }

  // A computation has no data column, hence no_index; its expression travels as the modifier text.
  static anyVariable computation(const std::string& name, const std::string& expression) {
    return anyVariable(std::make_shared<data::variable>(data::variable::no_index, name, 0,
                                                        data::computation),
                       model::parameter_computation, data::modifier(expression), 0.0);
  }

  // Turns the outcome of addNode into text, so an expression that is wrongly accepted shows up as
  // "accepted" in the comparison. An accepted one also stays in the map.
  std::string message(const std::string& name, const std::string& expression) {
    try {
      computation(name, expression).addNode(map, defines);
    } catch (const error& e) {
      return e.what();
    }
    return "accepted";
  }
};

TEST_F(AddNode, EntersTheComputationBoundToItsQuantities) {
  computation("P", "a*2 + b - exp(0) + _pi").addNode(map, defines);
  // The name was given as "P" but is stored in lower case.
  ASSERT_EQ(map.count("p"), 1u);
  const model::parameter_info& p = map.at("p");
  EXPECT_EQ(p.index, 2u);
  EXPECT_EQ(p.uses, 1u);
  EXPECT_FALSE(p.generated);
  // With a = 3 and b = 4 this is 6 + 4 - 1 + pi; once a is 10 the same tree gives 20 + 4 - 1 + pi.
  EXPECT_NEAR(p.node->eval(), 3.0 * 2 + 4.0 - 1.0 + M_PI, 1e-12);
  a->local = 10.0;  // the tree reads the quantities, not copies of them
  EXPECT_NEAR(p.node->eval(), 10.0 * 2 + 4.0 - 1.0 + M_PI, 1e-12);

  // A computation that is only a reference points at the quantity itself.
  computation("q", "b").addNode(map, defines);
  EXPECT_EQ(map.at("q").node->eval(), 4.0);
}

TEST_F(AddNode, ALabelTakesItsComputationOnce) {
  computation("b", "a*2").addNode(map, defines);
  // An existing label keeps its index 1 and only its node is replaced, now giving 3 * 2 = 6. The
  // generated flag set here is what separates this first computation from the refused second one.
  EXPECT_TRUE(map.at("b").generated);
  EXPECT_EQ(map.at("b").index, 1u);
  EXPECT_EQ(map.at("b").node->eval(), 6.0);
  EXPECT_EQ(message("b", "a*3"), "ERROR: Generated Parameter \"b\" is already been specified.");
}

TEST_F(AddNode, Refusals) {
  const std::string missing =
      "ERROR: Parameter \"x\" does not exist. To specify it:\n"
      "       - Use \"@x\" to label the parameter.\n"
      "       - Define \"x\" using the PARAMETER command before using it.";
  EXPECT_EQ(message("p", "a*x"), missing);
  defines.define_data("x", 0);  // a data column is still no quantity
  EXPECT_EQ(message("p", "a*x"), missing);
  EXPECT_EQ(message("p", "a*#DATA(0)"),
            "ERROR: Generated parameter in PARAMETER command produces a vector: \"p = a*#DATA(0)\"");
  // A label computed from itself would read its own released value.
  EXPECT_EQ(message("b", "b*2"),
            "ERROR: Generated parameter \"b\" cannot be computed from itself.\n"
            "       Remove \"b\" from its own definition: 'b = b*2'");
  // The refused self-reference must leave the entry as it was, still open to a computation.
  EXPECT_FALSE(map.at("b").generated);
  const std::string parse_error = message("p", "a*(b");
  EXPECT_NE(parse_error.find("\n       See \"a*(b\""), std::string::npos) << parse_error;

  const anyVariable transformed(computation("p", "a"), std::string("log(p)"));
  // A computation wrapped in a transformation is refused with error_debug, a different type from
  // the messages read above.
  EXPECT_THROW(transformed.addNode(map, defines), error_debug);
}

}  // namespace
}  // namespace velto
