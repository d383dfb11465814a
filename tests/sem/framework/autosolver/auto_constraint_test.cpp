/*
 * Builds solvers from lists of factor lambdas, wraps them in an auto_constraint and checks what a
 * draw leaves behind. The factors are folded in list order into a conditional, which is drawn from
 * once and written through the pointers of a parameterT record. Two tests predict the value from a
 * copy of the generator, so the copy has to be taken after the set-up and before draw(). The rest
 * check refusals: an improper conditional raises a plain error and leaves the slots alone, while a
 * missing generator or solver raises error_debug.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"

namespace velto {
namespace sem {
namespace estimator {
namespace {

using autosolver::inv_gamma;
using autosolver::normal_1D;
using autosolver::solver;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The label is part of this text, so a constraint whose message is compared with it has to be
// built with the label "b1".
const std::string refusal =
    "ERROR: Unable to draw the parameter labeled 'b1'.\n"
    "       Its conditional distribution is not proper (check its prior and data).";

// Two models hold the parameter; both slots start at 0.5.
struct Slots {
  double a = 0.5, b = 0.5;
  // The record holds the addresses of this object's members, so a Slots must outlive the
  // constraint built on it and must not be moved in between.
  parameterT<double> record() { return parameterT<double>(0.5, 2, {&a, &b}); }
};

TEST(AutoConstraint, NormalDrawIsWrittenIntoEverySlotThroughTheBase) {
  Random rng(21, 1);
  auto s = std::make_shared<solver<normal_1D>>(&rng);
  s->factors.push_back([](const arma::mat&, const normal_1D& acc) {
    return acc * normal_1D(3.0, 4.0);
  });
  s->factors.push_back([](const arma::mat& data, const normal_1D& acc) {
    return acc * normal_1D(data(0, 0), 4.0);  // with the first: N(2, 2)
  });
  Slots slots;
  std::shared_ptr<constraint> k =
      std::make_shared<auto_constraint<normal_1D>>(s, slots.record(), "b1");
  EXPECT_EQ(k->label, "b1");
  EXPECT_EQ(k->rng, &rng);
  EXPECT_EQ(k->param.slots.size(), 2u);

  Random copy = rng;
  k->draw(arma::mat(1, 1, arma::fill::ones));
  // The precisions add to 1/4 + 1/4 = 1/2, so the variance is 2 and the mean 2 * (3/4 + 1/4) = 2,
  // with data(0, 0) = 1.
  const double expected = 2.0 + std::sqrt(2.0) * copy.rnorm();
  EXPECT_DOUBLE_EQ(k->param.value, expected);
  EXPECT_DOUBLE_EQ(slots.a, expected);
  EXPECT_DOUBLE_EQ(slots.b, expected);
  EXPECT_EQ(k->tuner.total, 0u) << "a direct draw is never counted for tuning";
  EXPECT_EQ(k->tuner.accepted, 0u);
}

TEST(AutoConstraint, InverseGammaDrawReplaysAgainstACopyOfTheGenerator) {
  Random rng(22, 1);
  auto s = std::make_shared<solver<inv_gamma>>(&rng);
  s->factors.push_back([](const arma::mat& d, const inv_gamma& acc) {
    return inv_gamma::_prior(d, acc, 1.0, 2.0);
  });
  s->factors.push_back([](const arma::mat&, const inv_gamma& acc) {
    return inv_gamma(acc.shape + 1.5, acc.scale + 4.0);
  });
  Slots slots;
  auto_constraint<inv_gamma> k(s, slots.record(), "b1");
  Random copy = rng;
  k.draw(arma::mat());
  // The shape is 1 + 1.5 and the scale 2 + 4; an inverse gamma value is the reciprocal of a gamma
  // value whose scale is 1/6.
  const double expected = 1.0 / copy.rgamma(2.5, 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(slots.a, expected);
  EXPECT_DOUBLE_EQ(slots.b, expected);
  EXPECT_EQ(k.tuner.total, 0u);
}

// A conditional that is not proper is refused with the label's text; the
// slots keep their value.
TEST(AutoConstraint, ImproperConditionalsAreRefused) {
  const struct {
    const char* what;
    normal_1D folded;  // what the single factor returns
  } normals[] = {
      {"no informative factor", {nan, nan}},
      {"an infinite mean", {inf, 1.0}},
      {"a zero variance", {1.0, 0.0}},
      {"a negative variance", {1.0, -2.0}},
  };
  for (const auto& c : normals) {
    Random rng(23, 1);
    auto s = std::make_shared<solver<normal_1D>>(&rng);
    const normal_1D folded = c.folded;
    // The incoming conditional is ignored on purpose: multiplying into it would treat an infinite
    // mean as flat, and the bad moments would not reach the constraint as listed.
    s->factors.push_back([folded](const arma::mat&, const normal_1D&) { return folded; });
    Slots slots;
    auto_constraint<normal_1D> k(s, slots.record(), "b1");
    try {
      k.draw(arma::mat());
      ADD_FAILURE() << c.what << " accepted";
    } catch (const error& e) {
      EXPECT_EQ(e.what(), refusal) << c.what;
      // A null cast means the object is not an error_debug, the type that the last test expects
      // for internal failures.
      EXPECT_EQ(dynamic_cast<const error_debug*>(&e), nullptr) << "a user error";
    }
    EXPECT_EQ(slots.a, 0.5) << c.what;
    EXPECT_EQ(slots.b, 0.5) << c.what;
  }

  const struct {
    const char* what;
    double shape, scale;
  } gammas[] = {
      {"shape 0 (prior shape 0, no rows)", 0.0, 1.0},
      {"scale 0 (an exact fit)", 2.0, 0.0},
      {"a negative scale", 2.0, -1.0},
      {"a NaN shape", nan, 1.0},
      {"an infinite scale", 2.0, inf},
  };
  for (const auto& c : gammas) {
    Random rng(24, 1);
    auto s = std::make_shared<solver<inv_gamma>>(&rng);
    const double a = c.shape, b = c.scale;
    s->factors.push_back([a, b](const arma::mat& d, const inv_gamma& acc) {
      return inv_gamma::_prior(d, acc, a, b);
    });
    Slots slots;
    auto_constraint<inv_gamma> k(s, slots.record(), "b1");
    try {
      k.draw(arma::mat());
      ADD_FAILURE() << c.what << " accepted";
    } catch (const error& e) {
      EXPECT_EQ(e.what(), refusal) << c.what;
      EXPECT_EQ(dynamic_cast<const error_debug*>(&e), nullptr) << "a user error";
    }
    EXPECT_EQ(slots.a, 0.5) << c.what;
  }

  // No factor at all: the inverse-gamma start (NaN, NaN) is refused as well.
  Random rng(25, 1);
  auto_constraint<inv_gamma> bare(std::make_shared<solver<inv_gamma>>(&rng),
                                  parameterT<double>(), "b1");
  EXPECT_THROW(bare.draw(arma::mat()), error);
}

TEST(AutoConstraint, DrawWithoutAGeneratorIsAnInternalFailure) {
  auto s = std::make_shared<solver<normal_1D>>();
  // The fold gives a proper N(0, 1), which leaves the absent generator as the reason for the
  // refusal.
  s->factors.push_back([](const arma::mat&, const normal_1D& acc) {
    return acc * normal_1D(0.0, 1.0);
  });
  auto_constraint<normal_1D> k(s, parameterT<double>(), "b1");
  EXPECT_THROW(k.draw(arma::mat()), error_debug);
  // A null solver is already refused by the constructor, before there is anything to draw.
  EXPECT_THROW(auto_constraint<normal_1D>(nullptr, parameterT<double>(), "b1"), error_debug);
}

}  // namespace
}  // namespace estimator
}  // namespace sem
}  // namespace velto
