// Whole reports of a one-level and a two-level normal regression, assembled
// from stored draws in the report's order of sections and kept as report
// texts (the first run of the application must print the same sections),
// and the one parameter order that the estimate tables, the label table and
// the label file walk.
//
// Predictor models are fakes that take their shape (levels and predictors)
// from the sampler's real set-up arguments and hand out one parameter per
// row of the predictor table, as the covariate models do.

#include <gtest/gtest.h>

#include <armadillo>

#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "results/outcome_report_support.hpp"
#include "results/summary.hpp"
#include "results/summary_settings.hpp"
#include "sem/sampler/covariate_fakes.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace {

using velto::testing::printed;

// A covariate model with the parameter count of its shape: the grand mean,
// per modelled level the predictors' coefficients and the residual variance.
class ShapedVariable : public sem_test::SetupFakeVariable {
 public:
  explicit ShapedVariable(const sem::covariate_arguments& a)
      : Variable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns, a.data_columns,
                 static_cast<unsigned>(a.predictors.size()) - 1,
                 *a.levels - static_cast<unsigned>(a.predictors.size()), a.kind >= 3, a.kind),
        SetupFakeVariable(a) {}

  unsigned numParams() const override {
    unsigned n = 1;
    for (std::size_t l = 0; l < level_predictors.size(); ++l)
      if (l >= level_skipped.size() || !level_skipped[l]) n += level_predictors[l].n_elem + 1;
    return n;
  }
  unsigned n_estimated() const override { return numParams(); }
  arma::Col<double> params() const override { return arma::Col<double>(numParams()); }
  // Of the units of the variable's own level.
  double getMissingPercent() const override {
    return 100.0 * static_cast<double>(args.missing.n_elem) / static_cast<double>(args.values.n_rows);
  }
};

// Installs the shaped fakes as the sampler's covariate models.
class ShapedFactory {
 public:
  ShapedFactory() : previous_(sem::covariateFactory()) {
    sem::covariateFactory() = [](const sem::covariate_arguments& a) {
      return std::unique_ptr<sem::Variable>(std::make_unique<ShapedVariable>(a));
    };
  }
  ~ShapedFactory() { sem::covariateFactory() = std::move(previous_); }
  ShapedFactory(const ShapedFactory&) = delete;
  ShapedFactory& operator=(const ShapedFactory&) = delete;

 private:
  sem::covariate_factory previous_;
};

// Stored draws that are the same on every platform: a level per parameter
// and a wave per chain, so that every statistic differs.
arma::Mat<double> stored_draws(arma::uword parameters, arma::uword iterations, int chain) {
  arma::Mat<double> draws(parameters, iterations);
  for (arma::uword p = 0; p < parameters; ++p)
    for (arma::uword t = 0; t < iterations; ++t)
      draws(p, t) = 0.5 * static_cast<double>(p + 1) +
                    std::sin(0.37 * static_cast<double>((p + 2) * (t + 1)) + chain) /
                        static_cast<double>(p + 2) +
                    0.01 * chain;
  return draws;
}

class WholeReport : public testing_support::AnalysisTest {
 protected:
  // The analysis and the first chain's sampler, built as the run builds them.
  void build(const std::string& rows, const std::string& commands) {
    run_all(rows, commands);
    sampler = std::make_unique<sem::Mcmc>(variables, data, 90291, -1, 0.01);
    sampler->addOutcomes(variables, models, priors);
    parameters = sampler->getParams().n_elem;
    burn_in = Summary({stored_draws(parameters, 200, 1), stored_draws(parameters, 200, 2)}, 200);
    sampling = Summary({stored_draws(parameters, 300, 3), stored_draws(parameters, 300, 4)}, 300);
  }

  // The sections that come from the draws, in the report's order, with the
  // headings the run prints around them; `used` receives the rows the
  // outcome tables took.
  std::string report(int* used = nullptr) {
    return printed([&](FILE* out) {
      sampler->printInfo(out, variables, models);
      burn_in.printPSR(out);
      std::fputs("\nPARAMETER LABELS:\n\n", out);
      sampler->printParameterLabels(out, variables, models, burn_in);
      std::fputs("\n", out);
      std::fputs("\nOUTCOME MODEL ESTIMATES:\n\n", out);
      const int rows = sampler->printOutcomes(out, variables, models, sampling, Summary());
      std::fputs("\n", out);
      if (used != nullptr) *used = rows;
      if (static_cast<arma::uword>(rows) + 1 < parameters) {
        std::fputs("\nPREDICTOR MODEL ESTIMATES:\n\n", out);
        sampler->printCovariates(
            out, variables, sampling.rows(arma::span(static_cast<arma::uword>(rows), parameters - 1)));
        std::fputs("\n", out);
      }
    });
  }

  ShapedFactory factory;
  std::unique_ptr<sem::Mcmc> sampler;
  int priors[2] = {2, 2};
  arma::uword parameters = 0;
  Summary burn_in, sampling;
};

// Records in clusters of three: y, x, the cluster-level w and z; twelve
// records unless said otherwise.
std::string records(bool missing_x, int count = 12) {
  std::ostringstream rows;
  for (int i = 0; i < count; ++i) {
    rows << i / 3 + 1 << ' ' << (i % 5) + 0.5 * i << ' ';
    if (missing_x && i == 4)
      rows << "-99";
    else
      rows << 0.3 * i - 1.0;
    rows << ' ' << (i / 3) * 0.7 << ' ' << (i % 4) - 1.5 << '\n';
  }
  return rows.str();
}

TEST_F(WholeReport, OneLevelRegression) {
  build(records(false), "VARIABLES: id y x w z;\nMODEL: y ~ x;\n");
  report_test::expect_golden("whole_report_one_level.txt", report());
}

TEST_F(WholeReport, TwoLevelRegressionWithAnIncompletePredictor) {
  build(records(true),
        "VARIABLES: id y x w z;\nCLUSTERID: id;\nMISSING: -99;\nMODEL: y ~ x w | 1;\n");
  report_test::expect_golden("whole_report_two_level.txt", report());
}

// Random slopes, a fixed coefficient and a hidden block: the outcome tables
// and the predictor tables take every row of the parameter vector, and the
// label table and file number the rows by their positions in it.
TEST_F(WholeReport, EveryTableWalksTheParameterVectorInOrder) {
  // Ten clusters: enough for the covariance matrix of two random effects.
  build(records(true, 30),
        "VARIABLES: id y x w z;\nCLUSTERID: id;\nMISSING: -99;\n"
        "MODEL: y ~ x w@0.5 | x; z ~ x;\n");
  ASSERT_GE(models.models.size(), 2u);
  models.models[0].blockName = block::predef::hidden;

  int used = -1;
  report(&used);
  ASSERT_GT(used, 0);
  // Exactly the remaining rows make the predictor tables: one fewer fails.
  const Summary rest = sampling.rows(arma::span(static_cast<arma::uword>(used), parameters - 1));
  EXPECT_EQ(report_test::written_before_failure(
                [&](FILE* f) { sampler->printCovariates(f, variables, rest); }),
            -1);
  const Summary short_rest =
      sampling.rows(arma::span(static_cast<arma::uword>(used), parameters - 2));
  EXPECT_EQ(report_test::written_before_failure(
                [&](FILE* f) { sampler->printCovariates(f, variables, short_rest); }),
            0);

  // The label file numbers its lines 1 ... length of the parameter vector.
  const std::string file =
      printed([&](FILE* f) { sampler->printParameterLabelsFile(f, variables, models); });
  std::istringstream lines(file);
  std::string line;
  std::getline(lines, line);
  int expected = 0;
  while (std::getline(lines, line)) {
    const int number = std::stoi(line.substr(line.find_last_of(' ') + 1));
    EXPECT_EQ(number, ++expected) << line;
  }
  EXPECT_EQ(static_cast<arma::uword>(expected), parameters);

  // So does the label table, whose numbered rows begin with the number.
  const std::string table =
      printed([&](FILE* f) { sampler->printParameterLabels(f, variables, models, burn_in); });
  std::istringstream rows(table);
  expected = 0;
  while (std::getline(rows, line)) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[first])) ||
        line.find("  ", first) == std::string::npos)
      continue;
    const std::string number = line.substr(first, line.find(' ', first) - first);
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    EXPECT_EQ(std::stoi(number), ++expected) << line;
  }
  EXPECT_EQ(static_cast<arma::uword>(expected), parameters);
}

}  // namespace
}  // namespace velto
