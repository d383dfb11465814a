/*
 * Writes the fields of one `Variable` as labelled text to the caller's stream and leaves the
 * variable unchanged. The two centring codes are turned into names first and held until the end,
 * where they form the last two lines. Every line ends in std::endl, so the text is flushed as it
 * goes.
 */
#include "sem/models/covariate/variable_debug.hpp"

#include <cstddef>
#include <string>

#include "core/centering.hpp"

namespace velto {
namespace sem {

void printVariableDebug(std::ostream& os, const Variable& variable) {
  // The names first: an unknown centring fails before anything is written.
  const std::string centred = convert::to_string(static_cast<lm>(variable.centering_kind));
  const std::string means = convert::to_string(static_cast<lm>(variable.means_kind));

  os << "YIND: " << std::endl << variable.columns << std::endl;
  os << "ISMISSING  = " << variable.has_missing << std::endl;
  os << "NLVL       = " << variable.levels_above << std::endl;
  os << "MLVL       = " << variable.own_level << std::endl;
  os << "TYPE       = " << variable.kind << std::endl;
  os << "NOMINAL    = " << variable.nominal << std::endl;
  os << "LEVEL: " << std::endl;
  // The bracketed number is the position in the vector; an empty vector leaves only the heading.
  for (std::size_t i = 0; i < variable.level_skipped.size(); ++i)
    os << "  [" << i << "] = " << variable.level_skipped[i] << std::endl;
  os << std::endl;
  os << "XIND: " << std::endl;
  for (std::size_t i = 0; i < variable.level_predictors.size(); ++i) {
    const Variable::index_column& entry = variable.level_predictors[i];
    os << "  [" << i << "] = [matrix size: " << entry.n_rows << "x" << entry.n_cols << "]"
       << std::endl;
    // An entry without elements keeps its size line, so the positions in the print still match the
    // vector.
    if (!entry.is_empty()) os << std::endl << entry << std::endl;
  }
  os << std::endl;
  os << "DATAIND: " << std::endl << variable.data_columns << std::endl;
  os << "VARCENTERED = " << centred << std::endl;
  os << "CLMCENTERED = " << means << std::endl;
}

}  // namespace sem
}  // namespace velto
