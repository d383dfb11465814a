/*
 * Lets a factor supplied in one form be called in either: by value or writing into a caller's
 * conditional. Each call tries its own form first and adapts the other; an empty factor throws
 * `std::bad_function_call`.
 */
#include "sem/framework/autosolver/normal_factor.hpp"

#include <functional>

#include "sem/framework/autosolver/normal.hpp"

namespace velto {
namespace sem {
namespace autosolver {

normal_factor normal_factor::updating(in_place update) {
  normal_factor f;
  f.update_ = std::move(update);
  return f;
}

normal normal_factor::operator()(const arma::Mat<double>& data, const normal& in) const {
  if (value_) return value_(data, in);
  if (!update_) throw std::bad_function_call();
  normal out;
  update_(data, in, out);
  return out;
}

void normal_factor::apply(const arma::Mat<double>& data, const normal& in, normal& out) const {
  // The in-place form goes first because it can reuse the columns of `out`.
  if (update_) {
    update_(data, in, out);
  } else if (value_) {
    out = value_(data, in);
  } else {
    throw std::bad_function_call();
  }
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
