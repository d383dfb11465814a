#ifndef VELTO_SEM_FRAMEWORK_NOM_MAX_HPP
#define VELTO_SEM_FRAMEWORK_NOM_MAX_HPP

#include <armadillo>

namespace velto {
namespace sem {

/// The category code of every row of nominal latent values (one column per
/// category but the reference): 1 + the first column holding the row's
/// maximum when that maximum is positive, else 0 (the reference category).
arma::Col<arma::uword> nomMax(const arma::Mat<double>& latent);

/// The dummy codes those rows imply: a 1 in the column of the row's
/// category, none for the reference. Into `codes`, resized only when its
/// shape differs.
void nomDummies(const arma::Mat<double>& latent, arma::Mat<double>& codes);
arma::Mat<double> nomDummies(const arma::Mat<double>& latent);

}  // namespace sem
}  // namespace velto

#endif
