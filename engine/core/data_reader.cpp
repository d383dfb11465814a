#include "core/data_reader.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/real_parser.hpp"

namespace velto {

namespace {

using range = std::pair<const char*, const char*>;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The whole file in memory; the records are parsed in place, line by line.
std::string load(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) throw error("ERROR: Unable to open data file at \"" + path + "\"");
  std::string data;
  struct stat st {};
  if (::fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) data.append(chunk, n);
  // A folder opens but cannot be read.
  if (std::ferror(f.get())) throw error("ERROR: Unable to open data file at \"" + path + "\"");
  return data;
}

// Separator characters as a byte table.
class delimiters {
 public:
  explicit delimiters(const std::string& set) {
    table_.fill(false);
    for (char c : set) table_[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return table_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> table_;
};

// Splits at the characters of `set`, a run of them counting as one separator;
// a run at either end leaves an empty first or last piece.
std::vector<std::string> split_compress(const std::string& text, const std::string& set) {
  const delimiters is_delim(set);
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (true) {
    std::size_t j = i;
    while (j < text.size() && !is_delim(text[j])) ++j;
    pieces.push_back(text.substr(i, j - i));
    if (j == text.size()) break;
    while (j < text.size() && is_delim(text[j])) ++j;
    if (j == text.size()) {
      pieces.emplace_back();
      break;
    }
    i = j;
  }
  return pieces;
}

range trim(const char* b, const char* e) {
  b = skip_blanks(b, e);
  return {b, skip_blanks_back(b, e)};
}

std::string trimmed(const std::string& s) {
  const range r = trim(s.data(), s.data() + s.size());
  return std::string(r.first, r.second);
}

// A header name that reads as a number followed only by blanks.
bool numeric_name(const std::string& name) {
  const char* p = skip_blanks(name.data(), name.data() + name.size());
  const char* e = name.data() + name.size();
  double v;
  return parse_real(p, e, v) && skip_blanks(p, e) == e;
}

// Field text that equals the missing-value code once trimmed.
bool is_code(const char* b, const char* e, const std::string& code) {
  const range r = trim(b, e);
  return std::size_t(r.second - r.first) == code.size() &&
         std::memcmp(r.first, code.data(), code.size()) == 0;
}

[[noreturn]] void fail_one_name() {
  throw error(
      "ERROR: Unable to determine delimiter for data file.\n"
      "       Use comma separated or space separated text files.\n"
      "       If there is only one variable, \"VARIABLE\" command must be specified.");
}

[[noreturn]] void fail_columns(std::size_t line) {
  throw error("ERROR: Line " + std::to_string(line) +
              " in the data file does not have the appopriate number of columns.");
}

[[noreturn]] void fail_field(std::size_t line, std::size_t column, const char* b, const char* e) {
  throw error("ERROR: Line " + std::to_string(line) + ", column " + std::to_string(column) +
              " is non-numeric.\n"
              "       Only numeric data is allowed.\n"
              "       Parsed data: \"" +
              std::string(b, e) + "\".");
}

struct options {
  bool fast;                   // readData_fast's header rules and wording
  const std::string* missing;  // the missing-value code, or null
};

// Header line: fills `names` and returns the delimiter set of the records.
std::string read_header(const std::string& line, std::vector<std::string>& names,
                        const std::string& delimiter, const options& opt) {
  std::string text;
  text.reserve(line.size());
  for (char c : line)
    if (c != '"' && c != '\'') text.push_back(c);

  std::string set = delimiter;
  if (!set.empty()) {
    names = split_compress(text, set);
  } else {
    const char* first = opt.fast ? "," : " \t";
    const char* second = opt.fast ? " \t" : ",";
    names = split_compress(text, first);
    set = first;
    if (names.size() == 1) {
      names = split_compress(text, second);
      set = second;
    }
  }
  if (names.size() == 1) fail_one_name();

  for (std::size_t c = 0; c < names.size(); ++c) {
    std::string& name = names[c];
    const std::string column = std::to_string(c + 1);
    if (opt.fast) {
      name = trimmed(name);
      if (name.find(' ') != std::string::npos)
        throw error("ERROR: The variable name \"" + name +
                    "\" has a space.\n"
                    "       Variable names must be a single word.\n"
                    "       Use underscores (\"_\") instead.\n"
                    "       Error occured for column " +
                    column + ".\n");
    }
    if (numeric_name(name))
      throw error("ERROR: The variable name \"" + name +
                  "\" is numeric.\n"
                  "       Variable names cannot be numeric.\n"
                  "       Error occured for column " +
                  column + (opt.fast ? ".\n" : "."));
  }
  return set;
}

// First line as a record when the names are given: returns the delimiter set
// and appends the values.
std::string read_first_record(const std::string& line, std::size_t n_names,
                              const std::string& delimiter, const options& opt,
                              std::vector<double>& values) {
  std::string set = delimiter;
  std::vector<std::string> fields;
  if (!set.empty()) {
    fields = split_compress(line, set);
  } else {
    fields = split_compress(line, " \t");
    set = " \t";
    if (fields.size() != n_names) {
      const std::size_t n_blank = fields.size();
      fields = split_compress(line, ",");
      set = ",";
      if (fields.size() != n_names) {
        const std::size_t shown = opt.fast ? std::max(n_blank, fields.size()) : fields.size();
        throw error(std::string("ERROR: Unable to determine delimiter for data file.\n") +
                    (opt.fast ? "       Use comma separated or space separated text files.\n"
                              : "       Use comma separated  or space separated text files.\n") +
                    "       The number of variables names read in was " +
                    std::to_string(n_names) + "\n" +
                    "       and the number of columns read in was " + std::to_string(shown));
      }
    }
  }

  for (std::size_t c = 0; c < fields.size(); ++c) {
    const std::string& field = fields[c];
    const char* b = field.data();
    const char* e = b + field.size();
    double v;
    if (opt.missing && is_code(b, e, *opt.missing)) {
      v = kMissing;
    } else if (!parse_whole_real(b, e, v)) {
      throw error("ERROR: Line 1, column " + std::to_string(c + 1) + " is non-numeric.\n" +
                  (opt.fast ? "       If these are variable names, remove VARIABLES command "
                              "from input.\n"
                            : "") +
                  "       Only numeric data is allowed.\n"
                  "       Parsed data: \"" +
                  field + "\".");
    }
    values.push_back(v);
  }
  if (fields.size() != n_names) fail_columns(1);
  return set;
}

arma::Mat<double> read(const std::string& path, std::vector<std::string>& names,
                       const std::string& delimiter, std::uint64_t reserve, const options& opt) {
  if (delimiter.size() > 1) throw error("ERROR: Improper delimiter specified for reading in data.");

  const std::string data = load(path);
  if (data.empty())
    throw error("ERROR: Data file is empty. Specified file path: \"" + path + "\"");

  const char* p = data.data();
  const char* const end = p + data.size();
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', data.size()));
  const char* first_end = nl ? nl : end;

  // A UTF-8 byte-order mark, in whatever order and number its bytes stand.
  while (p != first_end && (static_cast<unsigned char>(*p) == 0xEF ||
                            static_cast<unsigned char>(*p) == 0xBB ||
                            static_cast<unsigned char>(*p) == 0xBF))
    ++p;
  if (p != first_end &&
      (static_cast<unsigned char>(*p) == 0xFE || static_cast<unsigned char>(*p) == 0xFF))
    throw error("ERROR: Data file appears to be UTF-16 encoded. Only UTF-8 is supported.");
  const range first = trim(p, first_end);
  const std::string first_line(first.first, first.second);
  p = nl ? nl + 1 : end;

  std::vector<double> values;
  const bool header = names.empty();
  std::string set;
  std::size_t n_rows = 0;
  if (header) {
    set = read_header(first_line, names, delimiter, opt);
  } else {
    // Reserve room for the caller's hint before the first record lands.
    values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reserve, 1u << 20)) *
                   names.size());
    set = read_first_record(first_line, names.size(), delimiter, opt, values);
    n_rows = 1;
  }
  const std::size_t n_cols = names.size();
  if (header)
    values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reserve, 1u << 20)) * n_cols);

  const delimiters is_delim(set);
  std::size_t line_no = 2;
  while (p < end) {
    nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* line_end = nl ? nl : end;
    const range line = trim(p, line_end);
    p = nl ? nl + 1 : end;
    if (line.first == line.second) continue;

    std::size_t column = 0;
    const char* f = line.first;
    const char* const e = line.second;
    while (true) {
      const char* d = f;
      while (d != e && !is_delim(*d)) ++d;
      ++column;
      double v;
      if (opt.missing && is_code(f, d, *opt.missing)) {
        v = kMissing;
      } else {
        const char* q = skip_blanks(f, d);
        if (!parse_real(q, d, v) || skip_blanks(q, d) != d) fail_field(line_no, column, f, d);
      }
      values.push_back(v);
      if (d == e) break;
      f = skip_blanks(d + 1, e);
    }
    if (column != n_cols) fail_columns(line_no);
    ++n_rows;
    ++line_no;
  }

  // A header without records is as good as no data at all.
  if (n_rows == 0)
    throw error("ERROR: Data file is empty. Specified file path: \"" + path + "\"");

  // Records were kept row after row; Armadillo stores column after column.
  return arma::Mat<double>(values.data(), n_cols, n_rows, false, true).t();
}

}  // namespace

arma::Mat<double> readData_fast(const std::string& path, std::vector<std::string>& names,
                                std::string delimiter, std::uint64_t reserve) {
  return read(path, names, delimiter, reserve, options{true, nullptr});
}

arma::Mat<double> readData(const std::string& path, std::vector<std::string>& names,
                           std::string missing, std::string delimiter, std::uint64_t reserve) {
  if (missing.empty()) return readData_fast(path, names, std::move(delimiter), reserve);
  return read(path, names, delimiter, reserve, options{false, &missing});
}

}  // namespace velto
