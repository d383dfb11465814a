#include "sem/framework/nom_max.hpp"

namespace velto {
namespace sem {

arma::Col<arma::uword> nomMax(const arma::Mat<double>& latent) {
  arma::Col<arma::uword> codes(latent.n_rows, arma::fill::zeros);
  for (arma::uword r = 0; r < latent.n_rows; ++r) {
    // Strictly greater: the first column wins a tie, and NaN never wins.
    double best = 0.0;
    for (arma::uword c = 0; c < latent.n_cols; ++c) {
      if (latent(r, c) > best) {
        best = latent(r, c);
        codes[r] = c + 1;
      }
    }
  }
  return codes;
}

}  // namespace sem
}  // namespace velto
