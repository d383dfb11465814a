/*
 * Snapshots global settings on construction and writes them back on destruction, so a test can run
 * scripts that change them without affecting the next test. The test fixture holds the guard as a
 * member. GoogleTest builds a new fixture object for each test, so the snapshot is taken before
 * SetUp and undone after TearDown, even when an assertion fails.
 */
#ifndef VELTO_TESTS_APP_SETTINGS_GUARD_HPP
#define VELTO_TESTS_APP_SETTINGS_GUARD_HPP

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_info.hpp"
#include "app/input_file_fixture.hpp"
#include "core/patterns.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "model/defaults.hpp"
#include "model/model.hpp"
#include "results/summary.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/models/covariate/ord_component.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/latent/rstar.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace testing_support {

/// Saves every run-wide setting that OPTIONS, DEBUG and the options report
/// touch, and puts them back when it goes out of scope.
class settings_guard {
 public:
  // A setting missing from this list keeps whatever value a test gave it, so a new run-wide option
  // needs its own line here.
  settings_guard() {
    keep(sem::defaults::reduce_models);
    keep(sem::defaults::optimize_models);
    keep(sem::defaults::sort_models);
    keep(sem::defaults::freeloadings);
    keep(Model::allow_multivariate);
    keep(sem::Estimator::use_autosolver);
    keep(sem::Estimator::optimize_draws);
    keep(sem::estimator::Outcome::ess_sampler);
    keep(sem::estimator::Outcome::ess_max_niter);
    keep(sem::estimator::constraint::print_debug);
    keep(sem::tune_results::print_debug);
    keep(sem::LogScale::trunc_point);
    keep(sem::Logistic::priBeta);
    keep(sem::Ordinal::priBeta);
    keep(sem::Rstar::priBeta);
    keep(sem::OneVarNominal::muPrior);
    keep(sem::OneVarOrdinal::muPrior);
    keep(sem::NomComponent::gammaPrior);
    keep(sem::OrdComponent::gammaPrior);
    keep(sem::Multi::max_iter);
    keep(sem::Mcmc::sort_rcorrs);
    keep(sem::Mcmc::print_all_rcorrs);
    keep(sem::Mcmc::print_fixed_values);
    keep(Summary::splitChain);
    keep(Summary::supress_print);
    keep(Summary::interval);
    keep(Random::pg_max_niter);
    keep(Random::trunc_norm_max_niter);
    keep(Random::pg_vec);
    keep(patterns::max_row_print);
    keep(patterns::print_all);
    keep(VariableList::truncate);
    keep(chain_info::compute_corrs);
    keep(chain_info::compute_DIC);
    keep(chain_info::crash_on_tune_fail);
    keep(Application::print_iterations);
    keep(Application::print_debug);
    keep(Application::fp);
  }

  ~settings_guard() {
    // Undone last to first, so if a setting were kept twice, its earliest saved value would win.
    for (auto it = restore.rbegin(); it != restore.rend(); ++it) (*it)();
  }

  // A copy would replay the same restores a second time, possibly over values set since.
  settings_guard(const settings_guard&) = delete;
  settings_guard& operator=(const settings_guard&) = delete;

 private:
  std::vector<std::function<void()>> restore;

  // T is deduced per setting, so differing types share one list of closures. T must be copyable,
  // because std::function requires a copyable closure.
  template <class T>
  void keep(T& setting) {
    // The reference capture stays valid after this call because it refers to the setting itself,
    // which has to outlive the guard; the old value is copied into the closure.
    restore.push_back([&setting, saved = setting] { setting = saved; });
  }
};

/// Scripts whose run-wide settings are restored after each test. `runnable`
/// writes a small data file and gives the commands that every analysis needs.
class SettingsTest : public ScriptTest {
 protected:
  settings_guard guard;

  // The three data columns match y, x and id in order. The estimation text has to bring its own
  // semicolon, since only a newline is added after it.
  std::string runnable(const std::string& estimation = "MODEL: y ~ x;") {
    write("1 2 1\n3 4 1\n5 6 2\n", "d.dat");
    return "DATA: d.dat;\nVARIABLES: y x id;\nSEED: 1;\nBURN: 10;\nITERATIONS: 10;\n" +
           estimation + "\n";
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
