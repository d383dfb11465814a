/*
 * Lays out one model's part of the summary matrix as a text table and supplies the cell, label and
 * rule printing that other result tables share. The rows of a model are expected in a fixed order:
 * for each category the parameters, then the standardized values, then the explained variances.
 * print_outcome_table turns that order into row numbers, picks headings from label prefixes, and
 * lets the layout print each row either as statistics or as one fixed value. It advances the
 * caller's offset by the count that outcome_rows predicts, so the two must change together.
 */
#include "results/outcome_table.hpp"

#include <cmath>
#include <utility>

#include "core/error.hpp"
#include "evaluate/parser.hpp"
#include "model/model.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"
#include "results/value_cell.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {
namespace report {
namespace {

const char* const rule_text = "                                -";
// One run per column, as wide as the 11 characters of a "%10s " heading or a " %9s " cell;
// changing one width means changing all.
const char* const dashes = "-----------";

// Longest row label, and longest continuation line, built from whole tokens.
constexpr std::size_t label_width = 29;
// Both widths stay below the print formats, 30 and 28 characters, so a line joined from several
// tokens is not cut by its format.
constexpr std::size_t continuation_width = 27;

// Section of the parameter rows, chosen by the label's prefix.
enum class section { none, variances, coefficients, thresholds, transformation };

// All four prefixes are exactly prefix_length characters long, padding included. The section test
// compares that many characters and the row name starts right after them, so a new prefix must be
// padded to the same length.
const std::string variance_prefix = "Variance : ";
const std::string fixed_prefix = "   Fixed : ";
const std::string threshold_prefix = "Threshold: ";
const std::string transform_prefix = "Transform: ";
constexpr std::size_t prefix_length = 11;

// Categories of the model's rows: the dummy codes of a nominal outcome, else
// one without a name.
std::vector<std::string> categories(const Model& model) {
  if (model.kind() == data::nominal && !model.outcomes.empty() && model.outcomes[0].variable)
    return model.outcomes[0].variable->names();
  // One empty name rather than an empty list: the category loop still runs once, and outcome_rows
  // multiplies by one instead of zero.
  return {""};
}

// Continuation names of a residual covariance block, broken every 89
// characters after the first 70.
std::string block_heading(const Model& model) {
  std::string text;
  std::size_t breaks = 0;
  for (const std::string& name : model.names()) {
    // The size includes the inserted headings: 89 is the 19 characters of the line break and
    // heading plus another 70 of names. Breaks therefore come once the text reaches 70, then 159.
    // The test runs before a name is added, so a line can run past its limit by that name.
    if (text.size() >= breaks * 89 + 70) {
      text += "\nCovariance Matrix:";
      ++breaks;
    }
    if (!text.empty()) text += " ";
    text += name;
  }
  return text;
}

// The names centred one way, wrapped under the first name.
std::string centred_list(const std::vector<std::string>& names) {
  std::string text;
  std::size_t lines = 1;
  for (const std::string& name : names) {
    // The first break comes once the text is longer than 40 characters (65 < size + 25), the
    // second beyond 105. An empty list yields an empty string, which the caller takes as nothing
    // centred this way.
    if (65 * lines < text.size() + 25) {
      text += "\n                    ";
      ++lines;
    }
    text += " " + name;
  }
  return text;
}

// True as soon as one member of the block has either of the two scale links; the block's heading
// then speaks of average covariances.
bool has_scale_member(const Model& block, const ModelList& models) {
  for (const unsigned position : models.find_multi(block)) {
    if (position >= models.models.size()) throw error_debug("Block member not found.");
    const int link = models.models[position].link;
    if (link == model::link_yjt_scale || link == model::link_with_scale) return true;
  }
  return false;
}

// Checked lookup, so that a parameter list out of step with the printed rows raises an error
// instead of reading past the end. The result refers into `list`, which must outlive it.
const model::parameter& coefficient(const std::vector<model::parameter>& list, std::size_t at) {
  if (at >= list.size())
    throw error_debug("The coefficient list is shorter than the model's coefficient rows.");
  return list[at];
}

}  // namespace

estimate_layout::estimate_layout(FILE* out, const arma::Mat<double>& table,
                                 const std::vector<std::string>& names)
    : out(out), table(table), names(names) {
  // Cells are read by the index of their column name, so the table needs at least as many columns
  // as names; extra ones are ignored.
  if (table.n_cols < names.size())
    throw error_debug("The estimates hold fewer columns than their names.");
  hidden_.reserve(names.size());
  // Worked out once per column here, as the row printers consult it for every cell.
  for (const std::string& n : names) hidden_.push_back(Summary::supress(n) ? 1 : 0);
  // Held values replace statistics only when the first column is a location statistic, because
  // that is the column `fixed` prints the value in.
  fixed_form_ = !Mcmc::print_fixed_values && !names.empty() &&
                (names[0] == "Mean" || names[0] == "Median");
}

// The vector is indexed by summary row, like the table; until this is called no row counts as
// held.
void estimate_layout::hold(std::vector<double> values) { held_ = std::move(values); }

// A row past the end of the list or with a non-finite entry is not held, and `value` is then left
// unset. With held values {NaN, 1.0}, row 0 prints its statistics, row 1 prints "@ 1.000" and row
// 2 prints its statistics again.
bool estimate_layout::held(arma::uword row, double& value) const {
  if (!fixed_form_ || row >= held_.size() || !std::isfinite(held_[row])) return false;
  value = held_[row];
  return true;
}

// Leaves the line open, since `rule` begins with the line break that ends it.
void estimate_layout::heading() const {
  std::fprintf(out, "%-32.32s ", "Parameters");
  for (const std::string& n : names) std::fprintf(out, "%10s ", n.c_str());
}

// Ends the current line first and leaves its own open, so callers add the line breaks that follow.
void estimate_layout::rule() const {
  std::fprintf(out, "\n%s", rule_text);
  for (std::size_t c = 0; c < names.size(); ++c) std::fputs(dashes, out);
}

std::vector<std::string> estimate_layout::name(const std::string& label,
                                               std::size_t threshold) const {
  if (label.size() <= threshold) {
    std::fprintf(out, "  %-30.30s ", label.c_str());
    return {};
  }
  // Parsing is put off until the label is known to be too long.
  return name(label, evaluate::parse(label), threshold);
}

std::vector<std::string> estimate_layout::name(const std::string& label,
                                               const std::vector<std::string>& tokens,
                                               std::size_t threshold) const {
  if (label.size() <= threshold) {
    std::fprintf(out, "  %-30.30s ", label.c_str());
    return {};
  }
  std::string shown;
  std::size_t used = 0;
  // Takes whole tokens while they fit in 29 characters. Tokens of 12, 5 and 20 characters print
  // the first two, 17 in all, because the third would make 37; it is returned for `continuation`.
  while (used < tokens.size() && shown.size() + tokens[used].size() <= label_width)
    shown += tokens[used++];
  std::fprintf(out, "  %-30.30s ", shown.c_str());
  return std::vector<std::string>(tokens.begin() + static_cast<std::ptrdiff_t>(used),
                                  tokens.end());
}

// Packs the left-over tokens into as few indented lines as their order allows. Call it after the
// row's values and line break, or the text lands among the cells; with nothing left over it prints
// nothing.
void estimate_layout::continuation(const std::vector<std::string>& rest) const {
  std::string line;
  for (const std::string& token : rest) {
    if (line.size() + token.size() > continuation_width) {
      std::fprintf(out, "    %-28.28s\n", line.c_str());
      line = token;
    } else {
      line += token;
    }
  }
  if (!line.empty()) std::fprintf(out, "    %-28.28s\n", line.c_str());
}

// Prints the statistics of every column, including those that `guarded` replaces by dashes. A held
// value takes precedence in both.
void estimate_layout::plain(arma::uword row) const {
  double value;
  if (held(row, value)) return fixed(value);
  for (std::size_t c = 0; c < names.size(); ++c) value_cell(out, table(row, c));
}

void estimate_layout::guarded(arma::uword row) const {
  double value;
  if (held(row, value)) return fixed(value);
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (hidden_[c])
      std::fprintf(out, " %9s ", "---");
    else
      value_cell(out, table(row, c));
  }
}

// Takes the numbers from a copied row; `row` serves only to find a held value, so it must be the
// index the copy came from.
void estimate_layout::values(const arma::Row<double>& stored, bool guard,
                             arma::uword row) const {
  double value;
  if (held(row, value)) return fixed(value);
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (guard && hidden_[c])
      std::fprintf(out, " %9s ", "---");
    else
      value_cell(out, stored[c]);
  }
}

// Shows the value once, marked with "@", and dashes elsewhere: 0.5 gives "@ 0.500" in the first
// column. The buffer bounds the text, so a huge value is cut short rather than overrunning it.
void estimate_layout::fixed(double value) const {
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (c == 0) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "@ %.3f", value);
      std::fprintf(out, " %9s ", cell);
    } else {
      std::fprintf(out, " %9s ", "---");
    }
  }
}

// `iterations` is the total over all chains, not the length of one.
void print_chain_count(FILE* out, std::size_t iterations, std::size_t chains) {
  if (chains == 1)
    std::fprintf(out, "  Summaries based on %i iterations using 1 chain.\n\n",
                 static_cast<int>(iterations));
  else
    std::fprintf(out, "  Summaries based on %i iterations using %i chains.\n\n",
                 static_cast<int>(iterations), static_cast<int>(chains));
}

arma::uword outcome_rows(const Model& model) {
  const int kind = model.kind();
  if (kind == data::phantom || kind == data::parameter || kind == data::computation) return 1;
  // A nominal outcome repeats the full set per category: 3 categories with 4 parameters, 2
  // standardized values and 1 explained variance take 21 rows.
  const arma::uword per_category =
      model.parameters().size() + model.standardized().size() + model.rsquare().size();
  return categories(model).size() * per_category;
}

// On entry `offset` is the model's first summary row, on return the row after its last. Phantom,
// parameter and computation models have a row count of their own in outcome_rows and are not meant
// to come through here.
void print_outcome_table(const estimate_layout& layout, const Model& model,
                         const ModelList& models, arma::uword& offset) {
  FILE* out = layout.out;
  const int kind = model.kind();
  const bool block = kind == data::multi_marker;
  bool scale_members = false;

  if (block) {
    std::fprintf(out, "\nCovariance Matrix: %-11s\n\n", block_heading(model).c_str());
    scale_members = has_scale_member(model, models);
  } else if (kind == 6 || kind == data::latent) {
    // 6: the model of a missing-data indicator.
    std::fprintf(out, "\nLatent Variable:   %-11s\n\n", model.name().c_str());
  } else {
    std::fprintf(out, "\nOutcome Variable:  %-11s\n\n", model.name().c_str());
  }

  const std::string grand = centred_list(model.centeredVariables(data::center_grand));
  const std::string group = centred_list(model.centeredVariables(data::center_group));
  if (!grand.empty()) std::fprintf(out, "Grand Mean Centered:%s\n", grand.c_str());
  if (!group.empty()) std::fprintf(out, "Group Mean Centered:%s\n", group.c_str());
  if (!grand.empty() || !group.empty()) std::fputs("\n\n", out);

  const std::vector<std::string> P = model.parameters();
  const std::vector<std::string> D = model.standardized();
  const std::vector<std::string> R = model.rsquare();
  const std::vector<model::parameter> F = model.fixedParameters();
  const std::size_t n_out = model.outcomes.size();
  const std::vector<std::string> names = categories(model);

  // Fixed parameters show their value instead of constant summaries when the
  // first column is a location statistic.
  const bool fixed_mode = !Mcmc::print_fixed_values && !layout.names.empty() &&
                          (layout.names[0] == "Mean" || layout.names[0] == "Median");

  for (std::size_t category = 0; category < names.size(); ++category) {
    if (category == 0) {
      layout.heading();
      layout.rule();
    }
    std::fputs("\n", out);
    if (!names[category].empty()) std::fprintf(out, "%-32.32s\n", names[category].c_str());

    // Reset for each category, so that its headings are printed again and the fixed parameters are
    // matched from the start of the list.
    section current = section::none;
    std::size_t fixed_at = 0;
    std::size_t countdown = n_out;

    for (std::size_t p = 0; p < P.size(); ++p) {
      const std::string& label = P[p];
      const arma::uword row = offset + p;
      const std::string prefix = label.substr(0, prefix_length);
      // A heading appears only where the section changes; a label with none of the prefixes stays
      // in the current section.
      if (prefix == variance_prefix && current != section::variances) {
        const char* heading =
            block ? (scale_members ? "Average Covariances:" : "Covariances:") : "Variances:";
        std::fprintf(out, "%-32.32s\n", heading);
        current = section::variances;
      } else if (prefix == fixed_prefix && current != section::coefficients) {
        std::fprintf(out, "\n%-32.32s\n", "Coefficients:");
        current = section::coefficients;
      } else if (prefix == threshold_prefix && current != section::thresholds) {
        std::fprintf(out, "\n%-32.32s\n", "Thresholds:");
        current = section::thresholds;
      } else if (prefix == transform_prefix && current != section::transformation) {
        std::fprintf(out, "\n%-32.32s\n", "Transformation:");
        current = section::transformation;
      }

      // The length test matters because substr throws when the start lies beyond the end of the
      // string.
      const std::string row_name = label.size() >= prefix_length ? label.substr(prefix_length) : "";
      const std::vector<std::string> rest = layout.name(row_name, label_width);

      if (!fixed_mode) {
        if (current == section::coefficients || (current == section::variances && block))
          layout.plain(row);
        else
          layout.guarded(row);
      } else if (current == section::variances) {
        if (row_name == "Residual Var." && !model.residualVariance.isEstimated) {
          layout.fixed(model.residualVariance.value());
        } else if (block) {
          // The index moves on for every covariance row, estimated or not, to keep the list in
          // step with the labels. Only entries fixed at exactly zero are shown as fixed here;
          // other fixed entries print their statistics.
          const model::parameter& entry = coefficient(F, fixed_at++);
          if (!entry.isEstimated && entry.fixedValue == 0.0)
            layout.fixed(entry.value());
          else
            layout.plain(row);
        } else {
          layout.guarded(row);
        }
      } else if (current == section::coefficients) {
        const model::parameter& entry = coefficient(F, fixed_at);
        if (!entry.isEstimated)
          layout.fixed(entry.value());
        else
          layout.plain(row);
        // One coefficient serves the rows of every outcome term.
        if (countdown > 1) {
          // With two outcome terms, coefficient rows 0 and 1 read entry 0 and rows 2 and 3 read
          // entry 1. With a single term the index moves on every row.
          --countdown;
        } else {
          countdown = n_out;
          ++fixed_at;
        }
      } else {
        layout.guarded(row);
      }
      std::fputs("\n", out);
      layout.continuation(rest);
    }

    if (!D.empty()) {
      const char* heading;
      bool correlations = false;
      if (n_out > 1 || block) {
        heading = "Correlations:";
        correlations = true;
        // The covariance rows may already have advanced the index, and the correlations run
        // through the same list from its start.
        fixed_at = 0;
      } else if (kind == data::count) {
        heading = "Exponentiated Coefficients:";
      } else if (model.link == model::link_logit) {
        heading = "Odds Ratio:";
      } else {
        heading = "Standardized Coefficients:";
      }
      // Odds ratios and exponentiated coefficients are the guarded ones: their hidden columns show
      // dashes.
      const bool plain_cells = correlations || std::string(heading) == "Standardized Coefficients:";
      std::fprintf(out, "\n%-32.32s\n", heading);
      for (std::size_t d = 0; d < D.size(); ++d) {
        const arma::uword row = offset + P.size() + d;
        const std::vector<std::string> rest = layout.name(D[d], label_width);
        bool shown_fixed = false;
        if (!Mcmc::print_fixed_values && block) {
          // Advances on every row, so the correlations must come in the same order as the fixed
          // parameters.
          const model::parameter& entry = coefficient(F, fixed_at++);
          if (!entry.isEstimated) {
            layout.fixed(entry.value());
            shown_fixed = true;
          }
        }
        if (!shown_fixed) {
          if (plain_cells)
            layout.plain(row);
          else
            layout.guarded(row);
        }
        std::fputs("\n", out);
        layout.continuation(rest);
      }
    }

    if (!R.empty()) {
      std::fprintf(out, "\n%-32.32s\n", "Proportion Variance Explained");
      for (std::size_t k = 0; k < R.size(); ++k) {
        const arma::uword row = offset + P.size() + D.size() + k;
        // Drops the first four characters of the label; a shorter one becomes empty, where substr
        // could throw.
        const std::string label = R[k].size() >= 4 ? R[k].substr(4) : "";
        // "by" and the 27 characters fill the same 33 columns as an ordinary row label, so the
        // cells line up.
        std::fprintf(out, "  by %-27.27s ", label.c_str());
        layout.guarded(row);
        std::fputs("\n", out);
      }
    }

    if (category + 1 == names.size()) {
      layout.rule();
      std::fputs("\n", out);
    }
    // Moves past this category whatever was printed as fixed, so the next category, or the next
    // model, starts on its own first row.
    offset += P.size() + D.size() + R.size();
  }
}

}  // namespace report
}  // namespace sem
}  // namespace velto
