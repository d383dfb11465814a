// The OPTIONS vocabulary: what every keyword sets, how the prior keywords
// take precedence, and the refusal of an unknown word.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/chain_info.hpp"
#include "app/input_file.hpp"
#include "app/settings_guard.hpp"
#include "core/patterns.hpp"
#include "model/defaults.hpp"
#include "sem/framework/estimator.hpp"

namespace velto {
namespace {

using testing_support::settings_guard;
using words = std::vector<std::string>;

// The tests call parseOptions on the record from base(), so a test starts from the defaults and
// applies its own keywords.
class OptionsTest : public testing_support::SettingsTest {
 protected:
  /// A record read from a runnable script without OPTIONS.
  InputFile base() { return read(runnable()); }
};

TEST_F(OptionsTest, EveryKeywordAndAliasSetsItsTarget) {
  struct row {
    words keywords;  // applied in order; the effect must appear with the last
    // A predicate instead of a value, because some keywords set a member of the record and others
    // a static that is shared by the whole process. Predicates of the second kind ignore their
    // argument.
    std::function<bool(const InputFile&)> effect;
  };
  // Words are matched without regard to case, and aliases get rows of their own. A keyword that
  // restores a default needs its opposite in front, otherwise its effect would hold from the
  // start. The tuning rows show that order matters: notuneinfo leaves tuneAbridged set on a fresh
  // record, but clear when tuneinfo came before it.
  const std::vector<row> rows = {
      {{"hev"}, [](const InputFile& f) { return f.hev; }},
      {{"Heterogeneous"}, [](const InputFile& f) { return f.hev; }},
      {{"hev", "hov"}, [](const InputFile& f) { return !f.hev; }},
      {{"hev", "HOMOGENEOUS"}, [](const InputFile& f) { return !f.hev; }},
      {{"nomean"}, [](const InputFile& f) { return f.framework == 0; }},
      {{"NoClMean"}, [](const InputFile& f) { return f.framework == 0; }},
      {{"manifest"}, [](const InputFile& f) { return f.framework == 1; }},
      {{"manifest", "latent"}, [](const InputFile& f) { return f.framework == 2; }},
      {{"prior1resvar"},
       [](const InputFile& f) {
         // The other prior stays at its default of 2 with its flag down, so the keyword must not
         // touch its neighbour.
         return f.resvarPrior == 1 && f.resvarPriorSet && f.raneffPrior == 2 && !f.raneffPriorSet;
       }},
      {{"prior3resvar"}, [](const InputFile& f) { return f.resvarPrior == 3 && f.resvarPriorSet; }},
      {{"prior3resvar", "prior2resvar"},
       [](const InputFile& f) { return f.resvarPrior == 2 && f.resvarPriorSet; }},
      {{"prior1raneff"},
       [](const InputFile& f) {
         // The mirror image of prior1resvar: the residual prior keeps its default and its flag
         // stays down.
         return f.raneffPrior == 1 && f.raneffPriorSet && f.resvarPrior == 2 && !f.resvarPriorSet;
       }},
      {{"prior3raneff"}, [](const InputFile& f) { return f.raneffPrior == 3 && f.raneffPriorSet; }},
      {{"prior1raneff", "prior2raneff"},
       [](const InputFile& f) { return f.raneffPrior == 2 && f.raneffPriorSet; }},
      {{"prior1"},
       [](const InputFile& f) {
         // The shared keyword changes both priors but raises neither flag. That lets a later prior
         // keyword, shared or specific, still replace the value.
         return f.resvarPrior == 1 && f.raneffPrior == 1 && !f.resvarPriorSet && !f.raneffPriorSet;
       }},
      {{"prior1", "prior2"}, [](const InputFile& f) { return f.resvarPrior == 2 && f.raneffPrior == 2; }},
      {{"PRIOR3"}, [](const InputFile& f) { return f.resvarPrior == 3 && f.raneffPrior == 3; }},
      {{"nopsr"}, [](const InputFile& f) { return !f.psr; }},
      {{"nopsr", "Psr"}, [](const InputFile& f) { return f.psr; }},
      {{"notuneinfo"}, [](const InputFile& f) { return !f.tuneInfo && f.tuneAbridged; }},
      {{"tuneinfo"}, [](const InputFile& f) { return f.tuneInfo && !f.tuneAbridged; }},
      {{"notuneinfo", "tuneinfo"}, [](const InputFile& f) { return f.tuneInfo && !f.tuneAbridged; }},
      {{"tuneinfo", "notuneinfo"}, [](const InputFile& f) { return !f.tuneInfo && !f.tuneAbridged; }},
      {{"mice"}, [](const InputFile& f) { return f.mice; }},
      {{"MICE", "gibbs"}, [](const InputFile& f) { return !f.mice; }},
      {{"xprior2"}, [](const InputFile& f) { return f.xprior == 2; }},
      {{"xprior3"}, [](const InputFile& f) { return f.xprior == 3; }},
      {{"xprior3", "XPRIOR1"}, [](const InputFile& f) { return f.xprior == 1; }},
      {{"norandomstarts"}, [](const InputFile& f) { return !f.randomStarts; }},
      {{"norandomstarts", "RandomStarts"}, [](const InputFile& f) { return f.randomStarts; }},
      {{"covariatemodel"}, [](const InputFile& f) { return f.covariateModel; }},
      {{"covmdl"}, [](const InputFile& f) { return f.covariateModel; }},
      {{"Scientific"}, [](const InputFile& f) { return f.scientific; }},
      {{"SCIEN"}, [](const InputFile& f) { return f.scientific; }},
      {{"scien", "noscientific"}, [](const InputFile& f) { return !f.scientific; }},
      {{"scientific", "NoScien"}, [](const InputFile& f) { return !f.scientific; }},
      {{"savelatent"}, [](const InputFile& f) { return f.saveLatent; }},
      {{"saveresid"}, [](const InputFile& f) { return f.saveResid; }},
      {{"saveresidual"}, [](const InputFile& f) { return f.saveResid; }},
      {{"saveresiduals"}, [](const InputFile& f) { return f.saveResid; }},
      {{"savepred"}, [](const InputFile& f) { return f.savePred; }},
      {{"savepredicted"}, [](const InputFile& f) { return f.savePred; }},
      {{"labels"}, [](const InputFile& f) { return f.labels; }},
      {{"label"}, [](const InputFile& f) { return f.labels; }},
      {{"saveVariableNames"}, [](const InputFile& f) { return f.saveVariableNames; }},
      {{"savevarnames"}, [](const InputFile& f) { return f.saveVariableNames; }},
      {{"listwise"}, [](const InputFile& f) { return f.listwise; }},
      {{"freeloadings"}, [](const InputFile&) { return sem::defaults::freeloadings; }},
      {{"freeloading"}, [](const InputFile&) { return sem::defaults::freeloadings; }},
      {{"disable_dic"}, [](const InputFile&) { return !chain_info::compute_DIC; }},
      {{"use_phantom"},
       [](const InputFile&) {
         // Only the merging of correlated models stops; nothing else moves.
         return !sem::defaults::optimize_models && sem::Estimator::optimize_draws &&
                sem::defaults::reduce_models && sem::defaults::sort_models;
       }},
      {{"disable_corrs"}, [](const InputFile&) { return !chain_info::compute_corrs; }},
      {{"disable_corrs", "resid_corrs"}, [](const InputFile&) { return chain_info::compute_corrs; }},
      {{"allpatterns"}, [](const InputFile&) { return patterns::print_all; }},
      {{"AllPat"}, [](const InputFile&) { return patterns::print_all; }},
  };

  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.keywords));
    // Puts the static settings back at the end of the row. Without it freeloadings would leave its
    // switch on, and the alias row after it would fail the check that the effect is not there yet.
    settings_guard restore_after_row;
    InputFile f = base();
    // Everything except the last keyword. For a row with a single keyword this is empty, and the
    // first check then tests the plain defaults.
    const words before(r.keywords.begin(), r.keywords.end() - 1);
    f.parseOptions(before);
    // Shows that the last keyword makes the difference. A row whose effect is already a default
    // would prove nothing and fails here.
    EXPECT_FALSE(r.effect(f)) << "holds before the last keyword";
    // A second call on the same record, so what the earlier words set has to survive from one call
    // to the next.
    f.parseOptions({r.keywords.back()});
    EXPECT_TRUE(r.effect(f));
  }
}

TEST_F(OptionsTest, TheSharedPriorKeywordNeverOverridesAnOwnKeywordInEitherOrder) {
  struct row {
    words keywords;
    // The values expected after the whole list has been applied.
    int resvar, raneff;
  };
  // In the first row prior3 sets both to 3 and prior1resvar then makes the residual prior 1. In
  // the second, prior1resvar comes first and raises its flag, so prior3 reaches the random-effect
  // prior alone. Both end at 1 and 3. In the last row both flags are up and prior2 changes
  // nothing.
  const std::vector<row> rows = {
      {{"prior3", "prior1resvar"}, 1, 3},
      {{"prior1resvar", "prior3"}, 1, 3},
      {{"prior2raneff", "prior1"}, 1, 2},
      {{"prior1", "prior3raneff"}, 1, 3},
      {{"prior3resvar", "prior1raneff", "prior2"}, 3, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.keywords));
    InputFile f = base();
    f.parseOptions(r.keywords);
    EXPECT_EQ(f.resvarPrior, r.resvar);
    EXPECT_EQ(f.raneffPrior, r.raneff);
  }
}

TEST_F(OptionsTest, AnUnknownWordIsNamedAsWrittenAfterTheKeywordsBeforeItTookEffect) {
  // Near misses of real keywords: a longer spelling, a number out of range, trailing punctuation
  // and an attached value. A word has to match a keyword as a whole.
  for (const std::string word : {"Scientifics", "prior4", "psr,", "hev=1"}) {
    SCOPED_TRACE(word);
    // disable_dic changes a static. Left in place, it would make the compute_DIC check below pass
    // in the next round even if the keyword had not been applied.
    settings_guard restore_after_row;
    // Declared outside the try block, so that the state after the throw can still be inspected.
    InputFile f = base();
    try {
      f.parseOptions({"nopsr", "disable_dic", word, "labels"});
      FAIL() << "no error";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()),
                "ERROR: Do not recognize keyword \"" + word + "\" in OPTIONS command.");
    }
    // Nothing is rolled back: the two words read before the unknown one keep their effect although
    // parseOptions threw.
    EXPECT_FALSE(f.psr);
    EXPECT_FALSE(chain_info::compute_DIC);
    EXPECT_FALSE(f.labels);  // the words after the fault are not read
  }
}

TEST_F(OptionsTest, StatementsApplyInScriptOrderAndLaterOnesOverride) {
  const std::string script = runnable() +
                             "OPTIONS: nopsr prior1resvar;\n"
                             "OPTIONS: psr\n"
                             "  notuneinfo;\n"
                             "  prior3 savepred;\n"  // continues OPTIONS
                             "OPTIONS:;\n";          // no words: changes nothing
  const InputFile f = read(script);
  // psr in the second statement undoes nopsr in the first.
  EXPECT_TRUE(f.psr);
  EXPECT_FALSE(f.tuneInfo);
  EXPECT_TRUE(f.tuneAbridged);
  // savepred stands on a line after a semicolon without a command name, and is still read as an
  // OPTIONS word.
  EXPECT_TRUE(f.savePred);
  // prior1resvar was given in an earlier statement than prior3 and still wins, so the flag that
  // protects it has to last across statements. The random-effect prior has no such flag and takes
  // the 3.
  EXPECT_EQ(f.resvarPrior, 1);
  EXPECT_EQ(f.raneffPrior, 3);

  // Two OPTIONS commands on one line are both read, and the unknown word in the second is reported
  // through reading the script, not just through parseOptions.
  EXPECT_EQ(fails(runnable() + "OPTIONS: latent nopsr; OPTIONS: scientifics;"),
            "ERROR: Do not recognize keyword \"scientifics\" in OPTIONS command.");
}

}  // namespace
}  // namespace velto
