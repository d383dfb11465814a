// A chain whose only models are covariate models: an incomplete continuous
// variable drawn by the sampler's sweep, and the predictor table of its draws.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run_draws.hpp"
#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/chain_fixture.hpp"

namespace velto {
namespace {

using arma::uword;
using testing_support::batch_moments;

// One level: x with a quarter of its 200 values missing, and the intercept.
struct incomplete_x {
  VariableList list;
  arma::Mat<double> data;
  arma::uvec observed;

  incomplete_x() {
    auto x = std::make_shared<data::variable>(0, "x", 0, data::continuous);
    x->role = data::usage_covariate;
    list.variables.push_back(x);
    auto one = std::make_shared<data::variable>(1, "1", 0, data::intercept);
    one->role = data::usage_constant;
    list.variables.push_back(one);
    data.set_size(200, 2);
    data.col(1).ones();
    Random generator(5, 0);
    for (uword i = 0; i < 200; ++i)
      data(i, 0) = i % 4 == 1 ? arma::datum::nan : 3.0 + 2.0 * generator.rnorm();
    observed = arma::find_finite(data.col(0));
  }
};

// With flat priors on the mean and the variance, the missing values add
// nothing: the mean centres on the observed mean, the variance on
// SS / (n - 5) of the observed values, and every imputation on that mean.
TEST(ChainCovariate, WithoutOutcomeModelsTheImputationsAddNothingToThePosterior) {
  const incomplete_x run;
  sem::Mcmc mcmc(run.list, run.data, Random(20261218, 1), 2, 0.01);
  ASSERT_EQ(mcmc.covariate_models.size(), 1u);

  arma::vec imputed(20000);
  const arma::Mat<double> draws = chain_test::sample(
      mcmc, 500, 20000, [&](std::uint32_t i) { imputed[i] = mcmc.data(1, 0); });
  ASSERT_EQ(draws.n_rows, 2u);  // the grand mean and the residual variance

  const arma::vec y = run.data.col(0);
  const arma::vec yo = y.elem(run.observed);
  const double n = static_cast<double>(yo.n_elem);
  const double ss = arma::accu(arma::square(yo - arma::mean(yo)));
  const auto mu = batch_moments(draws.row(0).t(), 1, 50);
  const auto s2 = batch_moments(draws.row(1).t(), 1, 50);
  const auto x = batch_moments(imputed, 1, 50);
  EXPECT_NEAR(mu.mean.value, arma::mean(yo), 4.0 * mu.mean.mcse);
  EXPECT_NEAR(s2.mean.value, ss / (n - 5.0), 4.0 * s2.mean.mcse);
  EXPECT_NEAR(x.mean.value, arma::mean(yo), 4.0 * x.mean.mcse);
  // The observed values stay as they were.
  EXPECT_TRUE(arma::approx_equal(arma::vec(mcmc.data.col(0)).elem(run.observed), yo, "absdiff",
                                 0.0));

  // The predictor table reads exactly the rows the model reports.
  ASSERT_EQ(mcmc.getCovariateModelNumParams(), 2u);
  Summary all;
  all.n_iter = 20000;
  all.push_back(draws);
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  mcmc.printCovariates(out, run.list, all);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_NE(printed.find("Missing variable:   x"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Grand Mean"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Residual Var."), std::string::npos) << printed;

  FILE* sink = std::fopen("/dev/null", "w");
  EXPECT_THROW(mcmc.printCovariates(sink, run.list, all.rows(arma::span(0, 0))), error_debug);
  std::fclose(sink);
}

// One level: the nominal g (categories 1, 2, 3; dummy codes g.2, g.3) with
// every fourth of its 120 values missing, and the intercept.
struct incomplete_g {
  VariableList list;
  arma::Mat<double> data;

  incomplete_g() {
    auto g = std::make_shared<data::variable>(0, "g", 0, data::nominal);
    g->role = data::usage_covariate;
    g->values = {1, 2, 3};
    list.variables.push_back(g);
    auto one = std::make_shared<data::variable>(1, "1", 0, data::intercept);
    one->role = data::usage_constant;
    list.variables.push_back(one);
    for (const char* name : {"g.2", "g.3"}) {
      auto d = std::make_shared<data::dummy>(static_cast<unsigned>(list.variables.size()), name, g);
      d->role = data::usage_covariate;
      list.variables.push_back(d);
      g->setDummy(d);
    }
    data.set_size(120, 4);
    data.col(1).ones();
    for (uword i = 0; i < 120; ++i) {
      const double c = static_cast<double>(i % 3 + 1);
      const bool missing = i % 4 == 1;
      data(i, 0) = missing ? arma::datum::nan : c;
      data(i, 2) = missing ? arma::datum::nan : (c == 2.0 ? 1.0 : 0.0);
      data(i, 3) = missing ? arma::datum::nan : (c == 3.0 ? 1.0 : 0.0);
    }
  }
};

// The sweep imputes one-hot dummy codes, leaves the observed ones, and the
// predictor table reads the nominal model's rows in the order of its
// parameters: grand means, then the fixed latent covariance.
TEST(ChainCovariate, ANominalVariableIsImputedAndTabledInParameterOrder) {
  const incomplete_g run;
  sem::Mcmc mcmc(run.list, run.data, Random(20261219, 1), 2, 0.01);
  ASSERT_EQ(mcmc.covariate_models.size(), 1u);
  ASSERT_EQ(mcmc.getCovariateModelNumParams(), 5u);
  const arma::Col<uword> codes = {2, 3};
  for (int i = 0; i < 50; ++i) {
    mcmc.oneRep();
    const arma::Mat<double> d = mcmc.data.cols(codes);
    for (uword r = 0; r < 120; ++r) {
      ASSERT_TRUE(d(r, 0) + d(r, 1) <= 1.0 && d.row(r).min() >= 0.0) << r;
      if (r % 4 != 1) {
        const arma::Mat<double> kept = run.data.submat(arma::Col<uword>{r}, codes);
        ASSERT_TRUE(arma::approx_equal(arma::Mat<double>(d.row(r)), kept, "absdiff", 0.0)) << r;
      }
    }
  }

  // Row r of the draws holds r + 1, so each printed median names its row.
  arma::Mat<double> draws(5, 100);
  for (uword r = 0; r < 5; ++r) draws.row(r).fill(static_cast<double>(r + 1));
  Summary all;
  all.n_iter = 100;
  all.push_back(draws);
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  mcmc.printCovariates(out, run.list, all);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  std::size_t at = 0;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Grand Mean: g.2", "1.000"}, {"Grand Mean: g.3", "2.000"}, {"Var(g.2)", "3.000"},
      {"Cov(g.3, g.2)", "4.000"}, {"Var(g.3)", "5.000"}};
  for (const auto& [label, value] : rows) {
    const std::size_t found = printed.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << "\n" << printed;
    const std::size_t end = printed.find('\n', found);
    EXPECT_NE(printed.substr(found, end - found).find(value), std::string::npos) << label;
    at = end;
  }
}

}  // namespace
}  // namespace velto
