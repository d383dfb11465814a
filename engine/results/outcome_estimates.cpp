/*
 * Prints the estimates of a whole model list as text and returns how many summary rows were read.
 * One running offset into the summary matrix drives the walk: ordinary models are printed where
 * they stand, while models in the hidden block only move the offset. Phantom and parameter rows
 * are copied into lists and printed under headings of their own, phantoms before the next headed
 * block or at the end. Generated parameters take no row during the walk, because theirs follow all
 * the others and are read last. A second offset runs separately through the conditional effects.
 */
#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/parser.hpp"
#include "model/block.hpp"
#include "model/correlation.hpp"
#include "model/model.hpp"
#include "model/model_list.hpp"
#include "results/outcome_table.hpp"
#include "results/summary.hpp"
#include "results/value_cell.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace sem {
namespace {

// A row kept for one of the tables printed after the models: its label and
// the statistics of its summary row.
struct kept_row {
  std::string label;
  arma::Row<double> values;
  // Index in the summary matrix, kept so that the layout can still look up a held value for
  // statistics that were copied.
  arma::uword row;
};

// Residual correlations are cut at 30 characters, one more than parameters.
constexpr std::size_t correlation_width = 30;

// Prints the phantoms gathered so far and empties the list, so that none shows up again under a
// later block. With `guard` set, the layout prints dashes in the columns it hides.
void print_phantoms(const report::estimate_layout& layout, const VariableList& list,
                    std::vector<kept_row>& phantoms, bool guard) {
  FILE* out = layout.out;
  std::fputs("\nPhantom Variable Correlations:\n\n", out);
  layout.heading();
  layout.rule();
  std::fputs("\n\n", out);
  for (const kept_row& entry : phantoms) {
    const std::pair<std::string, std::string> pair = correlationParsePair(entry.label, list);
    // A phantom variable of the PHANTOM command goes by its own name.
    const bool declared = pair.second.empty();
    const std::string joined = declared ? pair.first : pair.first + " <-> " + pair.second;
    std::vector<std::string> tokens;
    if (!declared && joined.size() > correlation_width) {
      // The arrow goes in as one token, so a wrapped label breaks before or after it, never
      // inside.
      tokens = evaluate::parse(pair.first);
      tokens.push_back(" <-> ");
      const std::vector<std::string> second = evaluate::parse(pair.second);
      tokens.insert(tokens.end(), second.begin(), second.end());
    }
    const std::vector<std::string> rest = layout.name(joined, tokens, correlation_width);
    layout.values(entry.values, guard, entry.row);
    std::fputs("\n", out);
    layout.continuation(rest);
  }
  layout.rule();
  std::fputs("\n\n\n", out);
  phantoms.clear();
}

// Every row the walk will read, so that a summary too short for the model
// list fails before anything is printed.
arma::uword rows_needed(const ModelList& models) {
  // Hidden models count too, since the walk steps over their rows, and so do generated parameters,
  // although they are read after it.
  arma::uword rows = 0;
  for (const Model& model : models.models) rows += report::outcome_rows(model);
  return rows;
}

}  // namespace

int Mcmc::printOutcomes(FILE* out, const VariableList& list, const ModelList& models,
                        const Summary& estimates, const Summary& simple) const {
  // Everything is computed and checked before the first line is printed.
  const arma::Mat<double> S = estimates.summary();
  const std::vector<std::string> names = estimates.colNames();
  const std::vector<std::string> simple_names = simple.colNames();
  // One empty chain is enough to leave the conditional effects out; their summary is then not
  // computed and E stays empty.
  const bool with_simple =
      !simple.chains.empty() &&
      std::all_of(simple.chains.begin(), simple.chains.end(),
                  [](const arma::Mat<double>& c) { return c.n_elem > 0; });
  const arma::Mat<double> E = with_simple ? simple.summary() : arma::Mat<double>();

  if (S.n_rows < rows_needed(models))
    throw error_debug("The estimates hold fewer rows than the model list needs.");
  report::estimate_layout layout(out, S, names);
  layout.hold(report::held_values(estimates));

  // Draws are added over the chains: two chains of 5000 columns are reported as 10000 iterations.
  std::size_t iterations = 0;
  for (const auto& chain : estimates.chains) iterations += chain.n_cols;
  report::print_chain_count(out, iterations, estimates.chains.size());

  const auto hidden_count =
      std::count_if(models.models.begin(), models.models.end(),
                    [](const Model& m) { return m.blockName == block::predef::hidden; });
  if (hidden_count > 0)
    std::fprintf(out, "  WARNING: %i models were suppressed from printing.\n\n",
                 static_cast<int>(hidden_count));

  arma::uword offset = 0;
  arma::uword simple_offset = 0;
  // Starting from the predefined model block means that leading models of that block print no
  // block heading.
  std::string current_block = block::predef::model;
  bool hidden = false;
  std::vector<kept_row> phantoms;
  std::vector<kept_row> additional;
  std::vector<std::string> generated;

  for (std::size_t index = 0; index < models.models.size(); ++index) {
    const Model& model = models.models[index];
    if (model.blockName != current_block) {
      current_block = model.blockName;
      hidden = current_block == block::predef::hidden;
      if (current_block != block::predef::none && current_block != block::predef::parameter &&
          current_block != block::predef::computation && !hidden) {
        // Blocks without a printed heading leave the phantoms waiting, so these can build up over
        // several blocks until a headed one or the end.
        if (!phantoms.empty()) print_phantoms(layout, list, phantoms, true);
        std::fprintf(out, "  %s block:\n", to_lower(current_block).c_str());
      }
    }

    const int kind = model.kind();
    if (kind == data::phantom || kind == data::parameter) {
      // The offset is stored before it moves on. `head` drops summary columns beyond the named
      // ones; the layout's constructor has checked that there are enough.
      kept_row entry{model.parameters().front(), S.row(offset).head(names.size()), offset};
      ++offset;
      (kind == data::phantom ? phantoms : additional).push_back(std::move(entry));
      continue;
    }
    if (kind == data::computation) {
      // The offset stays put: with an outcome of 5 rows, a generated parameter and an outcome of 3
      // rows, the outcomes read rows 0-4 and 5-7 and the generated parameter reads row 8.
      generated.push_back(model.parameters().front());
      continue;
    }

    FILE* target = nullptr;
    if (hidden) {
      // Must be the same number that print_outcome_table would add, or the models after this one
      // would read the wrong rows.
      offset += report::outcome_rows(model);
    } else {
      report::print_outcome_table(layout, model, models, offset);
      target = out;
    }
    // The conditional effects of a hidden model are counted, not printed,
    // so that the next model reads its own rows.
    if (with_simple && E.n_rows > 0 && simple_offset < E.n_rows - 1) {
      // Only the unread tail is passed, so this model's effects begin at row 0 of `rows`, and the
      // returned count moves the offset past them. Testing n_rows first keeps the unsigned
      // subtraction from wrapping on an empty matrix.
      const arma::Mat<double> rows = E.rows(simple_offset, E.n_rows - 1);
      simple_offset += static_cast<arma::uword>(printSimpleSlopes(
          target, static_cast<unsigned>(index), model, rows, simple_names));
    }
    if (!hidden) std::fputs("\n\n", out);
  }

  if (!phantoms.empty()) print_phantoms(layout, list, phantoms, false);

  if (!additional.empty()) {
    std::fputs("\nAdditional Parameters:\n\n", out);
    layout.heading();
    layout.rule();
    std::fputs("\n\n", out);
    for (const kept_row& entry : additional) {
      std::fprintf(out, "  %-30.30s ", entry.label.c_str());
      layout.values(entry.values, false, entry.row);
      std::fputs("\n", out);
    }
    layout.rule();
    std::fputs("\n\n\n", out);
  }

  if (!generated.empty()) {
    std::fputs("\nGENERATED PARAMETERS:\n\n", out);
    report::print_chain_count(out, iterations, estimates.chains.size());
    std::fprintf(out, "\n%-32.32s ", "Parameters");
    for (const std::string& n : names) std::fprintf(out, "%10s ", n.c_str());
    layout.rule();
    std::fputs("\n\n", out);
    for (const std::string& label : generated) {
      std::fprintf(out, "  %-30.30s ", label.c_str());
      // Read straight from the summary, as no copy was kept; the labels are in list order, so each
      // takes the next row.
      layout.plain(offset++);
      std::fputs("\n", out);
    }
    layout.rule();
    std::fputs("\n", out);
  }
  // Equals rows_needed(models) by now, since each model has moved the offset by its outcome_rows.
  return static_cast<int>(offset);
}

}  // namespace sem
}  // namespace velto
