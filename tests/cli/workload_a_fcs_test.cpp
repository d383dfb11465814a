// Workload A on the fully conditional road. Where the imputation model of y
// is the analysis model (x1 and x2 complete, no cluster means), its
// posterior is the reference posterior of tests/data/workload_a_posterior.csv
// under GIBBS and under MICE alike. With x1m incomplete under `manifest` the
// models differ from the reference's (y's model gains the cluster means of
// x1m and x2, x1m's regresses on y), so only coarser agreement is asked for.
// tests/cli/workload_a_test.cpp describes the data and the references.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

using reference = testing_support::csv_reference_row;

std::map<std::string, reference> reference_posterior(const std::string& file) {
  return testing_support::read_reference_csv(std::string(VELTO_TEST_DATA_DIR) + "/" + file);
}

class WorkloadAFcsTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/workload_a.csv",
                               folder / "workload_a.csv");
  }

  /// The draws of every labelled parameter of a two-chain run.
  std::map<std::string, arma::vec> run(const std::string& commands,
                                       const unsigned& iterations) {
    write("DATA: workload_a.csv;\nVARIABLES: cluster y x1 x2 x1m;\nCLUSTERID: cluster;\n"
          "MISSING: -999;\n" +
              commands + "SEED: 27182;\nCHAINS: 2;\nBURN: 1000;\nITERATIONS: " +
              std::to_string(iterations) +
              ";\nNIMPS: 2;\n"
              "SAVE: iterations = draws.csv; labelfile = labels.dat; separate = imp*.csv;\n",
          "a.imp");
    const auto o = run_engine(folder, {"a.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    return testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  }
};

// 30,000 draws over two chains (about 1 s each in Release); batch means of 25
// batches per chain (the intercept's autocorrelation time is near 10 draws, a
// batch 600). The band
// is the reference test's: 4 times the combined error of both estimates.
TEST_F(WorkloadAFcsTest, WhereTheModelsCoincideThePosteriorIsTheReference) {
  const std::map<std::string, std::string> label_of = {
      {"intercept", "y|Beta|Intercept"},
      {"x1", "y|Beta|x1"},
      {"x2", "y|Beta|x2"},
      {"residual_variance", "y|Variance|Residual Var."},
      {"intercept_variance", "y|Variance|L2 Intercept (i)"}};
  const auto ref = reference_posterior("workload_a_posterior.csv");
  for (const char* method : {"GIBBS", "MICE"}) {
    SCOPED_TRACE(method);
    const auto draws =
        run(std::string("FCS: y x1 x2;\nOPTIONS: noclmean ") + method + ";\n", 30000);
    ASSERT_EQ(draws.size(), label_of.size());
    for (const auto& [name, label] : label_of) {
      SCOPED_TRACE(name);
      ASSERT_EQ(draws.count(label), 1u);
      const reference& r = ref.at(name);
      const mc_moments m = batch_moments(draws.at(label), 2);
      EXPECT_NEAR(m.mean.value, r.mean, 4.0 * std::hypot(m.mean.mcse, r.mcse));
      EXPECT_NEAR(m.sd.value, r.sd, 4.0 * std::hypot(m.sd.mcse, r.sd / std::sqrt(2.0 * r.ess)));
    }
  }
}

TEST_F(WorkloadAFcsTest, WithAnIncompletePredictorTheModelsStayCloseToTheReference) {
  const auto draws = run("FCS: y x1m x2;\nOPTIONS: manifest;\n", 20000);
  const auto ref = reference_posterior("workload_a_x1m_posterior.csv");
  const std::map<std::string, std::string> close = {
      {"x1", "y|Beta|x1m"},
      {"x2", "y|Beta|x2"},
      {"residual_variance", "y|Variance|Residual Var."},
      {"intercept_variance", "y|Variance|L2 Intercept (i)"}};
  for (const auto& [name, label] : close) {
    SCOPED_TRACE(name);
    ASSERT_EQ(draws.count(label), 1u);
    const arma::vec& d = draws.at(label);
    EXPECT_NEAR(arma::mean(d), ref.at(name).mean, 2.0 * arma::stddev(d));
  }
  // The cluster means add little beyond the random intercept here (x2's
  // share of variance between clusters is below the cutoff, so only x1m's
  // mean enters).
  int means = 0;
  for (const auto& [label, d] : draws) {
    if (label.rfind("y|Beta|L2: ", 0) != 0) continue;
    SCOPED_TRACE(label);
    ++means;
    EXPECT_NEAR(arma::mean(d), 0.0, 3.0 * arma::stddev(d));
  }
  EXPECT_EQ(means, 1);
  // Observed cells as read, every missing one filled.
  arma::mat given;
  ASSERT_TRUE(given.load((folder / "workload_a.csv").string(), arma::csv_ascii));
  given.replace(-999, arma::datum::nan);
  for (const char* name : {"imp1.csv", "imp2.csv"}) {
    SCOPED_TRACE(name);
    arma::mat m;
    ASSERT_TRUE(m.load((folder / name).string(), arma::auto_detect));
    ASSERT_EQ(arma::size(m), arma::size(given));
    const arma::uvec observed = arma::find_finite(given);
    EXPECT_LT(arma::abs(m.elem(observed) - given.elem(observed)).max(), 1e-4);
    EXPECT_TRUE(m.is_finite());
  }
}

}  // namespace
}  // namespace velto
