#ifndef VELTO_CORE_DUMMY_CODING_HPP
#define VELTO_CORE_DUMMY_CODING_HPP

#include <armadillo>

#include <vector>

namespace velto {

/// Distinct values of a column in ascending order, without missing values. With
/// a finite missing-value code: the values other than the code (none at all when
/// the column holds NaN). With a code that is not finite: the finite values.
arma::Col<double> dummyvalues(const arma::Col<double>& column, double missing_code);

/// Category list of a nominal variable: the distinct values with a finite
/// reference value moved to the front (`error_debug` when it is not among
/// them); without a reference the smallest value comes first.
std::vector<double> dummyvalues(const arma::Col<double>& column, double reference,
                                double missing_code);

/// 0/1 indicators of every category after the first (the reference); missing
/// rows hold the missing-value code in every indicator.
arma::Mat<double> dummycode(const arma::Col<double>& column, const std::vector<double>& categories,
                            double missing_code);

}  // namespace velto

#endif
