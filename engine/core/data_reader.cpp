#include "core/data_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/real_parser.hpp"

namespace velto {

namespace {

using range = std::pair<const char*, const char*>;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The whole file in memory, mapped when it is a regular file, otherwise read;
// the records are parsed in place, line by line.
class file_buffer {
 public:
  explicit file_buffer(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      fail(path);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      const std::size_t size = static_cast<std::size_t>(st.st_size);
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        size_ = size;
        ::close(fd);
        return;
      }
    }
    // Pipes, folders and the like: read until the end. A folder opens but
    // cannot be read.
    char chunk[1 << 16];
    while (true) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        fail(path);
      }
      if (n == 0) break;
      copy_.append(chunk, std::size_t(n));
    }
    ::close(fd);
  }
  file_buffer(const file_buffer&) = delete;
  file_buffer& operator=(const file_buffer&) = delete;
  ~file_buffer() {
    if (map_) ::munmap(map_, size_);
  }

  const char* data() const { return map_ ? static_cast<const char*>(map_) : copy_.data(); }
  std::size_t size() const { return map_ ? size_ : copy_.size(); }

 private:
  [[noreturn]] static void fail(const std::string& path) {
    throw error("ERROR: Unable to open data file at \"" + path + "\"");
  }

  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string copy_;
};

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

// Byte classes of the record scanner: a separator, or a blank that is not one
// (such blanks belong to the field around them).
class char_classes {
 public:
  explicit char_classes(const std::string& set) {
    table_.fill(0);
    for (int c = 0; c < 256; ++c)
      if (is_blank(char(c))) table_[std::size_t(c)] = kPad;
    for (char c : set) table_[static_cast<unsigned char>(c)] = kSep;
  }
  bool sep(char c) const { return table_[static_cast<unsigned char>(c)] == kSep; }
  bool pad(char c) const { return table_[static_cast<unsigned char>(c)] == kPad; }

 private:
  static constexpr unsigned char kPad = 1, kSep = 2;
  std::array<unsigned char, 256> table_;
};

// Line ends: a line feed, a carriage return alone (old Mac text), or the two
// together, in any mixture. The next of each kind is remembered, so a file
// without line feeds is not searched again for every line.
class line_breaks {
 public:
  line_breaks(const char* begin, const char* end)
      : end_(end), lf_(find(begin, '\n')), cr_(find(begin, '\r')) {}

  // End of the line that starts at `p` (at or after the previous line's
  // start); `next` receives the start of the following line.
  const char* line_end(const char* p, const char*& next) {
    if (lf_ < p) lf_ = find(p, '\n');
    if (cr_ < p) cr_ = find(p, '\r');
    const char* const e = lf_ < cr_ ? lf_ : cr_;
    next = e == end_ ? end_ : e + (e == cr_ && e + 1 == lf_ ? 2 : 1);
    return e;
  }

 private:
  const char* find(const char* p, char c) const {
    const void* hit = std::memchr(p, c, std::size_t(end_ - p));
    return hit ? static_cast<const char*>(hit) : end_;
  }

  const char* end_;
  const char* lf_;
  const char* cr_;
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
      name = trim_blanks(name);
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
  values.reserve(n_names);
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
        // The split at the file's own delimiter gives the more fields.
        const std::size_t shown = std::max(n_blank, fields.size());
        throw error(std::string("ERROR: Unable to determine delimiter for data file.\n") +
                    (opt.fast ? "       Use comma separated or space separated text files.\n"
                              : "       Use comma separated  or space separated text files.\n") +
                    "       The number of variables names read in was " +
                    std::to_string(n_names) + "\n" +
                    "       and the number of columns read in was " + std::to_string(shown));
      }
    }
  }

  // The split compresses runs of separators, which suits blanks; two other
  // separators in a row enclose an empty field. When the line still seems to
  // hold a value per name, the field is refused as on later lines rather than
  // letting the values behind it move one column to the left.
  std::size_t empty_column = 0;
  if (fields.size() == n_names) {
    const delimiters is_delim(set);
    std::size_t before = 0;
    for (std::size_t i = 0; i + 1 < line.size() && empty_column == 0; ++i) {
      if (!is_delim(line[i]) || is_blank(line[i])) continue;
      if (is_delim(line[i + 1]) && !is_blank(line[i + 1])) empty_column = before + 2;
      ++before;
    }
  }

  for (std::size_t c = 0; c < fields.size(); ++c) {
    if (c + 1 == empty_column) fail_field(1, empty_column, line.data(), line.data());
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

  const file_buffer data(path);
  if (data.size() == 0)
    throw error("ERROR: Data file is empty. Specified file path: \"" + path + "\"");

  const char* p = data.data();
  const char* const end = p + data.size();
  // The record passes below start from copies of `breaks`, which already
  // know the next line ends of both kinds.
  line_breaks breaks(p, end);
  const char* next;
  const char* const first_end = breaks.line_end(p, next);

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
  p = next;

  const bool header = names.empty();
  std::string set;
  std::vector<double> first_record;
  if (header)
    set = read_header(first_line, names, delimiter, opt);
  else
    set = read_first_record(first_line, names.size(), delimiter, opt, first_record);
  const std::size_t n_cols = names.size();

  // Counting the non-blank lines first sizes the matrix by the records, so
  // that it is filled column-major in place and blank lines cost no memory.
  // The caller's capacity hint is not needed for that.
  (void)reserve;
  std::size_t max_rows = header ? 0 : 1;
  {
    line_breaks lines = breaks;
    for (const char* q = p; q < end; q = next) {
      const char* const e = lines.line_end(q, next);
      if (skip_blanks(q, e) != e) ++max_rows;
    }
  }
  arma::Mat<double> out(max_rows, n_cols, arma::fill::none);
  double* const cells = out.memptr();
  std::size_t n_rows = 0;
  if (!header) {
    for (std::size_t c = 0; c < n_cols; ++c) cells[c * max_rows] = first_record[c];
    n_rows = 1;
  }

  // With blank, tab or comma as separators a number never swallows one, so a
  // field can be parsed where it starts and its end checked afterwards; other
  // separators (and nan(...), which may hold anything) take the careful road:
  // find the field's end first, then parse inside it.
  const char_classes cls(set);
  const bool direct = set.find_first_not_of(" \t,") == std::string::npos;
  std::size_t line_no = 2;
  line_breaks lines = breaks;
  while (p < end) {
    const range line = trim(p, lines.line_end(p, next));
    p = next;
    if (line.first == line.second) continue;
    if (n_rows == max_rows) throw error_debug("Data reader: more records than counted.");

    double* cell = cells + n_rows;
    std::size_t column = 0;
    const char* f = line.first;
    const char* const e = line.second;
    while (true) {
      const char* d = nullptr;
      double v;
      if (direct) {
        const char* q = f;
        while (q != e && cls.pad(*q)) ++q;
        if (parse_real(q, e, v) && q[-1] != ')') {
          while (q != e && cls.pad(*q)) ++q;
          if (q == e || cls.sep(*q)) {
            d = q;
            if (opt.missing && is_code(f, d, *opt.missing)) v = kMissing;
          }
        }
      }
      if (!d) {
        d = f;
        while (d != e && !cls.sep(*d)) ++d;
        if (opt.missing && is_code(f, d, *opt.missing)) {
          v = kMissing;
        } else {
          const char* q = skip_blanks(f, d);
          if (!parse_real(q, d, v) || skip_blanks(q, d) != d) fail_field(line_no, column + 1, f, d);
        }
      }
      if (column < n_cols) {
        *cell = v;
        cell += max_rows;
      }
      ++column;
      if (d == e) break;
      f = d + 1;
      while (f != e && is_blank(*f)) ++f;
    }
    if (column != n_cols) fail_columns(line_no);
    ++n_rows;
    ++line_no;
  }

  // A header without records is as good as no data at all.
  if (n_rows == 0)
    throw error("ERROR: Data file is empty. Specified file path: \"" + path + "\"");
  return out;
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
