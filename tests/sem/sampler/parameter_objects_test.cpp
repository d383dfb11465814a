// The outcome set's PARAMETER objects, generated parameters and labelled
// parameters as built: which objects and shared records a list gives, what
// the names read, and the refusals.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/computation.hpp"
#include "sem/framework/parameter.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/sampler/constraint_checks.hpp"
#include "sem/sampler/constraint_factoring.hpp"
#include "sem/sampler/label_chain_fixture.hpp"

namespace velto {
namespace {

using labels_test::columns;
using labels_test::label_chain;
using model_test::thrown;

columns small() {
  return {{"y", {1.0, 2.5, 0.5, 4.0, 3.0, 2.0, 1.5, 0.0}},
          {"z", {0.5, -1.0, 2.0, 1.5, 0.0, 1.0, -0.5, 2.5}},
          {"x", {2.0, 1.0, 0.0, 1.0, -1.0, 0.5, 1.5, -0.5}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 1.0, 0.0}}};
}

std::shared_ptr<sem::Normal> normal_at(const sem::Outcomes& set, unsigned i) {
  return std::dynamic_pointer_cast<sem::Normal>(set.models.at(i));
}

/// Sets the autosolver switch for its lifetime.
struct autosolver_switch {
  bool before = sem::Estimator::use_autosolver;
  explicit autosolver_switch(bool on) { sem::Estimator::use_autosolver = on; }
  ~autosolver_switch() { sem::Estimator::use_autosolver = before; }
};

/// What kind of shared record a list gives its one label.
std::string kind_of(const sem::estimator::constraint& shared) {
  using namespace sem;
  if (dynamic_cast<const estimator::auto_constraint<autosolver::normal_1D>*>(&shared))
    return "normal";
  if (dynamic_cast<const estimator::auto_constraint<autosolver::inv_gamma>*>(&shared))
    return "inverse gamma";
  return "Metropolis";
}

// A label is drawn directly where the models are linear in it and the
// autosolver is on; a computed term that is not linear in it (the label
// twice in a product, inside a function) falls back to a Metropolis step.
TEST(SharedLabels, ConjugateWhereLinearMetropolisOtherwise) {
  struct Row {
    std::vector<std::string> statements;
    bool autosolver;
    const char* expected;
  } rows[] = {
      {{"y ~ x@b", "z ~ fx@b"}, true, "normal"},
      {{"y ~ x@b", "z ~ fx@b"}, false, "Metropolis"},
      {{"y ~ x@b", "z ~ fx@b b*x"}, true, "normal"},
      {{"y ~ x@b", "z ~ fx@b b*b*x"}, true, "Metropolis"},
      {{"y ~ x@b", "z ~ fx@b exp(b)*x"}, true, "Metropolis"},
      {{"y ~ x", "z ~ fx", "y ~~ y@v", "z ~~ z@v"}, true, "inverse gamma"},
      {{"y ~ x", "z ~ fx", "y ~~ y@v", "z ~~ z@v"}, false, "Metropolis"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statements[1] + (row.autosolver ? " (autosolver)" : ""));
    const autosolver_switch solver(row.autosolver);
    label_chain c(row.statements, {}, small());
    c.start(11);
    const sem::Outcomes& set = c.set();
    ASSERT_EQ(set.constraints.size(), 1u);
    EXPECT_EQ(kind_of(*set.constraints[0]), row.expected);
    EXPECT_EQ(set.constraints[0]->label, row.statements.size() == 2 ? "b" : "v");
  }
}

// Without the autosolver a shared coefficient is one Metropolis record whose
// proposal variance is the mean of the two models' own proposal variances,
// and whose value sits in both models and in the label's name.
TEST(SharedLabels, MetropolisRecordMergesBothModels) {
  const autosolver_switch solver(false);
  label_chain c({"y ~ x@b", "z ~ fx@b"}, {}, small());
  c.start(12);
  sem::Outcomes& set = c.set();
  ASSERT_EQ(set.constraints.size(), 1u);
  sem::estimator::constraint& b = *set.constraints[0];
  const auto y = normal_at(set, 0), z = normal_at(set, 1);
  ASSERT_TRUE(y && z);
  const arma::Mat<double>& data = c.mcmc->data;
  EXPECT_EQ(b.contributions, 2u);
  EXPECT_DOUBLE_EQ(b.variance, (y->betaCovB(data, 1) + z->betaCovB(data, 1)) / 2.0);
  EXPECT_EQ(b.funcs.size(), 2u);
  EXPECT_EQ(b.tuner.total, 0u);

  const evaluate::node& name = *set.parameter_map.at("b").node;
  for (int sweep = 0; sweep < 20; ++sweep) {
    c.mcmc->oneRep();
    EXPECT_EQ(y->beta[1], b.param.value);
    EXPECT_EQ(z->beta[1], b.param.value);
    EXPECT_EQ(name.eval(), b.param.value);
  }
  EXPECT_GT(b.tuner.total, 0u);
}

// A label used once ties nothing: the model draws the coefficient itself and
// the label's name reads the model's storage.
TEST(SharedLabels, SingleUseLabelOnlyBindsItsName) {
  label_chain c({"y ~ x@b fx"}, {}, small());
  c.start(13);
  sem::Outcomes& set = c.set();
  EXPECT_TRUE(set.constraints.empty());
  const auto y = normal_at(set, 0);
  ASSERT_NE(y, nullptr);
  const evaluate::node& name = *set.parameter_map.at("b").node;
  for (int sweep = 0; sweep < 5; ++sweep) {
    c.mcmc->oneRep();
    EXPECT_EQ(name.eval(), y->beta[1]);
  }
  y->beta[1] = 3.25;
  EXPECT_EQ(name.eval(), 3.25);
}

// PARAMETER statements and generated parameters follow the models in list
// order; a stated start value is where the parameter starts, otherwise it
// keeps its own; a generated parameter computes from the current values.
TEST(ParameterObjects, FollowTheModelsInListOrderWithTheirStarts) {
  label_chain c({"y ~ x"}, {"a ~ normal(0, 10) %0.5", "c ~ invgamma(2, 3)", "d = a * 2 + c"},
                small());
  c.start(14);
  const sem::Outcomes& set = c.set();
  ASSERT_EQ(set.models.size(), 4u);
  const auto a = std::dynamic_pointer_cast<sem::Parameter>(set.models[1]);
  const auto b = std::dynamic_pointer_cast<sem::Parameter>(set.models[2]);
  const auto d = std::dynamic_pointer_cast<sem::Computation>(set.models[3]);
  ASSERT_TRUE(a && b && d);
  EXPECT_EQ(a->kind, sem::prior_normal);
  EXPECT_EQ(a->first, 0.0);
  EXPECT_EQ(a->second, 10.0);
  EXPECT_EQ(b->kind, sem::prior_invgamma);
  EXPECT_EQ(b->first, 2.0);
  EXPECT_EQ(b->second, 3.0);
  EXPECT_EQ(a->value(0), 0.5);
  EXPECT_EQ(b->value(0), 0.0);
  // The names read the objects' slots.
  EXPECT_EQ(set.parameter_map.at("a").node->eval(), 0.5);
  b->value(0) = 1.75;
  EXPECT_EQ(set.parameter_map.at("c").node->eval(), 1.75);
  EXPECT_EQ(d->params()(0), 0.5 * 2 + 1.75);
  EXPECT_TRUE(set.constraints.empty());
}

// A model coefficient labelled with a generated parameter's name takes the
// computed value whenever the computation is evaluated; the model does not
// draw it.
TEST(ParameterObjects, GeneratedLabelWritesIntoTheModels) {
  label_chain c({"y ~ x@b1 fx@b2", "z ~ x@d"}, {"d = b1 - b2"}, small());
  c.start(15);
  const sem::Outcomes& set = c.set();
  const auto y = normal_at(set, 0), z = normal_at(set, 1);
  const auto d = std::dynamic_pointer_cast<sem::Computation>(set.models.at(2));
  ASSERT_TRUE(y && z && d);
  EXPECT_TRUE(set.constraints.empty());
  ASSERT_NE(d->link, nullptr);
  for (int sweep = 0; sweep < 5; ++sweep) {
    c.mcmc->oneRep();
    c.mcmc->getParams();
    EXPECT_EQ(z->beta[1], y->beta[1] - y->beta[2]);
  }
}

TEST(LabelledPart, KeepsOnlyWhatMovesWithTheLabel) {
  // r is the label, a and c other quantities.
  const evaluate::defines names =
      evaluate::test::table_of({}, {{"r", 0}, {"a", 1}, {"c", 2}});
  const evaluate::test::tree r = evaluate::test::var_ref(0);
  evaluate::value vr(1.5), va(-2.0), vc(0.25);

  struct Row {
    const char* term;
    bool linear;
    double value;  // the kept part at r = 1.5, a = -2, c = 0.25
  } rows[] = {
      {"a*c", true, -0.5},           // the label is the term's coefficient
      {"r*a + c", true, -3.0},       // the summand without the label is dropped
      {"c - a*(r - c)", true, 3.0},  // minus signs and a product of sums
      {"2*(r*a)", true, -6.0},
      {"r*r*a", false, 0.0},
      {"exp(r)*a", false, 0.0},
      {"a/r", false, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.term);
    const evaluate::test::tree tree(evaluate::ast(row.term, names));
    tree->register_var(&vr, 0);
    tree->register_var(&va, 1);
    tree->register_var(&vc, 2);
    const double whole = tree->eval();
    const std::shared_ptr<evaluate::node> part = sem::labelledPart(*tree, *r);
    ASSERT_EQ(part != nullptr, row.linear);
    if (part) {
      EXPECT_DOUBLE_EQ(part->eval(), row.value);
    }
    EXPECT_EQ(tree->eval(), whole) << "the term itself is left as it was";
  }
}

TEST(ParameterObjectRefusals, PropagateWithTheirTexts) {
  struct Row {
    const char* name;
    void (*spoil)(ModelList&);
    const char* message;
  } rows[] = {
      {"estimated input", [](ModelList& l) { l.models.back().fixed.at(0).param.isEstimated = true; },
       "Value was never fixed."},
      {"truncated normal",
       [](ModelList& l) { l.models.back().outcomes.at(0).modifier = data::modifier("tnormal"); },
       "internal error: Truncated Normal currently not implemented."},
      {"unknown prior",
       [](ModelList& l) { l.models.back().outcomes.at(0).modifier = data::modifier("poisson"); },
       "internal error: Unable to parse distribution."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    label_chain c({"y ~ x"}, {"a ~ normal(0, 10)"}, small());
    row.spoil(c.list);
    EXPECT_EQ(thrown([&] { c.start(16); }), row.message);
  }
}

// A generated parameter cannot set a residual correlation.
TEST(ParameterObjectRefusals, GeneratedCorrelation) {
  model_test::switches defaults;
  model_test::variables v = model_test::single_level();
  ModelList list = model_test::read(v, {"y ~ x@b", "z ~ x", "y <-> z@d"});
  list.add_computation("d = b * 2");
  EXPECT_EQ(thrown([&] { sem::refuseComputedCorrelation(list, "d"); }),
            "ERORR: Cannot fix a correlation to a computed value.\n"
            "       Problem specification: 'd'");
  EXPECT_EQ(thrown([&] { sem::refuseComputedCorrelation(list, "b"); }), "no error");
}

// Two models that carry one random-effect variance label would keep their
// own variances; the set refuses the list and names the second model. One
// model carrying it twice keeps the list's own refusal.
TEST(ParameterObjectRefusals, RandomEffectVarianceLabelOfTwoModels) {
  const columns data = {{"ID", {1, 1, 2, 2, 3, 3, 4, 4}},
                        {"y", {1.0, 2.5, 0.5, 4.0, 3.0, 2.0, 1.5, 0.0}},
                        {"z", {0.5, -1.0, 2.0, 1.5, 0.0, 1.0, -0.5, 2.5}},
                        {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 1.0, 0.0}}};
  struct Row {
    std::vector<std::string> statements;
    const char* message;
  } rows[] = {
      {{"y ~ fx | fx@v", "z ~ fx | fx@v"},
       "ERROR: The random effect variance label 'v' cannot\n"
       "       be assigned to more than one model.\n"
       "       Problem model: z"},
      {{"y ~ fx | fx@v", "z ~ fx@v"},
       "ERROR: The random effect variance label 'v' cannot\n"
       "       be assigned to more than one model.\n"
       "       Problem model: z"},
      {{"y ~ fx@v | fx@v", "z ~ fx"},
       "ERROR: Cannot specify random effect variance constraints.\n"
       "       the parameter labeled 'v' was used\n"
       "       more than once."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statements[0] + "; " + row.statements[1]);
    label_chain c(row.statements, {}, data, {"fx"}, model_test::two_level());
    EXPECT_EQ(thrown([&] { c.start(17); }), row.message);
  }
}

}  // namespace
}  // namespace velto
