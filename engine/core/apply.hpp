#ifndef VELTO_CORE_APPLY_HPP
#define VELTO_CORE_APPLY_HPP

#include <type_traits>
#include <utility>
#include <vector>

namespace velto {

namespace detail {

template <class T, class F>
auto apply_each(const std::vector<T>& in, F& f)
    -> std::vector<std::decay_t<decltype(f(std::declval<const T&>()))>> {
  std::vector<std::decay_t<decltype(f(std::declval<const T&>()))>> out;
  out.reserve(in.size());
  for (const T& x : in) out.push_back(f(x));
  return out;
}

}  // namespace detail

/// The results of `f` on every element, in order. The three overloads keep an
/// unqualified call from resolving to std::apply through argument lookup.
template <class T, class F>
auto apply(const std::vector<T>& in, F&& f) {
  return detail::apply_each(in, f);
}

template <class T, class F>
auto apply(std::vector<T>& in, F&& f) {
  return detail::apply_each(static_cast<const std::vector<T>&>(in), f);
}

template <class T, class F>
auto apply(std::vector<T>&& in, F&& f) {
  return detail::apply_each(static_cast<const std::vector<T>&>(in), f);
}

}  // namespace velto

#endif
