/*
 * Turns the words of the OPTIONS command into settings through a table that pairs spellings with a
 * small function. parseOptions() looks up each word and runs the matching function at once, so for
 * opposing keywords such as "psr" and "nopsr" the later one wins. The prior codes are the
 * exception: a code for one kind of variance outranks the shared code in either order. Most rows
 * write to the InputFile, but some set variables outside it, and those settings are not tied to
 * one input file object.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "app/chain_info.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/patterns.hpp"
#include "model/defaults.hpp"

namespace velto {

namespace {

/// One row of the OPTIONS vocabulary: its spellings and what it sets.
struct option_keyword {
  std::vector<const char*> names;
  // A plain function pointer accepts only lambdas without captures, so each row writes its value
  // out in its own body.
  void (*apply)(InputFile&);
};

// The flag records that this code came from its own keyword, which both_priors() then respects. A
// later keyword of the same kind still replaces the code.
void resvar(InputFile& f, std::int32_t code) {
  f.resvarPrior = code;
  f.resvarPriorSet = true;
}

void raneff(InputFile& f, std::int32_t code) {
  f.raneffPrior = code;
  f.raneffPriorSet = true;
}

// The shared prior code yields to a code set by its own keyword, whichever
// statement came first.
void both_priors(InputFile& f, std::int32_t code) {
  // The flags are read but not set here, so a later specific keyword can still override.
  // "prior2resvar prior1" and "prior1 prior2resvar" both end with 2 for resvar and 1 for raneff.
  if (!f.resvarPriorSet) f.resvarPrior = code;
  if (!f.raneffPriorSet) f.raneffPrior = code;
}

// Built on the first call and kept for the rest of the program, so pointers to its rows stay valid
// between calls.
const std::vector<option_keyword>& vocabulary() {
  static const std::vector<option_keyword> table = {
      {{"hov", "homogeneous"}, [](InputFile& f) { f.hev = false; }},
      {{"hev", "heterogeneous"}, [](InputFile& f) { f.hev = true; }},
      {{"nomean", "noclmean"}, [](InputFile& f) { f.framework = 0; }},
      {{"manifest"}, [](InputFile& f) { f.framework = 1; }},
      {{"latent"}, [](InputFile& f) { f.framework = 2; }},
      {{"prior1resvar"}, [](InputFile& f) { resvar(f, 1); }},
      {{"prior2resvar"}, [](InputFile& f) { resvar(f, 2); }},
      {{"prior3resvar"}, [](InputFile& f) { resvar(f, 3); }},
      {{"prior1raneff"}, [](InputFile& f) { raneff(f, 1); }},
      {{"prior2raneff"}, [](InputFile& f) { raneff(f, 2); }},
      {{"prior3raneff"}, [](InputFile& f) { raneff(f, 3); }},
      {{"prior1"}, [](InputFile& f) { both_priors(f, 1); }},
      {{"prior2"}, [](InputFile& f) { both_priors(f, 2); }},
      {{"prior3"}, [](InputFile& f) { both_priors(f, 3); }},
      {{"psr"}, [](InputFile& f) { f.psr = true; }},
      {{"nopsr"}, [](InputFile& f) { f.psr = false; }},
      {{"tuneinfo"},
       [](InputFile& f) {
         // Asking for the full output also cancels the abridged form; "notuneinfo" leaves
         // tuneAbridged as it stands.
         f.tuneInfo = true;
         f.tuneAbridged = false;
       }},
      {{"notuneinfo"}, [](InputFile& f) { f.tuneInfo = false; }},
      {{"GIBBS"}, [](InputFile& f) { f.mice = false; }},
      {{"MICE"}, [](InputFile& f) { f.mice = true; }},
      {{"xprior1"}, [](InputFile& f) { f.xprior = 1; }},
      {{"xprior2"}, [](InputFile& f) { f.xprior = 2; }},
      {{"xprior3"}, [](InputFile& f) { f.xprior = 3; }},
      {{"norandomstarts"}, [](InputFile& f) { f.randomStarts = false; }},
      {{"randomstarts"}, [](InputFile& f) { f.randomStarts = true; }},
      {{"covariatemodel", "covmdl"}, [](InputFile& f) { f.covariateModel = true; }},
      {{"scientific", "scien"}, [](InputFile& f) { f.scientific = true; }},
      {{"noscientific", "noscien"}, [](InputFile& f) { f.scientific = false; }},
      {{"savelatent"}, [](InputFile& f) { f.saveLatent = true; }},
      {{"saveresid", "saveresidual", "saveresiduals"}, [](InputFile& f) { f.saveResid = true; }},
      {{"savepred", "savepredicted"}, [](InputFile& f) { f.savePred = true; }},
      {{"labels", "label"}, [](InputFile& f) { f.labels = true; }},
      {{"saveVariableNames", "saveVarNames"}, [](InputFile& f) { f.saveVariableNames = true; }},
      {{"listwise"}, [](InputFile& f) { f.listwise = true; }},
      {{"freeloadings", "freeloading"}, [](InputFile&) { sem::defaults::freeloadings = true; }},
      {{"disable_dic"}, [](InputFile&) { chain_info::compute_DIC = false; }},
      {{"use_phantom"}, [](InputFile&) { sem::defaults::optimize_models = false; }},
      {{"resid_corrs"}, [](InputFile&) { chain_info::compute_corrs = true; }},
      {{"disable_corrs"}, [](InputFile&) { chain_info::compute_corrs = false; }},
      {{"allpatterns", "allpat"}, [](InputFile&) { patterns::print_all = true; }},
  };
  return table;
}

}  // namespace

void InputFile::parseOptions(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    const option_keyword* found = nullptr;
    for (const option_keyword& row : vocabulary()) {
      // Whole words are compared, so "prior1resvar" never matches the "prior1" row and the order
      // of these rows does not matter. Should two rows share a spelling, the first would win.
      for (const char* name : row.names)
        if (iequals(word, name)) found = &row;
      if (found != nullptr) break;
    }
    // Words ahead of the unknown one have already been applied when this throws; nothing is rolled
    // back.
    if (found == nullptr)
      throw error("ERROR: Do not recognize keyword \"" + word + "\" in OPTIONS command.");
    found->apply(*this);
  }
}

}  // namespace velto
