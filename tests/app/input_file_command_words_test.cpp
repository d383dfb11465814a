// The words that open the script's commands.
#include <gtest/gtest.h>

#include <string>

#include "app/command_words.hpp"

namespace velto {
namespace {

// Pins how parseVeltoCommand turns a command word into an integer code. The first test walks a
// table in which synonyms share a code, such as "iter:" and "niterations:", which both give 8. The
// second test feeds near misses and expects 0, the result for a word that opens no command.
TEST(CommandWords, EverySpellingGivesItsCode) {
  const std::pair<const char*, int> rows[] = {
      {"data:", 1},         {"VARIABLES:", 2},     {"missing:", 3},       {"misind:", 3},
      {"bygroup:", 4},      {"seed:", 5},          {"burn:", 6},          {"thin:", 7},
      {"iter:", 8},         {"niter:", 8},         {"iterations:", 8},    {"niterations:", 8},
      {"nimps:", 9},        {"nimp:", 9},          {"factors:", 10},      {"factor:", 10},
      {"Latent:", 10},      {"phantom:", 11},      {"phantoms:", 11},     {"clusterid:", 12},
      {"ordinal:", 13},     {"nominal:", 14},      {"count:", 15},        {"fixed:", 16},
      {"fcs:", 17},         {"centering:", 18},    {"center:", 18},       {"compute:", 19},
      {"transform:", 20},   {"chains:", 21},       {"chain:", 21},        {"options:", 22},
      {"save:", 23},        {"simple:", 24},       {"simpleeffects:", 24}, {"waldtest:", 25},
      {"test:", 25},        {"weights:", 26},      {"weight:", 26},       {"plot:", 27},
      {"plots:", 27},       {"outfile:", 28},      {"DEBUG:", 29},        {"debug:", 29},
      {"Debug:", 29},       {"parameter:", 30},    {"parameters:", 30},   {"MODEL:", 31},
      {"Model:", 31},       {"model:", 31},        {"randomeffect:", 32}, {"randeff:", 32},
      {"output:", 33},      {"simulate:", 34},
  };
  // The spelling is streamed into the failure because the loop carries on after a mismatch and the
  // codes alone would not identify the row.
  for (const auto& r : rows) EXPECT_EQ(parseVeltoCommand(r.first), r.second) << r.first;
}

TEST(CommandWords, OnlyTheWholeWordWithItsColonCounts) {
  // "variable:" must give 0 although "VARIABLES:" gives 2, so neither a shortened word nor a
  // prefix is enough.
  for (const char* word : {"", "model", ":", "MODEL:y", " model:", "model :", "model::", "models:",
                           "variable:", "latent"})
    EXPECT_EQ(parseVeltoCommand(word), 0) << '"' << word << '"';
}

}  // namespace
}  // namespace velto
