// The DEBUG vocabulary: targets, the queued warning texts, the comma rule,
// the refusals and the interplay of BURN with the PSR print interval.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_info.hpp"
#include "app/input_file.hpp"
#include "app/settings_guard.hpp"
#include "core/error.hpp"
#include "core/patterns.hpp"
#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/defaults.hpp"
#include "model/model.hpp"
#include "results/summary.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/models/categorical_priors.hpp"
#include "sem/models/logit/logistic.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/models/covariate/ord_component.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/latent/rstar.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace {

using testing_support::settings_guard;

// Checks DEBUG statements from both ends: most tests hand a statement straight to parseDebug on a
// script that has already been read, and the last one sends whole scripts through the reader. A
// statement is judged by the setting it changes, by the text it leaves in warning::buffer, or by
// the message of the error it throws. Many targets are static settings that outlive the InputFile,
// so the table loops hold a settings_guard for each row. The loops that call parseDebug directly
// also clear the buffer between reading the base script and parsing the statement under test.
const std::string header =
    "WARNING: Using DEBUG command gives access to advanced internal options.\n";

// Copies the texts in queue order. Callers that compare the whole vector catch a missing, extra or
// reordered warning as well as a wrong text.
std::vector<std::string> queued() {
  std::vector<std::string> texts;
  for (const auto& m : warning::buffer.messages) texts.push_back(m.text);
  return texts;
}

class DebugTest : public testing_support::SettingsTest {
 protected:
  // Reads the script afresh on each call, so fields such as checkCovariances do not carry over
  // from an earlier row. A new object gives no such renewal to static settings such as
  // Summary::interval; those need the guard.
  InputFile base() { return read(runnable()); }
};

// Takes each row through the same steps: prepare, prove the target is not yet set, parse one
// statement, prove it is set, compare the warning. A new row needs a value that differs from the
// start-up one, or a before step that first moves the target away.
TEST_F(DebugTest, EveryKeywordSetsItsTargetAndDescribesItInTheWarning) {
  const double pi = 3.141592653589793;
  struct row {
    std::string entry;             // the statement after "DEBUG:"
    std::function<void()> before;  // puts the target away from the value set
    // Takes the InputFile because some targets are its fields; the lambdas for static targets
    // ignore the argument. It runs both before and after the statement, so it must only read.
    std::function<bool(const InputFile&)> effect;
    std::string described;  // the warning text between its first line and its final "\n"
  };
  // For rows whose target already starts at something other than the requested value.
  auto nothing = [] {};
  // The described texts pin the output format: real-valued settings print with six decimals (0.05
  // becomes 0.050000), whole numbers lose leading zeros (007 becomes 7), and true or false prints
  // as 1 or 0. Keywords match in any of the letter cases tried here, yet the warning shows one
  // fixed spelling, as with iccCUTOFF; that row also shows that the equals sign may be left out.
  const std::vector<row> rows = {
      {"ICCcutoff = 0.05", nothing, [](const InputFile& f) { return f.iccCutoff == 0.05; },
       "\n         - Setting cutoff value of ICC to ignore level structure for a variable."
       "\n           ICCcutoff = 0.050000"},
      {"iccCUTOFF 0.05", nothing, [](const InputFile& f) { return f.iccCutoff == 0.05; },
       "\n         - Setting cutoff value of ICC to ignore level structure for a variable."
       "\n           ICCcutoff = 0.050000"},
      {"startsdispersion=2.5", nothing, [](const InputFile& f) { return f.startsDispersion == 2.5; },
       "\n         - Setting random starts dispersion factor.\n           startsdispersion = 2.500000"},
      {"undefinedcovariance", nothing, [](const InputFile& f) { return !f.checkCovariances; },
       "\n         - Allowing undefined covariances due to the missing data patterns."},
      {"undefcov", nothing, [](const InputFile& f) { return !f.checkCovariances; },
       "\n         - Allowing undefined covariances due to the missing data patterns."},
      {"Ess_Sampler", nothing, [](const InputFile&) { return sem::estimator::Outcome::ess_sampler; },
       "\n         - Setting Phantom, Factor, and Normal variables to ESS sampler."},
      {"metropolis_sampler", [] { sem::estimator::Outcome::ess_sampler = true; },
       [](const InputFile&) { return !sem::estimator::Outcome::ess_sampler; },
       "\n         - Setting Phantom, Factor, and Normal variables to metroplis-hasting sampler."},
      {"tunecheck = 007", nothing, [](const InputFile& f) { return f.tuneCheck == 7; },
       "\n         - Setting tuning check interval.\n           tunecheck = 7"},
      {"psr_interval = 50", nothing, [](const InputFile&) { return Summary::interval == 50; },
       "\n         - Setting psr print interval.\n           psr_interval = 50"},
      {"no_drop", nothing, [](const InputFile& f) { return !f.dropEmptyRecords; },
       "\n         - Allowing observations with all variables missing."},
      {"ess_max_niter = 20", nothing,
       [](const InputFile&) { return sem::estimator::Outcome::ess_max_niter == 20; },
       "\n         - Setting max iterations for ESS sampler.\n           ess_max_niter = 20"},
      {"trunc_norm_max_niter = 30", nothing,
       [](const InputFile&) { return Random::trunc_norm_max_niter == 30; },
       "\n         - Setting max iterations for truncated normal distribution draws."
       "\n           trunc_norm_max_niter = 30"},
      {"pg_max_niter = 40", nothing, [](const InputFile&) { return Random::pg_max_niter == 40; },
       "\n         - Setting max iterations for p\xC3\xB3lya-gamma distribution draws."
       "\n           pg_max_niter = 40"},
      {"pg_n_gamma = 3", nothing,
       [pi](const InputFile&) {
         // With three terms the table holds the squares of the odd multiples of pi: pi^2, (3 pi)^2
         // = 9 pi^2 and (5 pi)^2 = 25 pi^2. The length is tested first because this also runs
         // before the statement, when the vector may have another size and an index could be out
         // of bounds. The tolerance absorbs rounding in the products.
         const arma::vec& v = Random::pg_vec;
         return v.n_elem == 3 && std::abs(v(0) - pi * pi) < 1e-12 &&
                std::abs(v(1) - 9 * pi * pi) < 1e-12 && std::abs(v(2) - 25 * pi * pi) < 1e-12;
       },
       "\n         - Setting number of gamam distributions to apprximate the p\xC3\xB3lya-gamma "
       "distribution.\n           pg_n_gamma = 3"},
      {"print_debug", nothing,
       [](const InputFile&) {
         // One keyword has to switch three separate flags, so the row fails if even one of them
         // stays off.
         return sem::estimator::constraint::print_debug && sem::tune_results::print_debug &&
                Application::print_debug;
       },
       "\n         - Enabling printing of debug information."},
      {"debug_print", nothing, [](const InputFile&) { return Application::print_debug; },
       "\n         - Enabling printing of debug information."},
      {"categorical_prior = 2", nothing,
       [](const InputFile&) {
         // The variance is held in seven separate statics, one per model class, and a class left
         // out of the update would go on using its old prior. The loop stops at the first that
         // differs, and the getter must then agree with them. Exact comparison works because 2.0
         // has an exact binary form.
         for (double p : {sem::Logistic::priBeta, sem::Ordinal::priBeta, sem::Rstar::priBeta,
                          sem::OneVarNominal::muPrior, sem::NomComponent::gammaPrior,
                          sem::OneVarOrdinal::muPrior, sem::OrdComponent::gammaPrior})
           if (p != 2.0) return false;
         return sem::getCategoricalPriors() == 2.0;
       },
       "\n         - Setting prior variance for regression coefficients in categorical models."
       "\n           categorical_prior = 2.000000"},
      {"varnam_truncate = 12", nothing, [](const InputFile&) { return VariableList::truncate == 12; },
       "\n         - Setting variable name truncation point. This may cause printing issues with "
       "tables.\n           varnam_truncate = 12"},
      {"no_reduce", nothing, [](const InputFile&) { return !sem::defaults::reduce_models; },
       "\n         - Disabling model combining."},
      {"reduce_models", [] { sem::defaults::reduce_models = false; },
       [](const InputFile&) { return sem::defaults::reduce_models; },
       "\n         - Enabling model combining."},
      {"no_sort", nothing, [](const InputFile&) { return !sem::defaults::sort_models; },
       "\n         - Disabling model sorting."},
      {"sort_models", [] { sem::defaults::sort_models = false; },
       [](const InputFile&) { return sem::defaults::sort_models; },
       "\n         - Enabling model sorting."},
      {"no_optimize", nothing,
       [](const InputFile&) {
         // Two flags in different places move together: one for the models, one for the
         // estimator's draws. The optimize_models row below therefore clears both in its before
         // step and expects both back on.
         return !sem::defaults::optimize_models && !sem::Estimator::optimize_draws;
       },
       "\n         - Disabling model optimizing."},
      {"optimize_models",
       [] { sem::defaults::optimize_models = sem::Estimator::optimize_draws = false; },
       [](const InputFile&) {
         return sem::defaults::optimize_models && sem::Estimator::optimize_draws;
       },
       "\n         - Enabling model optimizing."},
      {"allow_tune_fail", nothing, [](const InputFile&) { return !chain_info::crash_on_tune_fail; },
       "\n         - Enabling continuing when tuning fails."
       "\n           MCMC sampling will continue if algorithmic tuning"
       "\n           has not been achieved by the end of the burn-in period."},
      {"print_iterations", [] { Application::print_iterations = false; },
       [](const InputFile&) { return Application::print_iterations; },
       "\n         - Enabling printing of iterations to output file."},
      {"split_chain = FALSE", nothing, [](const InputFile&) { return !Summary::splitChain; },
       "\n         - Setting PSR computation style.\n           split_chain = 0"},
      {"split_chain = True", [] { Summary::splitChain = false; },
       [](const InputFile&) { return Summary::splitChain; },
       "\n         - Setting PSR computation style.\n           split_chain = 1"},
      {"use_autosolver = false", nothing,
       [](const InputFile&) { return !sem::Estimator::use_autosolver; },
       "\n         - Setting the use of analytical conditional solutions."
       "\n           use_autosolver = 0"},
      {"print_fixed_values", nothing,
       [](const InputFile&) { return !Summary::supress_print && sem::Mcmc::print_fixed_values; },
       "\n         - Enabling printing of fixed parameters in the output."},
      {"multi_mh_max_iter = 5", nothing, [](const InputFile&) { return sem::Multi::max_iter == 5; },
       "\n         - Setting Max iterations before reject in the Multivariate"
       "\n           Models Metropolis Hastings draws.\n           multi_mh_max_iter = 5"},
      {"allow_multivariate", nothing, [](const InputFile&) { return Model::allow_multivariate; },
       "\n         - Enabling multivariate regression framework."},
      {"print_all_rcorr", nothing, [](const InputFile&) { return sem::Mcmc::print_all_rcorrs; },
       "\n         - Enabling printing of all residual correlations."},
      {"sort_rcorrs", nothing, [](const InputFile&) { return sem::Mcmc::sort_rcorrs; },
       "\n         - Enable sorting of residual correlations."},
      {"logvar_truncate = -3.5", nothing,
       [](const InputFile&) { return sem::LogScale::trunc_point == -3.5; },
       "\n         - Setting log variance model's lower bound truncation point."
       "\n           logvar_truncate = -3.500000"},
      {"max_pat = 4", nothing, [](const InputFile&) { return patterns::max_row_print == 4; },
       "\n         - Setting max number of missing data patterns to print on a row."
       "\n           max_pat = 4"},
  };

  for (const row& r : rows) {
    SCOPED_TRACE(r.entry);
    // Ends with the row, also when the ASSERT below leaves the test early. Without it a static
    // would leak into later rows: print_debug sets Application::print_debug, and the debug_print
    // row after it would then fail its check that the flag starts off.
    settings_guard restore_after_row;
    InputFile f = base();
    // Runs after the script has been read, so nothing in the reading can undo the prepared state
    // before it is checked.
    r.before();
    // If the effect already held, the check after parsing would prove nothing about the keyword,
    // hence a fatal assertion.
    ASSERT_FALSE(r.effect(f)) << "holds before the statement";
    // Drops whatever reading the base script queued, because the comparison below expects exactly
    // one message.
    warning::buffer.messages.clear();
    // parseDebug is given the statement with its command word and colon but without the closing
    // semicolon.
    f.parseDebug(" DEBUG: " + r.entry);
    EXPECT_TRUE(r.effect(f));
    // The header ends in a newline and each description begins with one, so a blank line separates
    // them. The last newline closes the message once, however many entries the statement has.
    EXPECT_EQ(queued(), std::vector<std::string>{header + r.described + "\n"});
  }
}

TEST_F(DebugTest, OnlyCommasSeparateKeywordEntries) {
  {
    // The inner block limits the guard's life: print_debug is switched on here, and the second
    // half of the test needs it off again.
    settings_guard restore;
    InputFile f = base();
    // Splitting at commas gives five pieces, two of them empty: one between the doubled commas and
    // one after the last. Empty pieces are passed over without an error or a line in the warning,
    // and blanks around a piece do not matter.
    f.parseDebug(" DEBUG: no_drop,, tunecheck=3 ,print_debug,");
    EXPECT_FALSE(f.dropEmptyRecords);
    EXPECT_EQ(f.tuneCheck, 3u);
    EXPECT_TRUE(Application::print_debug);
    // One statement makes one warning: the header appears once, followed by the entries in the
    // order they were written.
    EXPECT_EQ(queued(), std::vector<std::string>{
                            header + "\n         - Allowing observations with all variables missing." +
                            "\n         - Setting tuning check interval.\n           tunecheck = 3" +
                            "\n         - Enabling printing of debug information.\n"});
  }

  // Without a comma the second keyword is an ignored word of the first entry.
  InputFile g = base();
  // Only the first word of the piece acts as a keyword. The two words after it change nothing and,
  // unlike an unknown first word, raise no error.
  g.parseDebug(" DEBUG: no_drop print_debug undefcov");
  EXPECT_FALSE(g.dropEmptyRecords);
  EXPECT_FALSE(Application::print_debug);
  EXPECT_TRUE(g.checkCovariances);
}

TEST_F(DebugTest, AnUnknownKeywordQueuesTheWarningSoFarThenFails) {
  InputFile f = base();
  try {
    // Entries take effect from left to right as they are read. The first is applied, foo throws,
    // and undefcov is never reached, which the two flag checks below confirm.
    f.parseDebug(" DEBUG: no_drop, foo = 1, undefcov");
    FAIL() << "no error";
  } catch (const error& e) {
    // The message names the keyword alone, without the "= 1" that followed it.
    EXPECT_EQ(std::string(e.what()), "ERROR: DEBUG subcommand 'foo' not recognized.");
  }
  // The failure does not roll back what was already applied.
  EXPECT_FALSE(f.dropEmptyRecords);
  EXPECT_TRUE(f.checkCovariances);
  // The text gathered up to the fault is queued, closing newline included, before the error leaves
  // parseDebug. A bad value for a known keyword behaves differently and queues nothing.
  EXPECT_EQ(queued(), std::vector<std::string>{
                          header + "\n         - Allowing observations with all variables missing.\n"});
}

TEST_F(DebugTest, BadValuesAreUserErrorsAndQueueNoWarning) {
  // Each row appends the keyword and the closing quote. The keyword keeps the user's own spelling
  // here, as in TuneCheck, whereas warnings use the fixed one.
  const std::string improper = "ERROR: DEBUG command not properly specified.\n       Problem subcommand: '";
  struct row {
    std::string entry;
    std::string message;
  };
  // The rows cover three kinds of fault. A missing value, or a word other than true or false for a
  // switch, gives the general message; an entry never borrows its value from beyond the comma, so
  // "ICCcutoff , no_drop" has none. A number outside the allowed range names the bound: 10001 is
  // one above the limit of 10000, and -0 counts as zero, so it is not positive. Text that does not
  // convert is quoted on a second line; 4294967296 is 2^32, one more than 32 unsigned bits can
  // hold.
  const std::vector<row> rows = {
      {"tunecheck", improper + "tunecheck'"},
      {"TuneCheck = ", improper + "TuneCheck'"},
      {"ICCcutoff , no_drop", improper + "ICCcutoff'"},
      {"split_chain = no", improper + "split_chain'"},
      {"use_autosolver = 1", improper + "use_autosolver'"},
      {"split_chain", improper + "split_chain'"},
      {"tunecheck = 0", "ERROR: DEBUG subcommand 'tunecheck' requires a value of at least 1."},
      {"Psr_Interval = 0", "ERROR: DEBUG subcommand 'Psr_Interval' requires a value of at least 1."},
      {"pg_n_gamma = 0", "ERROR: DEBUG subcommand 'pg_n_gamma' requires a value of at least 1."},
      // The largest count would ask for a table of 32 GB.
      {"pg_n_gamma = 4294967295", "ERROR: DEBUG subcommand 'pg_n_gamma' requires a value of at most 10000."},
      {"pg_n_gamma = 10001", "ERROR: DEBUG subcommand 'pg_n_gamma' requires a value of at most 10000."},
      // No attempt at a Polya-Gamma draw could succeed.
      {"pg_max_niter = 0", "ERROR: DEBUG subcommand 'pg_max_niter' requires a value of at least 1."},
      // A coefficient prior variance must be one.
      {"categorical_prior = 0", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number."},
      {"categorical_prior = -2", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number."},
      {"categorical_prior = -0", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number."},
      {"categorical_prior = inf", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number."},
      {"categorical_prior = nan", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive number."},
      // A value that does not convert names the keyword and the form it needs.
      {"categorical_prior = x", "ERROR: DEBUG subcommand 'categorical_prior' requires a positive "
                                "number.\n       Not a numeric value = x"},
      {"tunecheck = -1", "ERROR: DEBUG subcommand 'tunecheck' requires a whole number of at "
                         "least 1.\n       Not a positive integer = -1"},
      {"max_pat = 4294967296", "ERROR: DEBUG subcommand 'max_pat' requires a whole number of 0 or "
                               "more.\n       Not a positive integer = 4294967296"},
      {"ICCcutoff = abc", "ERROR: DEBUG subcommand 'ICCcutoff' requires a number.\n"
                          "       Not a numeric value = abc"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.entry);
    settings_guard restore_after_row;
    InputFile f = base();
    // Taken before parsing, so the check below can show that a refused pg_n_gamma left the table
    // at its old length.
    const arma::uword terms = Random::pg_vec.n_elem;
    warning::buffer.messages.clear();
    try {
      // The leading undefcov is a valid entry, so each row also shows what becomes of earlier work
      // when a later entry is refused.
      f.parseDebug(" DEBUG: undefcov, " + r.entry);
      ADD_FAILURE() << "no error";
    } catch (const error_debug& e) {
      // Handlers are tried in order, so error_debug is named ahead of error; a bad value typed by
      // the user must not surface as that type. The failure is not fatal, and the remaining rows
      // still run.
      ADD_FAILURE() << "reported as an internal failure: " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    EXPECT_FALSE(f.checkCovariances);  // applied before the fault, and kept
    // From here on the targets must still hold their start-up values: a value is checked before it
    // is stored, so a refused one leaves no trace.
    EXPECT_EQ(f.tuneCheck, 100u);
    EXPECT_EQ(Summary::interval, 100u);
    EXPECT_EQ(Random::pg_vec.n_elem, terms);
    EXPECT_EQ(Random::pg_max_niter, 10000u);
    EXPECT_EQ(sem::Logistic::priBeta, 5.0);
    // Even the undefcov line is lost, although its effect stays.
    EXPECT_TRUE(queued().empty());
  }
}

TEST_F(DebugTest, TheReaderHandsOverEveryStatementAndBurnSharesThePsrInterval) {
  // A statement without a command word continues the last command, so undefcov and sort_rcorrs
  // both reach the DEBUG parser. The bare "DEBUG:;" is accepted and names no keyword.
  const std::string script = runnable() + "DEBUG: no_drop;\n  undefcov;\nDEBUG:;\nsort_rcorrs;\n";
  const InputFile f = read(script);
  EXPECT_FALSE(f.dropEmptyRecords);
  EXPECT_FALSE(f.checkCovariances);
  EXPECT_TRUE(sem::Mcmc::sort_rcorrs);
  // Four statements are handed over, but the bare one queues nothing. The count is taken before
  // the reads below add warnings of their own.
  ASSERT_EQ(queued().size(), 3u);  // one warning per statement

  // BURN above 100 sets the interval to a twentieth of it; the later statement wins.
  struct row {
    std::string statements;
    std::uint64_t interval;
  };
  // In the first row BURN comes last and 3000 / 20 = 150 replaces the 50. In the second the DEBUG
  // value replaces that 150. In the third 100 is not above the threshold, so BURN leaves the 50
  // alone instead of setting 100 / 20 = 5.
  for (const row& r : std::vector<row>{{"DEBUG: psr_interval = 50;\nBURN: 3000;", 150},
                                       {"BURN: 3000;\nDEBUG: psr_interval = 50;", 50},
                                       {"DEBUG: psr_interval = 50;\nBURN: 100;", 50}}) {
    SCOPED_TRACE(r.statements);
    settings_guard restore_after_row;
    // The returned InputFile is dropped because the interval is static and outlives it.
    read(runnable() + r.statements);
    EXPECT_EQ(Summary::interval, r.interval);
  }

  // The text equals the one from calling parseDebug directly, so the reader passes the error on
  // without adding to it.
  EXPECT_EQ(fails(runnable() + "DEBUG: tunecheck;"),
            "ERROR: DEBUG command not properly specified.\n       Problem subcommand: 'tunecheck'");
}

}  // namespace
}  // namespace velto
