#include "core/data_writer.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/output_file.hpp"

namespace velto {

namespace {

bool fits_int(double x) {
  return x >= double(std::numeric_limits<int>::min()) &&
         x <= double(std::numeric_limits<int>::max()) && x == std::trunc(x);
}

}  // namespace

std::string delimeter(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "dat";
  return iequals(trim_blanks(path.substr(dot + 1)), "csv") ? "csv" : "dat";
}

void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::vector<std::string>& names, const std::string& missing_text,
                 double missing_value, bool scientific) {
  if (!names.empty() && names.size() != m.n_cols)
    throw error_debug("Variable names do not match output matrix size!");

  const bool csv = style == "csv";

  // Columns whose largest value exceeds 1e7 go into exponent form; NaN takes no part.
  std::vector<char> exponent(m.n_cols, scientific ? 1 : 0);
  if (!scientific) {
    for (arma::uword j = 0; j < m.n_cols; ++j) {
      const double* col = m.colptr(j);
      for (arma::uword i = 0; i < m.n_rows; ++i)
        if (col[i] > 1e7) {
          exponent[j] = 1;
          break;
        }
    }
  }

  output_file out(path);
  FILE* f = out.get();

  if (!names.empty()) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      const bool last = j + 1 == names.size();
      if (csv)
        std::fprintf(f, last ? "%s\n" : "%s,", names[j].c_str());
      else
        std::fprintf(f, last ? "%12s\n" : "%12s ", names[j].c_str());
    }
  }

  const bool text_for_missing = !missing_text.empty();
  for (arma::uword i = 0; i < m.n_rows; ++i) {
    for (arma::uword j = 0; j < m.n_cols; ++j) {
      const double x = m.at(i, j);
      if (std::isnan(x) && text_for_missing) {
        std::fprintf(f, csv ? "%s" : "%12s", missing_text.c_str());
      } else {
        const double v = std::isnan(x) ? missing_value : x;
        if (exponent[j])
          std::fprintf(f, csv ? "%.10e" : "%12.10e", v);
        else if (!csv)
          std::fprintf(f, "%12.4f", v);
        else if (fits_int(v))
          std::fprintf(f, "%i", static_cast<int>(v));
        else
          std::fprintf(f, "%.4f", v);
      }
      std::fputc(j + 1 == m.n_cols ? '\n' : (csv ? ',' : ' '), f);
    }
  }

  out.close();
}

void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::string& missing_text, double missing_value, bool scientific) {
  save_matrix(m, path, style, std::vector<std::string>(), missing_text, missing_value, scientific);
}

}  // namespace velto
