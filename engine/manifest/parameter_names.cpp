/*
 * Names the parameters of the imputation models and lists them with running numbers, either as a
 * readable table or as lines of quoted fields. The labels are built first, one list per sampler,
 * level after level. forEachSampler walks the same order and its `list` index picks the list, so
 * the two walks must stay in step. Inside a list the order is variances, coefficients, thresholds,
 * because the printers find where a group starts by counting back from the end.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "manifest/mi.hpp"
#include "manifest/report_text.hpp"
#include "manifest/sampler_columns.hpp"
#include "manifest/sampler_tables.hpp"

namespace velto {
namespace manifest {
namespace {

// Ten dashes after 32 blanks end at character 42, where the parameter rows end too: 2 + 30 + 2 + 6
// + 2.
const char* const labelRule = "                                ----------\n";

// The group of label j of a list of S labels that ends with B coefficients
// and T thresholds.
const char* groupWord(std::size_t j, std::size_t S, int B, int T) {
  // B + T must not exceed S, or the unsigned difference wraps. With S = 7, B = 3 and T = 2, labels
  // 0 and 1 are variances, 2 to 4 betas, 5 and 6 thresholds.
  const std::size_t coefficients = S - static_cast<std::size_t>(B + T);
  if (j < coefficients) return "Variance";
  if (j < S - static_cast<std::size_t>(T)) return "Beta";
  return "Threshold";
}

}  // namespace

std::vector<std::vector<std::string>> MI::parameterNames(std::vector<std::string> names) const {
  std::vector<std::vector<std::string>> out;
  for (std::size_t p = 0; p < levels.size(); ++p) {
    const Level& level = levels[p];
    // The level's own number, not its position: a lower level without an
    // incomplete variable has no entry in `levels`.
    const int lvl = level.level;
    const std::size_t count = samplerColumns(level).size();
    for (std::size_t v = 0; v < count; ++v) {
      const int i = static_cast<int>(v);
      std::vector<std::string> labels;
      const std::size_t above = level.getZ(i).size();
      // Numbering starts one level above the sampler's own: at level 1, two entries give "L2" and
      // "L3".
      for (std::size_t k = 0; k < above; ++k)
        labels.push_back("L" + std::to_string(lvl + 1 + static_cast<int>(k)) + " Intercept (i)");
      labels.push_back("Residual Var.");

      int remembered = -1;
      int category = 1;
      for (const uword m : level.getX(i)) {
        if (m == interceptCol[0]) {
          labels.push_back("Intercept");
          continue;
        }
        const int t = types[m];
        // Neighbouring columns that share a type of 3 or more count as categories of one variable:
        // types 3, 3, 4 give 1, 2, 1.
        category = (t >= 3 && t == remembered) ? category + 1 : 1;
        remembered = t;
        labels.push_back(getName(static_cast<int>(varCols[m - 1]), t, category, names));
      }

      // Cluster means: each entry named by its source column and numbered by
      // the level at which it is taken, read from the layout of the mean
      // matrix (a column's means stand together, nearest level first), so
      // that a screened-out mean shifts no other mean's number.
      const arma::Col<uword> means = getM(static_cast<int>(p), i);
      remembered = -1;
      category = 1;
      bool first = true;
      uword previous = 0;
      for (const uword e : means) {
        const uword m = meanSource[e] + 1;
        const int t = types[m];
        const bool same = !first && m == previous;
        // A column with means at two levels stands here twice but stays one category: sources a,
        // a, b, all of type 3, give 1, 1, 2.
        if (t >= 3 && t == remembered) {
          if (!same) ++category;
        } else if (!same) {
          remembered = t;
          category = 1;
        }
        // Step back to the column's first mean; the distance from it raises the level. With
        // levelOf 1 and means at entries 4 and 5, entry 5 gives 1 + 1 + 1 = 3, so "L3: ".
        uword start = e;
        while (start > 0 && meanSource[start - 1] == meanSource[e]) --start;
        const int at = levelOf[m] + 1 + static_cast<int>(e - start);
        labels.push_back("L" + std::to_string(at) + ": " +
                         getName(static_cast<int>(varCols[m - 1]), t, category, names) + ".mean");
        previous = m;
        first = false;
      }

      for (int t = 1; t <= level.getTCount(i); ++t) labels.push_back("Tau " + std::to_string(t));
      out.push_back(std::move(labels));
    }
  }
  return out;
}

void MI::printParameterLabels(FILE* out, const std::vector<std::string>& names) const {
  const std::vector<std::vector<std::string>> labels = parameterNames(names);
  const std::string cells = std::string(8, ' ') + " \n";
  int counter = 1;
  forEachSampler(*this, out, [&](const SamplerEntry& s) {
    const std::vector<std::string>& S = labels[s.list];
    std::fprintf(out, "\nMissing variable: %-11s\n", columnName(s.column, names).c_str());
    std::fprintf(out, "%s", "\n");
    std::fprintf(out, "%-32.32s %8s \n", "Parameters", "Param #");
    std::fprintf(out, "%s", labelRule);
    // Each dimension repeats the whole label list under new numbers: 5 labels in 2 dimensions use
    // up 10.
    for (int d = 1; d <= s.dimensions; ++d) {
      if (s.dimensions > 1)
        dummyCodeHeading(out, nominalCategory(nomCols, nomCategories, types[s.column] - 3, d), cells);
      std::fprintf(out, "%-32.32s %8s \n", "Variances:", "");
      for (std::size_t j = 0; j < S.size(); ++j) {
        if (j == S.size() - static_cast<std::size_t>(s.coefficients + s.thresholds))
          std::fprintf(out, "%-32.32s %8s \n", "Coefficients:", "");
        // Without thresholds this index equals S.size(), which j never reaches, so the heading is
        // left out.
        if (j == S.size() - static_cast<std::size_t>(s.thresholds))
          std::fprintf(out, "%-32.32s %8s \n", "Thresholds:", "");
        std::fprintf(out, "  %-30.30s  %6i  \n", S[j].c_str(), counter++);
      }
    }
    std::fprintf(out, "%32s %8s \n", "", "");
    std::fprintf(out, "%s", labelRule);
  });
}

void MI::printParameterLabelsFile(FILE* out, const std::vector<std::string>& names) const {
  const std::vector<std::vector<std::string>> labels = parameterNames(names);
  std::fprintf(out, "%s", "\"manifest\" \"manifest\" \"manifest\" 0\n");
  int counter = 1;
  // The null stream keeps level headings out of the data lines. The walk and the counting match
  // printParameterLabels, so a parameter has the same number in both outputs.
  forEachSampler(*this, nullptr, [&](const SamplerEntry& s) {
    const std::vector<std::string>& S = labels[s.list];
    for (int d = 1; d <= s.dimensions; ++d) {
      const std::string name = getName(static_cast<int>(varCols[s.column - 1]), types[s.column], d, names);
      for (std::size_t j = 0; j < S.size(); ++j)
        std::fprintf(out, "\"%s\" \"%s\" \"%s\" %i\n", name.c_str(),
                     groupWord(j, S.size(), s.coefficients, s.thresholds), S[j].c_str(), counter++);
    }
  });
}

}  // namespace manifest
}  // namespace velto
