#ifndef VELTO_EVALUATE_STACK_HPP
#define VELTO_EVALUATE_STACK_HPP

#include <vector>

namespace velto {
namespace evaluate {

/// A small owning stack: it owns its vector, not what the elements point to.
template <class T>
class stack {
 public:
  std::vector<T>* items;

  stack() : items(new std::vector<T>()) {}
  stack(const stack&) = delete;
  stack& operator=(const stack&) = delete;
  ~stack() { delete items; }

  void push(const T& item) { items->push_back(item); }
  T pop() {
    T item = items->back();
    items->pop_back();
    return item;
  }
  const T& top() const { return items->back(); }
  bool empty() const { return items->empty(); }
  std::size_t size() const { return items->size(); }
};

}  // namespace evaluate
}  // namespace velto

#endif
