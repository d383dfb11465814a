// Imputed data-set files: the chains' save callback, the stacked layouts and
// the merge of BYGROUP groups back into data sets of all records.
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "app/save_keys.hpp"
#include "core/data_writer.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"

namespace velto {
namespace {

// Both cases mean that there is no data set to write. `unset` needs its own test because it is a
// marker, not a count: loops up to `nimps` must not run on it.
bool no_imputations(const std::uint32_t& nimps) { return nimps == InputFile::unset || nimps == 0; }

// The names wrapped for the variable-order section: a blank before every
// name, a break after the name that brings the count to 76 or more.
std::string name_line(const std::vector<std::string>& names) {
  std::string line;
  // Starts at 4 for the indent that `writeData` prints before the first name. With names of 7
  // characters the first line breaks after nine of them (4 + 9 * 8 = 76); later lines restart at 0
  // and take ten.
  std::size_t count = 4;
  for (const auto& name : names) {
    count += name.size() + 1;
    line += ' ';
    line += name;
    if (count >= 76) {
      line += "\n    ";
      count = 0;
    }
  }
  return line;
}

std::vector<std::string> with_imputation_number(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size() + 1);
  out.emplace_back("imp#");
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

}  // namespace

// Takes one finished imputation. Without groups a separate file is written at once, and the matrix
// is stored just when a stacked file will need it. With groups it is always stored, because the
// output must wait until the groups are merged.
void InputFile::saveDataFunction(const arma::Mat<double>& data, const std::int32_t& number) {
  if (groupVariable.empty()) {
    if (isWrite("separate")) {
      const std::string path = replace_stars(writePath("separate"), std::to_string(number));
      if (saveVariableNames) {
        save_matrix(data, path, delimeter(path), savedNames, missingCode, missingValue,
                    scientific);
      } else {
        save_matrix(data, path, delimeter(path), missingCode, missingValue, scientific);
      }
    }
    if (!isWrite("stacked") && !isWrite("stacked0")) return;
  }
  // `number` is tested against 1 before the cast, which would turn a negative into a huge index.
  // Slot 0 belongs to the observed data, so 20 imputations need 21 slots, and the store must have
  // been sized beforehand.
  if (number < 1 || static_cast<std::size_t>(number) >= imputations.size()) {
    throw error_debug("Imputation " + std::to_string(number) + " has no slot in a store of " +
                      std::to_string(imputations.size()) + ".");
  }
  imputations[static_cast<std::size_t>(number)] = data;
}

void InputFile::writeData() const {
  const bool none = no_imputations(nimps);
  // The averaged and variance files are listed below even when there are no imputations; nothing
  // else is left to do then.
  if (!isWrite("avgimp") && !isWrite("varimp") && none) return;

  // `keys` and `titles` run in parallel, and positions 1 and 2 are tested below as the stacked
  // layouts with the extra "imp#" column. Reordering one array means changing the other and that
  // test.
  static const char* const keys[] = {"separate", "stacked", "stacked0", "avgimp", "varimp"};
  static const char* const titles[] = {"  separate = '%s'\n\n", "   stacked = '%s'\n\n",
                                       "  stacked0 = '%s'\n\n", "    avgimp = '%s'\n\n",
                                       "    varimp = '%s'\n\n"};
  bool any = false;
  for (const char* key : keys) any = any || isWrite(key);
  if (any) {
    std::fprintf(Application::fp, "\nVARIABLE ORDER IN IMPUTED DATA:\n\n");
    const std::string names = name_line(savedNames);
    for (std::size_t k = 0; k < 5; ++k) {
      if (!isWrite(keys[k])) continue;
      std::fprintf(Application::fp, titles[k], writePath(keys[k]).c_str());
      const std::string line = (k == 1 || k == 2) ? " imp#" + names : names;
      std::fprintf(Application::fp, "    %s\n\n", line.c_str());
    }
    std::fflush(Application::fp);
  }
  if (none) return;

  // Ungrouped separate files were already written by `saveDataFunction`; grouped ones can be
  // written only now, from the merged store. Slot 0, the observed data, is left out.
  if (!groupVariable.empty() && isWrite("separate") && imputations.size() > 1) {
    for (std::size_t i = 1; i < imputations.size(); ++i) {
      const std::string path = replace_stars(writePath("separate"), std::to_string(i));
      if (saveVariableNames) {
        save_matrix(imputations[i], path, delimeter(path), savedNames, missingCode,
                    missingValue, scientific);
      } else {
        save_matrix(imputations[i], path, delimeter(path), missingCode, missingValue,
                    scientific);
      }
    }
  }
  if (!isWrite("stacked") && !isWrite("stacked0")) return;

  // Every slot must hold an n x p data set (and the observed data n rows):
  // never join data sets of different sizes.
  if (imputations.size() < static_cast<std::size_t>(nimps) + 1) {
    throw error_debug("The imputation store has " + std::to_string(imputations.size()) +
                      " slots for " + std::to_string(nimps) + " imputations.");
  }
  // The last imputation sets the size that every other one must match.
  const arma::uword n = imputations[nimps].n_rows;
  const arma::uword p = imputations[nimps].n_cols;
  for (std::uint32_t i = 1; i <= nimps; ++i) {
    if (imputations[i].n_rows != n || imputations[i].n_cols != p) {
      throw error_debug("Imputation " + std::to_string(i) + " is " +
                        std::to_string(imputations[i].n_rows) + " x " +
                        std::to_string(imputations[i].n_cols) + ", the others " +
                        std::to_string(n) + " x " + std::to_string(p) + ".");
    }
  }
  // Written block by block: the joined table of every imputation would be
  // a second copy of them all.
  std::vector<stacked_block> blocks;
  blocks.reserve(static_cast<std::size_t>(nimps) + 1);
  // The blocks hold pointers into `imputations`, so the store must not be resized or changed until
  // both files are written.
  for (std::uint32_t i = 1; i <= nimps; ++i) blocks.push_back({double(i), &imputations[i]});
  const std::vector<std::string> header =
      saveVariableNames ? with_imputation_number(savedNames) : std::vector<std::string>();
  const auto write = [&](const std::vector<stacked_block>& b, const std::string& path) {
    save_stacked(b, p, path, delimeter(path), header, missingCode, missingValue, scientific);
  };
  // Has to come before the insertion below, which adds the observed data to the same list:
  // "stacked" must not contain block 0.
  if (isWrite("stacked")) write(blocks, writePath("stacked"));
  if (isWrite("stacked0")) {
    const arma::Mat<double>& observed = imputations[0];
    // The rows must agree exactly, but the observed data may have fewer columns, since imputed
    // sets can carry additional saved ones.
    if (observed.n_rows != n || observed.n_cols > p) {
      throw error_debug("The observed data are " + std::to_string(observed.n_rows) + " x " +
                        std::to_string(observed.n_cols) + ", the imputations " +
                        std::to_string(n) + " x " + std::to_string(p) + ".");
    }
    blocks.insert(blocks.begin(), stacked_block{0.0, &observed});
    write(blocks, writePath("stacked0"));
  }
}

// Puts the groups' imputations back at their original record positions, then lets the other
// `writeData` produce the files.
void InputFile::writeData(const std::vector<by_group>& groups) {
  if (no_imputations(nimps)) return;

  bool same_names = true;
  for (const auto& g : groups) {
    // The first group's names become the pattern that later groups are compared with.
    if (savedNames.empty()) {
      savedNames = g.input.savedNames;
    } else if (same_names && savedNames != g.input.savedNames) {
      if (saveLatent)
        warning::buffer.push_back(
            "WARNING: Ignoring 'saveLatent' option with specific BYGROUP data set.");
      if (saveResid)
        warning::buffer.push_back(
            "WARNING: Ignoring 'saveResidual' option with specific BYGROUP data set.");
      if (savePred)
        warning::buffer.push_back(
            "WARNING: Ignoring 'savePredicted' option with specific BYGROUP data set.");
      // When the groups' columns differ, just the leading `nVariables` names are kept, and
      // `transfer` below copies the same number of columns. Clearing `same_names` also stops
      // further comparisons, so the warnings appear once.
      if (savedNames.size() > nVariables) savedNames.resize(nVariables);
      same_names = false;
    }
  }

  const bool zero = isWrite("stacked0");
  imputations.assign(static_cast<std::size_t>(nimps) + 1, arma::Mat<double>());
  if (zero) imputations[0].set_size(nRecords, nVariables);
  // Without "stacked0" this slot is still empty and the fill does nothing.
  imputations[0].fill(arma::datum::nan);
  for (std::uint32_t i = 1; i <= nimps; ++i) {
    imputations[i].set_size(nRecords, savedNames.size());
    imputations[i].fill(arma::datum::nan);
  }

  // Records of no group (and those a group's preparation removed) are
  // dropped from every slot alike, so the slots stay aligned.
  arma::Col<arma::uword> kept(nRecords, arma::fill::zeros);
  for (const auto& g : groups) {
    const InputFile& in = g.input;
    if (in.imputations.empty()) {
      throw error_debug("Cannot transfer group imputations. Never Saved.");
    }
    const arma::uvec& rows = in.groupRecords;
    // The empty test comes first because `max()` of an empty vector is an error.
    if (!rows.empty() && rows.max() >= nRecords) {
      throw error_debug("Group " + g.label + " names record " + std::to_string(rows.max()) +
                        " of " + std::to_string(nRecords) + ".");
    }
    kept.elem(rows).ones();
    const auto transfer = [&](const std::size_t& slot, const arma::uword& columns) {
      const arma::Mat<double>& from = in.imputations[slot];
      if (from.n_rows != rows.n_elem || from.n_cols < columns) {
        throw error_debug("Group " + g.label + " saved imputation " + std::to_string(slot) +
                          " as " + std::to_string(from.n_rows) + " x " +
                          std::to_string(from.n_cols) + " for " +
                          std::to_string(rows.n_elem) + " records.");
      }
      // With no columns, the unsigned `columns - 1` below would wrap around.
      if (columns == 0 || rows.empty()) return;
      // Row k of the group goes to record `rows(k)`: for records {1, 4}, its row 0 lands in row 1
      // and its row 1 in row 4. Columns beyond `columns` are left behind.
      imputations[slot].rows(rows) = from.cols(0, columns - 1);
    };
    if (zero) transfer(0, nVariables);
    for (std::uint32_t i = 1; i <= nimps; ++i) {
      transfer(i, same_names ? static_cast<arma::uword>(savedNames.size()) : nVariables);
    }
  }
  const arma::uvec keep = arma::find(kept);
  for (auto& slot : imputations) {
    // With 6 records of which record 2 is in no group, each filled slot shrinks to 5 rows. An
    // unused slot 0 has no rows and is skipped.
    if (slot.n_rows == nRecords && keep.n_elem < nRecords) slot = slot.rows(keep);
  }
  writeData();
}

}  // namespace velto
