// Whole runs of scripts with Wald tests, conditional effects and a label
// shared by two regressions, run by the built engine on a fixed data file.
// The report's stable parts (headings, listings, layout) are compared with
// reviewed texts in tests/data/report, every three-decimal figure masked; the
// figures themselves are checked against the run's iterations file and
// against closed forms.
//
// tests/data/wald_simple.dat: 200 complete records, columns x z w y1 y2, made
// once with x, z, w ~ N(0, 1) and
//   y1 = 1 + 0.5 x + 0.3 z + 0.4 x z + e1,   y2 = 2 + 0.5 x + e2,   e ~ N(0, 1).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"

namespace velto {
namespace {

using testing_support::expect_in_order;
using testing_support::file_text;
using testing_support::run_engine;

/// The report text from the heading line `from` up to the heading line
/// `to` (or the end), headings given without their line breaks.
std::string section(const std::string& report, const std::string& from, const std::string& to) {
  const std::size_t begin = report.find("\n" + from + "\n");
  if (begin == std::string::npos) return "<no " + from + ">";
  const std::size_t end = to.empty() ? std::string::npos : report.find("\n" + to + "\n", begin + 1);
  return report.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

/// Every figure printed with three decimals, with the blanks before it,
/// becomes blanks and one "#" ending in the same column: the layout stays,
/// the sampled values go.
std::string masked(const std::string& text) {
  static const std::regex figure(" +-?[0-9]+\\.[0-9]{3}(?![0-9])");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), figure), end; it != end; ++it) {
    out.append(last, text.cbegin() + it->position());
    out += std::string(static_cast<std::size_t>(it->length()) - 1, ' ') + "#";
    last = text.cbegin() + it->position() + it->length();
  }
  out.append(last, text.cend());
  return out;
}

/// The figure printed after `label` on its line.
double figure_after(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(report.substr(at + label.size()));
}

/// Rows of a comma-separated file of numbers, optionally after a header.
arma::Mat<double> csv(const std::filesystem::path& path, bool header = false) {
  std::istringstream lines(file_text(path));
  std::vector<std::vector<double>> rows;
  std::string line;
  if (header) std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  arma::Mat<double> out(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) out(r, c) = rows[r][c];
  return out;
}

/// Wald statistic of the means of `draws` (one column per parameter)
/// against `values`, with the draws' covariance.
double wald_statistic(const arma::Mat<double>& draws, const arma::Row<double>& values) {
  const arma::Col<double> d = (arma::mean(draws, 0) - values).t();
  return arma::as_scalar(d.t() * arma::solve(arma::cov(draws), d));
}

class WaldSimpleCliTest : public testing_support::ScriptTest {
 protected:
  arma::Mat<double> data;  ///< x z w y1 y2

  void SetUp() override {
    ScriptTest::SetUp();
    const std::filesystem::path file =
        std::filesystem::path(VELTO_TEST_DATA_DIR) / "wald_simple.dat";
    std::filesystem::copy_file(file, folder / "wald_simple.dat");
    ASSERT_TRUE(data.load(file.string(), arma::raw_ascii));
    ASSERT_EQ(data.n_cols, 5u);
  }

  /// Runs the data file's script with `commands` and a fixed seed; checks
  /// that it ends well, with the Wald block between the warnings and the
  /// residual correlations.
  testing_support::engine_outcome run(const std::string& commands) {
    write("DATA: wald_simple.dat;\nVARIABLES: x z w y1 y2;\n" + commands +
          "SEED: 2029;\nBURN: 500;\nITERATIONS: 5000;\n");
    const auto o = run_engine(folder, {"script.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos);
    expect_in_order(o.out, {"MODEL INFORMATION:", "WARNING MESSAGES:", "MODEL FIT:",
                            "  INFORMATION CRITERIA", "  WALD TESTS (Bayesian Wald test, 2021)",
                            "  Test #1", "CORRELATIONS AMONG RESIDUALS:",
                            "OUTCOME MODEL ESTIMATES:"});
    return o;
  }

  std::string golden(const std::string& name) {
    return file_text(std::filesystem::path(VELTO_TEST_DATA_DIR) / "report" / name);
  }
};

// A coefficient label shared by two regressions and a Wald test that mixes a
// restricted equation with an equality on the label: one parameter drawn for
// both models, and a test of two contrasts whose figures are those of the
// draws in the iterations file.
TEST_F(WaldSimpleCliTest, SharedLabelAndAMixedWaldTest) {
  const auto o = run(
      "FIXED: x z w;\n"
      "MODEL: y1 ~ x@b z;\n"
      "       y2 ~ x@b w;\n"
      "WALDTEST: y2 ~ x@b;\n"
      "          b = 0.5;\n"
      "SAVE: waldtest = wald.csv; iterations = iter.csv;\n");
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(o.out.find("    [1]  y1 ~ Intercept x@b z\n    [2]  y2 ~ Intercept x@b w\n"),
            std::string::npos);
  EXPECT_EQ(masked(section(o.out, "MODEL FIT:", "CORRELATIONS AMONG RESIDUALS:")),
            golden("cli_wald_shared_label.txt"));

  // Per model: residual variance, intercept, slope, one more slope, two
  // standardized slopes, two shares of variance. b is column 2 and 10.
  const arma::Mat<double> draws = csv(folder / "iter.csv");
  ASSERT_EQ(draws.n_cols, 16u);
  ASSERT_EQ(draws.n_rows, 5000u);  // the iterations of both chains
  EXPECT_TRUE(arma::approx_equal(draws.col(2), draws.col(10), "absdiff", 0.0));

  // Contrasts: y2's slope of w against 0, b against 0.5; with two degrees of
  // freedom the chi-square tail is exp(-statistic / 2).
  const double statistic =
      wald_statistic(arma::join_rows(draws.col(11), draws.col(2)), arma::Row<double>{0.0, 0.5});
  const std::string fit = section(o.out, "MODEL FIT:", "CORRELATIONS AMONG RESIDUALS:");
  EXPECT_NEAR(figure_after(fit, "Wald Statistic (Chi-Square)"), statistic, 0.002);
  EXPECT_EQ(figure_after(fit, "Number of Parameters Tested (df)"), 2.0);
  EXPECT_NEAR(figure_after(fit, "Probability"), std::exp(-statistic / 2.0), 0.002);

  const arma::Mat<double> row = csv(folder / "wald.csv", true);
  ASSERT_EQ(row.n_rows, 1u);
  EXPECT_EQ(file_text(folder / "wald.csv").substr(0, 37),
            "test_number,df,statistic,probability\n");
  EXPECT_EQ(row(0, 0), 1.0);
  EXPECT_EQ(row(0, 1), 2.0);
  EXPECT_NEAR(row(0, 2), statistic, 2e-4);
  EXPECT_NEAR(row(0, 3), std::exp(-statistic / 2.0), 2e-4);
}

// A product term tested by a restricted equation and its conditional slopes
// at two raw moderator values. Under flat priors the coefficients' posterior
// is a multivariate t centred on least squares with n - p - 2 degrees of
// freedom, so the medians of the conditional effects are the least-squares
// combinations and the Wald statistic is b_xz^2 over its posterior variance,
// SSE / (n - p - 4) times the diagonal element of (X'X)^-1.
TEST_F(WaldSimpleCliTest, ConditionalEffectsAndTheWaldTestOfTheirProductTerm) {
  const auto o = run(
      "FIXED: x z;\n"
      "MODEL: y1 ~ x z x*z;\n"
      "SIMPLE: x | z @ 1;\n"
      "        x | z @ -1;\n"
      "WALDTEST: y1 ~ x z;\n"
      "SAVE: waldtest = wald.csv;\n");
  ASSERT_FALSE(HasFailure());
  // The focal predictor is not centred: one warning per effect.
  const std::string warning = "  WARNING: The focal predictor \"x\" is not centered.\n";
  const std::string warnings = section(o.out, "WARNING MESSAGES:", "MODEL FIT:");
  std::size_t found = 0;
  for (std::size_t at = warnings.find(warning); at != std::string::npos;
       at = warnings.find(warning, at + 1))
    ++found;
  EXPECT_EQ(found, 2u) << warnings;

  EXPECT_EQ(masked(section(o.out, "MODEL FIT:", "CORRELATIONS AMONG RESIDUALS:")),
            golden("cli_wald_simple_fit.txt"));
  const std::size_t table = o.out.find("Conditional Effects ");
  ASSERT_NE(table, std::string::npos);
  const std::string note_end = "not involved in the conditional effect to zero.\n";
  const std::size_t end = o.out.find(note_end, table);
  ASSERT_NE(end, std::string::npos);
  const std::string effects = o.out.substr(table, end + note_end.size() - table);
  EXPECT_EQ(masked(effects), golden("cli_wald_simple_effects.txt"));

  const arma::uword n = data.n_rows;
  const arma::Col<double> x = data.col(0), z = data.col(1), y = data.col(3);
  const arma::Mat<double> X = arma::join_rows(arma::join_rows(arma::ones(n), x), z, x % z);
  const arma::Col<double> b = arma::solve(X, y);
  const arma::Col<double> e = y - X * b;
  const double variance = arma::dot(e, e) / static_cast<double>(n - X.n_cols - 4) *
                          arma::Mat<double>(arma::inv_sympd(X.t() * X))(3, 3);
  const double statistic = b[3] * b[3] / variance;
  // Four Monte Carlo SEs of a variance from about 5000 effective draws.
  const double tolerance = 4.0 * std::sqrt(2.0 / 5000.0) * statistic;
  EXPECT_NEAR(figure_after(o.out, "Wald Statistic (Chi-Square)"), statistic, tolerance);
  const arma::Mat<double> row = csv(folder / "wald.csv", true);
  ASSERT_EQ(row.n_rows, 1u);
  EXPECT_NEAR(row(0, 2), statistic, tolerance);
  EXPECT_LT(row(0, 3), 1e-6);

  // Medians: intercept b0 + b_z m and slope b_x + b_xz m at m = 1 and -1,
  // within four Monte Carlo SEs of a median (posterior SD about 0.1).
  struct Effect {
    const char* heading;
    double m;
  } rows[] = {{"  x | z @ 1 ", 1.0}, {"  x | z @ -1 ", -1.0}};
  for (const Effect& r : rows) {
    SCOPED_TRACE(r.heading);
    const std::size_t at = effects.find(r.heading);
    ASSERT_NE(at, std::string::npos);
    const std::string block = effects.substr(at);
    EXPECT_NEAR(figure_after(block, "    Intercept"), b[0] + b[2] * r.m, 0.007);
    EXPECT_NEAR(figure_after(block, "    Slope"), b[1] + b[3] * r.m, 0.007);
  }
}

}  // namespace
}  // namespace velto
