/*
 * Builds the whole starting state of one chain in a single constructor, to which the other four
 * delegate after supplying the identifier columns or a seeded generator. The steps depend on each
 * other: the level tables come first, the variance screening reads them, the covariate models read
 * the screened flags, and the level components and first imputations are taken from the finished
 * models. The helpers before it check column numbers and gather the per-column tables.
 */
#include "sem/sampler/mcmc.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/sampler/own_level.hpp"

namespace velto {
namespace sem {

bool Mcmc::sort_rcorrs = false;
bool Mcmc::print_all_rcorrs = false;
bool Mcmc::print_fixed_values = false;

namespace {

using uword = arma::uword;

// The level tables are defined for at most two cluster levels; refusing more
// here keeps every later table access in range.
const arma::Col<uword>& checked_ids(const arma::Col<uword>& ids,
                                    const arma::Mat<double>& data) {
  if (ids.n_elem > 2) throw error("ERROR: Cannot have more than three levels.");
  for (const uword c : ids) {
    if (c >= data.n_cols)
      throw error_debug("Identifier column " + std::to_string(c) +
                        " is outside the data.");
  }
  return ids;
}

arma::Col<uword> identifier_columns(const VariableList& list) {
  const auto ids = list.id();
  arma::Col<uword> out(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) out(j) = ids[j]->index;
  return out;
}

unsigned column_of(const data::variable& var, const arma::Mat<double>& data) {
  if (var.index >= data.n_cols)
    throw error_debug("The column of \"" + var.name + "\" is outside the data.");
  return var.index;
}

// Columns come out in the order of modelvars(), not of the data. This runs in the initialiser
// list, ahead of the checks in the constructor body, so every column is checked on the way.
arma::Mat<double> model_variable_columns(const VariableList& list,
                                         const arma::Mat<double>& data) {
  const auto vars = list.modelvars();
  arma::Mat<double> out(data.n_rows, vars.size());
  for (std::size_t j = 0; j < vars.size(); ++j)
    out.col(j) = data.col(column_of(*vars[j], data));
  return out;
}

// Own level of every data column that a variable of the list holds: its
// own columns at its level, its cluster means at their identifiers' levels.
std::vector<int> data_column_levels_of(const VariableList& list, const unsigned& levels,
                                       const uword& n_columns) {
  std::vector<int> out(n_columns, -1);
  // Columns or levels out of range are passed over without an error. When several variables mark
  // the same column, the last one in the list decides.
  const auto mark = [&](unsigned column, unsigned level_index) {
    if (column < n_columns && level_index < levels)
      out[column] = static_cast<int>(ownLevel(levels, level_index));
  };
  for (const auto& var : list.variables) {
    mark(var->index, var->level);
    for (const unsigned c : var->getIndex()) mark(c, var->level);
    // Mean i belongs to identifier i, and the loop ends with the shorter of the two lists.
    for (std::size_t i = 0; i < var->means.size() && i < var->ids.size(); ++i)
      mark(var->means[i], var->ids[i]->level);
  }
  return out;
}

unsigned intercept_column(const VariableList& list) {
  const auto ones = list.subset(data::intercept);
  if (ones.empty()) throw error_debug("No intercept!");
  return ones.front()->index;
}

}  // namespace

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const arma::Col<uword>& ids, const Random& generator,
           const int& covariate_prior, const double& icc_cutoff)
    : rng(std::make_shared<Random>(generator)),
      covariate_columns(data::convert(list.covarAndOutMeans())),
      id_columns(checked_ids(ids, given)),
      missing_patterns(model_variable_columns(list, given)),
      levels(ids.n_elem + 1) {
  for (const unsigned c : covariate_columns) {
    if (c >= given.n_cols)
      throw error_debug("Covariate column " + std::to_string(c) + " is outside the data.");
  }
  const unsigned one = intercept_column(list);
  if (one >= given.n_cols) throw error_debug("The intercept column is outside the data.");
  // The intercept's column number is also the count of columns before it: an intercept in column 5
  // leaves columns 0 to 4 as the observed ones.
  observed = given.head_cols(one);
  data = given;
  data_column_levels = data_column_levels_of(list, levels, data.n_cols);

  // Covariate values; centred outcomes (the last variables of the covariate
  // side, one column each) enter by their own, uncentred column.
  const auto side = list.covarAndOutMeans();
  const arma::Col<uword> columns = arma::conv_to<arma::Col<uword>>::from(covariate_columns);
  arma::Mat<double> covariate_values = data.cols(columns);
  column_levels.set_size(columns.n_elem);
  column_fixed.assign(columns.n_elem, 0u);
  // First covariate column of the current variable; a variable with several columns moves it on by
  // its width.
  std::size_t k = 0;
  for (const auto& var : side) {
    const std::size_t width = var->getIndex().size();
    // Just column k is replaced, which relies on an outcome being one column wide. `data` keeps
    // its centred copy.
    if (var->usage() == data::usage_outcome && var->centered() != data::center_none)
      covariate_values.col(k) = data.col(column_of(*var, data));
    for (std::size_t c = k; c < k + width; ++c) {
      column_levels(c) = static_cast<int>(ownLevel(levels, var->level));
      column_fixed[c] = var->fixed() ? 1u : 0u;
    }
    k += width;
  }

  const arma::Mat<double> identifiers = data.cols(id_columns);
  // Has to precede the screening and the model building, which throw if a level table is still
  // null.
  buildLevels(identifiers);
  buildWeights(list);

  // One flag vector per cluster level, so a single-level analysis has none. Starting from ones
  // matters because the screening can clear a flag but does not set one.
  level_variance.assign(levels - 1, arma::Col<uword>(columns.n_elem, arma::fill::ones));
  screenVariances(list, covariate_values, icc_cutoff);

  for (const auto& var : side) {
    if (var->type == data::nominal && !var->fixed()) {
      nominal_columns.push_back(var->index);
      nominal_categories.emplace_back(var->values);
    }
  }
  buildCovariateModels(list, covariate_values, covariate_prior);

  // Own level 0 has a row per data row, and own level t a row per cluster, whose count sits at
  // entry t - 1. The zeros stay for any column and level that fillLevelComponents does not write.
  level_components.reserve(levels);
  level_components.emplace_back(data.n_rows, columns.n_elem, arma::fill::zeros);
  for (unsigned t = 1; t < levels; ++t)
    level_components.emplace_back((*cluster_counts)[t - 1], columns.n_elem, arma::fill::zeros);
  fillLevelComponents(list);
  writeFirstImputations();
}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const Random& generator, const int& covariate_prior,
           const double& icc_cutoff)
    : Mcmc(list, given, identifier_columns(list), generator, covariate_prior,
           icc_cutoff) {}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const arma::Col<uword>& ids, const int& seed,
           const int& covariate_prior, const double& icc_cutoff)
    : Mcmc(list, given, ids, Random(seed, 0), covariate_prior, icc_cutoff) {}

// Delegates twice: first to the constructor that reads the identifier columns from the list, then
// to the one that does the work.
Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const int& seed, const int& covariate_prior, const double& icc_cutoff)
    : Mcmc(list, given, Random(seed, 0), covariate_prior, icc_cutoff) {}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const int& seed, const int& covariate_prior, const double& icc_cutoff,
           const double& dispersion)
    : Mcmc(list, given, Random(seed, 0, dispersion), covariate_prior, icc_cutoff) {}

// Members go in reverse declaration order: the outcome set, whose links call
// into the covariate models, before the covariate models.
Mcmc::~Mcmc() = default;

}  // namespace sem
}  // namespace velto
