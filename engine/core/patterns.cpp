/*
 * Groups the rows of a matrix by which of their values are not finite, and prints the groups as a
 * table. The constructor makes a single pass that counts rows per pattern and missing values per
 * column. Printing sorts the patterns afresh and cuts that order into blocks, as two static
 * settings shared by all objects direct, so the settings must be in place before the call.
 */
#include "core/patterns.hpp"

#include "core/error.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velto {

std::uint32_t patterns::max_row_print = 10;
bool patterns::print_all = false;

patterns::pattern patterns::pattern::is_na(const arma::Col<double>& values) {
  pattern p;
  p.flags.set_size(values.n_elem);
  for (arma::uword i = 0; i < values.n_elem; ++i) p.flags[i] = std::isfinite(values[i]) ? 0 : 1;
  return p;
}

patterns::patterns(const arma::Mat<double>& data)
    : n_vars(static_cast<std::uint32_t>(data.n_cols)),
      n_rows(static_cast<std::uint32_t>(data.n_rows)),
      percent_missing(data.n_cols, 0.0) {
  // One key buffer for all records; a pattern's flags are built only when the
  // pattern is first seen.
  std::string key(n_vars, '-');
  std::vector<std::uint32_t> n_missing(n_vars, 0);
  for (arma::uword r = 0; r < data.n_rows; ++r) {
    for (arma::uword c = 0; c < data.n_cols; ++c) {
      const bool missing = !std::isfinite(data(r, c));
      // Each position is rewritten for every row, so nothing of the previous key remains. The row
      // (1, NaN, 3) gives "-M-".
      key[c] = missing ? 'M' : '-';
      n_missing[c] += missing;
    }
    auto it = table.find(key);
    if (it == table.end()) {
      // A new pattern enters with count 0; the increment below then serves new and known patterns
      // alike.
      it = table.emplace(key, pattern::is_na(data.row(r).t())).first;
    }
    ++it->second.count;
  }
  for (std::uint32_t c = 0; c < n_vars; ++c) {
    percent_missing[c] = static_cast<double>(n_missing[c]) / n_rows * 100.0;
  }
}

std::vector<patterns::pattern> patterns::sorted_vec() const {
  // Sorting pointers avoids moving the flag vectors about. They stay valid because the table does
  // not change during this method.
  std::vector<std::pair<const std::string*, const pattern*>> order;
  order.reserve(table.size());
  for (const auto& entry : table) order.emplace_back(&entry.first, &entry.second);
  // Ties are broken by key so the printed table does not depend on hashing.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second->count != b.second->count) return a.second->count > b.second->count;
    // "-" sorts before "M" in ASCII, so at equal counts the pattern whose first differing column
    // is observed comes first.
    return *a.first < *b.first;
  });
  std::vector<pattern> out;
  out.reserve(order.size());
  for (const auto& entry : order) out.push_back(*entry.second);
  return out;
}

void patterns::print(FILE* out, const std::vector<std::string>& names,
                     const std::unordered_map<std::string, double>& overrides) const {
  if (names.size() != n_vars) throw error_debug("Incorrect names to variables.");

  const std::vector<pattern> sorted = sorted_vec();
  const std::size_t n_pat = sorted.size();
  // Under print_all a block width of 0 would never end the table: it then
  // goes into one block.
  const std::size_t width =
      print_all && max_row_print == 0 ? std::max<std::size_t>(n_pat, 1) : max_row_print;
  // Rounds up: 23 patterns at width 10 give (23 + 9) / 10 = 3 blocks. With no patterns, print_all
  // gives 0 blocks and prints nothing.
  const std::size_t n_blocks = print_all ? (n_pat + width - 1) / width : 1;

  for (std::size_t b = 0; b < n_blocks; ++b) {
    const std::size_t first = width * b;
    const std::size_t rest = n_pat - first;
    // The last block may be narrower: of 23 patterns, the third block starts at 20 and shows 3.
    const std::size_t shown = rest <= width ? rest : width;
    if (b > 0) std::fprintf(out, "\n\n");

    std::fprintf(out, "       %27s", "miss %  ");
    // Column numbers run on across blocks and are the position in the sorted order, counted from
    // 1.
    for (std::size_t p = 0; p < shown; ++p) std::fprintf(out, "    %2i", static_cast<int>(first + p + 1));
    std::fprintf(out, "\n");
    std::fprintf(out, "       %27s", "-");
    for (std::size_t p = 0; p < shown; ++p) std::fprintf(out, "%s", "------");
    std::fprintf(out, "-\n");

    for (std::uint32_t c = 0; c < n_vars; ++c) {
      std::fprintf(out, "       %20s", (names[c] + " =").c_str());
      const auto over = overrides.find(names[c]);
      // An override replaces only the percentage; the marks to its right still come from the data.
      std::fprintf(out, " %4.1f  ", over != overrides.end() ? over->second : percent_missing[c]);
      for (std::size_t p = 0; p < shown; ++p) {
        std::fprintf(out, "     %s", sorted[first + p].flags[c] == 1 ? "M" : "-");
      }
      std::fprintf(out, "  \n");
    }

    std::fprintf(out, "       %27s", "-");
    for (std::size_t p = 0; p < shown; ++p) std::fprintf(out, "%s", "------");
    std::fprintf(out, "-\n");
    std::fprintf(out, "       %18s  %7s", "", "%");
    for (std::size_t p = 0; p < shown; ++p) {
      std::fprintf(out, " %5.1f", static_cast<double>(sorted[first + p].count) / n_rows * 100.0);
    }
    std::fprintf(out, "\n");

    // Without print_all there is a single block starting at 0, so the patterns from index shown
    // onwards are exactly the hidden ones: 23 patterns at width 10 leave 13.
    if (!print_all && shown < n_pat) {
      double hidden = 0.0;
      for (std::size_t p = shown; p < n_pat; ++p) {
        hidden += static_cast<double>(sorted[p].count) / n_rows * 100.0;
      }
      std::fprintf(out, "\n");
      std::fprintf(out, "  NOTE: Suppressing printing of %lu missing data patterns.\n",
                   static_cast<unsigned long>(n_pat - shown));
      std::fprintf(out, "        These patterns consist of %.1f%s of the data.\n", hidden, "%");
      std::fprintf(out, "        Use keyword 'allpatterns' in options to print all patterns.\n");
    }
  }
}

std::ostream& operator<<(std::ostream& os, const std::vector<arma::Col<unsigned long long>>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& element = list[i];
    os << "  [" << i << "] = [matrix size: " << element.n_rows << "x" << element.n_cols << "]\n";
    // An empty matrix gets its header line and no body.
    if (!element.is_empty()) os << "\n" << element << "\n";
  }
  return os;
}

}  // namespace velto
