#ifndef VELTO_APP_BY_GROUP_HPP
#define VELTO_APP_BY_GROUP_HPP

#include <armadillo>

#include <cstdint>
#include <string>

#include "app/input_file.hpp"

namespace velto {

/// One BYGROUP group: its records and its own copy of the script record, on
/// which the group's analysis runs. The copy's `groupRecords` lists the
/// group's records in the whole data set, so its imputations can be put back
/// in place.
struct by_group {
  arma::mat data;          ///< the group's records, all variables, input order
  std::int32_t number = 0; ///< group number, from 1 in ascending group value
  std::string label;       ///< the group value as printed in file names
  InputFile input;         ///< the group's copy of the script record

  /// Analyses the group's records on its copy of the script record; its
  /// warnings stay queued for the caller. Throws what the analysis throws.
  void run();
};

}  // namespace velto

#endif
