#ifndef VELTO_FUZZ_DATA_FILE_CHECK_HPP
#define VELTO_FUZZ_DATA_FILE_CHECK_HPP

// The data-file reader on arbitrary file text. The first byte of an input
// chooses the reader's settings, the second the number of names given when
// the file has no header line; the rest is the file. A file the reader
// accepts must hold as many fields in every record as the matrix has
// columns, one record per non-blank line, and its matrix must come back from
// the data writer unchanged (within the digits the writer prints).

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "reader_contract.hpp"
#include "core/blank.hpp"
#include "core/data_reader.hpp"
#include "core/data_writer.hpp"
#include "core/output_file.hpp"

namespace velto {
namespace fuzz {

namespace data_file {

struct settings {
  std::string delimiter;      // "" to detect it
  std::string missing;        // "" for the reader without a missing-value code
  bool header = true;         // else `names` holds the names
  std::size_t n_names = 0;
  const char* style = "dat";  // of the rewritten file
};

inline settings decode(unsigned char first, unsigned char second) {
  static const char* const delimiters[] = {"", "", ",", " ", "\t", ";", "|", "."};
  static const char* const codes[] = {"", "-99", ".", "NA"};
  settings s;
  s.delimiter = delimiters[first & 7u];
  s.missing = codes[(first >> 3) & 3u];
  s.header = ((first >> 5) & 1u) == 0;
  s.n_names = 1 + second % 16u;
  s.style = ((first >> 6) & 1u) ? "csv" : "dat";
  return s;
}

/// The non-blank lines of a file, each trimmed, after a byte-order mark.
inline std::vector<std::string> lines(const std::string& text) {
  std::size_t p = 0;
  while (p < text.size() && (static_cast<unsigned char>(text[p]) == 0xEF ||
                             static_cast<unsigned char>(text[p]) == 0xBB ||
                             static_cast<unsigned char>(text[p]) == 0xBF))
    ++p;
  std::vector<std::string> out;
  bool first = true;
  while (p <= text.size()) {
    std::size_t e = text.find_first_of("\r\n", p);
    if (e == std::string::npos) e = text.size();
    const std::string line = trim_blanks(text.substr(p, e - p));
    // The first line is the header or the first record even when blank.
    if (first || !line.empty()) out.push_back(line);
    first = false;
    if (e == text.size()) break;
    p = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
  }
  return out;
}

/// Fields of a trimmed record at one separator set: runs of blanks count
/// once when the separators are blanks, otherwise every separator counts.
inline std::size_t fields(const std::string& line, const std::string& set) {
  bool blanks = true;
  for (char c : set) blanks = blanks && is_blank(c);
  std::size_t n = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (blanks) {
      if (!is_blank(line[i])) continue;
      ++n;
      while (i + 1 < line.size() && is_blank(line[i + 1])) ++i;
    } else if (set.find(line[i]) != std::string::npos) {
      ++n;
    }
  }
  return n;
}

inline arma::Mat<double> read(const std::string& path, std::vector<std::string>& names,
                              const settings& s) {
  return readData(path, names, s.missing, s.delimiter, 0);
}

inline std::string check_records(const std::string& text, const settings& s,
                                  const arma::Mat<double>& m) {
  const std::vector<std::string> all = lines(text);
  const std::size_t skip = s.header ? 1 : 0;
  if (all.size() < skip || all.size() - skip != m.n_rows)
    return "accepted " + std::to_string(m.n_rows) + " records of " +
           std::to_string(all.size() - skip) + " non-blank lines";
  // One separator set must fit every record.
  std::vector<std::string> sets;
  if (s.delimiter.empty())
    sets = {" \t", ","};
  else
    sets = {s.delimiter};
  for (const std::string& set : sets) {
    bool fits = true;
    for (std::size_t k = skip; k < all.size() && fits; ++k) fits = fields(all[k], set) == m.n_cols;
    if (fits) return "";
  }
  return "accepted records that do not all have " + std::to_string(m.n_cols) + " fields";
}

inline bool same(double a, double b, bool exponent) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  if (std::isinf(a) || std::isinf(b)) return false;
  const double allowed = exponent ? 6e-11 * std::fabs(a) : 5.0001e-5 + 1e-15 * std::fabs(a);
  return std::fabs(a - b) <= allowed;
}

inline std::string check_round_trip(const arma::Mat<double>& m, const settings& s) {
  const std::string path = (scratch_folder() / (std::string("rewritten.") + s.style)).string();
  save_matrix(m, path, s.style, "nan", 0.0, false);
  std::vector<std::string> names(m.n_cols, "v");
  for (std::size_t c = 0; c < names.size(); ++c) names[c] += std::to_string(c + 1);
  arma::Mat<double> back;
  try {
    back = readData_fast(path, names, "", 0);
  } catch (const error& e) {
    return std::string("the rewritten file was refused: ") + e.what();
  }
  if (back.n_rows != m.n_rows || back.n_cols != m.n_cols)
    return "the rewritten file reads as " + std::to_string(back.n_rows) + " x " +
           std::to_string(back.n_cols);
  for (arma::uword j = 0; j < m.n_cols; ++j) {
    // The writer's rule for the exponent form of a column.
    bool exponent = false;
    for (arma::uword i = 0; i < m.n_rows; ++i) exponent = exponent || m(i, j) > 1e7;
    for (arma::uword i = 0; i < m.n_rows; ++i) {
      if (same(m(i, j), back(i, j), exponent)) continue;
      char text[160];
      std::snprintf(text, sizeof text,
                    "round trip changed record %llu, column %llu: %.17g to %.17g",
                    static_cast<unsigned long long>(i + 1),
                    static_cast<unsigned long long>(j + 1), m(i, j), back(i, j));
      return text;
    }
  }
  return "";
}

}  // namespace data_file

inline std::string data_file_check(const std::string& input) {
  const unsigned char first = input.size() > 0 ? static_cast<unsigned char>(input[0]) : 0;
  const unsigned char second = input.size() > 1 ? static_cast<unsigned char>(input[1]) : 0;
  const data_file::settings s = data_file::decode(first, second);
  const std::string text = input.size() > 2 ? input.substr(2) : std::string();
  const std::string path = (scratch_folder() / "data.txt").string();
  write_anew(path, text);
  const std::string found = result_or_user_error([&]() -> std::string {
    std::vector<std::string> names;
    if (!s.header)
      for (std::size_t c = 0; c < s.n_names; ++c) names.push_back("v" + std::to_string(c + 1));
    const arma::Mat<double> m = data_file::read(path, names, s);
    if (m.n_cols != names.size())
      return "a matrix of " + std::to_string(m.n_cols) + " columns for " +
             std::to_string(names.size()) + " names";
    std::string found = data_file::check_records(text, s, m);
    if (found.empty()) found = data_file::check_round_trip(m, s);
    return found;
  });
  // The run's account of saved files would grow by the rewritten file every input.
  result_files::clear();
  return found;
}

}  // namespace fuzz
}  // namespace velto

#endif
