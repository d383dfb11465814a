#ifndef VELTO_RESULTS_OUTCOME_TABLE_HPP
#define VELTO_RESULTS_OUTCOME_TABLE_HPP

#include <armadillo>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace velto {

class Model;
class ModelList;

namespace sem {
namespace report {

/// The layout the outcome-side estimate tables share: one summary row per
/// parameter, one cell per summary column. A guarded cell hides the ChiSq and
/// PValue statistics of variance and threshold rows while the run suppresses
/// them.
class estimate_layout {
 public:
  /// `table` holds at least as many columns as `names`; both outlive the layout.
  estimate_layout(FILE* out, const arma::Mat<double>& table,
                  const std::vector<std::string>& names);

  /// "Parameters" and the column names.
  void heading() const;
  /// The rule under a heading and at the end of a table.
  void rule() const;
  /// The row label; a label longer than `threshold` is cut at expression
  /// tokens and the tokens that do not fit are returned for `continuation`.
  std::vector<std::string> name(const std::string& label, std::size_t threshold) const;
  /// The same from ready tokens (the two names of a residual correlation).
  std::vector<std::string> name(const std::string& label, const std::vector<std::string>& tokens,
                                std::size_t threshold) const;
  /// The lines that carry the rest of a cut label.
  void continuation(const std::vector<std::string>& rest) const;
  /// Every statistic of one summary row.
  void plain(arma::uword row) const;
  /// The same, "---" under the columns the run suppresses for variances.
  void guarded(arma::uword row) const;
  /// Stored statistics of summary row `row` printed later, plain or guarded.
  void values(const arma::Row<double>& stored, bool guard, arma::uword row) const;
  /// A parameter fixed at `value`: "@ value" in the first column, "---" after.
  void fixed(double value) const;
  /// Rows held at one value (`held_values`) print as fixed parameters
  /// wherever the table prints fixed values.
  void hold(std::vector<double> values);

  FILE* out;
  const arma::Mat<double>& table;
  const std::vector<std::string>& names;

 private:
  /// A held row's value when it prints as a fixed parameter.
  bool held(arma::uword row, double& value) const;

  std::vector<char> hidden_;  // per column: suppressed for variance rows
  std::vector<double> held_;  // per row: the held value, NaN when sampled
  bool fixed_form_ = false;   // the first column is a location statistic
};

/// The summary line above the outcome tables: iterations of all chains and
/// the number of chains.
void print_chain_count(FILE* out, std::size_t iterations, std::size_t chains);

/// Rows of `model` in the parameter vector: the rows of its labels, once per
/// category of a nominal outcome; one row for a residual correlation, a
/// PARAMETER statement and a generated parameter.
arma::uword outcome_rows(const Model& model);

/// The estimates table of one outcome model from row `offset` of the
/// layout's summary on; `offset` moves past the model's rows.
void print_outcome_table(const estimate_layout& layout, const Model& model,
                         const ModelList& models, arma::uword& offset);

}  // namespace report
}  // namespace sem
}  // namespace velto

#endif
