/*
 * Turns rows of nominal latent values into category codes or 0/1 dummy columns; both results come
 * from one row scan, so they agree on ties and on the reference.
 */
#include "sem/framework/nom_max.hpp"

namespace velto {
namespace sem {

namespace {

// Strictly greater: the first column wins a tie, and NaN never wins.
arma::uword rowCode(const arma::Mat<double>& latent, const arma::uword& r) {
  // Starting at 0 gives the reference a value of 0: the row (-0.3, -1.2) keeps code 0, while (0.4,
  // 0.9) yields 2.
  double best = 0.0;
  arma::uword code = 0;
  for (arma::uword c = 0; c < latent.n_cols; ++c) {
    if (latent(r, c) > best) {
      best = latent(r, c);
      code = c + 1;
    }
  }
  return code;
}

}  // namespace

arma::Col<arma::uword> nomMax(const arma::Mat<double>& latent) {
  arma::Col<arma::uword> codes(latent.n_rows);
  for (arma::uword r = 0; r < latent.n_rows; ++r) codes[r] = rowCode(latent, r);
  return codes;
}

void nomDummies(const arma::Mat<double>& latent, arma::Mat<double>& codes) {
  if (codes.n_rows != latent.n_rows || codes.n_cols != latent.n_cols)
    codes.set_size(latent.n_rows, latent.n_cols);
  codes.zeros();
  for (arma::uword r = 0; r < latent.n_rows; ++r) {
    const arma::uword c = rowCode(latent, r);
    // Codes count from 1, and 0 - 1 would wrap around in the unsigned type.
    if (c > 0) codes(r, c - 1) = 1.0;
  }
}

arma::Mat<double> nomDummies(const arma::Mat<double>& latent) {
  arma::Mat<double> codes;
  nomDummies(latent, codes);
  return codes;
}

}  // namespace sem
}  // namespace velto
