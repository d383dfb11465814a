/*
 * Writes a readable dump of a chain's covariate side to a stream: first the tables kept per model
 * or column, then what each covariate model prints about itself. One printer takes anything with
 * size() and indexing, the other takes lists of columns and states dimensions before contents.
 */
#include "sem/sampler/mcmc.hpp"

#include <ostream>

namespace velto {
namespace sem {

namespace {

template <typename Entries>
void print_entries(std::ostream& out, const char* title, const Entries& entries) {
  out << title << std::endl;
  for (std::size_t k = 0; k < entries.size(); ++k)
    out << "  [" << k << "] = " << entries[k] << std::endl;
  out << std::endl;
}

void print_columns(std::ostream& out, const char* title,
                   const std::vector<arma::Col<arma::uword>>& entries) {
  out << title << std::endl;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const arma::Col<arma::uword>& entry = entries[i];
    out << "  [" << i << "] = [matrix size: " << entry.n_rows << "x" << entry.n_cols << "]"
        << std::endl;
    // An empty column stops at its size line, so a model without entries still shows up at its
    // index, as in "[matrix size: 0x1]".
    if (!entry.is_empty()) out << std::endl << entry << std::endl;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Mcmc& mcmc) {
  out << "\n--- PREDICTOR MODELS ---\n" << std::endl;
  print_entries(out, "COVARS: ", mcmc.covariate_columns);
  print_entries(out, "LEVEL: ", mcmc.column_levels);
  print_columns(out, "COVARMEANS: ", mcmc.latent_mean_columns);
  print_columns(out, "LEVELCOVAR: ", mcmc.level_variance);
  print_entries(out, "FIXEDLIST: ", mcmc.column_fixed);
  for (std::size_t i = 0; i < mcmc.covariate_models.size(); ++i) {
    out << "\n--- PREDICTOR " << i << " ---\n" << std::endl;
    mcmc.covariate_models[i]->print_debug(out);
    out << std::endl;
  }
  return out;
}

}  // namespace sem
}  // namespace velto
