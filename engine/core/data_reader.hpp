#ifndef VELTO_CORE_DATA_READER_HPP
#define VELTO_CORE_DATA_READER_HPP

#include <armadillo>

#include <cstdint>
#include <string>
#include <vector>

namespace velto {

/// Reads a numeric text data file into a records x variables matrix, NaN for
/// missing values. With an empty `names` the first line is a header of names
/// that fills it; otherwise the first line is the first record. A field whose
/// trimmed text equals `missing` is missing; with an empty code the call is
/// `readData_fast`. An empty `delimiter` is detected from the first line (blank
/// or tab, or comma). `reserve` is the expected number of records. Every
/// failure is an `error` carrying the complete message.
arma::Mat<double> readData(const std::string& path, std::vector<std::string>& names,
                           std::string missing, std::string delimiter, std::uint64_t reserve);

/// The reader without a missing-value code. It trims header names and refuses
/// names holding a space.
arma::Mat<double> readData_fast(const std::string& path, std::vector<std::string>& names,
                                std::string delimiter, std::uint64_t reserve);

}  // namespace velto

#endif
