// Three outcomes whose residuals are correlated, one correlation fixed at 0
// ("y1 <-> y2@0"), run through the engine as a user runs them: the fixed row
// reported at its value, the free correlations near the truth.
//
// tests/data/fixed_correlation.dat: 300 records y1 y2 y3 x w, made once
// (Python's random, seed 8) with x ~ N(0, 1), y1 = 1 + 0.5 x + e1,
// y2 = -0.5 + 0.8 x + e2, y3 = 0.2 - 0.3 x + e3, where (e1, e2, e3) is normal
// with variances 1, 1.5, 0.8 and correlations 0 (y1, y2), 0.5 (y1, y3) and
// -0.4 (y2, y3), drawn as L z with L the Cholesky factor and z ~ N(0, I);
// w = 2 where x > 0, else 1 (the weighted run builds the weighted block).
// Blocks of other sizes and units are generated in the test.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class FixedCorrelationCliTest : public testing_support::ScriptTest {};

TEST_F(FixedCorrelationCliTest, TheFixedCorrelationStaysAndTheFreeOnesRecoverTheTruth) {
  const std::string file = "fixed_correlation.dat";
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + file, folder / file,
                             std::filesystem::copy_options::overwrite_existing);
  for (const std::string weights : {"", "WEIGHTS: w;\n"}) {
    SCOPED_TRACE(weights);
    write("DATA: " + file + ";\nVARIABLES: y1 y2 y3 x w;\n" + weights +
              "FIXED: x;\n"
              "MODEL: y1 ~ x; y2 ~ x; y3 ~ x; y1 <-> y2@0; y1 <-> y3; y2 <-> y3;\n"
              "OPTIONS: scientific;\nSEED: 4711;\nCHAINS: 2;\nBURN: 4000;\nITERATIONS: 5000;\n"
              "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "a.imp");
    const auto o = run_engine(folder, {"a.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
    const std::map<std::string, int> numbers =
        testing_support::read_label_numbers(folder / "labels.dat");
    const auto column = [&](const std::string& label) {
      EXPECT_EQ(numbers.count(label), 1u) << label << "\n" << o.out;
      return numbers.count(label) ? arma::vec(draws.col(numbers.at(label) - 1)) : arma::vec{};
    };

    // The fixed pair: every draw of its covariance and correlation is 0.
    for (const char* label : {"y1 y2 y3|Variance|Cov(y1,y2)", "y1 y2 y3|Correlations|Cor(y1,y2)"}) {
      const arma::vec x = column(label);
      ASSERT_FALSE(x.is_empty()) << label;
      EXPECT_EQ(arma::abs(x).max(), 0.0) << label;
    }
    // The report gives the fixed rows their value, marked as fixed.
    const std::size_t block = o.out.find("Covariance Matrix: y1 y2 y3");
    ASSERT_NE(block, std::string::npos) << o.out;
    for (const char* name : {"Cov(y1,y2)", "Cor(y1,y2)"}) {
      const std::size_t row = o.out.find(name, block);
      ASSERT_NE(row, std::string::npos) << o.out;
      const std::string line = o.out.substr(row, o.out.find('\n', row) - row);
      EXPECT_EQ(line.substr(line.find_first_not_of(' ', 10), 7), "@ 0.000") << line;
    }

    const std::vector<std::pair<std::string, double>> free = {
        {"y1 y2 y3|Correlations|Cor(y1,y3)", 0.5}, {"y1 y2 y3|Correlations|Cor(y2,y3)", -0.4}};
    for (const auto& f : free) {
      const arma::vec x = column(f.first);
      ASSERT_FALSE(x.is_empty()) << f.first;
      EXPECT_NEAR(arma::mean(x), f.second, 4.0 * arma::stddev(x)) << f.first;
      EXPECT_LT(arma::stddev(x), 0.1) << f.first;
    }
  }
}

// The elements' proposals start at their posterior's scale, whatever the
// number of records and the outcomes' units: the default BURN tunes them, and
// the acceptance table names each element it lists. Residual SDs 5, 1 and
// 0.2, correlations 0.3 (fixed at its value), 0.5 and -0.4.
TEST_F(FixedCorrelationCliTest, TheDefaultBurnInTunesBlocksOfEverySizeAndTheTableNamesTheElements) {
  const arma::vec sd = {5.0, 1.0, 0.2};
  const arma::mat R = {{1.0, 0.3, 0.5}, {0.3, 1.0, -0.4}, {0.5, -0.4, 1.0}};
  const arma::mat L = arma::chol(arma::diagmat(sd) * R * arma::diagmat(sd), "lower");
  for (const unsigned n : {100u, 600u, 5000u}) {
    Random g(static_cast<int>(n), 1);
    std::ostringstream data;
    data.precision(10);
    for (unsigned i = 0; i < n; ++i) {
      const double x = g.rnorm();
      const arma::vec e = L * arma::vec{g.rnorm(), g.rnorm(), g.rnorm()};
      data << 1 + 0.5 * x + e[0] << ' ' << -0.5 + 0.8 * x + e[1] << ' ' << 0.2 - 0.3 * x + e[2]
           << ' ' << x << ' ' << (x > 0 ? 2 : 1) << '\n';
    }
    write(data.str(), "b.dat");
    for (const std::string weights : {"", "WEIGHTS: w;\n"}) {
      SCOPED_TRACE(std::to_string(n) + " records " + weights);
      write("DATA: b.dat;\nVARIABLES: y1 y2 y3 x w;\n" + weights +
                "FIXED: x;\n"
                "MODEL: y1 ~ x; y2 ~ x; y3 ~ x; y1 <-> y2@0.3; y1 <-> y3; y2 <-> y3;\n"
                "OPTIONS: tuneinfo;\nSEED: 17;\nBURN: 1000;\nITERATIONS: 500;\n",
            "b.imp");
      const auto o = run_engine(folder, {"b.imp"});
      ASSERT_EQ(o.code, 0) << o.out;
      EXPECT_EQ(o.out.find("unable to tune"), std::string::npos) << o.out;
      // Chain 1's table: one row per drawn element, each under its own name;
      // none for the fixed pair.
      const std::size_t first = o.out.find("METROPOLIS-HASTINGS ACCEPTANCE RATES:");
      ASSERT_NE(first, std::string::npos) << o.out;
      const std::string table = o.out.substr(first, o.out.find("  Chain 2:", first) - first);
      for (const char* element : {"Var(y1)", "Var(y2)", "Var(y3)", "Cov(y1,y3)", "Cov(y2,y3)"})
        EXPECT_EQ(testing_support::count(table, "    " + std::string(element) + " "), 1u)
            << element << "\n" << table;
      EXPECT_EQ(table.find("Cov(y1,y2)"), std::string::npos) << table;
      EXPECT_EQ(table.find("CovMat("), std::string::npos) << table;
    }
  }
}

}  // namespace
}  // namespace velto
