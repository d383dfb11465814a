/*
 * Reports the sample and cluster sizes, the missing data rates and the variables of the imputation
 * model. Working columns are first sorted into name lists: those in missCols by type, the rest as
 * complete. The lists are built before any printing, and an empty one gets no line.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest/report_text.hpp"
#include "manifest/sampler_columns.hpp"

namespace velto {
namespace manifest {

void MI::printVarInfo(FILE* out, std::vector<std::string> names) const {
  // The indent of 25 is the width of the captions below, so wrapped names line up under the first.
  WrappedNames complete(25, true), continuous(25, true), ordinal(25, true), nominal(25, true);
  std::vector<char> incomplete(types.n_elem, 0);
  int lastNominal = -1;
  for (const uword c : missCols) {
    incomplete[c] = 1;
    const int t = types[c];
    if (t == 0) {
      continuous.add(columnName(c, names));
    } else if (t == 1) {
      ordinal.add(columnName(c, names));
    } else if (t >= 3 && t != lastNominal) {
      // A nominal variable is named once: later columns of the same type are skipped, while a
      // complete one is listed below category by category.
      nominal.add(columnName(c, names));
      lastNominal = t;
    }
  }
  int previous = -1;
  int category = 0;
  for (uword c = 1; c < types.n_elem; ++c) {
    if (incomplete[c]) continue;
    const int t = types[c];
    if (t < 3) {
      complete.add(columnName(c, names));
      continue;
    }
    // Types 3, 3, 4 give categories 1, 2, 1.
    category = t == previous ? category + 1 : 1;
    previous = t;
    complete.add(getName(0, t, category, names));
  }

  const uword n = data.n_rows;
  std::fprintf(out, "%s", "\nDATA INFORMATION:\n\n");
  std::fprintf(out, "  Sample Size:            %llu\n", static_cast<unsigned long long>(n));
  // Stops at the first level with as many clusters as records. With 500 records, counts of 50 and
  // 10 print as levels 2 and 3, while a first count of 500 prints nothing.
  for (std::size_t j = 0; j < nClusters.size() && static_cast<uword>(nClusters[j]) != n; ++j)
    std::fprintf(out, "  Level-%i Clusters:       %i\n", static_cast<int>(j) + 2, nClusters[j]);
  std::fprintf(out, "%s", "  Missing Data Rates:\n\n");
  for (const Level& level : levels) {
    const std::vector<int> cols = samplerColumns(level);
    // The name is looked up by working column but the rate by sampler index k; the two differ once
    // a nominal sampler spans several columns.
    for (std::size_t k = 0; k < cols.size(); ++k)
      std::fprintf(out, "    %18s = %5.2f%%\n",
                   columnName(static_cast<uword>(cols[k]), names).c_str(),
                   level.getMissingDataRate(static_cast<int>(k)));
  }
  std::fprintf(out, "%s", "\n");
  std::fprintf(out, "%s", "\nVARIABLES IN IMPUTATION MODEL:\n\n");
  // The first identifier without an entry in `names` ends the list.
  for (uword j = 0; j < idCols.n_elem && idCols[j] < names.size(); ++j)
    std::fprintf(out, "  Level-%i identifier:     %s\n", static_cast<int>(j) + 2,
                 names[idCols[j]].c_str());
  if (!complete.text.empty())
    std::fprintf(out, "  Complete variables:    %s\n", complete.text.c_str());
  if (!continuous.text.empty())
    std::fprintf(out, "  Incomplete continuous: %s\n", continuous.text.c_str());
  if (!ordinal.text.empty())
    std::fprintf(out, "  Incomplete ordinal:    %s\n", ordinal.text.c_str());
  if (!nominal.text.empty())
    std::fprintf(out, "  Incomplete nominal:    %s\n", nominal.text.c_str());
  std::fprintf(out, "%s", "\n");
  std::fflush(out);
}

}  // namespace manifest
}  // namespace velto
