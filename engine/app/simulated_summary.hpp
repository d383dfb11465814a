#ifndef VELTO_APP_SIMULATED_SUMMARY_HPP
#define VELTO_APP_SIMULATED_SUMMARY_HPP

#include <armadillo>

#include <cstdio>
#include <string>
#include <vector>

namespace velto {

/// Prints the table of a simulated data set: mean, variance and standard
/// deviation of every column (`names` one per column); when the data hold
/// missing values, of each column's observed values, with a note and the
/// share of missing values. Flushes `out`.
void printSimulatedSummary(std::FILE* out, const arma::Mat<double>& data,
                           const std::vector<std::string>& names);

}  // namespace velto

#endif
