/*
 * Builds the levels of a simulated design from identifier statements and joins them into flat
 * matrices. The constructor parses one statement and fills the identifier column with 0, 1, 2 and
 * so on; `add_time` and `append` then widen that matrix. `operator+=`, `no_time`, `combine` and
 * `working` all go through `joined`, which copies the lower level and repeats each higher row over
 * a block of consecutive records. This rests on balanced clusters: the lower count must be a
 * multiple of every higher count. Throughout, `names` stays parallel to the columns and
 * `time_count` gives the identifier's position.
 */
#include "app/sim_data.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/huge_pages.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"
#include "model/statement_text.hpp"

namespace velto {

namespace {

error form_error(const std::string& statement) {
  return error(
      "ERROR: SIMULATE command not correctly specified.\n"
      "       Identifier variables must take on the following form:\n\n"
      "       new_identifier_name(level) = number_observations;\n\n"
      "       Problem command: " +
      statement);
}

error parse_failure(const std::string& message, const std::string& statement) {
  return error("See the following error in the SIMMULATE Command:\n\n" + message +
               "\n       See \"" + statement + "\"");
}

/// The record count of an identifier statement: a positive whole number that
/// fits 32 bits. The value is tested as a double before any conversion.
std::uint32_t record_count(const std::string& expression, const std::string& statement) {
  // Parsing and evaluation are guarded separately: a parse failure keeps the parser's message,
  // while an `error` during evaluation becomes the general form message. `error_debug` passes
  // through both unchanged, so its clauses must stay ahead of the wider ones.
  std::unique_ptr<evaluate::node> tree;
  try {
    tree.reset(evaluate::opt_ast(expression));
  } catch (const evaluate::error_debug&) {
    throw;
  } catch (const evaluate::error_parse& e) {
    throw parse_failure(e.message, statement);
  } catch (const error_debug&) {
    throw;
  } catch (const std::exception& e) {
    throw parse_failure(e.what(), statement);
  }
  double value = 0.0;
  try {
    value = tree->eval();
  } catch (const error_debug&) {
    throw;
  } catch (const error&) {
    throw form_error(statement);
  }
  double whole = 0.0;
  // The negated comparisons also refuse NaN. Infinity has a zero fraction and passes `modf`, so
  // the upper bound is what stops it; 2.5 fails on its fraction 0.5, and 4294967295 is the largest
  // count accepted.
  if (!(value > 0.0) || std::modf(value, &whole) != 0.0 || !(value < 4294967296.0))
    throw error(
        "ERROR: SIMULATE command not correctly specified.\n"
        "       Number of observations must be a positive integer:\n\n"
        "       Problem command: " +
        statement);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

sim_data::sim_data(const std::string& statement) {
  const std::vector<std::string> pieces = model::split_at_any(statement, "=");
  if (pieces.size() != 2) throw form_error(statement);

  // The count is evaluated before the left side is examined, so when both are faulty the count's
  // error is the one reported.
  const std::uint32_t count = record_count(trim_blanks(pieces[1]), statement);

  const std::string left = trim_blanks(pieces[0]);
  if (left.empty()) throw form_error(statement);
  const std::size_t open = left.rfind('(');
  const std::size_t close = left.rfind(')');
  if (open == std::string::npos && close == std::string::npos) {
    name = left;
  } else {
    if (open == std::string::npos || (close != std::string::npos && close < open))
      throw form_error(statement);
    name = trim_blanks(left.substr(0, open));
    // Without a closing parenthesis the level text runs to the end of the left side. For
    // "school(2) = 50" the name is "school", the stored level 1 and the identifiers 0 to 49.
    const std::size_t end = close == std::string::npos ? left.size() : close;
    const std::string written = trim_blanks(left.substr(open + 1, end - open - 1));
    try {
      level = toUint(written.data(), written.data() + written.size()) - 1u;
    } catch (const error&) {
      throw form_error(statement);
    }
    // A level alone names no column.
    if (name.empty()) throw form_error(statement);
  }

  data = arma::regspace<arma::vec>(0.0, double(count) - 1.0);
  names = {name};
}

void sim_data::add_time(const sim_data& higher) {
  const std::uint32_t n = n_records(), k = higher.n_records();
  if (k == 0 || n % k != 0)
    throw error_debug("Cannot convert data sets that are not properly constructed.");
  // With 6 records under 2 clusters, m is 3 and the time column reads 1 2 3 1 2 3.
  const std::uint32_t m = n / k;
  arma::mat with_time(n, data.n_cols + 1, arma::fill::none);
  advise_huge_pages(with_time);
  double* time = with_time.colptr(0);
  for (std::uint32_t i = 0; i < n; ++i) time[i] = double(i % m + 1);
  with_time.tail_cols(data.n_cols) = data;
  data.steal_mem(with_time);
  names.insert(names.begin(), name + ".time");
  // The identifier has just moved one column to the right, and `joined` finds it through this
  // count.
  ++time_count;
}

sim_data sim_data::joined(const sim_data& lower, const sim_data* const* higher, std::size_t count,
                          bool drop_time) {
  const std::uint32_t n = lower.n_records();
  // Time columns stand in front, so leaving them out means taking only the trailing columns.
  const arma::uword own = lower.data.n_cols - (drop_time ? lower.time_count : 0);
  arma::uword width = own;
  for (std::size_t h = 0; h < count; ++h) {
    const std::uint32_t k = higher[h]->n_records();
    // A higher level must have strictly fewer records than the lowest one; equal counts are
    // refused too.
    if (n <= k) throw error_debug("Cannot combine data sets that are not properly constructed.");
    if (n % k != 0)
      throw error_debug("Cannot convert data sets that are not properly constructed.");
    width += higher[h]->data.n_cols - (drop_time ? higher[h]->time_count : 0);
  }

  sim_data out;
  out.name = lower.name;
  out.level = lower.level;
  // Counts the lower level's time column only; those kept from higher levels lie among the
  // appended columns.
  out.time_count = drop_time ? 0 : lower.time_count;
  out.names.assign(lower.names.begin() + (drop_time ? lower.time_count : 0), lower.names.end());
  // One allocation for all columns: large levels are copied once.
  out.data.set_size(n, width);
  advise_huge_pages(out.data);
  // With no columns of its own, `own - 1` would wrap around, hence the test.
  if (own != 0) out.data.cols(0, own - 1) = lower.data.tail_cols(own);
  arma::uword next = own;
  for (std::size_t h = 0; h < count; ++h) {
    const sim_data& up = *higher[h];
    const arma::uword k = up.n_records(), m = n / k;
    const arma::uword first = drop_time ? up.time_count : 0;
    // Record i takes the higher row named by its cluster's identifier, i / m.
    const double* ids = up.data.colptr(up.time_count);
    for (arma::uword j = first; j < up.data.n_cols; ++j, ++next) {
      const double* from = up.data.colptr(j);
      double* to = out.data.colptr(next);
      // With n = 6 and k = 2, cluster 0 fills rows 0 to 2 and cluster 1 rows 3 to 5. `next` runs
      // on across levels, so columns follow in the order of `higher`.
      for (arma::uword c = 0; c < k; ++c) {
        const arma::uword row = static_cast<arma::uword>(ids[c]);
        if (row >= k) throw error_debug("Cannot combine data sets that are not properly constructed.");
        std::fill(to + c * m, to + (c + 1) * m, from[row]);
      }
    }
    out.names.insert(out.names.end(), up.names.begin() + first, up.names.end());
  }
  return out;
}

void sim_data::append(const std::string& column_name, const arma::vec& values) {
  arma::mat grown(data.n_rows, data.n_cols + 1, arma::fill::none);
  advise_huge_pages(grown);
  grown.head_cols(data.n_cols) = data;
  grown.col(data.n_cols) = values;
  data.steal_mem(grown);
  names.push_back(column_name);
}

// The join is built in a separate object before the assignment, so a refused level leaves this one
// unchanged.
sim_data& sim_data::operator+=(const sim_data& higher) {
  const sim_data* one = &higher;
  *this = joined(*this, &one, 1, false);
  return *this;
}

// With a count of zero the null list is never read.
sim_data sim_data::no_time() const { return joined(*this, nullptr, 0, true); }

sim_data sim_data::combine(const std::vector<sim_data>& levels) {
  if (levels.empty()) throw error_debug("Cannot combine empy group of data sets.");
  std::vector<const sim_data*> higher;
  for (std::size_t i = 1; i < levels.size(); ++i) higher.push_back(&levels[i]);
  return joined(levels.front(), higher.data(), higher.size(), true);
}

// For the last level the list of higher ones is empty and the result is a plain copy; an `at` past
// the end throws from `levels.at`.
sim_data sim_data::working(const std::vector<sim_data>& levels, std::size_t at) {
  std::vector<const sim_data*> higher;
  for (std::size_t i = at + 1; i < levels.size(); ++i) higher.push_back(&levels[i]);
  return joined(levels.at(at), higher.data(), higher.size(), false);
}

}  // namespace velto
