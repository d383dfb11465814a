// The BYGROUP groups: the records of each value of the group variable.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/by_group.hpp"
#include "app/double_to_string.hpp"
#include "app/input_file.hpp"
#include "app/output_paths.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"

namespace velto {

std::vector<by_group> InputFile::groups() {
  if (groupVariable.empty()) throw error_debug("By group not set but being called in input!");

  const arma::mat all = data();
  const auto found = std::find_if(variableNames.begin(), variableNames.end(),
                                  [this](const std::string& n) { return iequals(n, groupVariable); });
  if (found == variableNames.end())
    throw error("ERROR: BYGROUP variable: \"" + groupVariable + "\" not in the data.");
  const arma::uword column = static_cast<arma::uword>(found - variableNames.begin());

  imputations.clear();

  arma::vec value = all.col(column);
  if (value.has_nan()) {
    if (!std::isfinite(missingValue))
      throw error("ERROR: BYGROUP variable: \"" + groupVariable +
                  "\" has missing data.\n"
                  "       BYGROUP variable must be completely observed.");
    value.replace(arma::datum::nan, missingValue);
  }

  // One stable sort puts the records of each value together, in input order.
  const arma::uvec order = arma::stable_sort_index(value);
  std::vector<arma::uword> starts;  // first position in `order` of each value
  std::vector<double> values;
  for (arma::uword k = 0; k < order.n_elem; ++k) {
    const double v = value(order(k));
    if (values.empty() || v != values.back()) {
      starts.push_back(k);
      values.push_back(v);
    }
  }
  starts.push_back(order.n_elem);
  const std::vector<std::string> labels = group_labels(values);
  // The group files are named by label: only now can they be compared,
  // before any group writes one.
  compare_paths(*this, separate_list_path(*this), labels);

  // Computed in 32 bits like the NIMPS command: no NIMPS gives an empty store.
  const std::uint32_t slots = nimps + 1u;
  const bool zero = isWrite("stacked0") && slots > 0;
  std::vector<by_group> out;
  out.reserve(values.size());
  for (std::size_t g = 0; g < values.size(); ++g) {
    by_group group{arma::mat(), static_cast<std::int32_t>(g + 1), labels[g], *this};
    InputFile& in = group.input;
    in.groupRecords = order.subvec(starts[g], starts[g + 1] - 1);
    group.data = all.rows(in.groupRecords);
    in.imputations.assign(slots, arma::mat());
    if (zero) in.imputations[0] = group.data;
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace velto
