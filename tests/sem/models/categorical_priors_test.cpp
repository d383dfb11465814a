/*
 * Checks that the combined categorical prior is an unweighted mean that follows changes to two
 * mutable statics.
 */
#include <gtest/gtest.h>

#include "sem/models/categorical_priors.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/covariate/ord_component.hpp"

namespace velto {
namespace {

TEST(CategoricalPriors, MeanOfTheSevenConstants) {
  EXPECT_DOUBLE_EQ(sem::getCategoricalPriors(), 5.0);
  const double saved = sem::Logistic::priBeta;
  const double saved2 = sem::OrdComponent::gammaPrior;
  sem::Logistic::priBeta = 12.0;
  sem::OrdComponent::gammaPrior = 2.0;
  // Five constants stay at 5.0, so the mean is 39/7, about 5.571.
  EXPECT_DOUBLE_EQ(sem::getCategoricalPriors(), (5.0 * 5 + 12.0 + 2.0) / 7.0);
  // A failed EXPECT does not return, so later tests still get the saved values back.
  sem::Logistic::priBeta = saved;
  sem::OrdComponent::gammaPrior = saved2;
}

}  // namespace
}  // namespace velto
