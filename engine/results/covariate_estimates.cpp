/*
 * Prints the estimates of the covariate models, one table per model with grand means, then a
 * section for each level, then thresholds. It works in two passes: the first builds the row labels
 * of all models and counts them, the second prints them while one row counter runs through the
 * summary without a reset. The labels must therefore come in exactly the order in which the draws
 * are stored. Size mismatches throw in the first pass, before any output is written.
 */
#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "results/parameter_label_walk.hpp"
#include "results/summary.hpp"
#include "results/value_cell.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace velto {
namespace sem {
namespace {

const char* const rule_text = "                                -";
// Eleven characters, the width of one value cell including its blanks.
const char* const dashes = "-----------";

// The row labels of one modelled level of a covariate model, and whether
// each is a variance (or covariance) row.
struct level_rows {
  // Runs parallel to `variance`; rows should be added through `add`, which keeps the two vectors
  // the same length.
  std::vector<std::string> labels;
  std::vector<char> variance;

  void add(std::string label, bool is_variance) {
    labels.push_back(std::move(label));
    variance.push_back(is_variance ? 1 : 0);
  }
};

}  // namespace

void Mcmc::printCovariates(FILE* out, const VariableList& list, const Summary& summary) const {
  const arma::Mat<double> S = summary.summary();
  const std::vector<std::string> cols = summary.colNames();
  // Cells are read by the index of the column name, so there must be at least as many columns as
  // names. Further columns are tolerated and not printed.
  if (S.n_cols < cols.size())
    throw error_debug("The estimates hold fewer columns than their names.");

  const std::vector<std::string> names = parameter_label_walk::column_names(list);
  // Resolves a predictor in two steps: its index selects an entry of `covariate_columns`, and that
  // entry selects the name. Both are bounds-checked, and the reference returned points into
  // `names`.
  const auto covariate_name = [&](arma::uword k) -> const std::string& {
    if (k >= covariate_columns.size() || covariate_columns[k] >= names.size())
      throw error_debug("No name for covariate column " + std::to_string(k) + ".");
    return names[covariate_columns[k]];
  };

  // Variables are matched to `covariate_models` by position, so fixed ones, which have no model,
  // must be dropped here without disturbing the order.
  std::vector<std::shared_ptr<data::variable>> modelled;
  for (const auto& v : list.covarAndOutMeans()) {
    if (!v->fixed()) modelled.push_back(v);
  }
  if (modelled.size() < covariate_models.size())
    throw error_debug("The covariate models do not match the variable list.");

  // Labels first: the summary must hold a row for every label before
  // anything is printed.
  struct model_rows {
    std::vector<std::string> means;
    std::vector<std::pair<unsigned, level_rows>> levels;  // printed level number
    unsigned thresholds = 0;
  };
  std::vector<model_rows> layout(covariate_models.size());
  arma::uword needed = 0;
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    const Variable& model = *covariate_models[m];
    const data::variable& var = *modelled[m];
    model_rows& rows = layout[m];
    const std::vector<std::string> dummies = var.names();
    // A nominal variable has one grand mean for each of its dummy codes, any other variable a
    // single one.
    if (model.nominal) {
      for (const std::string& d : dummies) rows.means.push_back("Grand Mean: " + d);
    } else {
      rows.means.push_back("Grand Mean");
    }
    const int above = static_cast<int>(model.levels_above);
    // Step 0 is the variable's own level, and each further step is one level higher.
    for (int l = 0; l <= above; ++l) {
      const auto at = static_cast<std::size_t>(l);
      // A skipped level gets neither heading nor rows. The test comes before the predictor check,
      // so such a level needs no predictor entry; a level past the end of `level_skipped` counts
      // as not skipped.
      if (at < model.level_skipped.size() && model.level_skipped[at]) continue;
      if (at >= model.level_predictors.size())
        throw error_debug("No predictors for a level of a covariate model.");
      level_rows level;
      const arma::Col<arma::uword>& predictors = model.level_predictors[at];
      if (!model.nominal) {
        for (const arma::uword p : predictors) level.add(covariate_name(p), false);
        level.add("Residual Var.", true);
      } else {
        // Slopes are grouped by dummy code: all predictors of the first code, then all of the
        // second.
        for (const std::string& d : dummies)
          for (const arma::uword p : predictors) level.add(d + " ~ " + covariate_name(p), false);
        // Walks one triangle of the covariance matrix, diagonal included. Codes a and b give
        // Var(a), Cov(b, a), Var(b), which makes three rows.
        for (std::size_t a = 0; a < dummies.size(); ++a)
          for (std::size_t b = a; b < dummies.size(); ++b)
            level.add(a == b ? "Var(" + dummies[a] + ")"
                             : "Cov(" + dummies[b] + ", " + dummies[a] + ")",
                      true);
      }
      needed += level.labels.size();
      // With `own_level` 0, step 0 is printed as level 1 and step 1 as level 2.
      rows.levels.emplace_back(static_cast<unsigned>(l) + model.own_level + 1, std::move(level));
    }
    if (!model.nominal) rows.thresholds = model.numThresh();
    needed += rows.means.size() + rows.thresholds;
  }
  // Surplus rows are accepted; only a shortage, which would make the second pass read past the
  // matrix, is refused.
  if (S.n_rows < needed)
    throw error_debug("The estimates hold fewer rows than the covariate models need.");

  std::size_t iterations = 0;
  for (const auto& chain : summary.chains) iterations += chain.n_cols;
  if (summary.chains.size() == 1)
    std::fprintf(out, "  Summaries based on %i iterations using 1 chain.\n",
                 static_cast<int>(iterations));
  else
    std::fprintf(out, "  Summaries based on %i iterations using %i chains.\n",
                 static_cast<int>(iterations), static_cast<int>(summary.chains.size()));

  const auto empty_cells = [&]() {
    for (std::size_t c = 0; c < cols.size(); ++c) std::fprintf(out, "%10s ", "");
  };
  const auto closing_rule = [&]() {
    std::fprintf(out, "\n%s", rule_text);
    for (std::size_t c = 0; c < cols.size(); ++c) std::fputs(dashes, out);
  };
  // A held parameter (the first threshold, say) shows its value as the
  // outcome tables show fixed values, when the first column is a location.
  const std::vector<double> held = report::held_values(summary);
  // The "@ value" form makes sense only if the first column is a mean or median, and
  // `print_fixed_values` turns it off in favour of ordinary cells.
  const bool fixed_form = !print_fixed_values && !cols.empty() &&
                          (cols[0] == "Mean" || cols[0] == "Median");
  // Writes one row of cells. A finite entry in `held` marks a held parameter, shown for example as
  // "@ 0.000" followed by dashes; a non-finite or absent entry leads to the ordinary cells.
  // `variance` blanks the columns that `Summary::supress` names.
  const auto cells = [&](arma::uword row, bool variance) {
    if (fixed_form && row < held.size() && std::isfinite(held[row])) {
      for (std::size_t c = 0; c < cols.size(); ++c) {
        if (c == 0) {
          char cell[64];
          std::snprintf(cell, sizeof cell, "@ %.3f", held[row]);
          std::fprintf(out, " %9s ", cell);
        } else {
          std::fprintf(out, " %9s ", "---");
        }
      }
      return;
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (variance && Summary::supress(cols[c]))
        std::fprintf(out, " %9s ", "---");
      else
        report::value_cell(out, S(row, c));
    }
  };

  // Shared by all models and increased once per printed label, so a label printed without a call
  // to `cells` would shift every row after it.
  arma::uword row = 0;
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    const Variable& model = *covariate_models[m];
    const data::variable& var = *modelled[m];
    const char* name = var.name.c_str();

    std::fputs("\n", out);
    // An outcome appears here only because its means are needed for centering, hence its own
    // heading and note. The other headings speak of predictors if there are outcome models and of
    // plain variables if not.
    if (var.usage() == data::usage_outcome) {
      std::fprintf(out, "\nMeans Model:        %-11s\n", name);
      std::fputs(
          "\n    NOTE: This model is used to estimate the grand mean and latent group means "
          "needed \n"
          "          to center outcome variables that appear as predictors in other models.\n",
          out);
    } else if (outcomes) {
      std::fprintf(out, model.has_missing ? "\nMissing predictor:  %-11s\n"
                                          : "\nComplete predictor: %-11s\n",
                   name);
    } else {
      std::fprintf(out, model.has_missing ? "\nMissing variable:   %-11s\n"
                                          : "\nComplete variable:  %-11s\n",
                   name);
    }

    std::fprintf(out, "\n%-32.32s ", "Parameters");
    for (const std::string& c : cols) std::fprintf(out, "%10s ", c.c_str());
    closing_rule();
    std::fputs("\n\n", out);

    for (const std::string& label : layout[m].means) {
      std::fprintf(out, "%-32.32s ", label.c_str());
      cells(row++, false);
      std::fputs("\n", out);
    }

    for (const auto& level : layout[m].levels) {
      const std::string heading = "Level " + std::to_string(level.first) + ":";
      std::fprintf(out, "\n%-32.32s ", heading.c_str());
      empty_cells();
      std::fputs("\n", out);
      for (std::size_t k = 0; k < level.second.labels.size(); ++k) {
        std::fprintf(out, "  %-30.30s ", level.second.labels[k].c_str());
        // The flag stored with the label decides whether columns are suppressed, so slopes show
        // all their statistics and variances do not.
        cells(row++, level.second.variance[k] != 0);
        std::fputs("\n", out);
      }
    }

    if (layout[m].thresholds > 0) {
      std::fprintf(out, "%-32.32s ", "Thresholds:");
      empty_cells();
      std::fputs("\n", out);
      for (unsigned t = 1; t <= layout[m].thresholds; ++t) {
        const std::string label = "Tau " + std::to_string(t);
        std::fprintf(out, "  %-30.30s ", label.c_str());
        // Thresholds are passed as variance rows, so the same columns are dashed out for them.
        cells(row++, true);
        std::fputs("\n", out);
      }
    }

    // An empty row sets the last estimates apart from the closing rule.
    std::fprintf(out, "%-32.32s ", "");
    empty_cells();
    closing_rule();
    std::fputs("\n\n", out);
  }
}

}  // namespace sem
}  // namespace velto
