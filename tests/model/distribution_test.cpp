#include "model/distribution.hpp"
#include "model/model.hpp"

#include "model/model_list_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

std::string refusal(const std::string& statement) {
  return model_test::thrown([&] { Model m(statement); });
}

TEST(Distribution, NamesGiveTheirCodesIgnoringCaseButNotBlanks) {
  struct Case {
    const char* name;
    sem::distribution code;
  };
  const Case cases[] = {
      {"normal", sem::prior_normal},     {"N", sem::prior_normal},
      {"n", sem::prior_normal},          {"NORMAL", sem::prior_normal},
      {"tnormal", sem::prior_tnormal},   {"gamma", sem::prior_gamma},
      {"InvGamma", sem::prior_invgamma}, {"beta", sem::prior_beta},
      {"laplace", sem::prior_laplace},   {"cauchy", sem::prior_cauchy},
      {"unif", sem::prior_uniform},      {"Uniform", sem::prior_uniform},
      {"truncate", sem::prior_truncate}, {"trunc", sem::prior_truncate},
      {"tr", sem::prior_truncate},       {"t", sem::prior_none},
      {" normal", sem::prior_none},      {"normal ", sem::prior_none},
      {"norm", sem::prior_none},         {"", sem::prior_none},
  };
  for (const Case& c : cases) EXPECT_EQ(sem::parse_distribution(c.name), c.code) << c.name;
  // Every name of the list is understood.
  for (const char* name : sem::distribution_list) {
    EXPECT_NE(sem::parse_distribution(name), sem::prior_none) << name;
  }
}

TEST(ParameterStatement, PriorsKeepNameInputsAndStartValue) {
  struct Case {
    const char* statement;
    const char* name;
    const char* distribution;  // as the list spells it
    double input1, input2;
    bool has_start;
    double start;
  };
  const Case cases[] = {
      {"b ~ normal(0, 10)", "b", "normal", 0, 10, false, 0},
      {"b ~ N(0, 10) % 0.5", "b", "N", 0, 10, true, 0.5},
      {"  b ~ NORMAL(0,10)  ", "b", "normal", 0, 10, false, 0},
      {"b ~ normal(0, 1, 5)", "b", "normal", 0, 1, false, 0},  // extra inputs are not read
      {"b ~ normal((0, 1), 5)", "b", "normal", 0, 1, false, 0},
      {"s ~ invgamma(0, 0)", "s", "invgamma", 0, 0, false, 0},  // improper on purpose
      {"s ~ InvGamma(2*0.5, _pi)", "s", "invgamma", 1, 3.141592653589793, false, 0},
      {"b ~ uniform(-1, 1) %-0.25", "b", "uniform", -1, 1, true, -0.25},
      {"b ~ normal(0, inf)", "b", "normal", 0, INFINITY, false, 0},  // flat
      {"b ~ tr(-inf, 0)", "b", "tr", -INFINITY, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Model m(c.statement);
    ASSERT_EQ(m.outcomes.size(), 1u);
    const model::anyVariable& out = m.outcomes.front();
    EXPECT_EQ(out.variable->name, c.name);
    EXPECT_EQ(out.variable->type, data::parameter);
    EXPECT_EQ(out.variable->index, data::variable::no_index);
    EXPECT_EQ(out.modelType, model::parameter_statement);
    EXPECT_EQ(out.modifier.text, c.distribution);
    EXPECT_EQ(out.param.hasStart, c.has_start);
    EXPECT_EQ(out.param.isEmpty, !c.has_start);
    EXPECT_TRUE(out.param.isEstimated);
    if (c.has_start) {
      EXPECT_EQ(out.param.startValue, c.start);
    }
    ASSERT_EQ(m.fixed.size(), 2u);
    EXPECT_EQ(m.fixed[0].param.value(), c.input1);
    EXPECT_EQ(m.fixed[1].param.value(), c.input2);
    EXPECT_TRUE(m.fixed[0].modifier.empty());
    EXPECT_EQ(m.kind(), data::parameter);
    EXPECT_EQ(m.blockName, block::predef::none);
    EXPECT_EQ(m.blockNumber, 4294967295u);
    EXPECT_EQ(m.levels, 0);
    EXPECT_TRUE(m.random.empty() && m.phantom.empty() && m.fixedCompute.empty());
  }
}

TEST(ParameterStatement, ComputationsKeepTheirNormalForm) {
  const Model m("d = B1 * B2 & + 3");
  EXPECT_EQ(m.outcomes.front().modifier.text, "b1*b2+3");
  EXPECT_EQ(m.outcomes.front().modelType, model::parameter_computation);
  EXPECT_EQ(m.outcomes.front().variable->type, data::computation);
  EXPECT_EQ(m.kind(), data::computation);
  EXPECT_TRUE(m.fixed.empty());
  EXPECT_EQ(m.command(), "d = b1*b2+3");
}

TEST(ParameterStatement, RefusalsNameTheProblem) {
  const std::string statement_tail = "\n       Problem Specificaiton:\n         ";
  struct Case {
    const char* statement;
    std::string message;
  };
  const Case cases[] = {
      {" b normal(0, 1) ",
       "ERROR: The PARAMETER command \"b normal(0, 1)\" is not correctly specified.\n"
       "       Each equation must be separated by semicolon and take one of the following "
       "forms:\n"
       "           parameter ~ distribution(input1, input2);\n"
       "           parameter = computation;"},
      {"b = c ~ d",
       "ERROR: The PARAMETER command \"b = c ~ d\" is not correctly specified.\n"
       "       Cannot have both '~' and '=' in the command."},
      {"a b = c",
       "ERROR: Misspecified PARAMETER command.\n       - There must be only one new parameter "
       "name." +
           statement_tail + "a b = c"},
      {"log = 2 * a", "ERROR: Cannot have parameter name 'log' This is a velto syntax function."},
      {"_pi ~ normal(0, 1)",
       "ERROR: Cannot have parameter name '_pi' This is a velto syntax defined constant."},
      {"3 = a", "ERROR: Cannot have parameter name '3' This is a number."},
      {"d = b1 % 2",
       "ERROR: Starting values not allowed for post computation parameter.\n"
       "       Specificaiton : ' b1 % 2'"},
      {"b ~ normal(0, 10) % x",
       "ERROR: Non-numeric given as starting value. Specificaiton : ' normal(0, 10) % x'"},
      // The whole text after "%" must be one finite number.
      {"b ~ normal(0, 1) % nan",
       "ERROR: Non-numeric given as starting value. Specificaiton : ' normal(0, 1) % nan'"},
      {"b ~ normal(0, 1) % 1.5x",
       "ERROR: Non-numeric given as starting value. Specificaiton : ' normal(0, 1) % 1.5x'"},
      {"b ~ normal(0, 1) % inf",
       "ERROR: Non-numeric given as starting value. Specificaiton : ' normal(0, 1) % inf'"},
      {"b ~ normal", "ERROR: Unable to parse PARAMETER command." + statement_tail + "b ~ normal"},
      {"b ~ foo(0, 1)",
       "ERROR: Unable to parse distribution in PARAMETER command." + statement_tail + "b ~ foo(0, 1)"},
      {"b ~ tnormal(0, 1)",
       "ERROR: Unable to parse distribution in PARAMETER command." + statement_tail + "b ~ tnormal(0, 1)"},
      {"b ~ normal(mu, 1)",
       "ERROR: Unable to parse PARAMETER command:\n\nERROR: Non-numeric value was supplied."
       "\n       See \"b ~ normal(mu, 1)\""},
      {"b ~ normal(1)", "ERROR: Misspecified PARAMETER command." + statement_tail + "b ~ normal(1)"},
      {"b ~ normal(1 + 2)", "ERROR: Misspecified PARAMETER command." + statement_tail + "b ~ normal(1 + 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.statement), c.message) << c.statement;
}

TEST(ParameterStatement, PriorsWithoutAProperDensityAreRefused) {
  const std::vector<std::string> refused = {
      "b ~ normal(nan, 1)",     "b ~ normal(inf, 1)",       "b ~ normal(0, 0)",
      "b ~ normal(0, -1)",      "b ~ normal(0, nan)",       "b ~ gamma(0, 1)",
      "b ~ gamma(1, 0)",        "b ~ gamma(inf, 1)",        "b ~ beta(1, -2)",
      "b ~ beta(nan, 1)",       "b ~ invgamma(-1, 1)",      "b ~ invgamma(1, inf)",
      "b ~ invgamma(nan, 0)",   "b ~ laplace(0, 0)",        "b ~ laplace(nan, 1)",
      "b ~ cauchy(0, -1)",      "b ~ cauchy(inf, 1)",       "b ~ unif(1, 1)",
      "b ~ unif(2, 1)",         "b ~ unif(0, inf)",         "b ~ unif(nan, 1)",
      "b ~ trunc(1, 1)",        "b ~ trunc(2, -inf)",
  };
  for (const std::string& s : refused) {
    EXPECT_EQ(refusal(s),
              "ERROR: Invalid inputs to distribution in PARAMETER command.\n"
              "       Problem Specificaiton:\n         " +
                  s);
  }
  const std::vector<std::string> accepted = {
      "b ~ normal(0, 1e-300)", "b ~ gamma(0.01, 0.01)", "b ~ beta(1, 1)",
      "b ~ invgamma(0, 0)",    "b ~ laplace(-3, 2)",    "b ~ cauchy(0, 2.5)",
      "b ~ unif(-1, 1)",       "b ~ trunc(0, inf)",     "b ~ trunc(nan, 0)",
  };
  for (const std::string& s : accepted) EXPECT_EQ(refusal(s), "no error") << s;
}

TEST(ParameterStatement, FailingInputsNameWhichInput) {
  // A draw is no scalar, so it cannot be evaluated while the statement is read.
  EXPECT_EQ(refusal("b ~ normal(normal(0, 1), 1)"),
            "ERROR: First input to distribution could not be evaluated:\n\nEvaluator failed to properly parse computation."
            "\n       See \"b ~ normal(normal(0, 1), 1)\"");
  EXPECT_EQ(refusal("b ~ normal(0, normal(0, 1))"),
            "ERROR: Second input to distribution could not be evaluated:\n\nEvaluator failed to properly parse computation."
            "\n       See \"b ~ normal(0, normal(0, 1))\"");
}

}  // namespace
}  // namespace velto
