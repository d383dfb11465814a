// Evaluation of a tree that does not depend on data: one value.
#include <array>
#include <cmath>
#include <vector>

#include "core/densities.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/relations.hpp"

namespace velto {
namespace evaluate {

namespace {

// A stack that keeps its first N entries in place and allocates only beyond
// them, so that evaluating an ordinary tree allocates nothing.
template <class T, std::size_t N>
class short_stack {
 public:
  bool empty() const { return size_ == 0; }
  T& top() { return size_ <= N ? fixed_[size_ - 1] : more_.back(); }
  void push(const T& item) {
    if (size_ < N) {
      fixed_[size_] = item;
    } else {
      more_.push_back(item);
    }
    ++size_;
  }
  T pop() {
    const T item = top();
    if (size_ > N) more_.pop_back();
    --size_;
    return item;
  }

 private:
  std::array<T, N> fixed_;
  std::vector<T> more_;
  std::size_t size_ = 0;
};

// The operators of two values: arithmetic, power, comparisons and logic.
bool is_operator(operations code) { return code <= OP_POWER || isLogic(code); }

double operator_value(operations code, double l, double r) {
  switch (code) {
    case OP_PLUS: return l + r;
    case OP_MINUS: return l - r;
    case OP_MULTIPLY: return l * r;
    case OP_DIVIDE: return l / r;
    case OP_POWER: return std::pow(l, r);
    default: return relation(code, l, r);
  }
}

// Value of a tree of operators, walked with a stack of its own rather than
// by recursion, as a generated sum nests thousands of operators deep; other
// nodes are evaluated by their own rules. Operands are evaluated left before
// right, except that a power takes its exponent first.
double operators_value(const node* root) {
  struct pending {
    const node* n;
    int operands_done;
  };
  short_stack<pending, 16> todo;
  short_stack<double, 16> values;
  todo.push({root, 0});
  while (!todo.empty()) {
    pending& p = todo.top();
    const node* n = p.n;
    if (p.operands_done == 2) {
      const double last = values.pop();
      const double first = values.pop();
      values.push(n->operation == OP_POWER ? operator_value(n->operation, last, first)
                                           : operator_value(n->operation, first, last));
      todo.pop();
      continue;
    }
    if (p.operands_done == 0 && n->shape != 3) throw error_debug_parse();
    const bool first_operand = p.operands_done++ == 0;
    const node* operand = (n->operation == OP_POWER) == first_operand ? n->right : n->left;
    if (is_operator(operand->operation)) {
      todo.push({operand, 0});  // may move the entry p refers to
    } else {
      values.push(operand->eval());
    }
  }
  return values.pop();
}

}  // namespace

double function_value(operations code, double x) {
  switch (code) {
    case OP_LOG: return std::log(x);
    case OP_LOGIT: return logit(x);
    case OP_SIGM: return sigm(x);
    case OP_EXP: return std::exp(x);
    case OP_LOG1P: return std::log1p(x);
    case OP_EXPM1: return std::expm1(x);
    case OP_SIN: return std::sin(x);
    case OP_COS: return std::cos(x);
    case OP_TAN: return std::tan(x);
    case OP_ASIN: return std::asin(x);
    case OP_ACOS: return std::acos(x);
    case OP_ATAN: return std::atan(x);
    case OP_ABS: return std::fabs(x);
    case OP_SQRT: return std::sqrt(x);
    case OP_PHI: return phi(x);
    case OP_IPHI: return iphi(x);
    default: throw error_debug_parse();
  }
}

std::vector<const node*> node::switch_pairs() const {
  const node* list = left;
  if (!list) throw error_debug_parse();
  std::vector<const node*> pairs{list};
  const unsigned n = list->n_commas();
  const node* current = list;
  for (unsigned count = 1; count < n; ++count) {
    // A list that does not nest to the right is no (condition, value) list.
    if (!current->right || current->right->operation != OP_COMMA) throw error_switch();
    if (count % 2 == 0) pairs.push_back(current->right);
    current = current->right;
  }
  if (pairs.back()->n_commas() != 2) throw error_switch();
  return pairs;
}

double node::eval() const {
  if (isOneValueFunction(operation)) {
    if (shape != 3) throw error_debug_parse();
    return function_value(operation, left->eval());
  }
  if (is_operator(operation)) return operators_value(this);
  switch (operation) {
    case OP_COMMA:
      throw error_comma();
    case OP_YJT:
    case OP_IYJT: {
      if (shape != 3 || left->operation != OP_COMMA) throw error_debug_parse();
      const double lambda = left->right->eval();
      const double x = left->left->eval();
      return operation == OP_YJT ? yjt(x, lambda) : iyjt(x, lambda);
    }
    case OP_IFELSE: {
      if (shape != 3 || left->operation != OP_COMMA) throw error_debug_parse();
      if (!isLogic(left->left->operation)) throw error_ifelse();
      const node* choices = left->right;
      if (choices->operation != OP_COMMA || choices->shape != 3) throw error_debug_parse();
      // Only the chosen value is evaluated.
      return left->left->eval() == 1.0 ? choices->left->eval() : choices->right->eval();
    }
    case OP_SWITCH: {
      if (shape != 3) throw error_debug_parse();
      const std::vector<const node*> pairs = switch_pairs();
      for (const node* pair : pairs) {
        if (pair->operation != OP_COMMA || !isLogic(pair->left->operation)) throw error_switch();
        if (pair->right->shape != 3) throw error_debug_parse();
      }
      double result = pairs.back()->right->right->eval();
      for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if ((*it)->left->eval() == 1.0) result = (*it)->right->left->eval();
      }
      return result;
    }
    case OP_SCALAR:
      return number;
    case OP_VAR:
      if (!right) throw error_debug_var(name());
      return right->eval();
    default:
      throw error_debug_parse();
  }
}

}  // namespace evaluate
}  // namespace velto
