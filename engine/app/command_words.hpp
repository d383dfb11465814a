#ifndef VELTO_APP_COMMAND_WORDS_HPP
#define VELTO_APP_COMMAND_WORDS_HPP

#include <string>

namespace velto {

/// Codes of the script's commands; 0 is a word that opens none.
namespace command {
enum code : int {
  none = 0,
  data = 1,
  variables = 2,
  missing = 3,
  bygroup = 4,
  seed = 5,
  burn = 6,
  thin = 7,
  iterations = 8,
  nimps = 9,
  factors = 10,
  phantom = 11,
  clusterid = 12,
  ordinal = 13,
  nominal = 14,
  count = 15,
  fixed = 16,
  fcs = 17,
  centering = 18,
  compute = 19,
  transform = 20,
  chains = 21,
  options = 22,
  save = 23,
  simple = 24,
  waldtest = 25,
  weights = 26,
  plots = 27,
  outfile = 28,
  debug = 29,
  parameter = 30,
  model = 31,
  randomeffect = 32,
  output = 33,
  simulate = 34
};
}  // namespace command

/// The command that a statement's first word opens, or 0. The word must be a
/// whole keyword with its colon; letter case is ignored.
int parseVeltoCommand(const std::string& word);

}  // namespace velto

#endif
