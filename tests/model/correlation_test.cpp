#include "model/correlation.hpp"

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace {

using name_pairs = std::vector<std::pair<std::string, std::string>>;

TEST(CorrelationName, DecodesEscapesLongestRunFirst) {
  const std::pair<std::string, std::string> rows[] = {
      {"y1#cor#y2", "y1 <-> y2"},
      {"a###1####", "a[1]"},
      {"x##z", "x*z"},
      {"p#q", "p$q"},
      {"plain", "plain"},
      {"x###ID#####cor#p#x##z", "x[ID] <-> p$x*z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sem::correlationParse(row.first), row.second) << row.first;
    EXPECT_EQ(Model::correlationParse(row.first), row.second) << row.first;
  }
}

/// Two-level variables with the outcome "responsetime" shortened to "rt".
model_test::variables shortened_fixture() {
  model_test::variables v = model_test::two_level();
  v.add("responsetime", 1);
  v["responsetime"]->rename("rt");
  v.list.aliases["responsetime"] = "rt";
  v.list.update_id();
  return v;
}

TEST(CorrelationName, PairReadsBothSidesAsTermsAndPrintsTheirCurrentNames) {
  const model_test::variables v = shortened_fixture();
  const std::pair<std::string, std::pair<std::string, std::string>> rows[] = {
      {"x#cor#z", {"x", "z"}},
      {"responsetime#cor#Y", {"rt", "y"}},
      {"x###ID#####cor#y", {"x[ID]", "y"}},
      {"p#q", {"p$q", ""}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sem::correlationParsePair(row.first, v.list), row.second) << row.first;
    // A phantom variable of the PHANTOM command prints as its own name.
    EXPECT_EQ(sem::correlationParse(row.first, v.list),
              row.second.second.empty() ? row.second.first
                                        : row.second.first + " <-> " + row.second.second)
        << row.first;
  }
  try {
    sem::correlationParse("x#cor#nosuch", v.list);
    ADD_FAILURE() << "an unknown name was read";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(), "ERROR: Cannot find variable \"nosuch\" in VARIABLE command.");
  }
}

TEST(CorrelationName, PhantomModelShowsItsLabelOrFixedValueButNeverABareAt) {
  model_test::variables v = shortened_fixture();
  const auto phantom = v.add("responsetime#cor#z", 1, data::phantom);
  model::parameter startOnly;
  startOnly.setStart(0.2);
  const std::pair<model::parameter, std::string> rows[] = {
      {model::parameter(), ""},
      {model::parameter::labelled("R1"), "@r1"},
      {model::parameter(0.0), "@0"},
      {model::parameter(0.3), "@0.300000"},
      {startOnly, ""},
  };
  for (const auto& row : rows) {
    Model m(model::anyVariable(phantom, model::phantom));
    m.residualVariance = row.first;
    ASSERT_EQ(m.kind(), data::phantom);
    EXPECT_EQ(sem::correlationParse(m, v.list), "rt <-> z" + row.second);
    EXPECT_EQ(Model::correlationParse(m), "responsetime <-> z" + row.second);
  }
}

/// A multivariate block whose members are `members` in that order and whose
/// correlation terms are phantom variables of the given names and parameters.
class CorrelationBlock : public ::testing::Test {
 protected:
  model_test::variables v = model_test::single_level();

  Model block(const std::vector<std::string>& members,
              const std::vector<std::pair<std::string, model::parameter>>& correlations) {
    Model b(model::anyVariable(data::variable::_multi, model::multivariate));
    b.levels = 0;
    for (const std::string& member : members) b.fixed.emplace_back(v[member], model::plain);
    for (const auto& correlation : correlations) {
      auto phantom = v.list.find(correlation.first);
      if (!phantom) phantom = v.add(correlation.first, 0, data::phantom);
      b.random.emplace_back(model::anyVariable(phantom, model::phantom), correlation.second);
    }
    return b;
  }
};

TEST_F(CorrelationBlock, FindCorrelationGivesTheColumnMajorIndexInEitherOrder) {
  const model::parameter r = model::parameter::labelled("r");
  const std::pair<std::string, int> rows[] = {
      {"x#cor#z", 6}, {"y#cor#z", 7}, {"x#cor#y", 3},
      {"z#cor#x", 6}, {"Z#cor#Y", 7}, {"y#cor#x", 3},
  };
  for (const auto& row : rows) {
    const Model b = block({"x", "y", "z"}, {{"x#cor#y", model::parameter()}, {row.first, r}});
    EXPECT_EQ(b.find_correlation(model::parameter::labelled("R")), row.second) << row.first;
    EXPECT_EQ(b.find_correlation(model::parameter::labelled("other")), -1) << row.first;
  }
  const Model fixedAt = block({"x", "y", "z"}, {{"y#cor#z", model::parameter(0.3)}});
  EXPECT_EQ(fixedAt.find_correlation(model::parameter(0.3)), 7);
}

TEST_F(CorrelationBlock, FindCorrelationMatchesMembersByTheirNamesBeforeShortening) {
  v.add("responsetime", 0);
  v["responsetime"]->rename("a_rt");
  const Model b = block({"a_rt", "x"}, {{"x#cor#responsetime", model::parameter::labelled("r")}});
  EXPECT_EQ(b.find_correlation(model::parameter::labelled("r")), 2);
}

TEST_F(CorrelationBlock, FindCorrelationRefusesALabelOnTwoCorrelations) {
  const Model b = block({"x", "y", "z"}, {{"x#cor#y", model::parameter::labelled("r")},
                                          {"y#cor#z", model::parameter::labelled("R")}});
  try {
    b.find_correlation(model::parameter::labelled("R"));
    ADD_FAILURE() << "a repeated label was accepted";
  } catch (const error_debug&) {
    ADD_FAILURE() << "reported as an internal failure";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(),
                 "ERROR: Cannot specify correlation constraints.\n"
                 "       the parameter labeled 'r' was used\n"
                 "       more than once.");
  }
}

TEST_F(CorrelationBlock, InternalFailuresOfTheBlockQueries) {
  const Model stray = block({"x", "y"}, {{"x#cor#z", model::parameter::labelled("r")}});
  EXPECT_THROW(
      {
        try {
          stray.find_correlation(model::parameter::labelled("r"));
        } catch (const error_debug& e) {
          EXPECT_STREQ(e.what(), "Unable to find correlation parameter in multi.");
          throw;
        }
      },
      error_debug);

  const auto message = [](const Model& m) -> std::string {
    try {
      m.fixed_correlations();
    } catch (const error_debug& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(message(block({"x", "y"}, {{"x#cor#z", model::parameter(0.0)}})),
            "Unable to find correlation.");
  EXPECT_EQ(message(block({}, {{"x#cor#z", model::parameter(0.0)}})),
            "Unable to find correlation.");

  const Model equation(model::anyVariable(v["y"], model::plain));
  for (const auto& query : std::vector<std::function<void()>>{
           [&] { equation.find_correlation(model::parameter::labelled("r")); },
           [&] { equation.fixed_correlations(); }, [&] { equation.nonzero_correlations(); }}) {
    try {
      query();
      ADD_FAILURE() << "a model that is no block was answered";
    } catch (const error_debug& e) {
      EXPECT_STREQ(e.what(), "Cannot find correlation for non multivariate.");
    }
  }
}

TEST_F(CorrelationBlock, FixedCorrelationsListOnlyThoseFixedAtAValue) {
  model::parameter started;
  started.setStart(0.5);
  const Model b = block({"x", "y", "z"}, {{"Z#cor#x", model::parameter(0.0)},
                                          {"x#cor#y", model::parameter::labelled("r")},
                                          {"y#cor#z", started},
                                          {"y#cor#X", model::parameter()}});
  const auto fixedAt = b.fixed_correlations();
  EXPECT_EQ(fixedAt.first, std::vector<unsigned>{1});
  EXPECT_EQ(fixedAt.second, std::vector<double>{0.0});
  EXPECT_EQ(b.nonzero_correlations(), (name_pairs{{"x", "y"}, {"y", "z"}}));

  const Model nonzero = block({"x", "y", "z"}, {{"y#cor#z", model::parameter(0.3)}});
  EXPECT_EQ(nonzero.fixed_correlations().first, std::vector<unsigned>{2});
  EXPECT_EQ(nonzero.nonzero_correlations(), (name_pairs{{"x", "y"}, {"x", "z"}, {"y", "z"}}));
}

TEST_F(CorrelationBlock, MultiFixedParametersGiveOneParameterPerPair) {
  const Model none = block({"x", "y", "z"}, {});
  const std::vector<model::parameter> defaults = none.multi_fixed_parameters();
  ASSERT_EQ(defaults.size(), 3u);
  for (const model::parameter& p : defaults) {
    EXPECT_TRUE(p.isEmpty && p.isEstimated && !p.hasStart && !p.isLabelled);
    EXPECT_EQ(p.rawLabel, "");
  }

  const Model b = block({"x", "y", "z"}, {{"Z#cor#x", model::parameter::labelled("r")},
                                          {"y#cor#z", model::parameter(0.25)},
                                          {"z#cor#y", model::parameter(0.5)}});
  const std::vector<model::parameter> params = b.multi_fixed_parameters();
  ASSERT_EQ(params.size(), 3u);
  EXPECT_TRUE(params[0].isEmpty);
  EXPECT_TRUE(params[1].isLabelled);
  EXPECT_EQ(params[1].rawLabel, "r");
  EXPECT_FALSE(params[2].isEstimated);
  EXPECT_EQ(params[2].fixedValue, 0.25);
}

}  // namespace
}  // namespace velto
