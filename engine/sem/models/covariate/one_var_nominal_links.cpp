/*
 * Turns latent means of the nominal covariate into category probabilities and derives from them
 * the centred values handed out. A category's probability is an orthant probability:
 * contrast_limits gives the limits from one row of means, and the category's contrast matrix turns
 * the summed level covariances into the matching covariance. linkInto does this for a whole level,
 * and dev, data and latentMeans subtract either the parent level's probabilities or centre. The
 * const methods share the scratch members link_cov, contrast_cov and limits, so calls on one
 * object must not overlap.
 */
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/orthant_probability.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

// Row j of D_c M': z_c, then z_c - z_k for k != c ascending.
void contrast_limits(const arma::Mat<double>& M, const uword& j, const uword& c,
                     arma::Col<double>& a) {
  const uword q = M.n_cols;
  // For the row (0.5, -0.2, 1.0) and c = 0 the limits are 0.5, 0.7 and -0.5. The order has to
  // match the rows of contrasts[c], which gives the covariance of the same contrasts.
  a[0] = M(j, c);
  for (uword k = 0, r = 1; k < q; ++k)
    if (k != c) a[r++] = M(j, c) - M(j, k);
}

}  // namespace

double OneVarNominal::mvnphi(const arma::Col<double>& a, const arma::Mat<double>& S,
                             double* error_estimate, int* samples) const {
  return orthantProbability(a, S, *rng, error_estimate, samples);
}

// Sums covariances 0 to l - 1, the variation below level l. Index 0 is taken unconditionally, so l
// = 0 and l = 1 both give the first matrix, and l = 3 gives the first three.
void OneVarNominal::levelSum(const int& l, arma::Mat<double>& S) const {
  S = level_covariances.at(0);
  for (int i = 1; i < l; ++i) S += level_covariances.at(static_cast<std::size_t>(i));
}

// Fills out with one row per row of M and one column per category. out must not be M itself, since
// it is resized before M is read.
void OneVarNominal::linkInto(const arma::Mat<double>& M, const int& l,
                             arma::Mat<double>& out) const {
  const uword k = q();
  if (M.n_cols != k)
    throw error_debug("Latent means of " + std::to_string(M.n_cols) + " columns for a nominal "
                      "covariate model of " + std::to_string(k) + ".");
  levelSum(l, link_cov);
  out.set_size(M.n_rows, k);
  limits.set_size(k);
  for (uword c = 0; c < k; ++c) {
    const arma::Mat<double>& D = contrasts[c];
    // The covariance depends on the category and not on the row, so it is formed once per column
    // and only the limits change in the inner loop.
    contrast_cov = D * link_cov * D.t();
    for (uword j = 0; j < M.n_rows; ++j) {
      contrast_limits(M, j, c, limits);
      out(j, c) = mvnphi(limits, contrast_cov, nullptr, nullptr);
    }
  }
}

arma::Mat<double> OneVarNominal::latentMeanLink(const arma::Mat<double>& M, const int& l) const {
  arma::Mat<double> out;
  linkInto(M, l, out);
  return out;
}

// Same calculation as linkInto for a single row, but with the covariances of every level summed,
// because around the grand mean all levels vary.
arma::Mat<double> OneVarNominal::gmLink(const arma::Row<double>& mu) const {
  const uword k = q();
  if (mu.n_elem != k) throw error_debug("A grand mean of the wrong length for a nominal covariate model.");
  link_cov = level_covariances.at(0);
  for (std::size_t i = 1; i < level_covariances.size(); ++i) link_cov += level_covariances[i];
  arma::Mat<double> out(1, k);
  const arma::Mat<double> M = mu;
  limits.set_size(k);
  for (uword c = 0; c < k; ++c) {
    const arma::Mat<double>& D = contrasts[c];
    contrast_cov = D * link_cov * D.t();
    contrast_limits(M, 0, c, limits);
    out(0, c) = mvnphi(limits, contrast_cov, nullptr, nullptr);
  }
  return out;
}

arma::Mat<double> OneVarNominal::dev(const unsigned& l) const {
  const unsigned J = static_cast<unsigned>(components.size());
  if (l >= J) throw error_debug("Deviation does not exist");
  arma::Mat<double> out;
  // The top level is handled first: it has no component above it, so components[l + 1] below would
  // be out of range, and centre takes the parent's place.
  if (l + 1 == J) {
    linkInto(components[l]->scores, static_cast<int>(l), out);
    out.each_row() -= centre;
    return out;
  }
  if (l == 0) {
    out = own->dummy_codes;
  } else {
    linkInto(components[l]->scores, static_cast<int>(l), out);
  }
  arma::Mat<double> up;
  linkInto(components[l + 1]->scores, static_cast<int>(l + 1), up);
  // parent[i] is the row in up of the cluster that unit i belongs to, so units of one cluster all
  // lose the same row of probabilities.
  const arma::Col<uword>& parent = *parent_index[l];
  for (uword c = 0; c < out.n_cols; ++c)
    for (uword i = 0; i < out.n_rows; ++i) out(i, c) -= up(parent[i], c);
  return out;
}

arma::Mat<double> OneVarNominal::data() const {
  switch (centring()) {
    case lm::cgm: {
      arma::Mat<double> D = own->dummy_codes;
      D.each_row() -= centre;
      return expanded(D, 0);
    }
    case lm::cwc:
      return expanded(dev(0), 0);
    default:
      return expanded(own->dummy_codes, 0);
  }
}

arma::Mat<double> OneVarNominal::latentMeans() const {
  const lm kind_of_means = means_centring();
  if (kind_of_means != lm::noc && kind_of_means != lm::cgm && kind_of_means != lm::cwc)
    throw error_debug("Centering option not recognized!");
  const uword k = q();
  const unsigned J = static_cast<unsigned>(components.size());
  arma::Mat<double> out(data_rows(), k * (J - 1));
  for (unsigned l = 1; l < J; ++l) {
    arma::Mat<double> P;
    if (kind_of_means == lm::cwc) {
      P = dev(l);
    } else {
      linkInto(components[l]->scores, static_cast<int>(l), P);
      if (kind_of_means == lm::cgm) P.each_row() -= centre;
    }
    // Level l owns a block of k columns. With k = 2 and J = 3, level 1 fills columns 0 to 1 and
    // level 2 columns 2 to 3.
    out.cols((l - 1) * k, l * k - 1) = expanded(P, l);
  }
  return out;
}

}  // namespace sem
}  // namespace velto
