// The printed section of algorithmic options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/settings_guard.hpp"
#include "core/error.hpp"
#include "sem/models/ordinal/ordinal.hpp"

namespace velto {
namespace {

// Compares the printed section of algorithmic options, character by character, with the text
// expected for a script. A test composes a script with model or fcs, and report writes it to a
// file, reads and validates it, and catches what printOptions sends to Application::fp. Validation
// and the tests change static settings, so each case runs under a settings_guard. The expected
// texts are assembled from the shared constants below the class.
class OptionsReportTest : public testing_support::SettingsTest {
 protected:
  /// What `printOptions` writes to the report stream for the script, read
  /// and validated as a run reads it.
  std::string report(const std::string& script) {
    // The script is read first and validated by a separate call, and printOptions needs both steps
    // done because it reports the settings they leave behind.
    testing_support::unchecked_script f(write(script));
    f.check();
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // The report stream is a static pointer, so it is redirected just for the one call. It goes
    // back to stdout before the file is closed, which keeps later output away from a closed
    // stream.
    Application::fp = file;
    f.printOptions();
    Application::fp = stdout;
    std::string text;
    // Going back to the start is needed to read the text, and C also requires a repositioning
    // between writing to a stream and reading from it.
    std::rewind(file);
    // The character is held in an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    std::fclose(file);
    return text;
  }

  // A two-level script for the model-based method. The extra statements are appended after the
  // complete script, so each must end with its own semicolon.
  std::string model(const std::string& extra = "") {
    return runnable("MODEL: y ~ x;\nCLUSTERID: id;") + extra;
  }
  // The same two-level setting for fully conditional specification. Without further options it
  // uses latent cluster means, and the manifest or noclmean option switches the method.
  std::string fcs(const std::string& extra = "") {
    return runnable("FCS: y x;\nCLUSTERID: id;") + extra;
  }
};

const std::string heading = "\nALGORITHMIC OPTIONS SPECIFIED:\n\n";
const std::string autosolved =
    "  MCMC algorithm:                    Full conditional Metropolis sampler with\n"
    "                                       Auto-Derived Conditional Distributions\n";
// Expected when there is more than one chain. The row with CHAINS: 1 leaves this line out, and
// norandomstarts replaces it with 'Same starting values'.
const std::string random_starts = "  Chain Starting Values:             Random starting values\n";

TEST_F(OptionsReportTest, EachRoadPrintsItsMethodAlgorithmAndPriors) {
  struct row {
    std::string name;
    std::string script;
    std::string printed;
  };
  // Without options the priors are PRIOR2 for random effects and residuals and XPRIOR1 for
  // predictors. A general option sets both variance priors and a suffixed one replaces a single
  // part: 'prior1 prior3resvar' gives PRIOR1 for random effects and PRIOR3 for residuals. The
  // fully conditional rows have fewer prior lines, and under latent means a single line covers the
  // variances.
  const std::vector<row> rows = {
      {"default model-based, two chains, two levels", model(),
       heading + "  Imputation method:                 Fully Bayesian model-based\n" + autosolved +
           "  Between-cluster imputation model:  Latent cluster means (LATENT)\n"
           "  Prior for random effect variances: Zero matrix, df = -(p + 1) (PRIOR2)\n"
           "  Prior for residual variances:      Zero sum of squares, df = -2 (PRIOR2)\n"
           "  Prior for predictor variances:     Unit sum of squares, df = 2 (XPRIOR1)\n" +
           random_starts + "\n"},
      {"one chain, chosen priors", model("CHAINS: 1;\nOPTIONS: prior1 prior3resvar xprior2;\n"),
       heading + "  Imputation method:                 Fully Bayesian model-based\n" + autosolved +
           "  Between-cluster imputation model:  Latent cluster means (LATENT)\n"
           "  Prior for random effect variances: Identity matrix, df = p + 1 (PRIOR1)\n"
           "  Prior for residual variances:      Zero sum of squares, df = 0 (PRIOR3)\n"
           "  Prior for predictor variances:     Zero sum of squares, df = -2 (XPRIOR2)\n\n"},
      {"single level", runnable() + "OPTIONS: prior1resvar xprior3 norandomstarts;\n",
       heading + "  Imputation method:                 Fully Bayesian model-based\n" + autosolved +
           "  Between-cluster imputation model:  Not applicable, single-level imputation\n"
           "  Prior for random effect variances: Not applicable, single-level imputation\n"
           "  Prior for residual variances:      Unit sum of squares, df = 2 (PRIOR1)\n"
           "  Prior for predictor variances:     Zero sum of squares, df = 0 (XPRIOR3)\n"
           "  Chain Starting Values:             Same starting values\n\n"},
      {"ESS sampler without the autosolver",
       model("DEBUG: ess_sampler, use_autosolver = false;\n"),
       heading + "  Imputation method:                 Fully Bayesian model-based\n"
                 "  MCMC algorithm:                    Full conditional ESS sampler with Metropolis "
                 "steps\n"
                 "  Between-cluster imputation model:  Latent cluster means (LATENT)\n"
                 "  Prior for random effect variances: Zero matrix, df = -(p + 1) (PRIOR2)\n"
                 "  Prior for residual variances:      Zero sum of squares, df = -2 (PRIOR2)\n"
                 "  Prior for predictor variances:     Unit sum of squares, df = 2 (XPRIOR1)\n" +
           random_starts + "\n"},
      {"FCS under latent means ignores MICE", fcs("OPTIONS: mice;\n"),
       heading + "  Imputation method:                 Latent Fully conditional specification\n"
                 "  MCMC algorithm:                    Gibbs sampler (GIBBS)\n"
                 "  Between-cluster imputation model:  Latent cluster means (LATENT)\n"
                 "  Prior for variances:               Unit sum of squares, df = 2 (XPRIOR1)\n" +
           random_starts + "\n"},
      {"manifest with MICE", fcs("OPTIONS: manifest mice;\n"),
       heading + "  Imputation method:                 Fully conditional specification\n"
                 "  MCMC algorithm:                    MICE sampler (MICE)\n"
                 "  Between-cluster imputation model:  Manifest cluster means included (MANIFEST)\n"
                 "  Prior for random effect variances: Zero matrix, df = -(p + 1) (PRIOR2)\n"
                 "  Prior for residual variances:      Zero sum of squares, df = -2 (PRIOR2)\n" +
           random_starts + "\n"},
      {"cluster means excluded", fcs("OPTIONS: noclmean prior3;\n"),
       heading + "  Imputation method:                 Fully conditional specification\n"
                 "  MCMC algorithm:                    Gibbs sampler (GIBBS)\n"
                 "  Between-cluster imputation model:  Cluster means excluded (NOCLMEAN)\n"
                 "  Prior for random effect variances: Zero matrix, df = 0 (PRIOR3)\n"
                 "  Prior for residual variances:      Zero sum of squares, df = 0 (PRIOR3)\n" +
           random_starts + "\n"},
      // Without cluster identifiers the fully conditional samplers ignore
      // the residual prior code.
      {"manifest, single level", runnable("FCS: y x;") + "OPTIONS: manifest prior1;\n",
       heading + "  Imputation method:                 Fully conditional specification\n"
                 "  MCMC algorithm:                    Gibbs sampler (GIBBS)\n"
                 "  Between-cluster imputation model:  Not applicable, single-level imputation\n"
                 "  Prior for random effect variances: Not applicable, single-level imputation\n"
                 "  Prior for residual variances:      Zero sum of squares, df = 0 "
                 "(single-level imputation)\n" +
           random_starts + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Options and DEBUG entries such as use_autosolver would otherwise carry over into the next
    // row. The guard is made before the script is read and undoes the changes when the row ends.
    testing_support::settings_guard restore_after_row;
    EXPECT_EQ(report(r.script), r.printed);
  }
}

// The note gives the mean of seven constants, whichever kind of categorical variable the script
// has. The first row shows that the other six average 5. Moving one to 12 gives (6 * 5 + 12) / 7 =
// 6, even in a script with a nominal variable, and moving it to 6 gives 36 / 7 = 5.142857. A whole
// mean is printed with one decimal, another with six.
TEST_F(OptionsReportTest, CategoricalScriptsEndWithTheMeanCoefficientPrior) {
  const std::string note = "\n  NOTE: The default prior for regression coefficients \n"
                           "        in categorical models is 'normal( 0.0, ";
  struct row {
    std::string name;
    std::string extra;
    double ordinal_prior;  // one of the seven constants, set before printing
    std::string value;
  };
  const std::vector<row> rows = {
      {"ordinal, start-up priors", "ORDINAL: x;\n", 5.0, "5.0"},
      {"nominal, one constant moved", "NOMINAL: x;\n", 12.0, "6.0"},
      {"a fractional mean", "ORDINAL: x;\n", 6.0, "5.142857"},
      {"DEBUG sets all seven", "ORDINAL: x;\nDEBUG: categorical_prior = 2.5;\n", 2.5, "2.500000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testing_support::settings_guard restore_after_row;
    // Set after the guard is in place, so that it is undone, and before the script is read, so
    // that a DEBUG entry can still override it.
    sem::Ordinal::priBeta = r.ordinal_prior;
    const std::string printed = report(model(r.extra));
    const std::string tail = note + r.value + ")'\n";
    // Stops the test when the text is shorter than the note. The unsigned subtraction below would
    // otherwise wrap round and make substr throw.
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
    // Apart from the note at the end, a categorical predictor must leave the section as it is for
    // the plain script.
    EXPECT_EQ(printed.substr(0, printed.size() - tail.size()), report(model()));
  }
  // The fully conditional samplers of categorical variables use flat priors.
  for (const char* categorical : {"ORDINAL: x;\n", "NOMINAL: x;\n"}) {
    SCOPED_TRACE(categorical);
    testing_support::settings_guard restore_after_row;
    const std::string printed = report(fcs(std::string("OPTIONS: manifest;\n") + categorical));
    // Equality with the report of the script without categorical variables shows that no note is
    // added on this road.
    EXPECT_EQ(printed, report(fcs("OPTIONS: manifest;\n")));
  }
}

}  // namespace
}  // namespace velto
