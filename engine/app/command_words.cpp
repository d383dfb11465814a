/*
 * Turns the first word of a script statement into a command code by looking it up in a fixed table
 * of spellings. Several spellings may share one code, so callers compare codes and never the words
 * themselves. A new spelling needs just a new row, a new command also a code in the header.
 */
#include "app/command_words.hpp"

#include "core/letter_case.hpp"

namespace velto {

namespace {

// One accepted spelling, colon included, and the command::code value it stands for.
struct keyword {
  const char* word;
  int code;
};

// Every accepted spelling with its colon; the table is small enough that a
// linear scan beats any lookup structure for one word per statement.
const keyword keywords[] = {
    {"data:", command::data},
    {"variables:", command::variables},
    {"missing:", command::missing},
    {"misind:", command::missing},
    {"bygroup:", command::bygroup},
    {"seed:", command::seed},
    {"burn:", command::burn},
    {"thin:", command::thin},
    {"iter:", command::iterations},
    {"niter:", command::iterations},
    {"iterations:", command::iterations},
    {"niterations:", command::iterations},
    {"nimps:", command::nimps},
    {"nimp:", command::nimps},
    {"factors:", command::factors},
    {"factor:", command::factors},
    {"latent:", command::factors},
    {"phantom:", command::phantom},
    {"phantoms:", command::phantom},
    {"clusterid:", command::clusterid},
    {"ordinal:", command::ordinal},
    {"nominal:", command::nominal},
    {"count:", command::count},
    {"fixed:", command::fixed},
    {"fcs:", command::fcs},
    {"centering:", command::centering},
    {"center:", command::centering},
    {"compute:", command::compute},
    {"transform:", command::transform},
    {"chains:", command::chains},
    {"chain:", command::chains},
    {"options:", command::options},
    {"save:", command::save},
    {"simple:", command::simple},
    {"simpleeffects:", command::simple},
    {"waldtest:", command::waldtest},
    {"test:", command::waldtest},
    {"weights:", command::weights},
    {"weight:", command::weights},
    {"plot:", command::plots},
    {"plots:", command::plots},
    {"outfile:", command::outfile},
    {"DEBUG:", command::debug},
    {"parameter:", command::parameter},
    {"parameters:", command::parameter},
    {"model:", command::model},
    {"randomeffect:", command::randomeffect},
    {"randeff:", command::randomeffect},
    {"output:", command::output},
    {"simulate:", command::simulate},
};

}  // namespace

// The colon must be part of the word: "seed:" gives 5, while "seed" or "seed:12" gives 0 because
// its last character is no colon.
int parseVeltoCommand(const std::string& word) {
  // Every keyword ends in a colon: other words are rejected without a scan.
  if (word.empty() || word.back() != ':') return command::none;
  // Case is ignored on both sides, so the upper-case row "DEBUG:" also accepts "debug:".
  for (const keyword& k : keywords)
    if (iequals(word, k.word)) return k.code;
  // A word with a colon that matches no row ends here, and the script reader then takes its
  // statement as a continuation.
  return command::none;
}

}  // namespace velto
