/*
 * Tests whether the data can support the models and turns the columns at fault into messages.
 * checkMiss runs its tests in order and throws at the first that fails: something to sample, then
 * a data matrix of full column rank, then three tests per variable that apply when `mice` is set.
 * printWarn does not refuse anything; it queues one warning about the predictors excluded at each
 * level. Both name columns through columnName, which takes a working column counted from 1 and
 * passes its data position and type code to getName.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/warning.hpp"
#include "manifest/report_text.hpp"
#include "manifest/mi.hpp"
#include "manifest/sampler_columns.hpp"

namespace velto {
namespace manifest {
namespace {

// The refusal of the offending columns `cols`, listed after `head`, with
// "\n" and 11 blanks before a name that would reach past 65 characters.
std::string offendingColumns(const std::string& head, const std::vector<std::string>& cols) {
  WrappedNames list(11, false);
  for (const std::string& name : cols) list.add(name);
  return head + std::string(11, ' ') + list.text + "\n" +
         "\n       Use the GIBBS keyword on the OPTIONS command" +
         "\n           to avoid computational problems.";
}

}  // namespace

// Codes below 3 look the name up by data position. From 3 on the code itself points at the nominal
// variable, as code - 3, so its dummy columns share one name: code 5 reads names[2]. A category of
// 1 or more adds `#` and what nominalCategory gives; category 0 leaves the bare name. A position
// past the end of `names` throws from `at`.
std::string MI::getName(int index, int code, int category,
                        const std::vector<std::string>& names) const {
  if (names.empty()) return "Col " + std::to_string(index + 1);
  if (code < 3) return names.at(static_cast<std::size_t>(index));
  const std::string& name = names.at(static_cast<std::size_t>(code - 3));
  if (category < 1) return name;
  return name + "#" + nominalCategory(allNomCols, allNomCategories, code - 3, category);
}

// `c` must be at least 1: c - 1 is unsigned and would wrap for column 0. `types` is indexed by c
// itself.
std::string MI::columnName(uword c, const std::vector<std::string>& names) const {
  return getName(static_cast<int>(varCols[c - 1]), types[c], 0, names);
}

void MI::checkMiss(const std::vector<std::string>& names) const {
  std::size_t samplers = 0;
  for (const Level& level : levels) samplers += samplerColumns(level).size();
  if (samplers == 0) throw error("ERROR: No missing variables in MODEL command.");

  const arma::Mat<double>& X = dataStore.refConst(0);
  if (arma::rank(X) < X.n_cols) {
    // Printed with %f, the largest double takes 309 digits, the point and six decimals, so 400
    // characters hold it.
    char number[400];
    std::snprintf(number, sizeof number, "%f", arma::cond(X.t() * X));
    throw error(std::string("ERROR: Linear dependency detected among variables in MODEL statement.\n") +
                "       Check the input data for multicollinearity.\n" +
                "       Condition number: " + number);
  }

  if (!mice) return;

  // Shared by the three tests below: each throws unless the list is empty, so the next one starts
  // from an empty list.
  std::vector<std::string> offending;
  for (uword i = 0; i < missCols.n_elem; ++i) {
    const uword c = missCols[i];
    const int l = levelOf[c];
    // clusterRows[l - 1] holds the clusters of level l + 1, so a variable at the top level has
    // none to test.
    if (l >= nLevels) continue;
    std::vector<char> missing(data.n_rows, 0);
    for (const uword r : missRows[i]) missing[r] = 1;
    for (const arma::Col<uword>& cluster : clusterRows[static_cast<std::size_t>(l - 1)]) {
      const bool observed =
          std::any_of(cluster.begin(), cluster.end(), [&](uword r) { return missing[r] == 0; });
      if (!observed) {
        offending.push_back(columnName(c, names));
        // One cluster without an observed value is enough; going on could list the variable again.
        break;
      }
    }
  }
  if (!offending.empty())
    throw error(offendingColumns("ERROR: One or more clusters have no complete observations\n"
                                 "       on the following variables.\n\n",
                                 offending));

  for (const Level& level : levels)
    for (const int c : level.checkMICE()) offending.push_back(columnName(static_cast<uword>(c), names));
  if (!offending.empty())
    throw error(offendingColumns("ERROR: The following variables have less complete observations\n"
                                 "       than predictors in the imputation model.\n\n",
                                 offending));

  for (const Level& level : levels)
    for (const int c : level.checkMICERank())
      offending.push_back(columnName(static_cast<uword>(c), names));
  if (!offending.empty())
    throw error(offendingColumns(
        "ERROR: The imputation model of the following variables has linearly\n"
        "       dependent predictors among the records where the variable is observed.\n\n",
        offending));
}

void MI::printWarn(const std::vector<std::string>& names) const {
  std::string text;
  std::string lastName;
  int lastLevel = -1;
  for (std::size_t k = 0; k < levelUse.size(); ++k) {
    // levelUse[0] describes level 2. The inner loop starts at 1 because columnName cannot take
    // column 0.
    const int l = static_cast<int>(k) + 2;
    for (uword c = 1; c < levelUse[k].n_elem; ++c) {
      if (levelUse[k][c] != 0) continue;
      const std::string name = columnName(c, names);
      // Dummy columns of one nominal variable share a name, so neighbours with the same name are
      // listed once. The level is compared too, so that a variable excluded at two levels is
      // reported for both.
      if (lastLevel == l && name == lastName) continue;
      if (text.empty())
        text = "WARNING: Excluding the following variables as predictors at the listed level.\n\n";
      text += "           Variable \"" + name + "\" excluded from level-" + std::to_string(l) +
              " imputation.\n";
      lastName = name;
      lastLevel = l;
    }
  }
  if (text.empty()) return;
  text += "\n";
  text += "         These variables are either orthogonal to all variables at that level\n";
  text += "         (e.g., because they lack variation at that level) or their cluster\n";
  text += "         mean is linearly dependent with another variable at that level.";
  warning::buffer.push_back(std::move(text));
}

}  // namespace manifest
}  // namespace velto
