#include "model/difference.hpp"

#include "model/fixtures.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using model::parameter;

TEST(Difference, FindsLabelsIgnoringCaseFromTheFirstEstimate) {
  model_test::variables one = model_test::single_level();
  const Model full(model::anyVariable(one["y"], model::plain));
  model::difference d(full, full, {}, {}, {}, {},
                      {parameter(), parameter::labelled("A"), parameter(1.0), parameter::labelled("b"),
                       parameter::labelled("a")});
  EXPECT_EQ(d.firstEstimate, 0);
  EXPECT_EQ(d.lastEstimate, 4);
  EXPECT_EQ(d.find(parameter::labelled("a")), 1);
  EXPECT_EQ(d.find(parameter::labelled("B")), 3);
  EXPECT_EQ(d.find(parameter::labelled("c")), -1);
  EXPECT_EQ(d.find(parameter()), -1);  // an unlabelled parameter never matches
  d.firstEstimate = 10;
  const model::difference copy(d);
  EXPECT_EQ(copy.find(parameter::labelled("b")), 13);
}

}  // namespace
}  // namespace velto
