#ifndef VELTO_APP_ESTIMATES_HPP
#define VELTO_APP_ESTIMATES_HPP

#include <armadillo>

#include <cstdint>

#include "core/error.hpp"

namespace velto {

/// One draw store of a chain: a column per planned iteration, sized when the
/// chain is built, so storing a draw is a copy into a pre-allocated column.
struct Estimates {
  std::uint32_t next = 0;       ///< columns filled so far
  arma::Mat<double> draws;      ///< one row per stored value, one column per iteration
  arma::Col<double> start;      ///< the stored vector when the chain was built

  Estimates() = default;
  /// `rows` x `columns` zeros.
  Estimates(const arma::uword& rows, const arma::uword& columns, arma::Col<double> first)
      : draws(rows, columns, arma::fill::zeros), start(std::move(first)) {}

  /// Copies `value` into the next column. `error_debug` when it has another
  /// length than a column or the store is full.
  void store(const arma::Col<double>& value) {
    if (value.n_elem != draws.n_rows || next >= draws.n_cols) {
      throw error_debug("Estimates: a draw of " + std::to_string(value.n_elem) +
                        " values does not fit column " + std::to_string(next) + " of a " +
                        std::to_string(draws.n_rows) + " x " + std::to_string(draws.n_cols) +
                        " store.");
    }
    if (value.n_elem > 0) draws.col(next) = value;
    ++next;
  }
};

}  // namespace velto

#endif
