#ifndef VELTO_TESTS_SEM_SAMPLER_CHAIN_FIXTURE_HPP
#define VELTO_TESTS_SEM_SAMPLER_CHAIN_FIXTURE_HPP

// A chain of normal outcome models over the model fixtures' variables, set up
// as the chain set-up does (sampler, outcome set, correlation generator), and
// a short driver loop: burn-in with tuning, then sampling.

#include <armadillo>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/model_list_test_support.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace chain_test {

/// Data columns by variable name; every other column is missing, the
/// intercept is 1.
using columns = std::map<std::string, std::vector<double>>;

class normal_chain {
 public:
  model_test::variables v;
  ModelList list;
  arma::Mat<double> given;
  std::unique_ptr<sem::Mcmc> mcmc;
  int priors[2] = {2, 2};  ///< the default prior codes; the models keep a pointer

  /// The predictors named in `fixed` are fixed (no covariate models); cluster
  /// means are dropped, so no outcome has a covariate model either.
  normal_chain(model_test::variables vars, const std::vector<std::string>& statements,
               const columns& values, const std::vector<std::string>& fixed)
      : v(std::move(vars)) {
    for (const auto& var : v.list.variables) var->means.clear();
    for (const std::string& name : fixed) v[name]->fixed(true);
    list = model_test::listOf(v, statements);
    const std::size_t n = values.begin()->second.size();
    given.set_size(n, v.next_column);
    given.fill(arma::datum::nan);
    given.col(v["1"]->index).ones();
    for (const auto& c : values) given.col(v[c.first]->index) = arma::Col<double>(c.second);
  }
  normal_chain(const normal_chain&) = delete;
  normal_chain& operator=(const normal_chain&) = delete;

  /// Chain k of `chains` of one seed: the main generator on stream k, the
  /// correlation generator on stream chains + k.
  std::unique_ptr<sem::Mcmc> make(int seed, int k, int chains) {
    auto chain = std::make_unique<sem::Mcmc>(v.list, given, Random(seed, k), -1, 0.01);
    chain->addOutcomes(v.list, list, priors);
    chain->rng_corr = std::make_shared<Random>(seed, chains + k);
    return chain;
  }
  /// The same, kept as `mcmc`.
  sem::Mcmc& start(int seed, int k = 1, int chains = 1) {
    mcmc = make(seed, k, chains);
    return *mcmc;
  }

  /// The working-data column of a variable.
  arma::uword column(const std::string& name) const { return v[name]->index; }
};

/// Burn-in of `burn` sweeps, tuning every `interval` sweeps in its first half
/// as the chain driver does, then `iterations` sweeps; `each` runs after every
/// sampling sweep with its number (from 0). Returns the parameter draws, one
/// column per sampling sweep.
inline arma::Mat<double> sample(sem::Mcmc& mcmc, std::uint32_t burn, std::uint32_t iterations,
                                const std::function<void(std::uint32_t)>& each = {},
                                std::uint32_t interval = 100) {
  for (std::uint32_t i = 1; i <= burn; ++i) {
    mcmc.oneRep();
    if (interval > 0 && i < burn / 2 && i % interval == 0) mcmc.tune();
  }
  arma::Mat<double> draws;
  for (std::uint32_t i = 0; i < iterations; ++i) {
    mcmc.oneRep();
    const arma::Col<double> p = mcmc.getParams();
    if (i == 0) draws.set_size(p.n_elem, iterations);
    draws.col(i) = p;
    if (each) each(i);
  }
  return draws;
}

/// A comma-separated table of numbers ("nan" for missing) from the folder of
/// reference data of these tests.
inline arma::Mat<double> reference(const std::string& file) {
  arma::Mat<double> table;
  const std::string path = std::string(VELTO_TEST_DATA_DIR) + "/../sem/sampler/reference/" + file;
  if (!table.load(path, arma::csv_ascii)) throw std::runtime_error("cannot read " + path);
  return table;
}

/// Monte Carlo standard error of the mean of each row of `draws`.
inline arma::Col<double> mcse(const arma::Mat<double>& draws) {
  const Summary summary(draws, draws.n_cols);
  return summary.mcmc_se(draws);
}

inline std::vector<double> as_vector(const arma::Col<double>& x) {
  return std::vector<double>(x.begin(), x.end());
}

/// n records of y and z on x with correlated residuals: y = 1 + 0.5 x +
/// 1.2 e1, z = -0.5 + 0.8 x + 0.9 (0.6 e1 + 0.8 e2), from the seed's stream.
struct bivariate {
  arma::Col<double> x, y, z;
  bivariate(arma::uword n, int seed) : x(n), y(n), z(n) {
    Random rng(seed, 1);
    for (arma::uword i = 0; i < n; ++i) {
      x[i] = rng.rnorm();
      const double e1 = rng.rnorm(), e2 = rng.rnorm();
      y[i] = 1.0 + 0.5 * x[i] + 1.2 * e1;
      z[i] = -0.5 + 0.8 * x[i] + 0.9 * (0.6 * e1 + 0.8 * e2);
    }
  }
};

}  // namespace chain_test
}  // namespace velto

#endif
