#ifndef VELTO_TESTS_SEM_MODELS_ONE_VAR_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_ONE_VAR_FIXTURES_HPP

// Nested level tables as the sampler keeps them, and continuous covariate
// models built over them with the sampler's fifteen arguments.

#include <armadillo>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/models/covariate/one_var.hpp"

namespace velto {
namespace one_var_test {

using uword = arma::uword;
using selector = sem::estimator::cluster::selector;

/// Levels from the data rows (0) up. Entry j of `parent`, `counts` and
/// `units` links level j to level j + 1; entry j of `rows` gives the unit of
/// level j of every data row (empty at level 0).
struct nested_levels {
  unsigned L;
  std::vector<arma::Col<uword>> parent;
  std::vector<unsigned> counts;
  std::vector<selector> units;
  std::vector<arma::Col<uword>> rows;

  /// `clusters[j]`: the cluster one level up of every unit of level j.
  explicit nested_levels(const std::vector<std::vector<uword>>& clusters)
      : L(static_cast<unsigned>(clusters.size()) + 1) {
    for (const auto& c : clusters) {
      parent.emplace_back(arma::Col<uword>(c));
      counts.push_back(c.empty() ? 0u : static_cast<unsigned>(*std::max_element(c.begin(), c.end()) + 1));
    }
    for (std::size_t j = 0; j < parent.size(); ++j) {
      const arma::vec ids = arma::conv_to<arma::vec>::from(parent[j]);
      units.emplace_back(ids, arma::regspace<arma::vec>(0, static_cast<double>(counts[j]) - 1.0));
    }
    rows.emplace_back();
    arma::Col<uword> unit = arma::regspace<arma::Col<uword>>(0, parent.empty() ? 0 : parent[0].n_elem - 1);
    for (std::size_t j = 0; j < parent.size(); ++j) {
      unit = parent[j].elem(unit);
      rows.push_back(unit);
    }
  }

  /// Number of data rows.
  uword n() const { return parent.empty() ? 0 : parent[0].n_elem; }
  /// Units of level `level`.
  uword units_at(unsigned level) const { return level == 0 ? n() : counts[level - 1]; }
};

/// The sampler's links of a model whose own level is `own`, from there up to
/// the first level flagged without a part (`no_variance`, one flag per level
/// spanned): counts, parents and units for every part but the highest, rows
/// for every part.
struct model_links {
  std::vector<unsigned*> counts;
  std::vector<arma::Col<uword>*> parents;
  std::vector<selector*> units;
  std::vector<arma::Col<uword>*> rows;

  model_links(nested_levels& levels, const unsigned& own, const std::vector<bool>& no_variance) {
    for (unsigned u = own; u < levels.L; ++u) {
      if (no_variance[u - own]) break;
      if (u + 1 < levels.L) {
        counts.push_back(&levels.counts[u]);
        parents.push_back(&levels.parent[u]);
        units.push_back(&levels.units[u]);
      }
      rows.push_back(&levels.rows[u]);
    }
  }
};

/// The sampler's arguments of one continuous covariate model whose own level
/// is `own`; `levels` must outlive every model built from them.
struct model_arguments {
  arma::Mat<double> values;
  arma::Col<uword> missing;
  arma::Col<uword> columns{0};
  std::vector<arma::Col<uword>> predictors;
  double dispersion = 0.0;
  int seed = 1;
  int kind = 0;
  arma::Col<uword> data_columns{0};
  std::vector<bool> no_variance;
  int prior = 2;
  std::vector<double> record;
  unsigned own = 0;

  /// `parts` levels spanned from `own`, none flagged, no predictors.
  model_arguments(const nested_levels& levels, arma::Mat<double> v, unsigned own_level = 0)
      : values(std::move(v)), own(own_level) {
    const unsigned spanned = levels.L - own_level;
    predictors.assign(spanned, arma::Col<uword>());
    no_variance.assign(spanned, false);
  }

  /// `Model`: `sem::OneVar` or a sibling class of the same arguments.
  template <class Model = sem::OneVar>
  std::unique_ptr<Model> build(nested_levels& levels) const {
    const model_links links(levels, own, no_variance);
    return std::make_unique<Model>(values, missing, columns, predictors,
                                   std::make_shared<Random>(seed, 1, dispersion), links.counts,
                                   links.parents, links.units, levels.L, kind, data_columns,
                                   links.rows, no_variance, prior, record);
  }
};

/// One pass of the Gibbs steps of a model of two levels, in the sampler's
/// order, with the designs of the own level (`X0`) and the one above (`X1`).
template <class Model>
void gibbs_steps(Model& m, const arma::Mat<double>& X0, const arma::Mat<double>& X1) {
  m.drawComponent(1, X1, X0);
  m.drawGrandMean(X1);
  m.drawParam(0, X0);
  m.drawParam(1, X1);
  m.drawImputation(X0);
}

/// A one-column matrix of the values.
inline arma::Mat<double> column(std::initializer_list<double> values) {
  return arma::Mat<double>(arma::Col<double>(values));
}

/// `n` clusters of `size` units each, in order.
inline std::vector<uword> blocks(uword n, uword size) {
  std::vector<uword> out;
  for (uword k = 0; k < n; ++k)
    for (uword i = 0; i < size; ++i) out.push_back(k);
  return out;
}

}  // namespace one_var_test
}  // namespace velto

#endif
