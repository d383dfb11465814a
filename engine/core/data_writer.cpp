/*
 * Writes matrices as text tables through one buffered formatter that chooses integer, fixed or
 * exponent form for a cell. The save functions check their arguments, then scan the columns for
 * large values, because a column's form must be known before its first row is written, and only
 * then open the file. Cells go row by row into the buffer. The formatter's destructor hands over
 * what is left, so its scope has to end before the file is closed.
 */
#include "core/data_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/letter_case.hpp"
#include "core/output_file.hpp"

namespace velto {

namespace {

// True for whole values in the range of int, which keeps the cast in `cell` defined; NaN and
// infinities fail the comparisons.
bool fits_int(double x) {
  return x >= double(std::numeric_limits<int>::min()) &&
         x <= double(std::numeric_limits<int>::max()) && x == std::trunc(x);
}

/// The text of a table, gathered in a buffer and handed to the file in large
/// pieces. Numbers are formatted by `std::to_chars`, which gives the bytes
/// of printf's "%.4f", "%.10e" and "%i" at a fraction of their cost.
class table_text {
 public:
  table_text(FILE* f, bool csv, const std::string& missing_text, double missing_value)
      : f_(f), csv_(csv), missing_text_(missing_text), missing_value_(missing_value) {}
  ~table_text() { flush(); }

  void header(const std::vector<std::string>& names) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      text(names[j]);
      put(j + 1 == names.size() ? '\n' : (csv_ ? ',' : ' '));
    }
  }

  void cell(double x, bool exponent) {
    if (std::isnan(x) && !missing_text_.empty()) {
      text(missing_text_);
      return;
    }
    // NaN gets here only with an empty missing text; its substitute is formatted like any number.
    const double v = std::isnan(x) ? missing_value_ : x;
    char scratch[400];  // "%.4f" of the largest double needs 315
    std::to_chars_result r;
    // Exponent form takes precedence over the csv rule. In csv a whole 3 is written as 3 and 2.5
    // as 2.5000; outside csv they become 3.0000 and 2.5000.
    if (exponent)
      r = std::to_chars(scratch, scratch + sizeof scratch, v, std::chars_format::scientific, 10);
    else if (!csv_)
      r = std::to_chars(scratch, scratch + sizeof scratch, v, std::chars_format::fixed, 4);
    else if (fits_int(v))
      r = std::to_chars(scratch, scratch + sizeof scratch, static_cast<int>(v));
    else
      r = std::to_chars(scratch, scratch + sizeof scratch, v, std::chars_format::fixed, 4);
    field(scratch, static_cast<std::size_t>(r.ptr - scratch));
  }

  void end_cell(bool last) { put(last ? '\n' : (csv_ ? ',' : ' ')); }

  /// One line done: makes room for the next and answers a stop request.
  void end_line() {
    if (used_ + reserve > sizeof buffer_) flush();
    if (interrupt::requested()) throw interrupted();
  }

 private:
  static constexpr std::size_t reserve = 1024;
  FILE* f_;
  bool csv_;
  // Held by reference, so the caller's string must outlive this object.
  const std::string& missing_text_;
  double missing_value_;
  char buffer_[1 << 16];
  std::size_t used_ = 0;

  void flush() {
    if (used_ > 0) std::fwrite(buffer_, 1, used_, f_);
    used_ = 0;
  }
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void append(const char* s, std::size_t n) {
    if (used_ + n > sizeof buffer_) flush();
    // The flush above comes first so that a piece longer than the buffer, written directly, still
    // lands after the earlier text.
    if (n > sizeof buffer_) {
      std::fwrite(s, 1, n, f_);
      return;
    }
    std::memcpy(buffer_ + used_, s, n);
    used_ += n;
  }
  // Right-aligned in twelve characters outside csv ("%12s").
  void field(const char* s, std::size_t n) {
    // Longer text is not cut: 3.5000 gets six blanks, while 1.2345678000e+07 has 16 characters and
    // gets none.
    if (!csv_)
      for (std::size_t k = n; k < 12; ++k) put(' ');
    append(s, n);
  }
  void text(const std::string& s) { field(s.data(), s.size()); }
};

/// Columns whose largest value exceeds 1e7 go into exponent form; NaN takes no part.
void mark_exponents(const arma::Mat<double>& m, arma::uword offset, std::vector<char>& exponent) {
  // 1e7 itself and -5e8 leave a column in fixed form. `offset` maps matrix columns to table
  // columns, and earlier marks stay, so several blocks can share one vector.
  for (arma::uword j = 0; j < m.n_cols; ++j) {
    if (exponent[offset + j]) continue;
    const double* col = m.colptr(j);
    for (arma::uword i = 0; i < m.n_rows; ++i)
      if (col[i] > 1e7) {
        exponent[offset + j] = 1;
        break;
      }
  }
}

}  // namespace

std::string delimeter(const std::string& path) {
  // Only the text after the last dot counts: "x.CSV" gives csv, "x.csv.gz" and "a.csv/out" give
  // dat.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "dat";
  return iequals(trim_blanks(path.substr(dot + 1)), "csv") ? "csv" : "dat";
}

void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::vector<std::string>& names, const std::string& missing_text,
                 double missing_value, bool scientific) {
  if (!names.empty() && names.size() != m.n_cols)
    throw error_debug("Variable names do not match output matrix size!");

  std::vector<char> exponent(m.n_cols, scientific ? 1 : 0);
  if (!scientific) mark_exponents(m, 0, exponent);

  output_file out(path);
  {
    table_text t(out.get(), style == "csv", missing_text, missing_value);
    if (!names.empty()) t.header(names);
    for (arma::uword i = 0; i < m.n_rows; ++i) {
      for (arma::uword j = 0; j < m.n_cols; ++j) {
        t.cell(m.at(i, j), exponent[j]);
        t.end_cell(j + 1 == m.n_cols);
      }
      t.end_line();
    }
  }
  out.close();
}

void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::string& missing_text, double missing_value, bool scientific) {
  save_matrix(m, path, style, std::vector<std::string>(), missing_text, missing_value, scientific);
}

void save_stacked(const std::vector<stacked_block>& blocks, arma::uword columns,
                  const std::string& path, const std::string& style,
                  const std::vector<std::string>& names, const std::string& missing_text,
                  double missing_value, bool scientific) {
  const arma::uword width = columns + 1;
  if (!names.empty() && names.size() != width)
    throw error_debug("Variable names do not match output matrix size!");
  // The null test must precede the width test, which dereferences the pointer. The width limit
  // also keeps `mark_exponents` inside `exponent`, where entry 0 belongs to the block number.
  for (const stacked_block& b : blocks)
    if (b.data == nullptr || b.data->n_cols > columns)
      throw error_debug("A stacked block is wider than its table.");

  std::vector<char> exponent(width, scientific ? 1 : 0);
  if (!scientific) {
    for (const stacked_block& b : blocks) {
      // A block without rows writes no number, so it must not push column 0 into exponent form.
      if (b.data->n_rows > 0 && b.number > 1e7) exponent[0] = 1;
      mark_exponents(*b.data, 1, exponent);
    }
  }

  output_file out(path);
  {
    table_text t(out.get(), style == "csv", missing_text, missing_value);
    if (!names.empty()) t.header(names);
    for (const stacked_block& b : blocks) {
      const arma::Mat<double>& m = *b.data;
      for (arma::uword i = 0; i < m.n_rows; ++i) {
        t.cell(b.number, exponent[0]);
        // With `columns` 0 the number is the whole line.
        t.end_cell(width == 1);
        for (arma::uword j = 1; j < width; ++j) {
          // Table column j holds data column j - 1. With `columns` 3 and a block of 2, j = 1 and 2
          // read the data and j = 3 is a missing cell.
          t.cell(j <= m.n_cols ? m.at(i, j - 1) : arma::datum::nan, exponent[j]);
          t.end_cell(j + 1 == width);
        }
        t.end_line();
      }
    }
  }
  out.close();
}

}  // namespace velto
