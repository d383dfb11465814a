/*
 * Measures how well chains agree by comparing the spread between segments of draws with the spread
 * within them, one value per parameter row. Both psr() overloads choose the segments and hand them
 * to scale_reduction(): one takes the whole stored length, the other the second half of the first
 * t draws. A single chain, or splitChain, yields two segments per chain, so there are at least two
 * to compare. The burn-in table, its header and the saved matrix step through windows that end at
 * multiples of interval up to n_iter, and the window values are computed anew on each call.
 */
#include "results/summary.hpp"

#include "core/data_writer.hpp"
#include "core/error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velto {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

/// The first column of every segment of one computation: `parts` segments of
/// length n per chain, from column `offset` of each chain.
struct segments {
  // Segment `part` covers columns offset + part * n up to offset + (part + 1) * n - 1, so a chain
  // needs at least offset + parts * n columns.
  arma::uword n;
  arma::uword offset;
  arma::uword parts;
};

/// The potential scale reduction of equal-length segments, per parameter row:
/// sqrt((A + B/n) / A) with A = (n - 1)/n * W, so that it never falls below 1.
arma::Col<double> scale_reduction(const std::vector<arma::Mat<double>>& chains,
                                  const segments& s) {
  const arma::uword rows = chains.front().n_rows;
  // Each segment gets its own column in the two matrices: 2 chains of 2 parts fill 4 columns, with
  // j running on across chains.
  const arma::uword m = chains.size() * s.parts;
  const double n = static_cast<double>(s.n);
  arma::Mat<double> means(rows, m);
  arma::Mat<double> variances(rows, m);
  arma::uword j = 0;
  for (const auto& c : chains) {
    for (arma::uword part = 0; part < s.parts; ++part, ++j) {
      // Besides the missing variance, a length of 0 has to be caught here because first + s.n - 1
      // is unsigned and would wrap when first is 0.
      if (s.n < 2) {  // no within-segment variance
        means.col(j).fill(nan_value);
        variances.col(j).fill(nan_value);
        continue;
      }
      const arma::uword first = s.offset + part * s.n;
      const auto segment = c.cols(first, first + s.n - 1);
      means.col(j) = arma::mean(segment, 1);
      variances.col(j) = arma::var(segment, 0, 1);
    }
  }
  // The variance of the segment means is already B/n, so it is added below without dividing by n
  // again.
  const arma::Col<double> between = arma::var(means, 0, 1);  // B/n
  const arma::Col<double> within = arma::mean(variances, 1);  // W
  const arma::Col<double> a = (n - 1.0) / n * within;
  // With n = 100, W = 1 and a variance of means of 0.02, a is 0.99 and the result is sqrt(1.01 /
  // 0.99), about 1.010. A parameter that is constant at one value in all segments gives 0 / 0,
  // hence NaN.
  return arma::sqrt((a + between) / a);
}

/// Number of burn-in windows; a step of 0 gives none.
std::uint64_t window_count(std::uint64_t n_iter) {
  // Integer division drops an unfinished last window: with an interval of 100, 250 iterations give
  // 2 windows.
  return Summary::interval == 0 ? 0 : n_iter / Summary::interval;
}

const char* const split_note =
    "  NOTE: Split chain PSR is being used. This splits each chain's\n"
    "        iterations to create twice as many chains.";

}  // namespace

arma::Col<double> Summary::psr() const {
  if (chains.empty()) throw error_debug("No data to compute psr!");
  const arma::uword c = n_cols();
  segments s{c, 0, 1};
  // Halving rounds down, so with 101 columns the segments are columns 0 to 49 and 50 to 99, and
  // the last draw is left out. The length comes from the shortest chain, so extra draws of longer
  // chains are ignored too.
  if (chains.size() == 1 || splitChain) s = segments{c / 2, 0, 2};
  if (s.n < 2) return arma::Col<double>(chains.front().n_rows, arma::fill::value(nan_value));
  return scale_reduction(chains, s);
}

arma::Col<double> Summary::psr(std::uint64_t t) const {
  if (chains.empty()) throw error_debug("No data to compute psr!");
  // The first half of the window is discarded.
  segments s{};
  if (chains.size() == 1 || splitChain) {
    // For t = 400 this gives n = 100 and offset 200, so the segments are columns 200 to 299 and
    // 300 to 399. The unsplit case below takes 200 to 399 of each chain as one segment.
    const arma::uword n = t / 4;
    s = segments{n, 2 * n, 2};
  } else {
    const arma::uword n = t / 2;
    s = segments{n, n, 1};
  }
  // n_cols() is the length of the shortest chain, so passing this test means that the segments
  // exist in every chain.
  if (s.offset + s.parts * s.n > n_cols())
    throw error_debug("PSR window beyond the stored draws!");
  return scale_reduction(chains, s);
}

arma::Mat<double> Summary::psrMatrix() const {
  const std::uint64_t windows = window_count(n_iter);
  if (windows == 0) return arma::Mat<double>();
  arma::Mat<double> table(windows, chains.empty() ? 0 : chains.front().n_rows);
  // Row k - 1 holds the window that ends at iteration k * interval, with one column per parameter.
  for (std::uint64_t k = 1; k <= windows; ++k) table.row(k - 1) = psr(k * interval).t();
  return table;
}

void Summary::printPSR(FILE* out) const {
  struct window {
    std::uint64_t t;
    double highest;
    arma::uword parameter;
  };
  std::vector<window> table;
  const std::uint64_t windows = window_count(n_iter);
  for (std::uint64_t k = 1; k <= windows; ++k) {
    const std::uint64_t t = k * interval;
    const arma::Col<double> v = psr(t);
    // The first strictly greatest entry; NaN never wins.
    arma::uword best = 0;
    // Entry 0 is the starting choice, and ties keep the lower index. If it is NaN, the second
    // condition lets the first real number replace it, since a plain comparison with NaN is false.
    // When all entries are NaN, the row reports NaN for parameter 1.
    for (arma::uword p = 1; p < v.n_elem; ++p)
      if (v(p) > v(best) || (std::isnan(v(best)) && !std::isnan(v(p)))) best = p;
    table.push_back({t, v.is_empty() ? nan_value : v(best), best + 1});
  }

  std::fprintf(out, "\nBURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:\n\n");
  if (table.empty()) {
    std::fprintf(out, "%s\n", "  Requires at least 100 burn-in iterations for PSR to be computed.");
  } else if (chains.size() == 1) {
    std::fprintf(out, "%-40s   %-11s   %11s  \n", "  Comparing iterations within 1 chain",
                 "Highest PSR", " Param #");
    for (const auto& w : table) {
      // The printed iterations count from 1: t = 400 gives "201 to 300 with 301 to 400", which are
      // columns 200 to 299 and 300 to 399 in psr(t).
      const auto s = static_cast<int>(w.t / 2 + 1);
      const auto q = static_cast<int>(w.t / 4);
      std::fprintf(out, "  %6i to %-6i with %6i to %-6i   %11.3f   %11i  \n", s, s + q - 1, s + q,
                   static_cast<int>(w.t), w.highest, static_cast<int>(w.parameter));
    }
  } else {
    if (splitChain) std::fprintf(out, "%s\n\n", split_note);
    const std::string across =
        "  Comparing iterations across " + std::to_string(chains.size()) + " chains";
    std::fprintf(out, "%-40s   %-11s   %11s  \n", across.c_str(), "Highest PSR", "Parameter #");
    for (const auto& w : table)
      std::fprintf(out, "%21s  %6i to %-6i    %11.3f   %11i  \n", "",
                   static_cast<int>(w.t / 2 + 1), static_cast<int>(w.t), w.highest,
                   static_cast<int>(w.parameter));
  }
  std::fprintf(out, "\n");
  std::fflush(out);
}

// Lists the iteration ranges of the last k windows without computing any statistic, numbering them
// from 1 in the order they end.
void Summary::printPSRHeader(FILE* out, std::uint64_t k) const {
  const std::uint64_t windows = window_count(n_iter);
  // Callers pass at most the number of windows; never label windows before the first.
  k = std::min(k, windows);
  // With 10 windows and k = 3 the list starts at window 8, shown as [1]. With k = 0 it starts past
  // the last window and the loops print nothing.
  const std::uint64_t first = windows - k + 1;
  if (chains.size() == 1) {
    std::fprintf(out, "%-40s\n", "       Comparing iterations within 1 chain");
    for (std::uint64_t i = first; i <= windows; ++i) {
      const std::uint64_t t = i * interval;
      const auto s = static_cast<int>(t / 2 + 1);
      const auto q = static_cast<int>(t / 4);
      std::fprintf(out, "  [%i]  %6i to %-6i with %6i to %-6i\n", static_cast<int>(i - first + 1),
                   s, s + q - 1, s + q, static_cast<int>(t));
    }
  } else {
    if (splitChain) std::fprintf(out, "%s\n\n", split_note);
    const std::string across =
        "  Comparing iterations across " + std::to_string(chains.size()) + " chains";
    std::fprintf(out, "%-40s\n", across.c_str());
    for (std::uint64_t i = first; i <= windows; ++i) {
      const std::uint64_t t = i * interval;
      std::fprintf(out, "%18s[%i]  %6i to %-6i\n", "", static_cast<int>(i - first + 1),
                   static_cast<int>(t / 2 + 1), static_cast<int>(t));
    }
  }
  std::fflush(out);
}

void Summary::savePSR(const std::string& path, bool scientific) const {
  // The delimiter is derived from the path; the other overload takes it from the caller.
  savePSR(path, delimeter(path), scientific);
}

void Summary::savePSR(const std::string& path, const std::string& delimiter,
                      bool scientific) const {
  save_matrix(psrMatrix(), path, delimiter, "", nan_value, scientific);
}

}  // namespace velto
