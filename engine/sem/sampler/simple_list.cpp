/*
 * Merges groups of conditional effects that belong to the same model and flattens their results
 * into one column for the caller.
 */
#include "sem/sampler/simple_list.hpp"

#include <algorithm>
#include <iterator>

namespace velto {
namespace sem {

void SimpleList::reduce() {
  // Walking from the back keeps the positions still to visit valid after an erase. Models 2, 1, 2
  // become 2, 1 here, and the sort then gives 1, 2.
  for (std::size_t i = size(); i-- > 1;) {
    for (std::size_t k = i; k-- > 0;) {
      if ((*this)[k].model != (*this)[i].model) continue;
      std::vector<SimpleSlopes>& into = (*this)[k].slopes;
      std::vector<SimpleSlopes>& from = (*this)[i].slopes;
      into.insert(into.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
      erase(begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  std::stable_sort(begin(), end(), [](const SimpleGroup& a, const SimpleGroup& b) {
    return a.model < b.model;
  });
}

arma::Col<double> SimpleList::estimates() const {
  arma::uword n = 0;
  // Two rows per effect: groups of 2 and 1 effects give 6.
  for (const SimpleGroup& group : *this) n += 2 * group.slopes.size();
  arma::Col<double> out(n);
  arma::uword row = 0;
  for (const SimpleGroup& group : *this) {
    for (const SimpleSlopes& effect : group.slopes) {
      out[row++] = effect.intercept;
      out[row++] = effect.slope;
    }
  }
  return out;
}

}  // namespace sem
}  // namespace velto
