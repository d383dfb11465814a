// Fully conditional chains: one engine per chain plan, each on its own
// stream of the script's seed, and what a chain keeps of it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/manifest_chains.hpp"
#include "core/random.hpp"
#include "model/waldtest.hpp"

namespace velto {
namespace {

using ManifestChainsTest = testing_support::AnalysisTest;

// Builds the fully conditional chains of a script and checks their random streams, priors,
// starting values and printed report. Each test runs a small script through the fixture, which
// supplies the script, variables, data and models, then passes these to add_manifest_chains to
// fill a chain_group. The first two tests inspect the built chains without running them. The last
// one runs exec before print, and steers the report through the static flag
// chain_info::compute_corrs. The table here holds four clusters of three rows, with -99 standing
// for a missing y.
const char* const two_level =
    "1 1.2 0.3\n1 -99 1.1\n1 2.3 -0.4\n2 0.4 0.8\n2 1.9 -1.2\n2 -99 0.1\n"
    "3 0.7 0.9\n3 1.5 -0.6\n3 2.2 1.4\n4 0.9 -0.2\n4 -99 0.5\n4 2.6 -0.9\n";

TEST_F(ManifestChainsTest, ChainKOfGroupGDrawsOnStreamGMinusOneTimesNPlusK) {
  run_all(two_level,
          "VARIABLES: id y x;\nMISSING: -99;\nCLUSTERID: id;\nFCS: y x;\nOPTIONS: manifest;\nSEED: 4242;\n"
          "BURN: 3;\nITERATIONS: 6;\nCHAINS: 3;\n");
  const std::vector<chain_info> plans = script->chainInfo();
  ASSERT_EQ(plans.size(), 3u);
  for (const std::uint32_t g : {1u, 2u}) {
    SCOPED_TRACE(g);
    chain_group<manifest::wrapper> group;
    add_manifest_chains(group, plans, *script, variables, data, models, g);
    ASSERT_EQ(group.chains.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k + 1);
      int priors[2] = {2, 2};
      // Here k counts from 0 and streams from 1. With three chains, group 1 uses streams 1 to 3
      // and group 2 uses 4 to 6, so no two chains of the two groups share a stream.
      const int stream = static_cast<int>(g - 1) * 3 + k + 1;
      // An engine made by hand with the same seed, stream and dispersion serves as the reference.
      // Equal generator states below show that both were seeded alike and have used up the same
      // number of draws.
      const manifest::wrapper alone(variables, models, data,
                                    Random(4242, stream, plans[k].dispersion), 1, false, false,
                                    priors, 0.01);
      const manifest::wrapper& built = *group.chains[k].sampler;
      EXPECT_TRUE(built.mi->rng->engine == alone.mi->rng->engine);
      EXPECT_EQ(built.mi->rng->start_scale(), alone.mi->rng->start_scale());
      // The stores are sized from the engine's parameter vector, which is
      // also the chain's start.
      const chain<manifest::wrapper>& c = group.chains[k];
      // The tolerance of 0.0 asks for identical values, not close ones.
      EXPECT_TRUE(arma::approx_equal(c.iter_store.start, alone.getParams(), "absdiff", 0.0));
      EXPECT_EQ(c.burn_store.draws.n_rows, c.iter_store.start.n_elem);
      EXPECT_EQ(c.simple_store.draws.n_rows, 0u);
      EXPECT_EQ(c.corr_store.draws.n_rows, 0u);
    }
  }
}

TEST_F(ManifestChainsTest, EveryChainStartsFromTheScriptsPriorsWithoutIdentifiers) {
  run_all("1.2 0.3\n-99 1.1\n2.3 -0.4\n0.4 0.8\n1.9 -1.2\n-99 0.1\n",
          "VARIABLES: y x;\nMISSING: -99;\nFCS: y x;\nOPTIONS: manifest prior1raneff;\nSEED: 5;\nBURN: 3;\n"
          "ITERATIONS: 6;\nCHAINS: 2;\n");
  chain_group<manifest::wrapper> group;
  add_manifest_chains(group, script->chainInfo(), *script, variables, data, models);
  for (const auto& c : group.chains) {
    EXPECT_EQ(c.sampler->mi->resVarPrior, 0);
    EXPECT_EQ(c.sampler->mi->ranEffPrior, 1);
    EXPECT_EQ(c.sampler->mi->clusterMeanMode, 0);
  }
  // The chains above hold residual code 0 while the script still holds 2, so the replacement must
  // reach the samplers without changing the script's own setting.
  EXPECT_EQ(script->resvarPrior, 2);
}

TEST_F(ManifestChainsTest, TheReportRefusesWaldTestsAndResidualCorrelations) {
  run_all(two_level,
          "VARIABLES: id y x;\nMISSING: -99;\nCLUSTERID: id;\nFCS: y x;\nOPTIONS: noclmean;\nSEED: 9;\n"
          "BURN: 3;\nITERATIONS: 6;\nCHAINS: 1;\n");
  chain_group<manifest::wrapper> group;
  add_manifest_chains(group, script->chainInfo(), *script, variables, data, models);
  {
    // Captures what the run prints, and ends before the report's capture begins.
    testing_support::report_capture progress;
    group.exec();
  }
  // The flag is static, so it holds for both prints below until it is set to true.
  chain_info::compute_corrs = false;
  {
    testing_support::report_capture report;
    group.print(variables, models, {});
    EXPECT_NE(report.text().find("\nPREDICTOR MODEL ESTIMATES:\n\n"
                                 "  Summaries based on 6 iterations using 1 chain.\n\n"),
              std::string::npos)
        << report.text();
  }
  {
    testing_support::report_capture report;
    try {
      group.print(variables, models, {model::waldtest()});
      ADD_FAILURE() << "no refusal";
    } catch (const error& e) {
      EXPECT_STREQ(e.what(), "ERROR: Wald test is unavailable in manifest framework.");
    }
    // The headings come out before the refusal is thrown, so they remain in the report.
    EXPECT_EQ(report.text(),
              "\nMODEL FIT:\n\n  WALD TESTS (Bayesian Wald test, 2021)\n\n  Test #1\n\n"
              "    Full:\n\n    Restricted:\n\n\n");
  }
  chain_info::compute_corrs = true;
  {
    testing_support::report_capture report;
    try {
      group.print(variables, models, {});
      ADD_FAILURE() << "no refusal";
    } catch (const error& e) {
      EXPECT_STREQ(e.what(), "ERROR: Residual correlations are unavailable in manifest framework.");
    }
    EXPECT_EQ(report.text(), "\nCORRELATIONS AMONG RESIDUALS:\n\n");
  }
}

}  // namespace
}  // namespace velto
