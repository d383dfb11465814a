/*
 * Prints the summaries of the residual correlations between outcomes, one table for each level,
 * and holds back the pairs whose residual draws do not stand for the model's correlation. The
 * helpers first collect those pairs from the model list; the printing method then checks each pair
 * against them and turns a match into a note under the table. Pairs and summary rows are tied by
 * position alone: a running offset marks where a level's rows start, so it has to move past
 * held-back pairs as well as printed ones.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"
#include "results/value_cell.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

std::string pair_label(const std::pair<std::string, std::string>& names) {
  return names.first + ", " + names.second;
}

/// Where a pair of outcomes gets its correlation when the residual draws do
/// not show it: a block or a phantom estimates it as a parameter of its own
/// (the residuals exclude a phantom's part), and a logit-link outcome has
/// only the sampler's working residuals, which are no quantity of the model.
struct pair_roles {
  std::vector<std::pair<std::string, std::string>> referred;  ///< label, where it is reported
  std::vector<std::string> working;                            ///< logit-link outcome names
};

// A nominal outcome is represented by the names its variable lists, so one nominal model can
// contribute several names, each forming its own pairs.
std::vector<std::string> outcome_names(const Model& m) {
  return m.kind() == data::nominal ? m.outcomes.front().variable->names() : m.names();
}

// Works in three passes: block correlations, then phantoms, then logit outcomes. The order matters
// to `referred_to`, which returns the first match, so a pair found in both a block and a phantom
// is reported under the covariance matrix.
pair_roles roles_of(const ModelList& models) {
  pair_roles roles;
  for (const unsigned b : models.subset_multi()) {
    const Model& block = models.models[b];
    std::string members;
    for (const model::anyVariable& t : block.fixed) members += (members.empty() ? "" : " ") + t.name();
    for (const auto& names : block.nonzero_correlations())
      roles.referred.emplace_back(pair_label(names), "Covariance Matrix: " + members);
  }
  for (const Model& m : models.models) {
    if (m.kind() != data::phantom || m.outcomes.empty()) continue;
    const std::shared_ptr<data::variable>& var = m.outcomes.front().variable;
    // The models that use the phantom's variable, leaving out the phantom itself and multi-marker
    // blocks. A phantom is taken as a correlation between two outcomes only when exactly two such
    // models remain.
    std::vector<const Model*> users;
    for (const Model& u : models.models)
      if (u.kind() != data::multi_marker && &u != &m && u.has(var, false)) users.push_back(&u);
    // A phantom above the outcomes' level correlates random effects, not
    // these residuals.
    if (users.size() != 2 || var->level < static_cast<unsigned>(users[0]->levels) ||
        var->level < static_cast<unsigned>(users[1]->levels))
      continue;
    // Crosses the names of both models: a nominal outcome with two names against an outcome with
    // one gives two referred pairs.
    for (const std::string& a : outcome_names(*users[0]))
      for (const std::string& b : outcome_names(*users[1]))
        roles.referred.emplace_back(pair_label({a, b}), "Phantom Variable Correlations");
  }
  // The kinds skipped here are not outcome models in their own right, so their link says nothing
  // about a residual.
  for (const Model& m : models.models) {
    const int k = m.kind();
    if (k == data::phantom || k == data::multi_marker || k == data::parameter ||
        k == data::computation || k == data::scale)
      continue;
    if (m.link != model::link_logit) continue;
    for (const std::string& n : outcome_names(m)) roles.working.push_back(n);
  }
  return roles;
}

/// Where the pair's correlation is reported, or null when the table shows it.
const std::string* referred_to(const pair_roles& roles,
                               const std::pair<std::string, std::string>& names) {
  // Labels depend on order, and the pair may have been recorded the other way round: "x, y" must
  // also match a stored "y, x". The returned pointer refers into `roles` and is valid only as long
  // as that object is.
  const std::string forward = pair_label(names);
  const std::string backward = names.second + ", " + names.first;
  for (const auto& r : roles.referred)
    if (r.first == forward || r.first == backward) return &r.second;
  return nullptr;
}

// One logit-link member is enough to make the pair's residual correlation unusable, so either name
// decides.
bool is_working(const pair_roles& roles, const std::pair<std::string, std::string>& names) {
  return std::find(roles.working.begin(), roles.working.end(), names.first) !=
             roles.working.end() ||
         std::find(roles.working.begin(), roles.working.end(), names.second) !=
             roles.working.end();
}

// Starts with a newline because the caller leaves the header line open. Each column adds eleven
// dashes, the width of a "%10s " cell.
void print_rule(FILE* out, const uword& columns, const char* end) {
  std::fprintf(out, "\n%s", "                                -");
  for (uword c = 0; c < columns; ++c) std::fprintf(out, "-----------");
  std::fprintf(out, "%s", end);
}

}  // namespace

void Mcmc::printCorrelations(FILE* out, const ModelList& models, const Summary& summary) const {
  if (out == nullptr) throw error_debug("No stream to print the residual correlations to.");

  // With `print_all_rcorrs` the roles stay empty and the flagging below is skipped, so each pair
  // gets its row and no notes appear.
  const bool all = print_all_rcorrs;
  const pair_roles roles = all ? pair_roles() : roles_of(models);
  // A sampler without outcome models counts as having no correlations and takes the same early
  // exit.
  const unsigned n_correlations = outcomes ? outcomes->n_correlations() : 0;
  if (n_correlations == 0) {
    std::fprintf(out, "  No residual correlations.\n\n\n");
    return;
  }

  const arma::Mat<double> table = summary.summary();
  const std::vector<std::string> headers = summary.colNames();
  // Chains are placed side by side, with parameters in rows and iterations in columns, so the row
  // means pool all draws. They serve the sorting by size, not the printed values.
  arma::Mat<double> joined;
  for (const arma::Mat<double>& chain : summary.chains)
    joined = joined.is_empty() ? chain : arma::join_rows(joined, chain);
  const arma::Col<double> means =
      joined.is_empty() ? arma::Col<double>() : arma::Col<double>(arma::mean(joined, 1));

  uword iterations = 0;
  for (const arma::Mat<double>& chain : summary.chains) iterations += chain.n_cols;
  if (summary.chains.size() == 1) {
    std::fprintf(out, "  Summaries based on %i iterations using 1 chain.\n\n",
                 static_cast<int>(iterations));
  } else {
    std::fprintf(out, "  Summaries based on %i iterations using %i chains.\n\n",
                 static_cast<int>(iterations), static_cast<int>(summary.chains.size()));
  }

  uword offset = 0;
  // Printed levels count up from 1, while `rcorr_names` counts down: with two levels, printed
  // level 1 asks for index 1 and printed level 2 for index 0. The summary rows must follow this
  // same sequence.
  for (unsigned printed = 1; printed <= levels; ++printed) {
    const auto pairs = models.rcorr_names(levels - printed);
    if (pairs.empty()) continue;
    const uword n = pairs.size();
    // Checked before any row of the level is read, for the table and the means alike, since both
    // are indexed with `offset` plus the pair's position.
    if (offset + n > table.n_rows || offset + n > means.n_elem)
      throw error_debug("The residual-correlation draws hold fewer rows than the model's pairs.");

    std::vector<bool> flagged(n, false);
    std::vector<std::string> notes;
    std::vector<std::string> working;
    if (!all) {
      for (uword i = 0; i < n; ++i) {
        const std::string* where = referred_to(roles, pairs[i]);
        if (where != nullptr) {
          notes.push_back("   " + pair_label(pairs[i]) + ": estimated by the model, under " + *where +
                          ".\n");
        } else if (is_working(roles, pairs[i])) {
          // The pair is flagged if either member is logit, so each name is tested alone by pairing
          // it with itself. The search in `working` keeps a name that occurs in several pairs from
          // being listed twice.
          for (const std::string& name : {pairs[i].first, pairs[i].second})
            if (is_working(roles, {name, name}) &&
                std::find(working.begin(), working.end(), name) == working.end())
              working.push_back(name);
        }
        flagged[i] = where != nullptr || is_working(roles, pairs[i]);
      }
    }
    std::string note;
    for (const std::string& line : notes) note += line;
    if (!working.empty()) {
      std::string names;
      for (const std::string& w : working) names += (names.empty() ? "" : " ") + w;
      note += "   NOTE: Pairs with logit-link outcomes (" + names +
              ") are left out: their residuals are\n         working values of the sampler.\n";
    }
    // Sorting moves positions, not data, so `flagged`, `pairs` and the table rows keep their
    // common index. Means of 0.2, -0.6 and 0.4 give the order 1, 2, 0; ties stay in pair order.
    std::vector<uword> order(n);
    std::iota(order.begin(), order.end(), uword{0});
    if (sort_rcorrs) {
      std::stable_sort(order.begin(), order.end(), [&](const uword& a, const uword& b) {
        return std::fabs(means[offset + a]) > std::fabs(means[offset + b]);
      });
    }

    // With no row left to show, the level gets its notes without an empty table. The offset still
    // has to advance before `continue`, or the next level would read this level's rows.
    if (std::all_of(flagged.begin(), flagged.end(), [](bool f) { return f; })) {
      if (levels > 1) std::fprintf(out, "\n   Level-%i:\n\n", static_cast<int>(printed));
      std::fprintf(out, "%s\n", note.c_str());
      offset += n;
      continue;
    }

    if (levels > 1) std::fprintf(out, "\n   Level-%i:\n", static_cast<int>(printed));
    std::fprintf(out, "\n");
    std::fprintf(out, "%-32.32s ", "Correlations");
    for (const std::string& h : headers) std::fprintf(out, "%10s ", h.c_str());
    print_rule(out, table.n_cols, "\n\n");
    // `i` is the pair's original position, so `offset + i` finds its row whatever the sorting did.
    for (const uword i : order) {
      if (flagged[i]) continue;
      std::fprintf(out, "  %-30.30s ", pair_label(pairs[i]).c_str());
      for (uword c = 0; c < table.n_cols; ++c)
        report::value_cell(out, table(offset + i, c));
      std::fprintf(out, "\n");
    }
    print_rule(out, table.n_cols, "\n\n");
    std::fprintf(out, "%s\n", note.c_str());
    offset += n;
  }
}

}  // namespace sem
}  // namespace velto
