// Wald tests of model lists read from MODEL, PARAMETER and WALDTEST text, with
// the contrast rows worked out by hand from the rows each model owns.

#include "model/waldtest.hpp"

#include "model/fixtures.hpp"
#include "model/model_reader.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
#include "model/wald_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

/// The test of one WALDTEST command: its model statements read as the
/// restricted list, then each equation in order.
model::waldtest waldtestOf(model_test::variables& v, const ModelList& full,
                           const std::vector<std::string>& models,
                           const std::vector<std::string>& equations) {
  std::vector<block::one_model> statements = model_test::statements(models);
  model::waldtest test = full - sem::parse_waldtest(statements, v.list, full.blocks);
  for (const std::string& e : equations) test.add_constraints(e, full);
  return test;
}

TEST(WaldScript, DroppedPredictorAndEquationsGiveTheirRows) {
  model_test::switches defaults;
  auto v = model_test::single_level();
  // Sorted: the equation added for the latent f owns rows 0-3, x ~ z@c rows
  // 4-9 (c at 6), y ~ x@b1 z rows 10-17 (b1 at 12, z at 13), the PARAMETER
  // statements b1 and d rows 18 and 19.
  ModelList full = model_test::read(v, {"y ~ x@b1 z", "x ~ z@c"});
  full.add_parameter("b1 d ~ normal(0, 1)");
  ASSERT_EQ(wald_test::parameter_vector(full).at(18), "3: b1");

  const model::waldtest test = waldtestOf(v, full, {"y ~ x@b1"}, {"b1 = 0.5", "c = b1"});
  EXPECT_EQ(wald_test::shown(test.contrasts()),
            (std::vector<std::string>{"13:1 = 0", "12:1 = 0.5", "6:1 12:-1 (no value)"}));
  ASSERT_EQ(test.differences.size(), 2u);  // the self-difference of x ~ z@c sorts first
  EXPECT_EQ(test.differences[0].full.command(), "x ~ Intercept z@c");
  EXPECT_EQ(test.differences[0].firstEstimate, 4);

  // A name only a PARAMETER statement carries is no coefficient label.
  EXPECT_EQ(model_test::thrown([&] { waldtestOf(v, full, {}, {"d = 0"}); }),
            "ERROR: The WALDTEST command \"d = 0\" is not correctly specified.\n"
            "       Cannot find a model with parameter name 'd'");
}

TEST(WaldScript, LabelledResidualCorrelationIndexesItsBlocksCorrelationRow) {
  model_test::switches defaults;
  auto v = model_test::single_level();
  // f ~ rows 0-3, y ~ x rows 4-9, z ~ x rows 10-15, the block of y and z:
  // Cov 16, Cor 17.
  const ModelList full = model_test::read(v, {"y ~ x", "z ~ x", "y <-> z@r"});
  ASSERT_EQ(wald_test::parameter_vector(full).at(17), "3: Cor(y,z)");

  const model::waldtest test = waldtestOf(v, full, {}, {"R = 0.3"});
  EXPECT_EQ(wald_test::shown(test.contrasts()), (std::vector<std::string>{"17:1 = 0.3"}));
}

}  // namespace
}  // namespace velto
