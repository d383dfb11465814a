#include "evaluate/node.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

namespace {

const op_info& lookup(const std::string& token) {
  const auto it = op.find(token);
  if (it == op.end()) throw error_debug_parse();
  return it->second;
}

// Printed form of a constant: whole numbers in int range as "2.0", others by "%f".
std::string print_number(double v) {
  if (v >= std::numeric_limits<std::int32_t>::min() &&
      v <= std::numeric_limits<std::int32_t>::max() &&
      v == static_cast<double>(static_cast<std::int32_t>(v))) {
    return std::to_string(static_cast<std::int32_t>(v)) + ".0";
  }
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return buffer;
}

const char* symbol_of(operations code) {
  switch (code) {
    case OP_PLUS: return "+";
    case OP_MINUS: return "-";
    case OP_MULTIPLY: return "*";
    case OP_DIVIDE: return "/";
    case OP_POWER: return "^";
    case OP_EQUAL: return "==";
    case OP_NOT_EQUAL: return "!=";
    case OP_LESS: return "<";
    case OP_GREATER: return ">";
    case OP_GREATER_EQUAL: return ">=";
    case OP_LESS_EQUAL: return "<=";
    case OP_AND: return "and";
    case OP_OR: return "or";
    default: return nullptr;
  }
}

// Functions that summarise or shift a data column: a constant gives them nothing to read.
constexpr operations column_functions[] = {OP_MEAN, OP_SD,  OP_STAND,     OP_CENTER,
                                           OP_MAX,  OP_MIN, OP_ISMISSING, OP_MISSING,
                                           OP_CLMN, OP_CLSD, OP_LAG1};

std::string constant_input_message(operations code) {
  return "ERROR: Function \"" + CMD::get_name(code) +
         "\" needs a variable of the data set in its input, not only numbers.";
}

// One reference on both sides of an operation that does not simplify.
std::string same_operands_message(operations code) {
  return "ERROR: The same variable stands on both sides of \"" + CMD::get_name(code) +
         "\".\n       Use another variable or a number on one side.";
}

bool contains(const std::vector<operations>& codes, operations code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

node::node(double value) : number(value) {}

node::node(const node* source)
    : number(source->number),
      shape(source->shape),
      data(source->data),
      operation(source->operation) {
  if (operation == OP_VAR) right = source->right;
  // Copied from a work list rather than by recursion, so that the depth of
  // the tree does not reach the stack.
  std::vector<std::pair<const node*, node*>> pending{{source, this}};
  try {
    while (!pending.empty()) {
      const node* from = pending.back().first;
      node* to = pending.back().second;
      pending.pop_back();
      if (from->left) {
        to->left = from->left->shallow_copy();
        pending.emplace_back(from->left, to->left);
      }
      if (from->right && from->operation != OP_VAR) {
        to->right = from->right->shallow_copy();
        pending.emplace_back(from->right, to->right);
      }
    }
  } catch (...) {
    release_operands();
    throw;
  }
}

node* node::shallow_copy() const {
  node* n = new node(number);
  n->shape = shape;
  n->data = data;
  n->operation = operation;
  if (operation == OP_VAR) n->right = right;
  return n;
}

node::node(const std::string& token, node* operand) {
  const op_info& info = lookup(token);
  operation = static_cast<operations>(info.operation);
  left = operand;
  data = isReturnVector(operation) || (operand && operand->data);
  shape = (operation == OP_DATA || (operand && operand->data)) ? 2 : 3;
}

node::node(const std::string& token, node* left_operand, node* right_operand) {
  const op_info& info = lookup(token);
  operation = static_cast<operations>(info.operation);
  if (operation == OP_POWER && right_operand && right_operand->data) {
    throw error("ERROR: Cannot exponentiate variables with '^'");
  }
  left = left_operand;
  right = right_operand;
  set_shape_from_operands();
}

void node::set_shape_from_operands() {
  const bool l = left && left->data;
  const bool r = right && right->data;
  shape = l ? (r ? 0 : 2) : (r ? 1 : 3);
  data = l || r;
}

node::~node() { release_operands(); }

namespace {

// A variable reference about to be freed: its target belongs elsewhere.
void forget_target(node* n) {
  if (n->operation == OP_VAR) {
    n->right = nullptr;
    n->operation = OP_SCALAR;
  }
}

// Frees a tree without recursion and without allocating: each left operand
// is rotated up until the node at the top has none, and that node is deleted
// with its operands already detached.
void free_tree(node* current) {
  while (current) {
    forget_target(current);
    node* l = current->left;
    if (l) {
      forget_target(l);
      current->left = l->right;
      l->right = current;
      current = l;
    } else {
      node* r = current->right;
      current->right = nullptr;
      delete current;
      current = r;
    }
  }
}

}  // namespace

void node::release_operands() {
  node* l = left;
  node* r = operation == OP_VAR ? nullptr : right;
  left = nullptr;
  right = nullptr;
  free_tree(l);
  free_tree(r);
}

void node::become_copy_of(const node* source) {
  // Copy first: the source is usually one of this node's own operands.
  node* new_left = source->left ? source->left->copy() : nullptr;
  node* new_right = nullptr;
  if (source->operation == OP_VAR) {
    new_right = source->right;
  } else if (source->right) {
    try {
      new_right = source->right->copy();
    } catch (...) {
      delete new_left;
      throw;
    }
  }
  const double new_number = source->number;
  const std::int32_t new_shape = source->shape;
  const bool new_data = source->data;
  const operations new_operation = source->operation;
  release_operands();
  left = new_left;
  right = new_right;
  number = new_number;
  shape = new_shape;
  data = new_data;
  operation = new_operation;
  rng.reset();
}

void node::become_scalar(double value) {
  release_operands();
  number = value;
  shape = 4;
  data = false;
  operation = OP_SCALAR;
  rng.reset();
}

void node::take_over(node* source) {
  release_operands();
  left = source->left;
  right = source->right;
  number = source->number;
  shape = source->shape;
  data = source->data;
  operation = source->operation;
  rng = std::move(source->rng);
  source->left = nullptr;
  source->right = nullptr;
  delete source;
}

double* node::get() { throw error_debug("Cannot get a value."); }

void node::set(double*) { throw error_debug("Cannot set a value."); }

node* node::copy() const { return new node(this); }

long long node::reference_index() const {
  const double index = std::trunc(left->eval());
  // No index outside the range of whole numbers (NaN included) is ever valid.
  if (!(std::fabs(index) < 9.0e18)) return -1;
  return static_cast<long long>(index);
}

std::string node::name() const {
  const bool function = (operation >= OP_LOG && operation <= OP_SWITCH) || operation == OP_VEC;
  if (symbol_of(operation) || operation == OP_COMMA || function) {
    // Printed into one buffer from a work list of nodes and literal pieces
    // rather than by recursion, so that a deep tree costs neither stack nor
    // repeated copies of its text.
    struct item {
      const node* n;
      std::string text;
    };
    std::string out;
    std::vector<item> pending{{this, std::string()}};
    while (!pending.empty()) {
      item next = std::move(pending.back());
      pending.pop_back();
      const node* n = next.n;
      if (!n) {
        out += next.text;
        continue;
      }
      if (const char* symbol = symbol_of(n->operation)) {
        out += '(';
        pending.push_back({nullptr, ")"});
        pending.push_back({n->right, std::string()});
        pending.push_back({nullptr, symbol});
        pending.push_back({n->left, std::string()});
      } else if (n->operation == OP_COMMA) {
        pending.push_back({n->right, std::string()});
        pending.push_back({nullptr, ", "});
        pending.push_back({n->left, std::string()});
      } else if ((n->operation >= OP_LOG && n->operation <= OP_SWITCH) ||
                 n->operation == OP_VEC) {
        out += CMD::get_name(n->operation);
        out += '(';
        pending.push_back({nullptr, ")"});
        pending.push_back({n->left, std::string()});
      } else {
        out += n->name();
      }
    }
    return out;
  }
  if (operation == OP_SCALAR) return print_number(number);
  if (is_reference()) {
    return CMD::get_name(operation) + "(" +
           std::to_string(static_cast<unsigned long long>(reference_index())) + ")";
  }
  return "undefined";
}

unsigned depth(const node* root) {
  if (!root) return 0;
  unsigned deepest = 0;
  std::vector<std::pair<const node*, unsigned>> pending{{root, 1u}};
  while (!pending.empty()) {
    const node* n = pending.back().first;
    const unsigned level = pending.back().second;
    pending.pop_back();
    deepest = std::max(deepest, level);
    if (n->left) pending.emplace_back(n->left, level + 1);
    // The target of a variable reference is not part of the tree.
    if (n->right && n->operation != OP_VAR) pending.emplace_back(n->right, level + 1);
  }
  return deepest;
}

std::string too_deep_message() {
  return "ERROR: The expression is nested more than " + std::to_string(max_depth) +
         " levels deep (each term of a long sum or product adds a level). Split it into "
         "shorter expressions.";
}

bool compare(const node* a, const node* b) {
  if (!a || !b) return false;
  if (a->operation != b->operation) return false;
  if (a->operation != OP_VAR && a->operation != OP_DATA) return false;
  return std::trunc(a->left->eval()) == std::trunc(b->left->eval());
}

bool node::has(const node* reference) const {
  if (!reference || !reference->is_reference()) return false;
  if (compare(this, reference)) return true;
  return (left && left->has(reference)) || (right && right->has(reference));
}

bool node::has(const operations& code) const {
  if (operation == code) return true;
  return (left && left->has(code)) || (right && right->has(code));
}

bool node::all(const std::vector<operations>& codes) const {
  if (operation == OP_SCALAR || operation == OP_VAR || operation == OP_DATA) return true;
  if (!contains(codes, operation)) return false;
  return (!left || left->all(codes)) && (!right || right->all(codes));
}

bool node::all(const std::vector<operations>& codes, const node* reference) const {
  if (!reference || !reference->is_reference()) {
    throw error_debug("Can only check for data or variables.");
  }
  if (count(reference) != 1) throw error_debug("Can only check with node occuring once.");
  const node* current = this;
  while (true) {
    const operations code = current->operation;
    if (code == OP_SCALAR || code == OP_VAR || code == OP_DATA) return true;
    if (!contains(codes, code)) return false;
    if (current->left && current->left->has(reference)) {
      current = current->left;
    } else if (current->right && current->right->has(reference)) {
      current = current->right;
    } else {
      return true;
    }
  }
}

int node::count(const node* reference) const {
  if (!reference || !reference->is_reference()) return 0;
  if (compare(this, reference)) return 1;
  return (left ? left->count(reference) : 0) + (right ? right->count(reference) : 0);
}

unsigned node::n_commas() const {
  if (operation != OP_COMMA) return 0;
  return 1 + (left ? left->n_commas() : 0) + (right ? right->n_commas() : 0);
}

bool node::operator==(const node& other) const {
  if (operation != other.operation || data != other.data || shape != other.shape ||
      !(number == other.number)) {
    return false;
  }
  if (is_reference()) return compare(this, &other);
  auto same = [](const node* a, const node* b) {
    if (!a || !b) return a == b;
    return *a == *b;
  };
  if (same(left, other.left) && same(right, other.right)) return true;
  if (operation == OP_PLUS || operation == OP_MULTIPLY) {
    return same(left, other.right) && same(right, other.left);
  }
  return false;
}

void node::register_rng(const std::shared_ptr<Random>& generator) {
  if (operation == OP_UNIFORM || operation == OP_NORMAL) rng = generator;
  if (left) left->register_rng(generator);
  if (right) right->register_rng(generator);
}

bool node::register_var(node* target, const unsigned& index) {
  if (operation == OP_VAR) {
    if (reference_index() == static_cast<long long>(index)) {
      right = target;
      return true;
    }
    return false;
  }
  bool bound = false;
  if (left) bound = left->register_var(target, index) || bound;
  if (right) bound = right->register_var(target, index) || bound;
  return bound;
}

node* node::optimize() {
  // Operands before their node, from a work list rather than by recursion,
  // so that the depth of the tree does not reach the stack. Whether each
  // finished subtree holds a variable reference is passed up, which keeps the
  // work linear in the size of the tree.
  struct item {
    node* n;
    bool operands_done;
  };
  std::vector<item> pending{{this, false}};
  std::vector<bool> holds_var;  // one entry per finished subtree, last on top
  while (!pending.empty()) {
    const item next = pending.back();
    pending.pop_back();
    node* n = next.n;
    // Nothing below a variable reference or a comma list is simplified.
    if (n->operation == OP_VAR || n->operation == OP_COMMA) {
      holds_var.push_back(n->has(OP_VAR));
      continue;
    }
    if (!next.operands_done) {
      pending.push_back({n, true});
      if (n->right) pending.push_back({n->right, false});
      if (n->left) pending.push_back({n->left, false});
      continue;
    }
    bool operands_hold_var = false;
    if (n->right) {
      operands_hold_var = holds_var.back();
      holds_var.pop_back();
    }
    if (n->left) {
      operands_hold_var = holds_var.back() || operands_hold_var;
      holds_var.pop_back();
    }
    holds_var.push_back(n->optimize_node(operands_hold_var));
  }
  return this;
}

bool node::optimize_node(bool operands_hold_var) {
  const node zero(0.0);
  const node one(1.0);
  auto is = [](const node* n, const node& constant) { return n && *n == constant; };
  // A dropped neutral operand is a constant, so what remains holds a variable
  // reference exactly when the operands did.
  switch (operation) {
    case OP_MINUS:
      if (is(right, zero)) {
        become_copy_of(left);
        return operands_hold_var;
      }
      break;
    case OP_MULTIPLY:
      if (is(left, one)) {
        become_copy_of(right);
        return operands_hold_var;
      }
      if (is(right, one)) {
        become_copy_of(left);
        return operands_hold_var;
      }
      break;
    case OP_PLUS:
      if (is(left, zero)) {
        become_copy_of(right);
        return operands_hold_var;
      }
      if (is(right, zero)) {
        become_copy_of(left);
        return operands_hold_var;
      }
      break;
    default:
      break;
  }

  if (left && right && compare(left, right)) {
    // A data column may hold missing values: x - x and x / x are missing
    // there, so only references that always hold a number are cancelled.
    const bool may_be_missing = left->operation == OP_DATA;
    switch (operation) {
      case OP_PLUS: {
        node* twice = new node("*", new node(2.0), right);
        right = nullptr;
        take_over(twice);
        return operands_hold_var;
      }
      case OP_MINUS:
        if (may_be_missing) return operands_hold_var;
        become_scalar(0.0);
        return false;
      case OP_MULTIPLY: {
        node* squared = new node("^", left, new node(2.0));
        left = nullptr;
        take_over(squared);
        return operands_hold_var;
      }
      case OP_DIVIDE:
        if (may_be_missing) return operands_hold_var;
        become_scalar(1.0);
        return false;
      default:  // x == x, x and x, ...
        throw error(same_operands_message(operation).c_str());
    }
  }

  if (!data && operation != OP_SCALAR && !operands_hold_var) {
    // Also below a comma list, which is not simplified itself.
    for (const operations code : column_functions) {
      if (has(code)) throw error(constant_input_message(code).c_str());
    }
    become_scalar(eval());
    return false;
  }
  return operands_hold_var;
}

}  // namespace evaluate
}  // namespace velto
