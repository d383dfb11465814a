#ifndef VELTO_CORE_DATA_WRITER_HPP
#define VELTO_CORE_DATA_WRITER_HPP

#include <armadillo>

#include <string>
#include <vector>

namespace velto {

/// Output style of a path: "csv" when its extension is csv in any letter case
/// (blanks around it ignored), "dat" otherwise.
std::string delimeter(const std::string& path);

/// Writes `m` as text: comma-separated for the style "csv", otherwise in
/// right-aligned columns of twelve characters. A non-empty `names` becomes the
/// header line. NaN cells are written as `missing_text`, or as `missing_value`
/// when that text is empty. Columns whose largest value exceeds 1e7, or every
/// column when `scientific`, are written in exponent form.
/// Throws `error_debug` when `names` is neither empty nor one per column, and
/// `error` when the file cannot be created or written (it is then absent: see
/// `output_file`); the file is not touched before the arguments are checked.
void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::vector<std::string>& names, const std::string& missing_text,
                 double missing_value, bool scientific);

/// The same without a header line.
void save_matrix(const arma::Mat<double>& m, const std::string& path, const std::string& style,
                 const std::string& missing_text, double missing_value, bool scientific);

/// One block of a stacked table: every row of `data` after the leading
/// number; cells past the data's columns are NaN.
struct stacked_block {
  double number;
  const arma::Mat<double>* data;
};

/// Writes the blocks one under another as `save_matrix` writes their joined
/// matrix of `columns` + 1 columns, without building it. Throws `error_debug`
/// when `names` is neither empty nor one per column or a block is wider than
/// `columns`.
void save_stacked(const std::vector<stacked_block>& blocks, arma::uword columns,
                  const std::string& path, const std::string& style,
                  const std::vector<std::string>& names, const std::string& missing_text,
                  double missing_value, bool scientific);

}  // namespace velto

#endif
