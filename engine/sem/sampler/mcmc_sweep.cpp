#include <algorithm>
#include <vector>

#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

using index_column = Variable::index_column;

// The predictor blocks handed to the covariate models are columns of the level
// matrices that the sweep rewrites step by step, so each block is gathered
// afresh when it is used. Gathering into memory that only ever grows, kept per
// thread (a sampler is swept by one thread at a time), leaves the sweep
// without allocations once the first sweep has sized it. Two slots, because a
// cluster-level draw reads the blocks of two levels at once.
struct block_memory {
  std::vector<double> slot[2];
};

thread_local block_memory scratch;

// Columns `columns` of `source`, copied into scratch slot `s` and seen as a
// matrix that borrows that memory. Valid until the slot is gathered again.
class gathered {
 public:
  gathered(int s, const arma::Mat<double>& source, const index_column& columns)
      : block(gather(s, source, columns), source.n_rows, columns.n_elem, false, true) {}

  const arma::Mat<double> block;

 private:
  static double* gather(int s, const arma::Mat<double>& source, const index_column& columns) {
    std::vector<double>& memory = scratch.slot[s];
    const std::size_t rows = source.n_rows;
    const std::size_t size = std::max<std::size_t>(1, rows * columns.n_elem);
    if (memory.size() < size) memory.resize(size);
    double* out = memory.data();
    for (arma::uword k = 0; k < columns.n_elem; ++k, out += rows) {
      const double* in = source.colptr(columns[k]);
      std::copy(in, in + rows, out);
    }
    return memory.data();
  }
};

}  // namespace

void Mcmc::oneRep() {
  arma::Mat<double>& W = data;
  std::vector<arma::Mat<double>>& C = level_components;
  const Estimator* estimator = outcomes.get();

  if (estimator != nullptr) outcomes->draw(W);
  if (covariate_models.empty()) return;

  const unsigned L = levels;
  const std::size_t M = covariate_models.size();

  // Level parts, level by level from the data rows up.
  for (unsigned t = 0; t < L; ++t) {
    for (std::size_t i = 0; i < M; ++i) {
      Variable& model = *covariate_models[i];
      const unsigned c = model.own_level;
      if (c > t) continue;
      if (c == t) {
        if (model.kind < 1) continue;
        {
          const gathered X(0, C[t], model.level_predictors[0]);
          model.drawComponent(X.block);
        }
        C[t].cols(model.columns) = model.deviation(0);
        continue;
      }
      const unsigned n = t - c;
      if (!model.isDeviation(n)) continue;
      const bool group_centred = model.centering_kind == 3 && n == 1;
      {
        const gathered Y(0, C[t], model.level_predictors[n]);
        const gathered X(1, C[t - 1], model.level_predictors[n - 1]);
        if (estimator != nullptr && (model.means_kind != 0 || group_centred)) {
          model.drawComponent(*estimator, W, latent_mean_columns[i], n, Y.block, X.block);
          if (group_centred) W.cols(model.data_columns) = model.data();
        } else {
          model.drawComponent(n, Y.block, X.block);
        }
      }
      C[t].cols(model.columns) = model.deviation(n);
      C[t - 1].cols(model.columns) = model.deviation(n - 1);
      if (estimator != nullptr && model.means_kind != 0)
        W.cols(latent_mean_columns[i]) = model.latentMeans();
    }
  }

  // Grand means. Grand-mean centring and centred cluster means are set only
  // when an outcome set is built, so the estimator is there whenever they ask.
  for (std::size_t i = 0; i < M; ++i) {
    Variable& model = *covariate_models[i];
    const unsigned c = model.own_level;
    const unsigned g = model.grandMeanLevel();
    {
      const gathered X(0, C[g], model.level_predictors[g - c]);
      if (model.centering_kind == 2 || model.means_kind > 1) {
        model.drawGrandMean(*estimator, X.block, W, latent_mean_columns[i]);
        W.cols(model.data_columns) = model.data();
      } else {
        model.drawGrandMean(X.block);
      }
    }
    C[g].cols(model.columns) = model.deviation(g - c);
    if (model.means_kind > 1) W.cols(latent_mean_columns[i]) = model.latentMeans();
  }

  // Coefficients and variances of every part.
  for (unsigned t = 0; t < L; ++t) {
    for (std::size_t i = 0; i < M; ++i) {
      const Variable& model = *covariate_models[i];
      const unsigned c = model.own_level;
      if (c > t || !model.isDeviation(t - c)) continue;
      const gathered X(0, C[t], model.level_predictors[t - c]);
      model.drawParam(t - c, X.block);
    }
  }

  // Imputations.
  for (std::size_t i = 0; i < M; ++i) {
    Variable& model = *covariate_models[i];
    const unsigned c = model.own_level;
    {
      const gathered X(0, C[c], model.level_predictors[0]);
      if (estimator != nullptr) {
        model.drawImputation(*estimator, W, X.block);
      } else {
        model.drawImputation(X.block);
      }
    }
    if (model.has_missing) {
      C[c].cols(model.columns) = model.deviation(0);
      W.cols(model.data_columns) = model.data();
    }
  }
}

void Mcmc::computePostDraw() const {}

std::vector<double> Mcmc::getPostDraw() const { return {}; }

}  // namespace sem
}  // namespace velto
