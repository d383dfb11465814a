// Whole analyses run through the application: the sections of the report in
// their order with and without a report file, the notes and dumps that join
// them, the interception of a failing chain group, the random streams of
// the chains and the result files' independence from the thread count.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/analysis_fixture.hpp"
#include "app/application_run_fixture.hpp"
#include "app/chain_group.hpp"
#include "app/input_file.hpp"
#include "app/mcmc_chains.hpp"
#include "app/settings_guard.hpp"
#include "core/random.hpp"
#include "model/model_list_print.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

/// The section headings of a report, in order: lines of capitals ending in
/// a colon, with the notes and chain tables that the tests look for.
std::vector<std::string> skeleton(const std::string& report) {
  static const std::regex heading("^[A-Z][A-Z ()-]+:$");
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, heading) || line.rfind("  NOTE:", 0) == 0 ||
        (line.rfind("  Chain ", 0) == 0 && line.back() == ':'))
      lines.push_back(line);
  }
  return lines;
}

/// Records in ten clusters of four: the cluster, x, a mediator m (missing in
/// every fifth record) and y. y follows m closely; with the conjugate solvers
/// off, m's imputation step is a Metropolis step with an acceptance table.
std::string mediation_data() {
  std::ostringstream rows;
  for (int i = 0; i < 40; ++i) {
    const double x = 0.1 * ((i * 7) % 11) - 0.5;
    const double m = 0.8 * x + 0.3 * ((i * 5) % 7 - 3);
    const double y = 1.0 + 0.6 * m - 0.4 * x + 0.2 * ((i * 3) % 5 - 2);
    rows << i / 4 + 1 << ' ' << x << ' ';
    if (i % 5 == 2)
      rows << "-99";
    else
      rows << m;
    rows << ' ' << y << '\n';
  }
  return rows.str();
}

const char* const mediation_script =
    "DATA: d.dat;\nVARIABLES: id x m y;\nMISSING: -99;\nCLUSTERID: id;\n"
    "MODEL: y ~ m x; m ~ x;\nSEED: 90291;\nBURN: 600;\nITERATIONS: 200;\n"
    "DEBUG: use_autosolver = false;\n";

using RunTest = testing_support::ApplicationRunTest;
using testing_support::occurrences;
using testing_support::read_text;

// --- order of the report ------------------------------------------------------

TEST_F(RunTest, InformationPrecedesTheHistoryOnStandardOutputAndFollowsTheRatesInAReport) {
  const std::vector<std::string> standard = {
      "ALGORITHMIC OPTIONS SPECIFIED:",
      "DATA INFORMATION:",
      "MODEL INFORMATION:",
      "ITERATION HISTORY:",
      "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:",
      "  NOTE: Split chain PSR is being used. This splits each chain's",
      "METROPOLIS-HASTINGS ACCEPTANCE RATES:",
      "  Chain 1:",
      "  NOTE: Suppressing printing of 1 chains.",
      "WARNING MESSAGES:",
      "MODEL FIT:",
      "CORRELATIONS AMONG RESIDUALS:",
      "OUTCOME MODEL ESTIMATES:",
  };
  run(mediation_script, mediation_data());
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(skeleton(out), standard) << out;

  // With a report file the history is one empty line, and the information
  // moves behind the acceptance rates; progress and nothing else stays on
  // standard output.
  run(mediation_script, mediation_data(), {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  std::vector<std::string> moved = standard;
  moved.erase(moved.begin() + 1, moved.begin() + 4);  // information and history
  moved.insert(moved.begin() + 6, {"DATA INFORMATION:", "MODEL INFORMATION:"});
  EXPECT_EQ(skeleton(report), moved) << report;
  const std::string options_end = "Random starting values\n\n";
  const std::string history = "\n\nBURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:\n";
  const std::size_t at = report.find(options_end);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(report.substr(at + options_end.size(), history.size()), history) << report;
  EXPECT_EQ(skeleton(out), std::vector<std::string>{"ITERATION HISTORY:"}) << out;
  EXPECT_NE(out.find("  Chain 2 finished on "), std::string::npos);
}

TEST_F(RunTest, ReportSwitchesRemoveOrWidenTheirSections) {
  struct row {
    std::string options;
    bool psr, labels, rates;
    std::size_t chain_tables;
  };
  const std::vector<row> rows = {
      {"", true, false, true, 1},
      {"OPTIONS: nopsr;\n", false, false, true, 1},
      {"OPTIONS: labels;\n", true, true, true, 1},
      {"OPTIONS: notuneinfo;\n", true, false, false, 0},
      {"OPTIONS: tuneinfo;\n", true, false, true, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.options);
    run(std::string(mediation_script) + r.options, mediation_data(), {"--output", "r.txt"});
    ASSERT_EQ(code, 0) << out;
    const std::vector<std::string> s = skeleton(report);
    const auto has = [&](const std::string& line) {
      return std::find(s.begin(), s.end(), line) != s.end();
    };
    EXPECT_EQ(has("BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:"), r.psr);
    EXPECT_EQ(has("PARAMETER LABELS:"), r.labels);
    EXPECT_EQ(has("METROPOLIS-HASTINGS ACCEPTANCE RATES:"), r.rates);
    EXPECT_EQ(occurrences(report, "  Chain 1:\n"), r.chain_tables > 0 ? 1u : 0u);
    EXPECT_EQ(occurrences(report, "  Chain 2:\n"), r.chain_tables > 1 ? 1u : 0u);
    // Labels come between the PSR table and the acceptance rates.
    if (r.labels) {
      EXPECT_LT(report.find("PARAMETER LABELS:"), report.find("METROPOLIS-HASTINGS"));
      EXPECT_GT(report.find("PARAMETER LABELS:"), report.find("BURN-IN POTENTIAL"));
    }
  }
}

TEST_F(RunTest, AShortenedNameIsNotedRightAfterTheOptions) {
  const std::string script =
      "DATA: d.dat;\nVARIABLES: y longpred;\nMODEL: y ~ longpred;\nSEED: 5;\n"
      "BURN: 10;\nITERATIONS: 10;\n";
  const std::string data = "1 2\n3 4\n2 2\n5 3\n";
  run(script, data, {"--output", "r.txt", "--truncate", "6"});
  ASSERT_EQ(code, 0) << out;
  const std::string note =
      "Random starting values\n\n"
      "\n  NOTE: The following variables have been renamed\n"
      "        to be 6 characters or less.\n";
  const std::size_t at = report.find(note);
  ASSERT_NE(at, std::string::npos) << report;
  // The renamed line follows, then the empty line of the history.
  const std::size_t end = report.find("\n\n\nBURN-IN", at);
  ASSERT_NE(end, std::string::npos) << report;
  EXPECT_NE(report.substr(at + note.size(), end - at - note.size()).find("longpred"),
            std::string::npos);

  run(script, data, {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(report.find("NOTE: The following variables have been renamed"), std::string::npos);
}

TEST_F(RunTest, DebugDumpsTheModelListAndOnlyTheFirstChainsSampler) {
  const std::string script =
      "DATA: d.dat;\nVARIABLES: y x;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\nITERATIONS: 10;\n"
      "CHAINS: 3;\n";
  const std::string data = "1 2\n3 4\n2 2\n5 3\n";

  // The dumps as the run's stages make them, from the same script.
  std::string models_dump, sampler_dump;
  {
    testing_support::reset_reader_settings();
    write(data, "d.dat");
    InputFile f(write(script, "s.imp"));
    arma::mat d = f.data();
    VariableList variables = f.variableList(d);
    ModelList models = f.modelList(variables);
    f.update(d, variables, models);
    std::ostringstream m, s;
    m << models << "\n";
    s << sem::Mcmc(variables, d, Random(f.seed, 1, 0.0), f.xprior, f.iccCutoff) << "\n";
    models_dump = m.str();
    sampler_dump = s.str();
  }
  ASSERT_FALSE(sampler_dump.empty());

  run(script + "DEBUG: print_debug;\n", data, {"--output", "r.txt"});
  ASSERT_EQ(code, 0) << out;
  const std::size_t history = out.find("\nITERATION HISTORY:");
  ASSERT_NE(history, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, history), models_dump + sampler_dump);
  EXPECT_EQ(report.find(sampler_dump), std::string::npos);

  run(script, data, {"--output", "r.txt"});
  EXPECT_EQ(out.find(models_dump), std::string::npos);
  EXPECT_EQ(out.rfind("\nITERATION HISTORY:", 0), 0u) << out;
}

/// The text with every number as "#" and runs of blanks as one blank, so that
/// reports of other draws compare by their words and layout of lines.
std::string without_numbers(const std::string& text) {
  static const std::regex number("[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?");
  static const std::regex blanks(" +");
  return std::regex_replace(std::regex_replace(text, number, "#"), blanks, " ");
}

/// From `from` up to, not including, `to` (or the end).
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const std::size_t b = to.empty() ? std::string::npos : text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

/// From `from` up to, not including, the nearest of `ends` behind it (or the
/// end).
std::string up_to_first(const std::string& text, const std::string& from,
                        const std::vector<std::string>& ends) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  std::size_t b = std::string::npos;
  for (const std::string& end : ends) b = std::min(b, text.find(end, a + 1));
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST_F(RunTest, ARealRunPrintsTheSectionsOfTheStoredReportWithItsOwnNumbers) {
  // The fixtures of the stored reports, whose sections were assembled from
  // stored draws in the report's order: twelve records in clusters of three,
  // x missing in the fifth for the two-level one, whose x and w then get
  // covariate models.
  struct stored {
    const char* golden;
    bool two_levels;
  };
  for (const stored& r : {stored{"whole_report_one_level.txt", false},
                          stored{"whole_report_two_level.txt", true}}) {
    SCOPED_TRACE(r.golden);
    std::ostringstream data;
    for (int i = 0; i < 12; ++i) {
      data << i / 3 + 1 << ' ' << (i % 5) + 0.5 * i << ' ';
      if (r.two_levels && i == 4)
        data << "-99";
      else
        data << 0.3 * i - 1.0;
      data << ' ' << (i / 3) * 0.7 << ' ' << (i % 4) - 1.5 << '\n';
    }
    const std::string model = r.two_levels
                                  ? "CLUSTERID: id;\nMISSING: -99;\nMODEL: y ~ x w | 1;\n"
                                  : "MODEL: y ~ x;\n";
    // PSR windows of 100 burn-in iterations, as the stored summaries had.
    run("DATA: d.dat;\nVARIABLES: id y x w z;\n" + model +
            "SEED: 90291;\nBURN: 200;\nITERATIONS: 600;\nOPTIONS: labels;\n"
            "DEBUG: psr_interval 100;\n",
        data.str(), {"--output", "r.txt"});
    ASSERT_EQ(code, 0) << out;
    // With a report file: PSR and labels (then the acceptance rates of any
    // Metropolis steps), the information, the warnings, then the results.
    const std::string printed =
        up_to_first(report, "\nDATA INFORMATION:",
                    {"\nWARNING MESSAGES:", "\nMODEL FIT:", "\nOUTCOME MODEL ESTIMATES:"}) +
        up_to_first(report, "\nBURN-IN POTENTIAL",
                    {"\nMETROPOLIS-HASTINGS ACCEPTANCE RATES:", "\nDATA INFORMATION:"}) +
        between(report, "\nOUTCOME MODEL ESTIMATES:", "");
    EXPECT_EQ(without_numbers(printed),
              without_numbers(read_text(fs::path(VELTO_TEST_DATA_DIR) / "report" / r.golden)));
  }
}

// --- failures of the chain group --------------------------------------------------

TEST_F(RunTest, ATuningFailurePrintsLabelsAndEveryChainsTableBeforeTheError) {
  // Without tuning steps (BURN below the tuning interval) the first
  // proposals are far too wide for the tight mediator, drawn by Metropolis
  // steps with the conjugate solvers off, and the check fails.
  const std::string script =
      "DATA: d.dat;\nVARIABLES: id x m y;\nMISSING: -99;\nCLUSTERID: id;\n"
      "MODEL: y ~ m x; m ~ x;\nSEED: 90291;\nBURN: 60;\nITERATIONS: 10;\nOPTIONS: nopsr;\n"
      "DEBUG: use_autosolver = false;\n";
  std::ostringstream rows;
  for (int i = 0; i < 40; ++i) {
    const double x = 0.1 * ((i * 7) % 11) - 0.5;
    const double m = 5.0 * ((i * 5) % 7 - 3) + x;
    rows << i / 4 + 1 << ' ' << x << ' ' << (i % 2 == 0 ? std::string("-99") : std::to_string(m))
         << ' ' << 2.0 * m + 0.001 * ((i * 3) % 5 - 2) << '\n';
  }
  run(script, rows.str(), {"--output", "r.txt"});
  ASSERT_EQ(code, 1) << out;
  ASSERT_NE(out.find("ERROR: The Metropolis-Hastings sampler was unable to tune.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(skeleton(report),
            (std::vector<std::string>{"ALGORITHMIC OPTIONS SPECIFIED:", "DATA INFORMATION:",
                                      "MODEL INFORMATION:", "PARAMETER LABELS:",
                                      "  NOTE: Split chain PSR is being used. This splits each chain's",
                                      "METROPOLIS-HASTINGS ACCEPTANCE RATES:", "  Chain 1:",
                                      "  Chain 2:", "WARNING MESSAGES:"}))
      << report;
  // Standard output keeps the history; the information goes to the report once.
  EXPECT_EQ(occurrences(report, "DATA INFORMATION:"), 1u);
  EXPECT_EQ(occurrences(out, "DATA INFORMATION:"), 0u);

  // Printed before the chains, the information is not repeated.
  run(script, rows.str());
  ASSERT_EQ(code, 1);
  EXPECT_EQ(occurrences(out, "DATA INFORMATION:"), 1u);
  EXPECT_LT(out.find("DATA INFORMATION:"), out.find("ITERATION HISTORY:"));
  EXPECT_LT(out.find("  Chain 2:\n"), out.find("ERROR: The Metropolis"));
}

TEST_F(RunTest, AFailedChainLeavesTheInformationInTheReportOnceAndStandardErrorEmpty) {
  // Two predictors that are nearly one: the coefficients' covariance is not
  // positive definite. Checked builds of the matrix library would also warn
  // about the nearly singular system on standard error.
  const std::string script =
      "DATA: d.dat;\nVARIABLES: y x1 x2;\nMODEL: y ~ x1 x2;\nSEED: 3;\nBURN: 10;\nITERATIONS: 10;\n";
  const std::string data =
      "1 1 2.000000001\n2 2 4\n4 3 6.000000002\n3 4 8\n6 5 10.000000001\n5 6 12\n";
  const std::string failure = "ERROR: A matrix is numerically not positive definite.\n";

  run(script, data, {"--output", "r.txt"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find(failure), std::string::npos) << out;
  EXPECT_EQ(skeleton(report),
            (std::vector<std::string>{"ALGORITHMIC OPTIONS SPECIFIED:", "DATA INFORMATION:",
                                      "MODEL INFORMATION:", "WARNING MESSAGES:"}))
      << report;

  run(script, data);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(occurrences(out, "DATA INFORMATION:"), 1u);
  EXPECT_LT(out.find("DATA INFORMATION:"), out.find("ITERATION HISTORY:"));
  EXPECT_LT(out.find("ITERATION HISTORY:"), out.find(failure));
}

// --- random streams ----------------------------------------------------------------

using StreamTest = testing_support::AnalysisTest;

TEST_F(StreamTest, ChainKDrawsOnStreamKAndItsCorrelationsOnStreamChainsPlusK) {
  // Two outcomes, so that the residual correlations draw from the second
  // generator.
  run_all("1 2 3\n2 1 5\n4 3 2\n3 5 4\n6 4 7\n5 6 5\n",
          "VARIABLES: x y1 y2;\nMODEL: y1 ~ x; y2 ~ x;\nSEED: 4242;\nBURN: 3;\nITERATIONS: 6;\n"
          "CHAINS: 2;\n");
  script->check();
  const std::vector<chain_info> plans = script->chainInfo();
  ASSERT_EQ(plans.size(), 2u);
  ASSERT_NE(plans[1].dispersion, 0.0);  // so the start pair of chain 2 matters

  chain_group<sem::Mcmc> group;
  add_mcmc_chains(group, plans, *script, variables, data, models, sem::SimpleList(), false);
  ASSERT_EQ(group.chains.size(), 2u);

  int priors[2] = {script->resvarPrior, script->raneffPrior};
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const double d = plans[k - 1].dispersion;
    sem::Mcmc& built = *group.chains[k - 1].sampler;
    const Random first(4242, k, d);
    const Random second(4242, 2 + k, 1.0);
    EXPECT_EQ(built.rng->start_scale(), d > 0 ? 1 + d : d < 0 ? 1 / (1 - d) : 1.0);
    EXPECT_EQ(built.rng->start_shift(), d > 0 ? 3 * d + 1 : d < 0 ? 3 * d - 1 : 0.0);
    ASSERT_TRUE(built.rng_corr);
    EXPECT_TRUE(built.rng_corr->engine == second.engine);
    EXPECT_EQ(built.rng_corr->start_scale(), 2.0);
    EXPECT_EQ(built.rng_corr->start_shift(), 4.0);

    // A sampler built directly on the two generators draws the same values.
    sem::Mcmc direct(variables, data, first, script->xprior, script->iccCutoff);
    direct.addOutcomes(variables, models, priors);
    direct.rng_corr = std::make_shared<Random>(second);
    EXPECT_TRUE(built.rng->engine == direct.rng->engine);
    for (int sweep = 0; sweep < 4; ++sweep) {
      built.oneRep();
      direct.oneRep();
      ASSERT_TRUE(arma::approx_equal(built.getParams(), direct.getParams(), "absdiff", 0.0));
      const arma::Col<double> a = built.getCorrelations(), b = direct.getCorrelations();
      ASSERT_EQ(a.n_elem, 1u);
      ASSERT_TRUE(arma::approx_equal(a, b, "absdiff", 0.0));
    }
  }
  // The two chains' streams differ.
  EXPECT_FALSE(group.chains[0].sampler->rng->engine == group.chains[1].sampler->rng->engine);
  EXPECT_FALSE(group.chains[0].sampler->rng_corr->engine ==
               group.chains[1].sampler->rng_corr->engine);
}

// --- result files --------------------------------------------------------------------

TEST_F(RunTest, TheSameSeedWritesTheSameDrawsWithOneOrTwoThreads) {
  std::vector<std::string> iterations, estimates;
  for (const char* processors : {"1", "2"}) {
    SCOPED_TRACE(processors);
    run(std::string(mediation_script) + "CHAINS: 3 processors " + processors + ";\n" +
            "SAVE: iterations = it.dat, estimates = est.csv;\n",
        mediation_data(), {"--output", "r.txt"});
    ASSERT_EQ(code, 0) << out;
    iterations.push_back(read_text(folder / "it.dat"));
    estimates.push_back(read_text(folder / "est.csv"));
    EXPECT_FALSE(iterations.back().empty());
    EXPECT_FALSE(estimates.back().empty());
  }
  EXPECT_EQ(iterations[0], iterations[1]);
  EXPECT_EQ(estimates[0], estimates[1]);
}

}  // namespace
}  // namespace velto
