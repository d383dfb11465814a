// Phantom correlations in the outcome set: what each phantom receives from
// the models that load on it (their correlation slots in list order, their
// likelihood terms, its own prior unless the slice sampler draws it), with
// normal, ordinal and logistic loading models, a phantom above the records,
// a label on the correlation and a fixed correlation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "model/defaults.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/scoped_static.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/core/regression_core.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::columns;
using sem_test::outcome_chain;

using sem_test::scoped;

/// n records of y, z, fx, b01 and o3; with `clusters` an identifier of
/// clusters of three records and a cluster-level w.
columns records(std::size_t n, bool clusters) {
  columns c{{"y", {}}, {"z", {}}, {"fx", {}}, {"b01", {}}, {"o3", {}}};
  if (clusters) {
    c["ID"] = {};
    c["w"] = {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    c["y"].push_back(std::sin(1.0 + i));
    c["z"].push_back(std::cos(2.0 * i));
    c["fx"].push_back(static_cast<double>(i % 3));
    c["b01"].push_back(static_cast<double>((i / 2) % 2));
    c["o3"].push_back(static_cast<double>(1 + i % 3));
    if (clusters) {
      c["ID"].push_back(static_cast<double>(i / 3));
      c["w"].push_back(std::cos(0.7 * static_cast<double>(i / 3)));
    }
  }
  return c;
}

/// The chain over `statements` read as under "OPTIONS: use_phantom;", with
/// columns for the phantom variables the reader adds.
std::unique_ptr<outcome_chain> phantom_chain(const std::vector<std::string>& statements,
                                             bool clusters = false, std::size_t n = 24) {
  const scoped<bool> optimise(sem::defaults::optimize_models, false);
  auto chain = std::make_unique<outcome_chain>(
      clusters ? model_test::two_level() : model_test::single_level(), std::vector<std::string>{},
      records(n, clusters));
  chain->list = model_test::read(chain->v, statements);
  auto& models = chain->list.models;
  models.erase(std::remove_if(models.begin(), models.end(),
                              [](const Model& m) { return m.kind() == data::latent; }),
               models.end());
  unsigned top = 0;
  for (const auto& v : chain->v.list.variables)
    if (v->index != data::variable::no_index) top = std::max(top, v->index);
  const arma::uword old = chain->given.n_cols;
  if (top + 1 > old) {
    chain->given.resize(chain->given.n_rows, top + 1);
    chain->given.cols(old, top).fill(arma::datum::nan);
  }
  return chain;
}

/// The position of the list's phantom model.
std::size_t phantom_position(const ModelList& list) {
  for (std::size_t k = 0; k < list.models.size(); ++k)
    if (list.models[k].kind() == data::phantom) return k;
  throw std::runtime_error("no phantom in the list");
}

/// The positions of the models that load on the phantom, in list order.
std::vector<std::size_t> loading_positions(const ModelList& list) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < list.models.size(); ++k)
    if (!list.models[k].phantom.empty()) out.push_back(k);
  return out;
}

TEST(OutcomesPhantoms, EachPhantomGetsItsLoadingsSlotsAndLikelihoods) {
  struct row {
    const char* what;
    std::vector<std::string> statements;
  };
  const std::vector<row> rows = {
      {"two normal outcomes", {"y ~ fx", "z ~ fx", "y <-> z"}},
      {"normal and ordinal", {"y ~ fx", "o3 ~ fx", "y <-> o3"}},
      {"normal and logistic", {"y ~ fx", "logit(b01) ~ fx", "y <-> b01"}},
      {"normal and location-scale ordinal", {"y ~ fx", "o3 ~ fx", "var(o3) ~ fx", "y <-> o3"}},
  };
  for (const row& r : rows) {
    for (const bool slice : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (slice ? ", slice sampler" : ""));
      const scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, slice);
      auto chain = phantom_chain(r.statements);
      auto set = chain->build();
      const std::size_t k = phantom_position(chain->list);
      const auto phantom = std::dynamic_pointer_cast<sem::Phantom>(set->models[k]);
      ASSERT_TRUE(phantom);
      const std::vector<std::size_t> loads = loading_positions(chain->list);
      ASSERT_EQ(loads.size(), 2u);

      // Slots in list order; the first model takes |rho|, the second rho.
      ASSERT_EQ(phantom->rho.param.slots.size(), 2u);
      std::vector<sem::RegressionCore*> cores;
      for (std::size_t m = 0; m < 2; ++m) {
        cores.push_back(dynamic_cast<sem::RegressionCore*>(set->models[loads[m]].get()));
        ASSERT_NE(cores[m], nullptr);
        EXPECT_EQ(phantom->rho.param.slots[m], &cores[m]->phantom_corr[0]);
      }
      EXPECT_EQ(phantom->rho.contributions, 2u);
      EXPECT_EQ(phantom->rho.label, chain->list.models[k].outcomes.front().variable->name);
      EXPECT_EQ(phantom->rho.funcs.size(), 2u);

      // The data likelihoods of both models, then the phantom's own prior.
      const arma::Mat<double>& data = chain->mcmc->data;
      ASSERT_TRUE(phantom->likelihood_terms);
      const sem::estimator::likelihood& terms = *phantom->likelihood_terms;
      ASSERT_EQ(terms.size(), slice ? 2u : 3u);
      for (std::size_t m = 0; m < 2; ++m)
        EXPECT_TRUE(arma::approx_equal(terms[m](data, 0), cores[m]->logLiklihood(data, 0),
                                       "absdiff", 0.0));
      if (!slice) {
        EXPECT_TRUE(arma::approx_equal(terms[2](data, 0), phantom->logLiklihood(data, 0),
                                       "absdiff", 0.0));
      }

      // A negative value reaches the loading models by the slot rule.
      phantom->rho.write(-0.4);
      EXPECT_EQ(cores[0]->phantom_corr[0], 0.4);
      EXPECT_EQ(cores[1]->phantom_corr[0], -0.4);
      EXPECT_EQ(phantom->params()(0), -0.4);
      EXPECT_NO_THROW(set->draw(chain->mcmc->data));
    }
  }
}

// While a phantom's loading models hold their predictors less P's term, the
// set answers at a few rows with the values of its whole column there, and
// lists the models that sum to it; once they let go, or for a model that
// reads more than its row, it refuses to answer at rows.
TEST(OutcomesPhantoms, TheSetAnswersAtRowsOnlyWhileTheLoadingModelsHold) {
  const std::vector<arma::uword> rows = {5, 0, 17, 5};
  std::vector<double> out(rows.size(), -1.0);
  {
    auto chain = phantom_chain({"y ~ fx", "z ~ fx", "y <-> z"});
    auto set = chain->build();
    const arma::Mat<double>& data = chain->mcmc->data;
    const auto phantom =
        std::dynamic_pointer_cast<sem::Phantom>(set->models[phantom_position(chain->list)]);
    ASSERT_TRUE(phantom);
    phantom->rho.write(0.35);
    for (const auto& f : phantom->rho.funcs) f(0.0, data);
    EXPECT_FALSE(set->logLiklihood_at(data, rows.data(), rows.size(), out.data()));
    std::vector<const sem::RegressionCore*> cores;
    for (const std::size_t m : loading_positions(chain->list)) {
      cores.push_back(dynamic_cast<const sem::RegressionCore*>(set->models[m].get()));
      ASSERT_TRUE(cores.back()->hold_phantom_base(data, phantom->outcome_columns[0]));
    }
    ASSERT_TRUE(set->logLiklihood_at(data, rows.data(), rows.size(), out.data()));
    const arma::Col<double> whole = set->logLiklihood(data, 0);
    for (std::size_t a = 0; a < rows.size(); ++a) EXPECT_EQ(out[a], whole[rows[a]]) << a;
    // The models it lists, both loading models and P, add up to that column.
    std::vector<const sem::estimator::Outcome*> listed;
    ASSERT_TRUE(set->row_models(listed));
    EXPECT_EQ(listed.size(), 3u);
    arma::Col<double> sum(data.n_rows, arma::fill::zeros);
    for (const auto* model : listed) sum += model->logLiklihood(data, 0);
    EXPECT_TRUE(arma::approx_equal(sum, whole, "absdiff", 0.0));
    for (const auto* core : cores) core->release_phantom_base();
    EXPECT_FALSE(set->logLiklihood_at(data, rows.data(), rows.size(), out.data()));
  }
  {
    // The logistic model's value is not read row by row.
    auto chain = phantom_chain({"y ~ fx", "logit(b01) ~ fx", "y <-> b01"});
    auto set = chain->build();
    const arma::Mat<double>& data = chain->mcmc->data;
    const auto phantom =
        std::dynamic_pointer_cast<sem::Phantom>(set->models[phantom_position(chain->list)]);
    for (const std::size_t m : loading_positions(chain->list))
      dynamic_cast<const sem::RegressionCore*>(set->models[m].get())
          ->hold_phantom_base(data, phantom->outcome_columns[0]);
    EXPECT_FALSE(set->logLiklihood_at(data, rows.data(), rows.size(), out.data()));
    for (const std::size_t m : loading_positions(chain->list))
      dynamic_cast<const sem::RegressionCore*>(set->models[m].get())->release_phantom_base();
  }
}

// A phantom of the cluster level loads on the random intercept of the model
// of the records and hands the phantom that model's random-effect density.
TEST(OutcomesPhantoms, APhantomAboveTheRecordsTakesTheRandomEffectDensity) {
  {
    auto chain = phantom_chain({"y ~ fx | 1", "w ~ 1", "y[ID] <-> w"}, true);
    std::unique_ptr<sem::Outcomes> set;
    ASSERT_EQ(thrown([&] { set = chain->build(); }), "no error");
    const std::size_t k = phantom_position(chain->list);
    const auto phantom = std::dynamic_pointer_cast<sem::Phantom>(set->models[k]);
    ASSERT_TRUE(phantom);
    EXPECT_EQ(phantom->own_level, 1u);
    const sem::estimator::likelihood& terms = *phantom->likelihood_terms;
    ASSERT_EQ(terms.size(), 3u);
    const arma::Mat<double>& data = chain->mcmc->data;
    for (const std::size_t m : loading_positions(chain->list)) {
      const auto* core = dynamic_cast<sem::RegressionCore*>(set->models[m].get());
      ASSERT_NE(core, nullptr);
      const std::size_t at = m == loading_positions(chain->list).front() ? 0 : 1;
      const arma::Col<double> expected =
          core->own_level == 1 ? core->logLiklihood(data, 1) : core->compute_Us_LL(data, 1);
      EXPECT_TRUE(arma::approx_equal(terms[at](data, 1), expected, "absdiff", 0.0)) << m;
    }
    EXPECT_NO_THROW(set->draw(chain->mcmc->data));
  }
}

// A fixed correlation is held at its value: every slot by the slot rule, the
// loading models refreshed, nothing drawn; a label reads the signed value.
TEST(OutcomesPhantoms, FixedCorrelationsStayAndLabelsReadTheSignedValue) {
  {
    auto chain = phantom_chain({"y ~ fx", "z ~ fx", "y <-> z@-0.3"});
    auto set = chain->build();
    const auto phantom =
        std::dynamic_pointer_cast<sem::Phantom>(set->models[phantom_position(chain->list)]);
    ASSERT_TRUE(phantom);
    const std::vector<std::size_t> loads = loading_positions(chain->list);
    const auto* first = dynamic_cast<sem::RegressionCore*>(set->models[loads[0]].get());
    const auto* second = dynamic_cast<sem::RegressionCore*>(set->models[loads[1]].get());
    // The loadings follow the fixed value and the current residual variance.
    EXPECT_NEAR(first->phantom_loadings[0], std::sqrt(0.3 * first->resid_var), 1e-12);
    for (int t = 0; t < 20; ++t) set->draw(chain->mcmc->data);
    phantom->draw(chain->mcmc->data);
    EXPECT_NEAR(first->phantom_loadings[0], std::sqrt(0.3 * first->resid_var), 1e-12);
    EXPECT_NEAR(second->phantom_loadings[0], -std::sqrt(0.3 * second->resid_var), 1e-12);
    EXPECT_EQ(phantom->params()(0), -0.3);
    EXPECT_EQ(phantom->n_estimated(), 0u);
    EXPECT_EQ(phantom->rho.tuner.total, 0u);
    EXPECT_EQ(first->phantom_corr[0], 0.3);
    EXPECT_EQ(second->phantom_corr[0], -0.3);
  }
  {
    auto chain = phantom_chain({"y ~ fx", "z ~ fx", "y <-> z@r"});
    auto set = chain->build();
    const auto phantom =
        std::dynamic_pointer_cast<sem::Phantom>(set->models[phantom_position(chain->list)]);
    ASSERT_TRUE(phantom);
    phantom->rho.write(-0.45);
    const auto entry = set->parameter_map.find("r");
    ASSERT_NE(entry, set->parameter_map.end());
    EXPECT_EQ(*entry->second.node->get(), -0.45);
  }
}

// A residual variance labelled across models goes to the inverse-gamma solver
// only where no model carries an own-level phantom share: under a share the
// loadings grow with the SD and the conditional is no inverse gamma.
TEST(OutcomesPhantoms, ALabelledResidualVarianceUnderAShareKeepsItsMetropolisStep) {
  const scoped<bool> solver(sem::Estimator::use_autosolver, true);
  for (const bool phantom : {false, true}) {
    SCOPED_TRACE(phantom ? "with a phantom" : "without a phantom");
    std::vector<std::string> statements = {"y ~ fx", "z ~ fx", "y ~~ y@v", "z ~~ z@v"};
    if (phantom) statements.push_back("y <-> z");
    auto chain = phantom_chain(statements);
    auto set = chain->build();
    ASSERT_EQ(set->constraints.size(), 1u);
    const bool by_solver =
        dynamic_cast<const sem::estimator::auto_constraint<sem::autosolver::inv_gamma>*>(
            set->constraints[0].get()) != nullptr;
    EXPECT_EQ(by_solver, !phantom);
  }
}

// The label's Metropolis step moves sigma^2 of both models; their loadings
// sign(c) sqrt(|c| sigma^2) and unique variances sigma^2 (1 - |c|) follow
// the value it keeps, or the next sweep draws P and the coefficients with
// those of an earlier sigma^2.
TEST(OutcomesPhantoms, ALabelledResidualVarianceUnderAShareMovesTheLoadingsWithIt) {
  for (const bool solver : {false, true}) {
    SCOPED_TRACE(solver ? "autosolver" : "no autosolver");
    const scoped<bool> use(sem::Estimator::use_autosolver, solver);
    auto chain = phantom_chain({"y ~ fx", "z ~ fx", "y ~~ y@v", "z ~~ z@v", "y <-> z"});
    auto set = chain->build();
    ASSERT_EQ(set->constraints.size(), 1u);
    std::vector<const sem::RegressionCore*> cores;
    for (const std::size_t m : loading_positions(chain->list))
      cores.push_back(dynamic_cast<const sem::RegressionCore*>(set->models[m].get()));
    ASSERT_EQ(cores.size(), 2u);
    for (int t = 0; t < 40; ++t) {
      set->draw(chain->mcmc->data);
      for (const sem::RegressionCore* core : cores) {
        ASSERT_TRUE(core != nullptr);
        const double c = core->phantom_corr[0];
        const double s2 = core->resid_var;
        EXPECT_NEAR(core->phantom_loadings[0], (c < 0.0 ? -1.0 : 1.0) * std::sqrt(std::abs(c) * s2),
                    1e-12);
        EXPECT_NEAR(core->unique_var, s2 * (1.0 - std::abs(c)), 1e-12);
      }
    }
    EXPECT_GT(set->constraints[0]->tuner.accepted, 0u);
  }
}

// A label on a coefficient and on a residual variance under an own-level
// share: each value the step proposes is scored with the loadings
// sign(c) sqrt(|c| v) and the unique variance v (1 - |c|) that follow it.
// With P and every other parameter held, the draws follow the label's
// conditional, computed here by quadrature (flat prior, v > 0).
TEST(OutcomesPhantoms, ALabelOnACoefficientAndAResidualVarianceUnderAShareFollowsItsConditional) {
  struct row {
    const char* what;
    std::vector<std::string> statements;
  };
  const std::vector<row> rows = {
      {"slope and variance of one model", {"y ~ fx@v", "z ~ fx", "y ~~ y@v", "y <-> z@-0.4"}},
      {"slope of one model, variance of the other",
       {"y ~ fx@v", "z ~ fx", "z ~~ z@v", "y <-> z@-0.4"}},
  };
  const std::size_t n = 40;
  for (const row& r : rows) {
    for (const bool solver : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (solver ? ", autosolver" : ""));
      const scoped<bool> use(sem::Estimator::use_autosolver, solver);
      auto chain = phantom_chain(r.statements, false, n);
      Random g(2058, 3);
      arma::Col<double> P(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i % 3);
        P[i] = g.rnorm();
        chain->given(i, chain->v["y"]->index) = 0.3 + 0.6 * x + std::sqrt(0.6) * g.rnorm();
        chain->given(i, chain->v["z"]->index) = 0.1 + 0.2 * x + std::sqrt(0.6) * g.rnorm();
      }
      auto set = chain->build();
      arma::Mat<double>& data = chain->mcmc->data;
      const auto phantom =
          std::dynamic_pointer_cast<sem::Phantom>(set->models[phantom_position(chain->list)]);
      ASSERT_TRUE(phantom);
      data.col(phantom->outcome_columns[0]) = P;
      ASSERT_EQ(set->constraints.size(), 1u);
      sem::estimator::constraint& label = *set->constraints[0];
      ASSERT_GT(label.contributions, 0u);

      // Each loading model with the slots the label writes.
      struct part {
        const sem::RegressionCore* core;
        int coefficient = -1;
        bool variance = false;
      };
      std::vector<part> parts;
      const auto holds = [&](const double* slot) {
        return std::find(label.param.slots.begin(), label.param.slots.end(), slot) !=
               label.param.slots.end();
      };
      for (const std::size_t m : loading_positions(chain->list)) {
        part p{dynamic_cast<const sem::RegressionCore*>(set->models[m].get())};
        ASSERT_NE(p.core, nullptr);
        for (arma::uword k = 0; k < p.core->beta.n_elem; ++k)
          if (holds(&p.core->beta[k])) p.coefficient = static_cast<int>(k);
        p.variance = holds(&p.core->resid_var);
        parts.push_back(p);
      }
      const auto log_target = [&](const double v) {
        double ll = 0.0;
        for (const part& p : parts) {
          const double c = p.core->phantom_corr[0];
          const double s2 = p.variance ? v : p.core->resid_var;
          const double loading = (c < 0.0 ? -1.0 : 1.0) * std::sqrt(std::abs(c) * s2);
          const double unique = s2 - loading * loading;
          for (std::size_t i = 0; i < n; ++i) {
            double eta = loading * P[i];
            for (arma::uword k = 0; k < p.core->beta.n_elem; ++k) {
              const double b = static_cast<int>(k) == p.coefficient ? v : p.core->beta[k];
              eta += b * data(i, p.core->predictor_columns[k]);
            }
            const double e = data(i, p.core->outcome_columns[0]) - eta;
            ll -= 0.5 * (std::log(2.0 * arma::datum::pi * unique) + e * e / unique);
          }
        }
        return ll;
      };
      const arma::Col<double> grid = arma::linspace(1e-3, 3.0, 6000);
      arma::Col<double> weight(grid.n_elem);
      for (arma::uword k = 0; k < grid.n_elem; ++k) weight[k] = log_target(grid[k]);
      weight = arma::exp(weight - weight.max());
      weight /= arma::accu(weight);
      const double mean = arma::dot(weight, grid);
      const double variance = arma::dot(weight, arma::square(grid - mean));

      for (int t = 0; t < 500; ++t) label.draw(data);
      arma::Col<double> draws(20000);
      for (arma::uword t = 0; t < draws.n_elem; ++t) {
        label.draw(data);
        draws[t] = label.param.value;
      }
      EXPECT_NEAR(arma::mean(draws), mean, 4.0 * test::batch_se(draws));
      const arma::Col<double> squares = arma::square(draws - mean);
      EXPECT_NEAR(arma::mean(squares), variance, 4.0 * test::batch_se(squares));
      // The loadings and unique variances follow the value kept.
      for (const part& p : parts) {
        if (!p.variance) continue;
        const double c = p.core->phantom_corr[0];
        EXPECT_NEAR(p.core->phantom_loadings[0],
                    (c < 0.0 ? -1.0 : 1.0) * std::sqrt(std::abs(c) * label.param.value), 1e-12);
        EXPECT_NEAR(p.core->unique_var, label.param.value * (1.0 - std::abs(c)), 1e-12);
      }
    }
  }
}

}  // namespace
}  // namespace velto
