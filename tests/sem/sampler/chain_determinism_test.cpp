// Chains of one seed give the same draws whether they run one after another
// on one thread or together on several.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/random.hpp"
#include "sem/sampler/chain_fixture.hpp"

namespace velto {
namespace {

using chain_test::normal_chain;

// Everything a chain hands out per sampling iteration.
struct record {
  arma::Mat<double> params;
  std::vector<arma::Cube<double>> cubes;
  std::vector<arma::Col<double>> correlations;
  std::vector<arma::Mat<double>> data_sets;
};

record run(sem::Mcmc& mcmc, bool correlations = true) {
  record out;
  out.params = chain_test::sample(
      mcmc, 200, 300,
      [&](std::uint32_t i) {
        out.cubes.push_back(mcmc.getLikelihoods());
        if (correlations) out.correlations.push_back(mcmc.getCorrelations());
        if (i % 100 == 99) out.data_sets.push_back(mcmc.getData(true, true, true));
      },
      20);
  return out;
}

// Same size and the same bits (NaN included).
template <class A>
bool same_bits(const A& a, const A& b) {
  return a.n_elem == b.n_elem && a.n_rows == b.n_rows &&
         std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0;
}
template <class A>
bool same_bits(const std::vector<A>& a, const std::vector<A>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

// The largest difference between two lists of draws of equal shapes.
template <class A>
double largest_difference(const std::vector<A>& a, const std::vector<A>& b) {
  double out = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].n_elem == b[i].n_elem && a[i].n_elem > 0)
      out = std::max(out, arma::max(arma::abs(arma::vectorise(a[i] - b[i]))));
  return out;
}

// Two outcomes with random intercepts and missing values over 30 clusters of
// 10 records, so every chain imputes, draws a correlation and fills cubes.
struct two_outcomes : normal_chain {
  two_outcomes() : normal_chain(model_test::two_level(), {"y ~ x", "z ~ x"}, values(), {"x"}) {}

  static chain_test::columns values() {
    Random data(4242, 0);
    std::vector<double> id, x, y, z;
    for (int r = 0; r < 300; ++r) {
      id.push_back(r / 10 + 1);
      x.push_back(data.rnorm());
      y.push_back(1.0 + 0.5 * x.back() + 0.3 * ((r / 10) % 5) + data.rnorm());
      z.push_back(-0.5 + 0.4 * y.back() + data.rnorm());
      if (r % 7 == 3) y.back() = arma::datum::nan;
      if (r % 9 == 5) z.back() = arma::datum::nan;
    }
    return {{"ID", id}, {"x", x}, {"y", y}, {"z", z}};
  }
};

TEST(ChainDeterminism, FourChainsAloneOrTogetherGiveTheSameBits) {
  const int chains = 4, seed = 2026;
  two_outcomes c;

  std::vector<record> alone;
  for (int k = 1; k <= chains; ++k) {
    const std::unique_ptr<sem::Mcmc> mcmc = c.make(seed, k, chains);
    alone.push_back(run(*mcmc));
  }

  // All samplers are built on this thread, as the chain set-up does, then
  // each runs on a thread of its own.
  std::vector<std::unique_ptr<sem::Mcmc>> samplers;
  for (int k = 1; k <= chains; ++k) samplers.push_back(c.make(seed, k, chains));
  std::vector<record> together(chains);
  std::vector<std::exception_ptr> failures(chains);
  std::vector<std::thread> threads;
  for (int k = 0; k < chains; ++k) {
    threads.emplace_back([&, k] {
      try {
        together[k] = run(*samplers[k]);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);

  for (int k = 0; k < chains; ++k) {
    EXPECT_TRUE(same_bits(alone[k].params, together[k].params)) << "chain " << k + 1;
    EXPECT_TRUE(same_bits(alone[k].cubes, together[k].cubes)) << "chain " << k + 1;
    EXPECT_TRUE(same_bits(alone[k].correlations, together[k].correlations))
        << "chain " << k + 1 << ", largest difference "
        << largest_difference(alone[k].correlations, together[k].correlations);
    EXPECT_TRUE(same_bits(alone[k].data_sets, together[k].data_sets)) << "chain " << k + 1;
  }
  // The chains differ from each other, and each drew what it was asked.
  EXPECT_FALSE(same_bits(alone[0].params, alone[1].params));
  EXPECT_EQ(alone[0].correlations.front().n_elem, 1u);
  EXPECT_EQ(alone[0].data_sets.size(), 3u);
}

TEST(ChainDeterminism, CorrelationDrawsLeaveTheParameterDrawsAlone) {
  two_outcomes c;
  const std::unique_ptr<sem::Mcmc> with = c.make(7, 1, 1);
  const std::unique_ptr<sem::Mcmc> without = c.make(7, 1, 1);
  const record a = run(*with, true);
  const record b = run(*without, false);
  EXPECT_TRUE(same_bits(a.params, b.params));
  EXPECT_TRUE(same_bits(a.data_sets, b.data_sets));
}

}  // namespace
}  // namespace velto
