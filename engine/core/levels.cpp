#include "core/levels.hpp"

#include "core/error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

namespace velto {

namespace {

// Rows grouped by the distinct values of one identifier column, found once by
// sorting so that every later pass over a column is linear in the rows.
struct clustering {
  std::vector<unsigned> cluster_of_row;  // cluster number of each row
  unsigned n_clusters = 0;               // 0 when the identifier holds NaN
};

clustering cluster_rows(const arma::Mat<double>& data, arma::uword col) {
  clustering out;
  const arma::uword n_rows = data.n_rows;
  const double* x = data.colptr(col);
  for (arma::uword r = 0; r < n_rows; ++r) {
    if (std::isnan(x[r])) return out;
  }
  std::vector<unsigned> order(n_rows);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [x](unsigned a, unsigned b) { return x[a] < x[b]; });
  out.cluster_of_row.resize(n_rows);
  for (arma::uword i = 0; i < n_rows; ++i) {
    if (i > 0 && x[order[i]] != x[order[i - 1]]) ++out.n_clusters;
    out.cluster_of_row[order[i]] = out.n_clusters;
  }
  if (n_rows > 0) ++out.n_clusters;
  return out;
}

// Every cluster of `inner` lies inside one cluster of the column `outer`.
bool nested_in(const clustering& inner, const double* outer, arma::uword n_rows) {
  std::vector<double> first(inner.n_clusters, std::numeric_limits<double>::quiet_NaN());
  std::vector<char> seen(inner.n_clusters, 0);
  for (arma::uword r = 0; r < n_rows; ++r) {
    const double v = outer[r];
    if (std::isnan(v)) return false;
    const unsigned c = inner.cluster_of_row[r];
    if (!seen[c]) {
      seen[c] = 1;
      first[c] = v;
    } else if (first[c] != v) {
      return false;
    }
  }
  return true;
}

// Per-cluster summary of one column's values, reused across columns.
struct spread_buffers {
  std::vector<double> lo, hi;
  std::vector<unsigned> n_finite, n_other;

  void reset(unsigned n) {
    lo.assign(n, std::numeric_limits<double>::infinity());
    hi.assign(n, -std::numeric_limits<double>::infinity());
    n_finite.assign(n, 0);
    n_other.assign(n, 0);
  }
};

enum class within { constant, partly_missing_constant, varies };

// How a column behaves inside the clusters of one identifier. A cluster's spread
// is 0 when nothing in it is finite or its finite values are all equal; equal
// finite values next to missing ones make it "partly missing".
within classify(const clustering& cl, const double* x, arma::uword n_rows,
                spread_buffers& buf) {
  buf.reset(cl.n_clusters);
  for (arma::uword r = 0; r < n_rows; ++r) {
    const unsigned c = cl.cluster_of_row[r];
    const double v = x[r];
    if (std::isfinite(v)) {
      ++buf.n_finite[c];
      if (v < buf.lo[c]) buf.lo[c] = v;
      if (v > buf.hi[c]) buf.hi[c] = v;
    } else {
      ++buf.n_other[c];
    }
  }
  bool partly_missing = false;
  for (unsigned c = 0; c < cl.n_clusters; ++c) {
    if (buf.n_finite[c] == 0) continue;
    if (buf.lo[c] != buf.hi[c]) return within::varies;
    if (buf.n_other[c] > 0) partly_missing = true;
  }
  return partly_missing ? within::partly_missing_constant : within::constant;
}

}  // namespace

std::vector<int> determineMissing(const arma::Mat<double>& data) {
  std::vector<int> out(data.n_cols, 0);
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double* x = data.colptr(c);
    for (arma::uword r = 0; r < data.n_rows; ++r) {
      if (std::isnan(x[r])) {
        out[c] = 1;
        break;
      }
    }
  }
  return out;
}

std::vector<int> determineNLevels(const arma::Mat<double>& data,
                                  const std::vector<int>& identifiers) {
  const int n = static_cast<int>(identifiers.size());
  const arma::uword n_rows = data.n_rows;
  for (int id : identifiers) {
    if (id < 0 || static_cast<arma::uword>(id) >= data.n_cols) {
      throw error_debug("Identifier column out of range.");
    }
  }

  // Position 0 is the lowest cluster level (most clusters), n - 1 the highest.
  std::vector<clustering> cl;
  cl.reserve(n);
  for (int id : identifiers) cl.push_back(cluster_rows(data, id));
  std::vector<int> pos(n);
  std::iota(pos.begin(), pos.end(), 0);
  std::stable_sort(pos.begin(), pos.end(),
                   [&cl](int a, int b) { return cl[a].n_clusters > cl[b].n_clusters; });
  for (int p = 1; p < n; ++p) {
    if (cl[pos[p]].n_clusters == cl[pos[p - 1]].n_clusters) {
      throw error(
          "ERROR: The identifier variables have the same number of unique clusters.\n"
          "       This is indicative of a cross-classified data set.\n"
          "       Cross-classified data is not supported.");
    }
  }

  for (int k = n - 1; k >= 1; --k) {
    const double* outer = data.colptr(identifiers[pos[k]]);
    for (int l = k - 1; l >= 0; --l) {
      const clustering& inner = cl[pos[l]];
      if (inner.n_clusters == 0) continue;
      if (!nested_in(inner, outer, n_rows)) {
        throw error(
            "ERROR: The identifiers are not fully nested within each other.\n"
            "       This results in a cross-classified data structure.\n"
            "       Cross-classified data is not supported.");
      }
    }
  }

  std::vector<int> levels(data.n_cols, n);
  spread_buffers buf;
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double* x = data.colptr(c);
    for (int j = n - 1; j >= 0; --j) {
      const clustering& clusters = cl[pos[j]];
      if (clusters.n_clusters == 0) continue;
      const within w = classify(clusters, x, n_rows, buf);
      if (w == within::partly_missing_constant) {
        levels[c] = -1;
      } else if (w == within::constant) {
        // A column flagged at a higher level stays flagged: the caller reports
        // it rather than taking a lower level for it.
        if (levels[c] != -1) levels[c] = n - j - 1;
        break;
      }
    }
  }
  return levels;
}

}  // namespace velto
