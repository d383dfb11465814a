/*
 * Turns the text of a DEBUG command into settings of the program's internals. `parseDebug` cuts
 * the statement at commas, finds each keyword in one static table, converts its value in the form
 * the table row asks for and runs the row's `apply`. Some settings land in the `InputFile`, the
 * others in variables shared by the whole process, so they outlast the object. Keywords take
 * effect one at a time from left to right: a later one overrides an earlier one, and an error
 * leaves those before it in force. What was set is gathered into one warning. A new keyword
 * normally needs just a new table row.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_info.hpp"
#include "app/input_file.hpp"
#include "app/input_file_reader.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/number_parse.hpp"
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

/// The form of a keyword's value; `positive`: a number above 0 and finite.
enum class value_kind { none, number, positive, count, truth };

/// A value read from its word in the keyword's form.
struct debug_value {
  // `read_value` fills the one field that belongs to the keyword's kind; the others keep these
  // defaults, so an `apply` must read the field that matches its row's kind.
  double number = 0.0;
  std::uint32_t count = 0;
  bool truth = false;
};

// "%f" shows six decimals, so 0.0000001 appears as 0.000000 in the warning although the setting
// receives the full value.
std::string decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

/// One row of the DEBUG vocabulary. `apply` sets the targets and returns the
/// value as the warning shows it (empty for a keyword without value).
struct debug_keyword {
  // Spellings accepted for the keyword, compared ignoring case. The first is the one the warning
  // prints beside a value, whichever spelling was typed.
  std::vector<const char*> names;
  // Decides whether `parseDebug` demands a value word and which conversion and range checks
  // `read_value` makes.
  value_kind kind;
  /// Zero would later divide by zero, empty a series or leave no attempt.
  bool at_least_one;
  // Appended to the warning as it stands, so each text has to start with its own line break.
  const char* description;
  // A plain function pointer, so the table's lambdas cannot capture: they reach their targets
  // through the `InputFile` argument or through static variables.
  std::string (*apply)(InputFile&, const debug_value&);
  /// Largest count accepted; 0 for no bound.
  std::uint32_t at_most = 0;
};

/// Most terms of the Polya-Gamma series. The terms dropped after N terms carry
/// about 2 / (pi^2 N) of the draw's mean, 2e-5 at this bound, far below any
/// Monte Carlo error; each term costs a gamma draw per unit and iteration, so
/// more would only slow the run (and near 2^32 the table cannot be allocated).
constexpr std::uint32_t max_pg_terms = 10000;

const std::vector<debug_keyword>& vocabulary() {
  using kind = value_kind;
  // Built once, on the first call, and never changed afterwards; that keeps the row pointers
  // handed out by `lookup` valid for the rest of the run.
  static const std::vector<debug_keyword> table = {
      {{"ICCcutoff"}, kind::number, false,
       "\n         - Setting cutoff value of ICC to ignore level structure for a variable.",
       [](InputFile& f, const debug_value& v) {
         f.iccCutoff = v.number;
         return decimals(v.number);
       }},
      {{"startsdispersion"}, kind::number, false,
       "\n         - Setting random starts dispersion factor.",
       [](InputFile& f, const debug_value& v) {
         f.startsDispersion = v.number;
         return decimals(v.number);
       }},
      {{"undefinedcovariance", "undefcov"}, kind::none, false,
       "\n         - Allowing undefined covariances due to the missing data patterns.",
       [](InputFile& f, const debug_value&) {
         // The keyword allows something by switching its check off, hence `false`. The empty
         // string returned is not printed, because `parseDebug` shows a value just for kinds other
         // than `none`.
         f.checkCovariances = false;
         return std::string();
       }},
      {{"ess_sampler"}, kind::none, false,
       "\n         - Setting Phantom, Factor, and Normal variables to ESS sampler.",
       [](InputFile&, const debug_value&) {
         sem::estimator::Outcome::ess_sampler = true;
         return std::string();
       }},
      {{"metropolis_sampler"}, kind::none, false,
       "\n         - Setting Phantom, Factor, and Normal variables to metroplis-hasting sampler.",
       [](InputFile&, const debug_value&) {
         // Shares its flag with "ess_sampler", so when a statement names both, the later one
         // decides.
         sem::estimator::Outcome::ess_sampler = false;
         return std::string();
       }},
      {{"tunecheck"}, kind::count, true, "\n         - Setting tuning check interval.",
       [](InputFile& f, const debug_value& v) {
         f.tuneCheck = v.count;
         return std::to_string(v.count);
       }},
      {{"psr_interval"}, kind::count, true, "\n         - Setting psr print interval.",
       [](InputFile&, const debug_value& v) {
         Summary::interval = v.count;
         return std::to_string(Summary::interval);
       }},
      {{"no_drop"}, kind::none, false,
       "\n         - Allowing observations with all variables missing.",
       [](InputFile& f, const debug_value&) {
         // Another inverted switch: naming the keyword turns the dropping of empty records off.
         f.dropEmptyRecords = false;
         return std::string();
       }},
      {{"ess_max_niter"}, kind::count, false, "\n         - Setting max iterations for ESS sampler.",
       [](InputFile&, const debug_value& v) {
         sem::estimator::Outcome::ess_max_niter = static_cast<std::int32_t>(v.count);
         return std::to_string(v.count);
       }},
      {{"trunc_norm_max_niter"}, kind::count, false,
       "\n         - Setting max iterations for truncated normal distribution draws.",
       [](InputFile&, const debug_value& v) {
         Random::trunc_norm_max_niter = v.count;
         return std::to_string(v.count);
       }},
      {{"pg_max_niter"}, kind::count, true,
       "\n         - Setting max iterations for p\xC3\xB3lya-gamma distribution draws.",
       [](InputFile&, const debug_value& v) {
         Random::pg_max_niter = v.count;
         return std::to_string(v.count);
       }},
      {{"pg_n_gamma"}, kind::count, true,
       "\n         - Setting number of gamam distributions to apprximate the p\xC3\xB3lya-gamma "
       "distribution.",
       [](InputFile&, const debug_value& v) {
         // The count is not stored as such: a table of terms is built from it at once. The bound
         // in this row must therefore be checked before `apply` runs, as `read_value` does.
         Random::pg_vec = Random::pg_terms(v.count);
         return std::to_string(v.count);
       },
       max_pg_terms},
      {{"print_debug", "debug_print"}, kind::none, false,
       "\n         - Enabling printing of debug information.",
       [](InputFile&, const debug_value&) {
         // Three separate flags make up this one setting; setting only some of them would leave
         // part of the debug output off.
         sem::estimator::constraint::print_debug = true;
         sem::tune_results::print_debug = true;
         Application::print_debug = true;
         return std::string();
       }},
      // A prior variance of 0, below 0 or not finite leaves no proper prior.
      {{"categorical_prior"}, kind::positive, false,
       "\n         - Setting prior variance for regression coefficients in categorical models.",
       [](InputFile&, const debug_value& v) {
         // One prior variance goes to all seven targets, so the categorical models named here
         // agree on it. A further model with a prior of its own would need its line here too. The
         // warning can read the value back from the first target, since they were all given the
         // same number.
         sem::Logistic::priBeta = v.number;
         sem::Ordinal::priBeta = v.number;
         sem::Rstar::priBeta = v.number;
         sem::OneVarNominal::muPrior = v.number;
         sem::NomComponent::gammaPrior = v.number;
         sem::OneVarOrdinal::muPrior = v.number;
         sem::OrdComponent::gammaPrior = v.number;
         return decimals(sem::Logistic::priBeta);
       }},
      {{"varnam_truncate"}, kind::count, true,
       "\n         - Setting variable name truncation point. This may cause printing issues with "
       "tables.",
       [](InputFile&, const debug_value& v) {
         VariableList::truncate = v.count;
         return std::to_string(VariableList::truncate);
       }},
      {{"no_reduce"}, kind::none, false, "\n         - Disabling model combining.",
       [](InputFile&, const debug_value&) {
         sem::defaults::reduce_models = false;
         return std::string();
       }},
      {{"reduce_models"}, kind::none, false, "\n         - Enabling model combining.",
       [](InputFile&, const debug_value&) {
         // Undoes "no_reduce". The sort and optimize keywords below come in the same on and off
         // pairs, and in each pair the last keyword given wins.
         sem::defaults::reduce_models = true;
         return std::string();
       }},
      {{"no_sort"}, kind::none, false, "\n         - Disabling model sorting.",
       [](InputFile&, const debug_value&) {
         sem::defaults::sort_models = false;
         return std::string();
       }},
      {{"sort_models"}, kind::none, false, "\n         - Enabling model sorting.",
       [](InputFile&, const debug_value&) {
         sem::defaults::sort_models = true;
         return std::string();
       }},
      {{"no_optimize"}, kind::none, false, "\n         - Disabling model optimizing.",
       [](InputFile&, const debug_value&) {
         // Model optimizing and draw optimizing are switched together, here and in
         // "optimize_models"; changing one flag alone would leave the pair in a mixed state.
         sem::defaults::optimize_models = false;
         sem::Estimator::optimize_draws = false;
         return std::string();
       }},
      {{"optimize_models"}, kind::none, false, "\n         - Enabling model optimizing.",
       [](InputFile&, const debug_value&) {
         sem::defaults::optimize_models = true;
         sem::Estimator::optimize_draws = true;
         return std::string();
       }},
      {{"allow_tune_fail"}, kind::none, false,
       "\n         - Enabling continuing when tuning fails."
       "\n           MCMC sampling will continue if algorithmic tuning"
       "\n           has not been achieved by the end of the burn-in period.",
       [](InputFile&, const debug_value&) {
         // Affects what happens when tuning fails, not the tuning itself.
         chain_info::crash_on_tune_fail = false;
         return std::string();
       }},
      {{"print_iterations"}, kind::none, false,
       "\n         - Enabling printing of iterations to output file.",
       [](InputFile&, const debug_value&) {
         Application::print_iterations = true;
         return std::string();
       }},
      {{"split_chain"}, kind::truth, false, "\n         - Setting PSR computation style.",
       [](InputFile&, const debug_value& v) {
         Summary::splitChain = v.truth;
         // The value is typed as true or false but shown as a digit: "split_chain = TRUE" is
         // reported as "split_chain = 1".
         return std::string(v.truth ? "1" : "0");
       }},
      {{"use_autosolver"}, kind::truth, false,
       "\n         - Setting the use of analytical conditional solutions.",
       [](InputFile&, const debug_value& v) {
         sem::Estimator::use_autosolver = v.truth;
         return std::string(v.truth ? "1" : "0");
       }},
      {{"print_fixed_values"}, kind::none, false,
       "\n         - Enabling printing of fixed parameters in the output.",
       [](InputFile&, const debug_value&) {
         // Printing fixed parameters takes both flags: the summary's suppression is lifted and the
         // sampler is told to print them.
         Summary::supress_print = false;
         sem::Mcmc::print_fixed_values = true;
         return std::string();
       }},
      {{"multi_mh_max_iter"}, kind::count, false,
       "\n         - Setting Max iterations before reject in the Multivariate"
       "\n           Models Metropolis Hastings draws.",
       [](InputFile&, const debug_value& v) {
         sem::Multi::max_iter = static_cast<std::int32_t>(v.count);
         return std::to_string(v.count);
       }},
      {{"allow_multivariate"}, kind::none, false,
       "\n         - Enabling multivariate regression framework.",
       [](InputFile&, const debug_value&) {
         Model::allow_multivariate = true;
         return std::string();
       }},
      {{"print_all_rcorr"}, kind::none, false,
       "\n         - Enabling printing of all residual correlations.",
       [](InputFile&, const debug_value&) {
         sem::Mcmc::print_all_rcorrs = true;
         return std::string();
       }},
      {{"sort_rcorrs"}, kind::none, false, "\n         - Enable sorting of residual correlations.",
       [](InputFile&, const debug_value&) {
         sem::Mcmc::sort_rcorrs = true;
         return std::string();
       }},
      {{"logvar_truncate"}, kind::number, false,
       "\n         - Setting log variance model's lower bound truncation point.",
       [](InputFile&, const debug_value& v) {
         // The bound lies on the log scale, where negative values are ordinary (a variance of 0.01
         // has log -4.6), so the row uses `number` and not `positive`.
         sem::LogScale::trunc_point = v.number;
         return decimals(v.number);
       }},
      {{"max_pat"}, kind::count, false,
       "\n         - Setting max number of missing data patterns to print on a row.",
       [](InputFile&, const debug_value& v) {
         patterns::max_row_print = v.count;
         return std::to_string(v.count);
       }},
  };
  return table;
}

const debug_keyword* lookup(const std::string& word) {
  // A linear search over whole words: an abbreviated keyword does not match. The first row with
  // the name wins, so a name repeated in a later row would never be reached.
  for (const debug_keyword& row : vocabulary())
    for (const char* name : row.names)
      if (iequals(word, name)) return &row;
  return nullptr;
}

// Builds the error and leaves the throw to the caller. It serves a keyword whose value is absent
// and a truth word that is neither true nor false.
error not_properly_specified(const std::string& keyword) {
  return error("ERROR: DEBUG command not properly specified.\n       Problem subcommand: '" +
               keyword + "'");
}

/// What the keyword's value must be, for the first line of a refusal.
std::string value_wanted(const debug_keyword& row) {
  switch (row.kind) {
    case value_kind::positive:
      return "a positive number";
    case value_kind::count:
      return row.at_least_one ? "a whole number of at least 1" : "a whole number of 0 or more";
    // Reached for `number` alone: `none` and `truth` never go through `converted`.
    default:
      return "a number";
  }
}

/// The word converted by `convert`; a word it refuses is answered with the
/// keyword and the form it needs, above the converter's own line.
template <typename Convert>
auto converted(const debug_keyword& row, const std::string& keyword, const std::string& word,
               Convert convert) {
  try {
    return convert(word.data(), word.data() + word.size());
  } catch (const error& refused) {
    throw error("ERROR: DEBUG subcommand '" + keyword + "' requires " + value_wanted(row) +
                ".\n       " + refused.what());
  }
}

/// Reads the value word in the keyword's form.
debug_value read_value(const debug_keyword& row, const std::string& keyword,
                       const std::string& word) {
  debug_value value;
  switch (row.kind) {
    case value_kind::none:
      break;
    case value_kind::number:
      value.number = converted(row, keyword, word, toDouble);
      break;
    case value_kind::positive:
      value.number = converted(row, keyword, word, toDouble);
      // Written as `!(x > 0)` and not as `x <= 0` because a NaN makes both comparisons false; this
      // form refuses it. Infinity is above 0 and needs the second test.
      if (!(value.number > 0) || !std::isfinite(value.number))
        throw error("ERROR: DEBUG subcommand '" + keyword + "' requires a positive number.");
      break;
    case value_kind::count:
      value.count = converted(row, keyword, word, toUint);
      // Zero is a valid whole number to the converter, so "tunecheck = 0" gets this far and is
      // refused here, while "max_pat = 0" passes because its row does not set `at_least_one`.
      if (row.at_least_one && value.count == 0)
        throw error("ERROR: DEBUG subcommand '" + keyword + "' requires a value of at least 1.");
      // For "pg_n_gamma" a count of 10000 passes and 10001 is refused; rows that leave `at_most`
      // at 0 skip the test.
      if (row.at_most != 0 && value.count > row.at_most)
        throw error("ERROR: DEBUG subcommand '" + keyword + "' requires a value of at most " +
                    std::to_string(row.at_most) + ".");
      break;
    case value_kind::truth:
      // Just the two words count, in either case; "1" and "0" are refused.
      if (iequals(word, "true"))
        value.truth = true;
      else if (!iequals(word, "false"))
        throw not_properly_specified(keyword);
      break;
  }
  return value;
}

}  // namespace

// Reads one DEBUG statement and applies it keyword by keyword, collecting the warning text as it
// goes.
void InputFile::parseDebug(const std::string& statement) {
  std::string text = "WARNING: Using DEBUG command gives access to advanced internal options.\n";
  for (const std::string& piece : reading::split(statement, ",")) {
    // "=" and white space both separate a keyword from its value.
    std::vector<std::string> words = reading::split(piece, "= \t\n\v\f\r");
    // A piece that begins with a separator, such as the blank after a comma, can yield an empty
    // first word. It has to go before the next test, which looks for the command's name at the
    // front.
    if (!words.empty() && words.front().empty()) words.erase(words.begin());
    if (!words.empty() && iequals(words.front(), "DEBUG:")) words.erase(words.begin());
    // Pieces with no keyword, as after a trailing comma, are passed over without an error.
    if (words.empty() || words.front().empty()) continue;

    const std::string& keyword = words.front();
    const debug_keyword* row = lookup(keyword);
    if (row == nullptr) {
      // The throw skips the push at the end, so the text gathered so far is stored first; it tells
      // which settings were already made.
      warning::buffer.push_back(text + "\n");
      throw error("ERROR: DEBUG subcommand '" + keyword + "' not recognized.");
    }

    debug_value value;
    if (row->kind != value_kind::none) {
      // A separator at the end of the piece leaves an empty word, which is no value.
      if (words.size() < 2 || words[1].empty()) throw not_properly_specified(keyword);
      // The value is converted and range-checked completely before `apply` runs, so a refused
      // value leaves its target untouched.
      value = read_value(*row, keyword, words[1]);
    }
    const std::string shown = row->apply(*this, value);
    text += row->description;
    if (row->kind != value_kind::none)
      text += "\n           " + std::string(row->names.front()) + " = " + shown;
  }
  // One warning for the whole statement, pushed even when no keyword was found; the general first
  // line is then all it says.
  warning::buffer.push_back(text + "\n");
}

}  // namespace velto
