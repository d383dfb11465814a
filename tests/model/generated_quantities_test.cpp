// The named quantities of a model list and the records of where each labelled
// parameter, phantom variable and variance quantity enters a model.

#include "evaluate/value.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
#include "model/wald_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velto {
namespace {

/// "name model:position qualifier/type", one per record.
std::vector<std::string> shown(const std::vector<model::constraint_info>& records) {
  std::vector<std::string> out;
  for (const model::constraint_info& r : records) {
    out.push_back(r.name + " " + std::to_string(r.modelIndex) + ":" + std::to_string(r.position) +
                  " " + std::to_string(r.qualifier) + "/" + std::to_string(r.type));
  }
  return out;
}

/// The variance quantities of the map, sorted.
std::vector<std::string> quantities(const model::parameter_map& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) {
    // A dot marks a variance quantity, as in `y.residvar`. The map also holds labels such as `b`,
    // and those are left out.
    if (entry.first.find('.') != std::string::npos) out.push_back(entry.first);
  }
  // Sorted so that a comparison does not depend on the order in which the map is walked.
  std::sort(out.begin(), out.end());
  return out;
}

// Finds a model by its outcome, because `read` sorts the models and so need not keep the order of
// the statements. A name without a model throws, which fails the test instead of handing back the
// index of another model.
std::size_t indexOf(const ModelList& list, const std::string& outcome) {
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    if (list.models[i] == outcome) return i;
  }
  throw std::logic_error("no model of " + outcome);
}

// The index as text, ready to be put into a record string in the form that `shown` writes.
std::string at(const ModelList& list, const std::string& outcome) {
  return std::to_string(indexOf(list, outcome));
}

TEST(GeneratedQuantities, TheFirstModelsVarianceQuantitiesComeFirstAndAreGenerated) {
  auto v = model_test::two_level();
  const ModelList list = model_test::listOf(v, {"y ~ x | 1", "z ~ x"});
  const model::parameter_map map = list.generate_map();
  // Listed by index, not by alphabet: `names[k]` must have index k in the map.
  const std::vector<std::string> names = {"y.coefvar", "y.totalvar", "y.slopevar", "y.iceptvar",
                                          "y.residvar"};
  for (std::uint32_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    // Ends the test when the name is absent, since the `at` below would throw.
    ASSERT_EQ(map.count(names[k]), 1u);
    const model::parameter_info& info = map.at(names[k]);
    EXPECT_EQ(info.index, k);
    EXPECT_EQ(info.uses, 1u);
    EXPECT_TRUE(info.generated);
    EXPECT_EQ(info.node->eval(), 0.0);
  }
  // Each model adds five entries: y takes 0 to 4, z starts at 5, and ten in all means that nothing
  // else entered the map.
  EXPECT_EQ(map.at("z.coefvar").index, 5u);
  EXPECT_EQ(map.size(), 10u);
}

// The map holds all five quantities even for `y ~ x | 1`, but the records depend on the random
// part: `iceptvar` needs a random intercept and `slopevar` a random slope. With `| 0 x` the
// intercept is gone, so the record of type 9 is missing and that of type 8 stays. The logit row
// has no `residvar` record.
TEST(GeneratedQuantities, VarianceRecordsFollowTheRandomPart) {
  const struct {
    std::string statement;
    std::vector<std::string> records;
  } cases[] = {
      {"y ~ x | 1",
       {"y.coefvar 0:0 0/6", "y.totalvar 0:0 0/7", "y.iceptvar 0:0 0/9", "y.residvar 0:0 0/2"}},
      {"y ~ x | x",
       {"y.coefvar 0:0 0/6", "y.totalvar 0:0 0/7", "y.iceptvar 0:0 0/9", "y.slopevar 0:0 0/8",
        "y.residvar 0:0 0/2"}},
      {"y ~ x | 0 x", {"y.coefvar 0:0 0/6", "y.totalvar 0:0 0/7", "y.slopevar 0:0 0/8",
                       "y.residvar 0:0 0/2"}},
      {"logit(b01) ~ x | 1", {"b01.coefvar 0:0 0/6", "b01.totalvar 0:0 0/7",
                              "b01.iceptvar 0:0 0/9"}},
  };
  for (const auto& c : cases) {
    // A new list for each row, because reading a statement marks the variables it uses.
    auto v = model_test::two_level();
    EXPECT_EQ(shown(model_test::listOf(v, {c.statement}).varianceInfo()), c.records)
        << c.statement;
  }
}

TEST(GeneratedQuantities, WhichModelsHaveVarianceQuantities) {
  const std::vector<std::string> all = {"y.coefvar", "y.iceptvar", "y.residvar", "y.slopevar",
                                        "y.totalvar"};
  // The set for models of y whose residual variance is itself modelled, so `y.residvar` is not
  // among the names.
  const std::vector<std::string> noResidual = {"y.coefvar", "y.iceptvar", "y.slopevar",
                                               "y.totalvar"};
  const struct {
    std::string name;
    // Fills the list itself, as some rows must also add a variable, set a link or flip a switch,
    // which a statement alone cannot do.
    std::function<void(model_test::variables&, ModelList&)> build;
    std::vector<std::string> expected;
  } cases[] = {
      {"continuous", [](auto& v, auto& l) { l = model_test::listOf(v, {"y ~ x"}); }, all},
      {"probit ordinal",
       [](auto& v, auto& l) { l = model_test::listOf(v, {"b01 ~ x"}); },
       {"b01.coefvar", "b01.iceptvar", "b01.residvar", "b01.slopevar", "b01.totalvar"}},
      {"logit ordinal",
       [](auto& v, auto& l) { l = model_test::listOf(v, {"logit(b01) ~ x"}); },
       {"b01.coefvar", "b01.iceptvar", "b01.slopevar", "b01.totalvar"}},
      {"heterogeneous variances",
       [](auto& v, auto& l) {
         // The statement is that of the `continuous` row and only the link differs, so the missing
         // `y.residvar` comes from the link alone.
         l = model_test::listOf(v, {"y ~ x"});
         l.models[0].link = model::link_hev;
       },
       noResidual},
      {"merged scale model",
       [](auto& v, auto& l) { l = model_test::read(v, {"y ~ x", "var(y) ~ x"}); },
       {"f.coefvar", "f.iceptvar", "f.residvar", "f.slopevar", "f.totalvar", "y.coefvar",
        "y.iceptvar", "y.slopevar", "y.totalvar"}},
      {"transformed with merged scale model",
       [](auto& v, auto& l) {
         // The link is set on the parsed model directly, so no second statement for `var(y)` has
         // to be read and merged.
         l = model_test::listOf(v, {"yjt(y) ~ x"});
         l.models[0].link = model::link_yjt_scale;
       },
       noResidual},
      {"nominal", [](auto& v, auto& l) { l = model_test::listOf(v, {"g ~ x"}); }, {}},
      {"count",
       [](auto& v, auto& l) {
         // The fixture has no count variable, so one is added at level 0, the records' level of
         // single-level data.
         v.add("c", 0, data::count);
         l = model_test::listOf(v, {"c ~ x"});
       },
       {}},
      {"phantom",
       [](auto& v, auto& l) {
         // The phantom model is the only one in the list, so the empty result speaks for it alone.
         l.models.push_back(wald_test::stand_in(v, "y#cor#z", data::phantom, model::phantom));
       },
       {}},
      {"PARAMETER", [](auto&, auto& l) { l.add_parameter("p ~ normal(0, 1)"); }, {}},
      {"two outcomes",
       [](auto& v, auto& l) {
         // The switch is static and outlives this row, so its old value is put back before another
         // model is read.
         const bool allowed = Model::allow_multivariate;
         Model::allow_multivariate = true;
         l = model_test::listOf(v, {"(y z) ~ x"});
         Model::allow_multivariate = allowed;
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_test::switches defaults;
    auto v = model_test::single_level();
    ModelList list;
    c.build(v, list);
    EXPECT_EQ(quantities(list.generate_map()), c.expected);
  }
}

// Positions count within a kind of term: in `y ~ z@b b*x` the intercept is 0 and z is 1, while
// `b*x` is the first computed term and so is 0 again, with type 5. The second record of a label
// within one model has qualifier 1. For random effect variances the qualifier follows the cluster
// level instead: 0 in the two-level row, 1 for L3 in three-level data.
TEST(LabelRecords, PlacesOfALabelWithTheirQualifiers) {
  const struct {
    int levels;
    std::vector<std::string> statements;
    std::string label;
    std::vector<std::string> records;  // "@y" stands for the index of y's model
  } cases[] = {
      // A repeat within one model attaches its likelihood once.
      {1, {"y ~ x@b z@b"}, "b", {"b @y:1 0/0", "b @y:2 1/0"}},
      {1, {"y ~ z@b b*x"}, "B", {"b @y:1 0/0", "b @y:0 1/5"}},
      // A block member's likelihood belongs to the block from the start.
      {1, {"y ~ x@b", "z ~ x", "y <-> z"}, "b", {"b @y:1 1/0"}},
      {1, {"y ~ x@b", "z ~ x@b"}, "b", {"b @y:1 0/0", "b @z:1 0/0"}},
      {1, {"y ~ x", "y ~~ y@v"}, "v", {"v @y:0 0/2"}},
      {1, {"yjt(y, lam) ~ x"}, "lam", {"lam @y:0 0/10"}},
      {2, {"y ~ x | x@v"}, "v", {"v @y:1 0/1"}},
      {3, {"y ~ x | x[L3]@v"}, "v", {"v @y:1 1/1"}},
      {1, {"y ~ x", "z ~ x", "y <-> z@r"}, "r", {"r 3:2 0/3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements.front());
    model_test::switches defaults;
    auto v = model_test::with_levels(c.levels);
    const ModelList list = model_test::read(v, c.statements);
    std::vector<std::string> expected;
    for (std::string r : c.records) {
      // Puts the real model index in place of the mark. With y at index 1, "b @y:1 0/0" becomes "b
      // 1:1 0/0". The rows can then stay the same wherever the sorted list places y and z.
      for (const std::string outcome : {"y", "z"}) {
        const std::string mark = "@" + outcome;
        const std::size_t p = r.find(mark);
        if (p != std::string::npos) r.replace(p, mark.size(), at(list, outcome));
      }
      expected.push_back(r);
    }
    // The row that looks up `B` expects records named `b`, so labels are found without regard to
    // case.
    EXPECT_EQ(shown(list.constraintInfo(model::parameter::labelled(c.label))), expected);
  }
}

// The prior for `B` is found under the label `b`, yet its record keeps the spelling of the
// statement. It is added after the models of f and y, hence the model index 2.
TEST(LabelRecords, APriorStatementIsRecordedUnderItsOwnName) {
  model_test::switches defaults;
  auto v = model_test::single_level();
  ModelList list = model_test::read(v, {"y ~ x@b"});
  list.add_parameter("B ~ normal(0, 1)");
  EXPECT_EQ(shown(list.constraintInfo(model::parameter::labelled("b"))),
            (std::vector<std::string>{"b " + at(list, "y") + ":1 0/0", "B 2:0 0/11"}));
}

// A coefficient label may be shared, within a model or between models, but a label on a random
// effect variance or a correlation must stand alone. The first row shows that `v` and `V` count as
// one label, the second that a coefficient and a variance cannot share one either.
TEST(LabelRecords, SharedVarianceAndCorrelationLabelsAreRefused) {
  const auto refused = [](const std::string& what, const std::string& label) {
    return "ERROR: Cannot specify " + what + " constraints.\n       the parameter labeled '" +
           label + "' was used\n       more than once.";
  };
  const struct {
    int levels;
    std::vector<std::string> statements;
    std::string message;
  } cases[] = {
      {2, {"y ~ x | x@v", "z ~ x | x@V"}, refused("random effect variance", "v")},
      {2, {"y ~ x@v | x@v"}, refused("random effect variance", "v")},
      {1, {"y ~ x", "z ~ x", "y <-> z@r", "z ~~ z@r"}, refused("correlation", "r")},
      {1, {"y ~ x", "z ~ x", "x ~ 1", "y <-> z@r", "y <-> x@r"}, refused("correlation", "r")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements.back());
    model_test::switches defaults;
    auto v = model_test::with_levels(c.levels);
    const ModelList list = model_test::read(v, c.statements);
    // Takes the one character after the first quote of the expected message. This works only while
    // the labels in the table are single letters.
    const std::string label = c.message.substr(c.message.find('\'') + 1, 1);
    EXPECT_EQ(model_test::thrown([&] { list.constraintInfo(model::parameter::labelled(label)); }),
              c.message);
    // The table is built where the script is read, so the error shows there.
    EXPECT_EQ(model_test::thrown([&] { list.generate_map(); }), c.message);
  }
}

TEST(LabelRecords, LabelsEnterTheMapWithStartValueAndUses) {
  model_test::switches defaults;
  auto v = model_test::single_level();
  // Sorted: f, y, z. Of two start values the one first in list order counts.
  const ModelList list = model_test::read(v, {"z ~ x@b%0.7", "y ~ x@b%0.5 z@b fx@c"});
  // One entry per label, however often it is used: b stands at three places, c at one.
  const std::vector<model::parameter> labels = list.constraints();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].label(), "b");
  EXPECT_EQ(labels[1].label(), "c");

  // The variance quantities of three models fill 3 * 5 = 15 entries, indices 0 to 14. The labels
  // follow in the order of `constraints()`, b at 15 and c at 16.
  const model::parameter_map map = list.generate_map();
  EXPECT_EQ(map.at("b").uses, 3u);
  EXPECT_EQ(map.at("b").node->eval(), 0.5);
  EXPECT_FALSE(map.at("b").generated);
  EXPECT_EQ(map.at("c").uses, 1u);
  EXPECT_EQ(map.at("c").index, map.at("b").index + 1);
  EXPECT_EQ(map.at("b").index, 15u);  // after the quantities of f, y and z
}

TEST(LabelRecords, ComputationsEnterAfterTheLabels) {
  model_test::switches defaults;
  auto v = model_test::single_level();
  ModelList list = model_test::read(v, {"y ~ x@b%0.5 z@c"});
  list.add_computation("p = b*2 + y.residvar");
  list.add_computation("c = b/2");
  const model::parameter_map map = list.generate_map();
  // Two models, f and y, give ten quantities, b and c make twelve, and p is the thirteenth. The
  // computation of c adds no entry, as its label already has one.
  ASSERT_EQ(map.size(), 13u);
  EXPECT_EQ(map.at("p").index, 12u);
  // b starts at 0.5 and `y.residvar` at 0, so p is 0.5 * 2 + 0 = 1.
  EXPECT_EQ(map.at("p").node->eval(), 1.0);
  // The map is const, but the node behind its pointer can be changed. Writing 2 into it moves p to
  // 0.5 * 2 + 2 = 3, so p reads the node itself and not a value copied when the map was built. The
  // cast throws if the node is no plain value.
  dynamic_cast<evaluate::value&>(*map.at("y.residvar").node).local = 2.0;
  EXPECT_EQ(map.at("p").node->eval(), 3.0);
  // A label that a computation defines is generated, not drawn.
  EXPECT_TRUE(map.at("c").generated);
  EXPECT_EQ(map.at("c").node->eval(), 0.25);
  EXPECT_FALSE(map.at("b").generated);
}

TEST(LabelRecords, ComputationErrorsSurfaceFromTheMap) {
  const struct {
    std::string computation;
    std::string message;
  } cases[] = {
      {"p = q*2",
       "ERROR: Parameter \"q\" does not exist. To specify it:\n"
       "       - Use \"@q\" to label the parameter.\n"
       "       - Define \"q\" using the PARAMETER command before using it."},
      {"b = b*2",
       "ERROR: Generated parameter \"b\" cannot be computed from itself.\n"
       "       Remove \"b\" from its own definition: 'b = b*2'"},
      {"y.totalvar = b*2", "ERROR: Generated Parameter \"y.totalvar\" is already been specified."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.computation);
    model_test::switches defaults;
    auto v = model_test::single_level();
    ModelList list = model_test::read(v, {"y ~ x@b"});
    // This call stands outside `thrown`, so an error raised already here would fail the test. The
    // errors must wait until the map is built.
    list.add_computation(c.computation);
    EXPECT_EQ(model_test::thrown([&] { list.generate_map(); }), c.message);
  }
}

TEST(LabelRecords, APhantomVariableIsRecordedAtItsLoadings) {
  model_test::switches defaults(true, false);  // phantom models stay
  auto v = model_test::single_level();
  const ModelList list = model_test::read(v, {"y ~ x", "z ~ x", "y <-> z"});
  // Looked up after `read`, since the fixture has no such variable and the `<->` statement brings
  // it in.
  const auto phantom = v["y#cor#z"];
  // Each record is named after the outcome whose model holds the phantom term, not after the
  // phantom itself.
  EXPECT_EQ(shown(list.constraintInfo(phantom)),
            (std::vector<std::string>{"y " + at(list, "y") + ":0 0/4",
                                      "z " + at(list, "z") + ":0 0/4"}));
  // An ordinary covariate has no such records, although x is in both models.
  EXPECT_TRUE(list.constraintInfo(v["x"]).empty());
}

}  // namespace
}  // namespace velto
