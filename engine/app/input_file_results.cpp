// SAVE files of the MCMC results: parameter draws, summary tables, the mean
// and variance of the imputed values, Wald tests and likelihood summaries.
#include <cmath>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/save_keys.hpp"
#include "core/data_writer.hpp"
#include "core/error.hpp"
#include "results/dic.hpp"
#include "results/summary.hpp"
#include "results/value_cell.hpp"

namespace velto {
namespace {

// Column headers of the Wald table, shared by both writeWaldTest overloads. They pair with the
// columns of the results matrix by position, so a change of order here must go with the same
// change where that matrix is filled.
const std::vector<std::string> wald_names = {"test_number", "df", "statistic", "probability"};
// Seven headers, paired by position with the columns of likel_mat(). Their number also sets the
// width of the table saved when there are no likelihood draws.
const std::vector<std::string> likelihood_names = {
    "model_number",     "marginal_log_mean", "conditional_log_mean", "marginal_mean_ll",
    "conditional_mean_ll", "marginal_var_ll", "conditional_var_ll"};

// Keys whose draws can be split into one file per chain. Draws under other keys are joined into
// one file.
bool is_draw_key(const std::string& key) { return key == "burn" || key == "iterations"; }

// Draws are written one row per iteration: the chains' (values x iterations)
// matrices transposed, without header, NaN left as it is.
void save_draws(const arma::Mat<double>& draws, const std::string& path, bool scientific) {
  // The transpose turns a chain of 5 values by 1000 iterations into 1000 rows of 5 columns.
  save_matrix(draws.t(), path, delimeter(path), "", arma::datum::nan, scientific);
}

const arma::Mat<double>& chain_draws(const Summary& summary, std::uint32_t c) {
  // The callers loop up to the file's own chain setting, while the summary holds however many
  // chains it was given, so the index is checked before it is used. The message counts chains from
  // 1, the index from 0.
  if (c >= summary.chains.size())
    throw error_debug("Chain " + std::to_string(c + 1) + " has no draws in a summary of " +
                      std::to_string(summary.chains.size()) + " chains.");
  return summary.chains[c];
}

// Puts the chains side by side in chain order. Two chains of 5 x 1000 give 5 x 2000, which
// save_draws turns into 2000 rows with the second chain's iterations below the first's.
arma::Mat<double> joined(const Summary& summary) {
  arma::uword cols = 0;
  for (const auto& m : summary.chains) cols += m.n_cols;
  // The first chain sets the number of values that every other chain must match; a summary without
  // chains gives a 0 x 0 matrix.
  const arma::uword rows = summary.chains.empty() ? 0 : summary.chains.front().n_rows;
  arma::Mat<double> out(rows, cols);
  arma::uword at = 0;
  for (const auto& m : summary.chains) {
    if (m.n_rows != rows)
      throw error_debug("Chains of " + std::to_string(m.n_rows) + " and " +
                        std::to_string(rows) + " values cannot be joined.");
    // A chain without iterations is skipped because its last column, at + 0 - 1, would lie before
    // its first, and would wrap round for unsigned numbers when at is 0.
    if (m.n_cols > 0) out.cols(at, at + m.n_cols - 1) = m;
    at += m.n_cols;
  }
  return out;
}

// Sample variance of every value; NaN throughout until a second data set
// gives a spread.
arma::Mat<double> variance(const RunStat<arma::Mat<double>>& stats) {
  // Besides a second data set, this asks for a sum of squares as large as the mean, so the result
  // has the shape of the mean or of a sum that fits it.
  if (stats.count < 2 || stats.sum_sq.n_elem != stats.mean.n_elem) {
    arma::Mat<double> none(stats.mean.n_rows, stats.mean.n_cols);
    none.fill(arma::datum::nan);
    return none;
  }
  // Divides by count - 1: a sum of squares of 6 over 4 data sets gives 2.
  return stats.sum_sq / (static_cast<double>(stats.count) - 1.0);
}

}  // namespace

/// The summary as the estimates file holds it: a statistic that is
/// undefined (infinite, or NaN of either sign, as for a parameter whose draws
/// never move) is missing, so it cannot switch its column to exponent form;
/// so is the test of a held parameter against zero.
static arma::Mat<double> estimates_table(const Summary& summary) {
  arma::Mat<double> table = summary.summary();
  table.transform([](double v) { return std::isfinite(v) ? v : arma::datum::nan; });
  // A finite entry marks a parameter held at a value, and entries run parallel to the table's
  // rows.
  const std::vector<double> held = sem::report::held_values(summary);
  const std::vector<std::string> names = summary.colNames();
  // The test columns are found by header, so their position in the table may change but their
  // names may not. Both bounds keep the loop inside the shorter of table and names.
  for (arma::uword c = 0; c < table.n_cols && c < names.size(); ++c) {
    if (names[c] != "ChiSq" && names[c] != "PValue") continue;
    for (arma::uword r = 0; r < table.n_rows && r < held.size(); ++r)
      if (std::isfinite(held[r])) table(r, c) = arma::datum::nan;
  }
  return table;
}

// Writes nothing when no path was given for the key. The estimates go out as a table with headers;
// any other key is taken as draws, either one file per chain or all chains in one.
void InputFile::write(const Summary& summary, const std::string& key) const {
  if (!isWrite(key)) return;
  const std::string path = writePath(key);
  if (key == "estimates") {
    save_matrix(estimates_table(summary), path, delimeter(path), summary.colNames(), "",
                arma::datum::nan, scientific);
    return;
  }
  // A star in the path asks for a file per chain and is replaced by the chain number from 1: with
  // two chains, "draws*.dat" gives "draws1.dat" and "draws2.dat".
  if (is_draw_key(key) && path.find('*') != std::string::npos) {
    for (std::uint32_t c = 0; c < chains; ++c)
      save_draws(chain_draws(summary, c), replace_stars(path, std::to_string(c + 1)), scientific);
    return;
  }
  save_draws(joined(summary), path, scientific);
}

// The form for results of one labelled group. The label takes the place of the star, so a path
// without a star raises an error in writePath instead of letting groups overwrite each other.
void InputFile::write(const std::string& label, const Summary& summary,
                      const std::string& key) const {
  if (!isWrite(key)) return;
  if (key == "estimates") {
    const std::string path = writePath(label, key);
    save_matrix(estimates_table(summary), path, delimeter(path), summary.colNames(), "",
                arma::datum::nan, scientific);
    return;
  }
  // The star is already needed for the label, so the chain number is added to it: label "a" and
  // chain 2 put "a_2" in the path. Draws are therefore split by chain here in every case.
  if (is_draw_key(key)) {
    for (std::uint32_t c = 0; c < chains; ++c) {
      const std::string path = writePath(label + "_" + std::to_string(c + 1), key);
      save_draws(chain_draws(summary, c), path, scientific);
    }
    return;
  }
  save_draws(joined(summary), writePath(label, key), scientific);
}

namespace {

// Shared by the mean and variance tables. Only the header depends on saveVariableNames; savedNames
// must then follow the column order of the matrix.
void save_imputation_table(const InputFile& in, const arma::Mat<double>& m,
                           const std::string& path) {
  if (in.saveVariableNames)
    save_matrix(m, path, delimeter(path), in.savedNames, in.missingCode, in.missingValue,
                in.scientific);
  else
    save_matrix(m, path, delimeter(path), in.missingCode, in.missingValue, in.scientific);
}

}  // namespace

void InputFile::writeAvgImp(const RunStat<arma::Mat<double>>& stats) const {
  if (!isWrite("avgimp")) return;
  save_imputation_table(*this, stats.mean, writePath("avgimp"));
}

void InputFile::writeAvgImp(const std::string& label,
                            const RunStat<arma::Mat<double>>& stats) const {
  if (!isWrite("avgimp")) return;
  save_imputation_table(*this, stats.mean, writePath(label, "avgimp"));
}

// The variances are worked out only once a path is known to be set. With fewer than two data sets
// the table keeps its shape and holds NaN throughout.
void InputFile::writeVarImp(const RunStat<arma::Mat<double>>& stats) const {
  if (!isWrite("varimp")) return;
  save_imputation_table(*this, variance(stats), writePath("varimp"));
}

void InputFile::writeVarImp(const std::string& label,
                            const RunStat<arma::Mat<double>>& stats) const {
  if (!isWrite("varimp")) return;
  save_imputation_table(*this, variance(stats), writePath(label, "varimp"));
}

void InputFile::writeWaldTest(const arma::Mat<double>& results) const {
  if (!isWrite("waldtest")) return;
  const std::string path = writePath("waldtest");
  save_matrix(results, path, delimeter(path), wald_names, "", arma::datum::nan, scientific);
}

void InputFile::writeWaldTest(const std::string& label, const arma::Mat<double>& results) const {
  if (!isWrite("waldtest")) return;
  const std::string path = writePath(label, "waldtest");
  save_matrix(results, path, delimeter(path), wald_names, "", arma::datum::nan, scientific);
}

void InputFile::writeLikelihoods(const sem::DIC& fit) const {
  if (!isWrite("likelihood")) return;
  saveLikelihoods(writePath("likelihood"), fit);
}

void InputFile::writeLikelihoods(const std::string& label, const sem::DIC& fit) const {
  if (!isWrite("likelihood")) return;
  saveLikelihoods(writePath(label, "likelihood"), fit);
}

// Both writeLikelihoods overloads end here once the path is settled.
void InputFile::saveLikelihoods(const std::string& path, const sem::DIC& fit) const {
  arma::Mat<double> table = fit.likel_mat();
  // Without likelihood draws there are no rows: the header alone.
  if (table.is_empty()) table.set_size(0, likelihood_names.size());
  // Passes true where the other writers pass the scientific setting, so the user's choice has no
  // effect on this table.
  save_matrix(table, path, delimeter(path), likelihood_names, missingCode, missingValue, true);
}

}  // namespace velto
