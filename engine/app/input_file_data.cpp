// The run's data matrix: read or simulated, identifier columns settled,
// TRANSFORM applied, saved, and every variable name checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "app/name_rules.hpp"
#include "app/simulated_summary.hpp"
#include "app/transform.hpp"
#include "core/data_reader.hpp"
#include "core/data_writer.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"

namespace velto {

namespace {

/// Position of the first name equal to `name` ignoring case; `names.size()`
/// when there is none.
std::size_t position(const std::vector<std::string>& names, const std::string& name) {
  // The iterator difference is an index, and the end iterator gives `names.size()`, so callers
  // compare with the size before indexing. With names {"id", "Y"}, "y" gives 1 and "z" gives 2.
  return static_cast<std::size_t>(
      std::find_if(names.begin(), names.end(),
                   [&](const std::string& n) { return iequals(n, name); }) -
      names.begin());
}

/// Largest magnitude of a data value: its square, summed over any number of
/// records, stays a finite number.
constexpr double largest_value = 1e100;

// A NaN fails both tests, so a missing value counts as in range. The bound itself passes: 1e100 is
// accepted, -2e100 is not.
bool out_of_range(double v) { return std::isinf(v) || std::fabs(v) > largest_value; }

/// The file's line that holds record `record` (0 first): blank lines hold no
/// record, and a header line of names comes before the first one.
std::size_t record_line(const std::string& path, arma::uword record, bool header) {
  // Binary mode keeps every '\r', since the loop below finds the line ends itself. The whole file
  // is read again, but just to word a refusal.
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t line = 1;
  arma::uword seen = 0;
  bool skip_header = header;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    if (text.find_first_not_of(" \t\f\v", i) < end) {
      if (skip_header)
        skip_header = false;
      else if (seen++ == record)
        return line;
    }
    // "\r\n" is one line end; a lone '\r' or '\n' also ends a line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    i = end + 1;
    ++line;
  }
  // Reached when the text runs out before the record; the result is then one past the last line
  // scanned.
  return line;
}

/// Refuses an infinite value, or one too large to analyse, read from the
/// file; the numeric missing-value code `missing` is no value.
void check_values(const arma::mat& m, const std::string& path, bool header, double missing) {
  // The scan goes down each column in turn, so the value reported is the first of the lowest
  // offending column, not necessarily the earliest line.
  for (arma::uword c = 0; c < m.n_cols; ++c)
    for (arma::uword r = 0; r < m.n_rows; ++r) {
      const double v = m(r, c);
      // A NaN passed as `missing` equals nothing and so exempts no value; a numeric code such as
      // 1e200 is let through although it is out of range.
      if (!out_of_range(v) || v == missing) continue;
      char value[64];
      std::snprintf(value, sizeof value, "%g", v);
      throw error("ERROR: Line " + std::to_string(record_line(path, r, header)) + ", column " +
                  std::to_string(c + 1) + " of the data file holds the value " + value +
                  ".\n       Data values must be finite and no larger than 1e+100 in size;\n"
                  "       correct the value, or rescale the variable before the analysis.");
    }
}

}  // namespace

arma::mat InputFile::data() {
  if (variableNames.empty()) saveVariableNames = true;
  // From here an empty `missingCode` implies a finite `missingValue`; the value check and the
  // replacement below both rely on that.
  if (missingCode.empty() && !std::isfinite(missingValue)) missingCode = "NA";

  const bool simulated = dataFile.empty();
  arma::mat m;
  if (!simulated) {
    // Taken before `readData` is handed the name list: an empty list means the file's first line
    // holds the names.
    const bool header = variableNames.empty();
    m = readData(dataFile, variableNames, missingCode, "", 1000);
    check_values(m, dataFile, header, missingCode.empty() ? missingValue : arma::datum::nan);
  } else {
    m = parseSimulate();
    if (m.has_inf()) throw error("ERROR: Simulated data matrix has an Inf value.");
    printSimulatedSummary(Application::fp, m, variableNames);
  }
  // Must follow `check_values`, which still has to recognise the numeric code. Afterwards NaN is
  // the one mark for a missing value.
  if (missingCode.empty()) m.replace(missingValue, arma::datum::nan);

  if (m.n_cols != variableNames.size())
    throw error("ERROR: Number of columns in data set does not match VARIABLES command.");
  if (m.n_cols == 0 && m.n_rows == 0)
    throw error(
        "ERROR: Failed to read the data in,\n"
        "       please use a comma separated file\n"
        "       or space separated file.");
  if (m.n_rows == 1)
    throw error(
        "ERROR: The data set was read in with only one row. This indicates the data\n"
        "       set has not been read in properly and potentially has\n"
        "       blank rows between data records.");

  // Identifier values are labels: a numeric missing code found there is one
  // more label, never a missing value.
  std::vector<std::size_t> ids;
  for (const std::string& id : clusterIds) {
    const std::size_t j = position(variableNames, id);
    if (j == variableNames.size())
      throw error("ERROR: Identifier variable: \"" + id + "\" not in the data.");
    ids.push_back(j);
  }
  for (const std::size_t j : ids) {
    // The column is a view into `m`, so the transform below changes the matrix itself.
    arma::subview_col<double> column = m.col(j);
    if (!column.has_nan()) continue;
    if (!std::isfinite(missingValue))
      throw error("ERROR: The clustering identifier variable '" + variableNames[j] +
                  "' has missing data.");
    // With missing value 999, a cluster labelled 999 became NaN above and gets its label 999 back
    // here.
    column.transform([this](double v) { return std::isfinite(v) ? v : missingValue; });
  }

  transform(transformStatements, m, variableNames, rng);

  if (!imputations.empty() && isWrite("stacked0")) imputations[0] = m;
  // Counted after TRANSFORM, so both numbers describe the matrix that is returned.
  nVariables = static_cast<std::uint32_t>(m.n_cols);
  nRecords = static_cast<std::uint32_t>(m.n_rows);

  if (m.has_inf()) throw error("ERROR: Data matrix read in an Inf value.");

  if (isWrite("dataset")) {
    const std::string path = writePath("dataset");
    const std::string style = delimeter(path);
    if (iequals(style, "dat"))
      save_matrix(m, path, style, missingCode, missingValue, scientific);
    else
      save_matrix(m, path, style, variableNames, missingCode, missingValue, scientific);
    if (simulated) simulateSaveInfo();
  }

  // Factors and phantoms are not columns of the matrix. They join a copy, which keeps
  // `variableNames` in step with the columns of `m`.
  std::vector<std::string> names = variableNames;
  for (const name_table* table : {&factors, &phantoms})
    for (const auto& entry : *table) names.insert(names.end(), entry.second.begin(), entry.second.end());
  checkVariableNames(names);

  struct role {
    const std::vector<std::string>* list;
    const char* command;
  };
  for (const role r : {role{&fixedNames, "FIXED"}, role{&ordinalNames, "ORDINAL"},
                       role{&weightNames, "WEIGHT"}, role{&countNames, "COUNT"},
                       role{&fcsNames, "FCS"}})
    for (const std::string& name : *r.list)
      if (position(names, name) == names.size())
        throw error("ERROR: Variable '" + name + "' in the " + r.command +
                    " command is not in the data.");
  for (const nominal_name& entry : nominalEntries) {
    if (position(names, entry.name) == names.size())
      throw error("ERROR: Variable '" + entry.name + "' in the NOMINAL command is not in the data.");
    // A finite `reference` means that the entry names a reference category of its own.
    if (framework == 1 && std::isfinite(entry.reference))
      throw error(
          "ERROR: Cannot change nominal reference category with manifest.\n"
          "       Problem variable: '" +
          entry.name + "'");
  }
  return m;
}

}  // namespace velto
