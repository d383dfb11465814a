#ifndef VELTO_MANIFEST_SAMPLER_TABLES_HPP
#define VELTO_MANIFEST_SAMPLER_TABLES_HPP

#include <armadillo>

#include <cstdio>
#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest/report_text.hpp"
#include "manifest/sampler_columns.hpp"

namespace velto {
namespace manifest {

/// One sampler as the printed tables walk them.
struct SamplerEntry {
  const Level& level;
  /// The sampler's index within its level.
  int index;
  /// Its first working column.
  arma::uword column;
  /// Its position among every level's samplers: the index of its label list.
  std::size_t list;
  /// Its dummy dimensions (1 unless nominal), coefficients and thresholds.
  int dimensions, coefficients, thresholds;
};

/// Calls `visit` with every sampler of `mi`, level after level in the order
/// of the parameter vector. With `headings` open, each level's heading is
/// written there first, numbered by the level itself: a lower level without
/// an incomplete variable has no entry in `levels`.
template <class Visit>
void forEachSampler(const MI& mi, FILE* headings, Visit&& visit) {
  const bool single =
      !mi.nClusters.empty() && static_cast<arma::uword>(mi.nClusters.front()) == mi.data.n_rows;
  std::size_t list = 0;
  for (const Level& level : mi.levels) {
    if (headings != nullptr) levelHeading(headings, single, level.level);
    const std::vector<int> cols = samplerColumns(level);
    for (std::size_t v = 0; v < cols.size(); ++v, ++list) {
      const int i = static_cast<int>(v);
      visit(SamplerEntry{level, i, static_cast<arma::uword>(cols[v]), list, level.getNCount(i),
                         level.getBCount(i), level.getTCount(i)});
    }
  }
}

/// The three lines opening a nominal variable's block of category `value`;
/// `cells` ends each line after its 33-character label field.
inline void dummyCodeHeading(FILE* out, const std::string& value, const std::string& cells) {
  std::fprintf(out, "%-32.32s %s", "", cells.c_str());
  std::fprintf(out, "dummy code %-20s  %s", value.c_str(), cells.c_str());
  std::fprintf(out, "%-32.32s %s", "", cells.c_str());
}

}  // namespace manifest
}  // namespace velto

#endif
