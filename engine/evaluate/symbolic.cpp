// Symbolic rewrites of expression trees: inversion of a one-variable
// transformation and isolation of the term linear in one parameter.
#include <memory>
#include <utility>

#include "evaluate/error.hpp"
#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {

namespace {

const char* const msg_cannot_invert = "ERROR: Evaluator cannot solve the inverse function.";

bool is_leaf(const node* n) {
  return n->operation == OP_SCALAR || n->operation == OP_VAR || n->operation == OP_DATA;
}

bool reference_node(const node* r) {
  return r && (r->operation == OP_VAR || r->operation == OP_DATA);
}

void require_reference(const node* r) {
  if (!reference_node(r)) throw error_debug("Can only check for data or variables.");
}

bool product_term(const node* n, const node* r) { return n->all({OP_MULTIPLY}, r); }

bool sum_of_leaves(const node* n) { return !n || n->all({OP_PLUS, OP_MINUS}); }

}  // namespace

void node::refresh() {
  if (operation == OP_SCALAR) {
    shape = 4;
    data = false;
    return;
  }
  if (operation == OP_VAR) {
    shape = 3;
    data = false;
    return;
  }
  if (left) left->refresh();
  if (!right) {
    data = isReturnVector(operation) || (left && left->data);
    shape = (operation == OP_DATA || (left && left->data)) ? 2 : 3;
    return;
  }
  right->refresh();
  set_shape_from_operands();
}

node* node::inverse() const {
  if (!data) {
    throw error("ERROR: Cannot solve the inverse function when no variables in expression.");
  }
  node* accumulated = new node(CMD::DATA, new node(0.0));
  std::unique_ptr<node> walk(copy());
  try {
    const node* current = walk.get();
    while (current) current = current->invert(accumulated, nullptr);
  } catch (...) {
    delete accumulated;
    throw;
  }
  return accumulated;
}

node* node::invert(node*& accumulated, const node* reference) const {
  auto wrap = [&](const char* function) {
    accumulated = new node(function, accumulated);
    return left;
  };
  switch (operation) {
    case OP_PLUS: return compute_inverse("-", accumulated, reference);
    case OP_MINUS: return compute_inverse("+", accumulated, reference);
    case OP_MULTIPLY: return compute_inverse("/", accumulated, reference);
    case OP_DIVIDE: return compute_inverse("*", accumulated, reference);
    case OP_POWER: return compute_inverse("^", accumulated, reference);
    case OP_LOG: return wrap("exp");
    case OP_LOGIT: return wrap("sigm");
    case OP_SIGM: return wrap("logit");
    case OP_EXP: return wrap("log");
    case OP_LOG1P: return wrap("expm1");
    case OP_EXPM1: return wrap("log1p");
    case OP_SIN: return wrap("asin");
    case OP_COS: return wrap("acos");
    case OP_TAN: return wrap("atan");
    case OP_ASIN: return wrap("sin");
    case OP_ACOS: return wrap("cos");
    case OP_ATAN: return wrap("tan");
    case OP_ABS:
      throw error(
          "ERROR: Evaluator cannot solve the inverse function when using absolute values.");
    case OP_SQRT:
      accumulated = new node("^", accumulated, new node(2.0));
      return left;
    case OP_PHI: return wrap("iphi");
    case OP_IPHI: return wrap("phi");
    case OP_YJT:
    case OP_IYJT: {
      const char* function = operation == OP_YJT ? "iyjt" : "yjt";
      if (left->operation != OP_COMMA) return wrap(function);
      node* lambda = left->right->copy();
      accumulated = new node(function, new node(",", accumulated, lambda));
      return left->left;
    }
    case OP_VAR:
    case OP_DATA:
    case OP_VEC:
      return nullptr;
    default:
      // A constant is reached only as the value of a Yeo-Johnson function
      // whose lambda holds the variable: no inverse for that.
      throw error(msg_cannot_invert);
  }
}

node* node::compute_inverse(const std::string& token, node*& accumulated,
                            const node* reference) const {
  bool variable_left = false;
  if (reference) {
    const bool in_left = left->has(reference);
    const bool in_right = right->has(reference);
    if (in_left && in_right) {
      throw error("ERROR: Evaluator cannot solve the inverse function at this time.");
    }
    if (!in_left && !in_right) {
      throw error("ERROR: Cannot find variable that is being solved for.");
    }
    variable_left = in_left;
  } else if (shape == 2) {
    variable_left = true;
  } else if (shape != 1) {
    throw error(
        "ERROR: Cannot solve the inverse function when more than one variable or vectorization "
        "is present.");
  }
  node* variable = variable_left ? left : right;
  const node* other = variable_left ? right : left;

  node* w = other->copy();
  if (token == "^") {
    // With a reference in the exponent, W is the data-dependent base and the
    // power refuses it; the reciprocal must not leak then.
    std::unique_ptr<node> reciprocal(new node("/", new node(1.0), w));
    accumulated = new node("^", accumulated, reciprocal.get());
    reciprocal.release();
  } else if (token == "-" || token == "/") {
    accumulated = new node(token, accumulated, w);
  } else if (token == "+") {
    accumulated = variable_left ? new node("+", accumulated, w) : new node("-", w, accumulated);
  } else {
    accumulated = variable_left ? new node("*", w, accumulated) : new node("/", w, accumulated);
  }
  return variable;
}

node* node::convert_minus() {
  if (operation == OP_VAR) return this;
  if (left) left->convert_minus();
  if (right) right->convert_minus();
  if (operation == OP_MINUS) {
    right = new node("*", new node(-1.0), right);
    operation = OP_PLUS;
    set_shape_from_operands();
  }
  return this;
}

void node::expand_multi(const node* reference) {
  require_reference(reference);
  if (operation == OP_VAR) return;
  if (left) left->expand_multi(reference);
  if (right) right->expand_multi(reference);
  if (operation != OP_MULTIPLY) return;
  if (compare(left, reference) || compare(right, reference)) return;

  const bool sum_left = left->operation == OP_PLUS || left->operation == OP_MINUS;
  const bool sum_right = right->operation == OP_PLUS || right->operation == OP_MINUS;
  node* sum = nullptr;
  node* factor = nullptr;
  if (!right->has(reference) && sum_left) {
    sum = left;
    factor = right;
  } else if (left->has(reference)) {
    return;
  } else if (sum_right) {
    sum = right;
    factor = left;
  } else {
    return;
  }
  // (s1 +- s2) * f becomes (s1 * f) +- (s2 * f); the sum's parts stay the left factors.
  node* first = new node("*", sum->left, factor->copy());
  node* second = new node("*", sum->right, factor);
  operation = sum->operation;
  sum->left = nullptr;
  sum->right = nullptr;
  delete sum;
  left = first;
  right = second;
  set_shape_from_operands();
  expand_multi(reference);
}

bool node::check_distribute_plus(const node* reference) const {
  require_reference(reference);
  if (count(reference) != 1) throw error_debug("Can only check with node occuring once.");
  if (product_term(this, reference)) return true;
  if (operation != OP_PLUS) return false;
  const node* holder = left->has(reference) ? left : (right->has(reference) ? right : nullptr);
  if (!holder) return false;
  if (product_term(holder, reference)) return true;
  return holder->check_distribute_plus(reference);
}

node* node::distribute_plus(const node* reference) {
  if (!check_distribute_plus(reference)) return nullptr;
  if (operation != OP_PLUS) return this;
  if (left->has(reference)) {
    if (product_term(left, reference)) return this;
    node* rest = left->_distribute_plus(reference);
    right = new node("+", right, rest);
  } else {
    if (product_term(right, reference)) {
      std::swap(left, right);
    } else {
      node* rest = right->_distribute_plus(reference);
      node* term = right;
      right = new node("+", left, rest);
      left = term;
    }
  }
  set_shape_from_operands();
  return this;
}

node* node::_distribute_plus(const node* reference) {
  if (operation != OP_PLUS) return this;
  const bool in_left = left->has(reference);
  if (!in_left && !right->has(reference)) return this;
  node* term = in_left ? left : right;
  node* other = in_left ? right : left;
  left = nullptr;
  right = nullptr;
  if (!product_term(term, reference)) {
    node* rest = term->_distribute_plus(reference);
    other = new node("+", rest, other);
  }
  take_over(term);
  return other;
}

node* node::factor_out(const node* reference) {
  require_reference(reference);
  if (product_term(this, reference)) {
    node* term = nullptr;
    if (compare(this, reference)) {
      term = copy();
    } else {
      term = new node(CMD::get_name(operation), left, right);
      left = nullptr;
      right = nullptr;
    }
    become_scalar(0.0);
    return term;
  }
  node* current = this;
  while (true) {
    node** slot = nullptr;
    if (current->left && current->left->has(reference)) {
      slot = &current->left;
    } else if (current->right && current->right->has(reference)) {
      slot = &current->right;
    } else {
      return nullptr;
    }
    if (product_term(*slot, reference)) {
      node* term = *slot;
      *slot = new node(0.0);
      refresh();
      return term;
    }
    current = *slot;
  }
}

node* node::remove(const node* const& reference) {
  if (!reference_node(reference)) throw error_debug("Cannot remove node.");
  if (compare(this, reference)) {
    become_scalar(1.0);
    return this;
  }
  const bool sum = (operation == OP_PLUS || operation == OP_MINUS) && sum_of_leaves(left) &&
                   sum_of_leaves(right);
  if (is_leaf(this) || sum) {
    const node zero(0.0);
    replace(reference, &zero);
    return optimize();
  }
  if (product_term(this, reference)) {
    const node one(1.0);
    replace(reference, &one);
    return optimize();
  }
  throw error_debug("Cannot remove node.");
}

void node::replace(const node* const& target, const node* const& replacement) {
  if (is_leaf(this)) return;
  auto swap_in = [&](node*& slot) {
    delete slot;
    slot = nullptr;
    slot = replacement->copy();
  };
  if (left) {
    if (*left == *target) {
      swap_in(left);
    } else {
      left->replace(target, replacement);
    }
  }
  if (right) {
    if (*right == *target) {
      swap_in(right);
    } else {
      right->replace(target, replacement);
    }
  }
  // Replacing a reference can change which parts depend on data.
  refresh();
}

node* node::zero_all_vars() {
  if (operation == OP_VAR) {
    become_scalar(0.0);
    return this;
  }
  if (operation == OP_DATA) return this;
  if (left) left->zero_all_vars();
  if (right) right->zero_all_vars();
  return optimize();
}

}  // namespace evaluate
}  // namespace velto
