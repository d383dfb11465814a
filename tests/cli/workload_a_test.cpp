// Workload A, an independent check of a whole analysis: the engine's posterior
// of a random-intercept regression with missing outcomes against a reference
// posterior from long runs of another sampler.
//
// tests/data/workload_a.csv: 2,000 records, comma-separated, no header,
// missing values coded -999; columns cluster (1..100, 20 records each), y
// (21.5% missing at random given x2), x1 (varies within and between
// clusters), x2 (0/1), x1m (x1 with 21.8% missing; unused here). Generated
// with y = 1 + 0.5 x1 - 0.3 x2 + u_j + e, u_j ~ N(0, 0.3), e ~ N(0, 1).
// Model: y ~ x1 + x2 with a random intercept per cluster, x1 and x2 complete
// (fixed), flat priors on the three coefficients, the residual variance and
// the intercept variance (the engine's default prior kinds).
//
// tests/data/workload_a_posterior.csv: posterior mean, SD, Monte Carlo SE of
// the mean, 2.5% and 97.5% quantiles and effective sample size of each
// parameter, from a general-purpose Gibbs sampler (4 chains x 50,000
// iterations after 2,000 burn-in, PSR <= 1.0001; uniform(0, 1000) priors on
// the variances and normal priors of precision 1e-10 on the coefficients,
// flat for these data).
//
// tests/data/workload_a_x1m_posterior.csv: the same for the model with the
// incomplete predictor: y ~ x1m + x2 with a random intercept u_j, and x1m ~
// x2 with a random intercept v_j (normal residuals), y keeping its own
// missing values, x2 complete, flat priors on every coefficient and variance
// (same sampler and run lengths, PSR <= 1.001). The same posterior holds
// for y ~ x1m + x2 with x1m left to its covariate model under OPTIONS
// xprior2 (flat priors on its variances): that model regresses x1m on x2
// centred at its mean (0.49 in this file) with a grand mean at level 2, so
// the reference's intercept of x1m is the grand mean minus 0.49 times the
// slope on x2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using reference_row = testing_support::csv_reference_row;

std::map<std::string, reference_row> reference_posterior(const std::string& file) {
  return testing_support::read_reference_csv(std::string(VELTO_TEST_DATA_DIR) + "/" + file);
}

class WorkloadATest : public testing_support::ScriptTest {};

/// One parameter of the reference from the engine's draws: a column of the
/// iterations file, or a function of some of them.
using draws_of = std::function<arma::vec(const std::string& label)>;
using derived_draws = std::function<arma::vec(const draws_of&)>;

struct workload_case {
  std::string name;
  std::string reference;  ///< file in tests/data
  std::string model;      ///< FIXED and MODEL commands
  std::string options;    ///< OPTIONS keywords besides "scientific"
  arma::uword iterations;
  std::map<std::string, std::string> label_of;  ///< reference name -> "group|kind|label"
  std::map<std::string, derived_draws> derived = {};  ///< reference name -> its draws
};

// Two chains of 30,000 sampling draws each with complete predictors (about
// 2.5 s in Release), of 15,000 each with the incomplete predictor, whose
// Metropolis imputation costs more (about 5 s with either model of it). The engine's Monte Carlo error
// of each mean comes from its own draws by batch means (25 batches per chain;
// the slowest parameters, the intercepts, have autocorrelation times near 10
// draws, far below a batch of 600); the check is the reference's own:
// |engine - reference| <= 4 sqrt(mcse_engine^2 + mcse_reference^2), a 4-sigma
// band for the difference of two independent estimates, about 0.004 for an
// intercept. The standard deviations get the same band from the errors of
// both SDs (the reference's taken as SD / sqrt(2 ESS)). The first
// reference's intercept mean lies about two of its own errors below the exact
// value (1.057934 by the quadrature of workload_a_small_reference.cpp run on
// this file), well inside the band.
TEST_F(WorkloadATest, PosteriorMeansAndSdsMatchTheReferenceWithinTheirMonteCarloErrors) {
  const std::vector<workload_case> cases = {
      {"complete predictors", "workload_a_posterior.csv", "FIXED: x1 x2;\nMODEL: y ~ x1 x2 | 1;\n",
       "", 60000,
       {{"intercept", "y|Beta|Intercept"},
        {"x1", "y|Beta|x1"},
        {"x2", "y|Beta|x2"},
        {"residual_variance", "y|Variance|Residual Var."},
        {"intercept_variance", "y|Variance|L2 Intercept (i)"}}},
      {"incomplete predictor with its own model", "workload_a_x1m_posterior.csv",
       "FIXED: x2;\nMODEL: y ~ x1m x2 | 1; x1m ~ x2 | 1;\n", "", 30000,
       {{"intercept", "y|Beta|Intercept"},
        {"x1", "y|Beta|x1m"},
        {"x2", "y|Beta|x2"},
        {"residual_variance", "y|Variance|Residual Var."},
        {"intercept_variance", "y|Variance|L2 Intercept (i)"},
        {"x1_model_intercept", "x1m|Beta|Intercept"},
        {"x1_model_x2", "x1m|Beta|x2"},
        {"x1_model_residual_variance", "x1m|Variance|Residual Var."},
        {"x1_model_intercept_variance", "x1m|Variance|L2 Intercept (i)"}}},
      {"incomplete predictor with its covariate model", "workload_a_x1m_posterior.csv",
       "FIXED: x2;\nMODEL: y ~ x1m x2 | 1;\n", " xprior2", 30000,
       {{"intercept", "y|Beta|Intercept"},
        {"x1", "y|Beta|x1m"},
        {"x2", "y|Beta|x2"},
        {"residual_variance", "y|Variance|Residual Var."},
        {"intercept_variance", "y|Variance|L2 Intercept (i)"},
        {"x1_model_x2", "x1m|Level-1|x2"},
        {"x1_model_residual_variance", "x1m|Level-1|Residual Var."},
        {"x1_model_intercept_variance", "x1m|Level-2|Residual Var."}},
       {{"x1_model_intercept", [](const draws_of& draws) -> arma::vec {
           return draws("x1m|Grand Mean|Grand Mean") - 0.49 * draws("x1m|Level-1|x2");
         }}}},
  };
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/workload_a.csv",
                             folder / "workload_a.csv");
  for (const workload_case& c : cases) {
    SCOPED_TRACE(c.name);
    write("DATA: workload_a.csv;\n"
          "VARIABLES: cluster y x1 x2 x1m;\n"
          "CLUSTERID: cluster;\n"
          "MISSING: -999;\n" +
              c.model +
              "SEED: 27182;\n"
              "CHAINS: 2;\n"
              "BURN: 1000;\n"
              "ITERATIONS: " +
              std::to_string(c.iterations) +
              ";\n"
              "OPTIONS: scientific" + c.options + ";\n"
              "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "a.imp");
    const std::string command = "cd '" + folder.string() + "' && '" + VELTO_BINARY +
                                "' a.imp < /dev/null > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << file_text(folder / "stdout.txt");
    EXPECT_EQ(file_text(folder / "stderr.txt"), "");

    const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
    ASSERT_EQ(draws.n_rows, c.iterations);
    const std::map<std::string, int> numbers =
        testing_support::read_label_numbers(folder / "labels.dat");
    const std::map<std::string, reference_row> reference = reference_posterior(c.reference);
    ASSERT_EQ(reference.size(), c.label_of.size() + c.derived.size());
    const draws_of column_of = [&](const std::string& label) -> arma::vec {
      if (numbers.count(label) != 1) throw std::runtime_error("no parameter " + label);
      const arma::uword column = static_cast<arma::uword>(numbers.at(label) - 1);
      if (column >= draws.n_cols) throw std::runtime_error("no draws of " + label);
      return draws.col(column);
    };
    for (const auto& [name, ref] : reference) {
      SCOPED_TRACE(name);
      const bool derived = c.derived.count(name) == 1;
      ASSERT_TRUE(derived || c.label_of.count(name) == 1);
      arma::vec parameter;
      ASSERT_NO_THROW(parameter = derived ? c.derived.at(name)(column_of)
                                          : column_of(c.label_of.at(name)));
      const mc_moments engine = batch_moments(parameter, 2);
      EXPECT_NEAR(engine.mean.value, ref.mean, 4.0 * std::hypot(engine.mean.mcse, ref.mcse));
      const double ref_sd_error = ref.sd / std::sqrt(2.0 * ref.ess);
      EXPECT_NEAR(engine.sd.value, ref.sd, 4.0 * std::hypot(engine.sd.mcse, ref_sd_error));
    }
  }
}

}  // namespace
}  // namespace velto
