// Symbolic rewrites of expression trees: inversion of a one-variable
// transformation and isolation of the term linear in one parameter.
#include <memory>
#include <utility>
#include <vector>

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
  // Operands before their node, from a work list rather than by recursion,
  // so that the depth of the tree does not reach the stack.
  std::vector<std::pair<node*, bool>> pending{{this, false}};
  while (!pending.empty()) {
    node* n = pending.back().first;
    const bool operands_done = pending.back().second;
    pending.pop_back();
    if (n->operation == OP_SCALAR) {
      n->shape = 4;
      n->data = false;
      continue;
    }
    if (n->operation == OP_VAR) {
      n->shape = 3;
      n->data = false;
      continue;
    }
    if (!operands_done) {
      pending.emplace_back(n, true);
      if (n->right) pending.emplace_back(n->right, false);
      if (n->left) pending.emplace_back(n->left, false);
      continue;
    }
    if (!n->right) {
      n->data = isReturnVector(n->operation) || (n->left && n->left->data);
      n->shape = (n->operation == OP_DATA || (n->left && n->left->data)) ? 2 : 3;
    } else {
      n->set_shape_from_operands();
    }
  }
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
  // From a work list rather than by recursion, so that the depth of the tree
  // does not reach the stack. Converting a node before its operands gives the
  // same tree: the new product keeps the data flag of the operand it wraps.
  std::vector<node*> pending{this};
  while (!pending.empty()) {
    node* n = pending.back();
    pending.pop_back();
    if (n->operation == OP_VAR) continue;
    if (n->operation == OP_MINUS) {
      n->right = new node("*", new node(-1.0), n->right);
      n->operation = OP_PLUS;
      n->set_shape_from_operands();
      pending.push_back(n->right->right);
    } else if (n->right) {
      pending.push_back(n->right);
    }
    if (n->left) pending.push_back(n->left);
  }
  return this;
}

void node::expand_multi(const node* reference) {
  require_reference(reference);
  // Operands before their node, from a work list rather than by recursion,
  // so that the depth of the tree does not reach the stack. A node that is
  // multiplied out becomes a sum of two new products over parts that are
  // already expanded, so only those two products are checked again.
  struct item {
    node* n;
    bool operands_done;
  };
  std::vector<item> pending{{this, false}};
  while (!pending.empty()) {
    const item next = pending.back();
    pending.pop_back();
    node* n = next.n;
    if (n->operation == OP_VAR) continue;
    if (!next.operands_done) {
      pending.push_back({n, true});
      if (n->right) pending.push_back({n->right, false});
      if (n->left) pending.push_back({n->left, false});
      continue;
    }
    if (n->operation != OP_MULTIPLY) continue;
    if (compare(n->left, reference) || compare(n->right, reference)) continue;

    const bool sum_left = n->left->operation == OP_PLUS || n->left->operation == OP_MINUS;
    const bool sum_right = n->right->operation == OP_PLUS || n->right->operation == OP_MINUS;
    node* sum = nullptr;
    node* factor = nullptr;
    if (!n->right->has(reference) && sum_left) {
      sum = n->left;
      factor = n->right;
    } else if (n->left->has(reference)) {
      continue;
    } else if (sum_right) {
      sum = n->right;
      factor = n->left;
    } else {
      continue;
    }
    // (s1 +- s2) * f becomes (s1 * f) +- (s2 * f); the sum's parts stay the left factors.
    node* first = new node("*", sum->left, factor->copy());
    node* second = new node("*", sum->right, factor);
    n->operation = sum->operation;
    sum->left = nullptr;
    sum->right = nullptr;
    delete sum;
    n->left = first;
    n->right = second;
    n->set_shape_from_operands();
    pending.push_back({second, true});
    pending.push_back({first, true});
  }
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
  // From a work list rather than by recursion, so that the depth of the tree
  // does not reach the stack; a put-in copy is not searched.
  std::vector<node*> pending{this};
  while (!pending.empty()) {
    node* n = pending.back();
    pending.pop_back();
    if (is_leaf(n)) continue;
    for (node** slot : {&n->right, &n->left}) {
      if (!*slot) continue;
      if (**slot == *target) {
        delete *slot;
        *slot = nullptr;
        *slot = replacement->copy();
      } else {
        pending.push_back(*slot);
      }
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
