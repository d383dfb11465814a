// Column-wise evaluation: one value per record of a data matrix.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "core/densities.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/random_draws.hpp"

namespace velto {
namespace evaluate {

namespace {

using column = arma::Col<double>;

column broadcast(double v, arma::uword n) {
  column out(n);
  out.fill(v);
  return out;
}

// Checked column of a data-column reference.
arma::uword data_index(const node* reference, const arma::Mat<double>& d) {
  const double index = std::trunc(reference->left->eval());
  if (!(index >= 0.0) || index >= static_cast<double>(d.n_cols)) {
    throw error_debug("Data column index out of range.");
  }
  return static_cast<arma::uword>(index);
}

double relation_value(bool holds, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return holds ? 1.0 : 0.0;
}

// One-value functions of column-wise evaluation: those of scalar evaluation and "ismissing".
double apply_function(operations code, double x) {
  if (code == OP_ISMISSING) return std::isnan(x) ? 1.0 : 0.0;
  return function_value(code, x);
}

template <class F>
void each(const double* a, double* o, arma::uword n, F f) {
  for (arma::uword i = 0; i < n; ++i) o[i] = f(a[i]);
}

// Applies a one-value function over a block, the dispatch hoisted out of the loop.
void function_over_block(operations code, const double* a, double* o, arma::uword n) {
  switch (code) {
    case OP_LOG: each(a, o, n, [](double x) { return std::log(x); }); break;
    case OP_EXP: each(a, o, n, [](double x) { return std::exp(x); }); break;
    case OP_LOG1P: each(a, o, n, [](double x) { return std::log1p(x); }); break;
    case OP_EXPM1: each(a, o, n, [](double x) { return std::expm1(x); }); break;
    case OP_ABS: each(a, o, n, [](double x) { return std::fabs(x); }); break;
    case OP_SQRT: each(a, o, n, [](double x) { return std::sqrt(x); }); break;
    default: each(a, o, n, [code](double x) { return apply_function(code, x); }); break;
  }
}

// Applies a two-value operation over a block; a, b or o may share memory
// with each other, as each row is read before it is written.
template <class PickA, class PickB>
void over_block(operations code, const double* a, const double* b, double* o, arma::uword n,
                PickA pick_a, PickB pick_b) {
  switch (code) {
    case OP_PLUS: for (arma::uword i = 0; i < n; ++i) o[i] = pick_a(a, i) + pick_b(b, i); break;
    case OP_MINUS: for (arma::uword i = 0; i < n; ++i) o[i] = pick_a(a, i) - pick_b(b, i); break;
    case OP_MULTIPLY: for (arma::uword i = 0; i < n; ++i) o[i] = pick_a(a, i) * pick_b(b, i); break;
    case OP_DIVIDE: for (arma::uword i = 0; i < n; ++i) o[i] = pick_a(a, i) / pick_b(b, i); break;
    case OP_POWER:
      for (arma::uword i = 0; i < n; ++i) o[i] = std::pow(pick_a(a, i), pick_b(b, i));
      break;
    default:
      for (arma::uword i = 0; i < n; ++i) {
        const double l = pick_a(a, i);
        const double r = pick_b(b, i);
        bool holds = false;
        switch (code) {
          case OP_EQUAL: holds = l == r; break;
          case OP_NOT_EQUAL: holds = l != r; break;
          case OP_LESS: holds = l < r; break;
          case OP_GREATER: holds = l > r; break;
          case OP_GREATER_EQUAL: holds = l >= r; break;
          case OP_LESS_EQUAL: holds = l <= r; break;
          case OP_AND: holds = l != 0.0 && r != 0.0; break;
          default: holds = l != 0.0 || r != 0.0; break;
        }
        o[i] = relation_value(holds, l, r);
      }
  }
}

bool is_relation(operations code) { return code >= OP_EQUAL && code <= OP_OR; }

// Operations computed row by row from their operands, which a data-dependent
// tree of them evaluates block by block without whole-column temporaries.
// "iphi" stays out: it can throw, and must do so after its operand is whole.
bool elementwise(const node* n) {
  if (!n->data) return false;
  const operations code = n->operation;
  if (code <= OP_DIVIDE || is_relation(code)) return n->shape <= 2;
  if (code == OP_POWER) return n->shape == 2;
  if ((code >= OP_LOG && code <= OP_PHI) || code == OP_ISMISSING) return n->shape == 2;
  return false;
}

// Column-wise evaluation of a tree of element-wise operations. Operands
// that are not element-wise are evaluated whole first, in the order in which
// the operations take them (so draws keep their order); record-independent
// operands are evaluated once; then the rows are computed in cache-sized blocks.
class fused_evaluation {
 public:
  explicit fused_evaluation(const arma::Mat<double>& d) : d_(d) {}

  column run(const node* root) {
    prepare(root);
    const arma::uword n = d_.n_rows;
    column out(n);
    std::vector<double> scratch((scratch_blocks(root) + 1) * block_rows);
    for (arma::uword r0 = 0; r0 < n; r0 += block_rows) {
      const arma::uword len = std::min(block_rows, n - r0);
      double* target = out.memptr() + r0;
      const double* values = block(root, r0, len, target, scratch.data());
      if (values != target) std::copy(values, values + len, target);
    }
    return out;
  }

 private:
  static constexpr arma::uword block_rows = 2048;

  struct input {
    const node* source;
    const double* values;  // null for a record-independent operand
    double scalar;
  };

  void operand(const node* c) {
    if (!c->data) {
      inputs_.push_back({c, nullptr, c->eval()});
    } else if (c->operation == OP_DATA) {
      inputs_.push_back({c, d_.colptr(data_index(c, d_)), 0.0});
    } else if (elementwise(c)) {
      prepare(c);
    } else {
      whole_.push_back(c->eval(d_));
      inputs_.push_back({c, whole_.back().memptr(), 0.0});
    }
  }

  // Same operand order as the whole-column rules: right before left for
  // arithmetic, left before right for relations, the column before the scalar.
  void prepare(const node* n) {
    if (n->right == nullptr) {
      operand(n->left);
    } else if (n->shape == 0) {
      if (is_relation(n->operation)) {
        operand(n->left);
        operand(n->right);
      } else {
        operand(n->right);
        operand(n->left);
      }
    } else if (n->shape == 1) {
      operand(n->right);
      operand(n->left);
    } else {
      operand(n->left);
      operand(n->right);
    }
  }

  const input* find(const node* n) const {
    for (const input& i : inputs_) {
      if (i.source == n) return &i;
    }
    return nullptr;
  }

  // Blocks of scratch memory that `block` needs below n, besides its output.
  static std::size_t scratch_blocks(const node* n) {
    if (!elementwise(n)) return 0;
    if (!n->right) return scratch_blocks(n->left);
    if (n->shape == 0) return std::max(scratch_blocks(n->left), 1 + scratch_blocks(n->right));
    return scratch_blocks(n->shape == 1 ? n->right : n->left);
  }

  // Values of rows [r0, r0 + len) of n: written to `out` (free memory
  // beyond it may be used), or read in place from a whole column.
  const double* block(const node* n, arma::uword r0, arma::uword len, double* out, double* free) {
    if (const input* given = find(n)) return given->values + r0;
    const operations code = n->operation;
    auto row = [](const double* v, arma::uword i) { return v[i]; };
    auto same = [](const double* v, arma::uword) { return *v; };
    if (!n->right) {
      const double* a = block(n->left, r0, len, out, free);
      function_over_block(code, a, out, len);
      return out;
    }
    if (n->shape == 0) {
      const double* a = block(n->left, r0, len, out, free);
      const double* b = block(n->right, r0, len, free, free + block_rows);
      over_block(code, a, b, out, len, row, row);
      return out;
    }
    if (n->shape == 1) {
      const double s = find(n->left)->scalar;
      const double* b = block(n->right, r0, len, out, free);
      over_block(code, &s, b, out, len, same, row);
      return out;
    }
    const double s = find(n->right)->scalar;
    const double* a = block(n->left, r0, len, out, free);
    over_block(code, a, &s, out, len, row, same);
    return out;
  }

  const arma::Mat<double>& d_;
  std::vector<input> inputs_;
  std::deque<column> whole_;  // stable addresses while more are added
};

// Largest (or smallest) non-missing value of the column, in every row.
column extreme(const column& x, bool largest) {
  double best = largest ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
  for (const double v : x) {
    if (std::isnan(v)) continue;
    if (largest ? v > best : v < best) best = v;
  }
  return broadcast(best, x.n_elem);
}

}  // namespace

arma::Col<double> node::eval(const arma::Mat<double>& d) const {
  if (elementwise(this)) return fused_evaluation(d).run(this);
  if (isOneValueFunction(operation)) return eval_function(d);
  switch (operation) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_POWER:
    case OP_EQUAL:
    case OP_NOT_EQUAL:
    case OP_LESS:
    case OP_GREATER:
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL:
    case OP_AND:
    case OP_OR:
      // Operations over record-independent operands: one value for every row.
      if (shape == 3) return broadcast(eval(), d.n_rows);
      throw error_debug_parse();
    case OP_COMMA:
      throw error_comma();
    case OP_ISMISSING:
      return eval_function(d);
    case OP_MEAN:
    case OP_SD:
    case OP_STAND:
    case OP_CENTER:
    case OP_CLMN:
    case OP_CLSD:
    case OP_MAX:
    case OP_MIN:
      return eval_summary(d);
    case OP_MISSING: return eval_missing(d);
    case OP_UNIFORM:
    case OP_NORMAL:
      return eval_draw(d);
    case OP_LAG1: return eval_lag1(d);
    case OP_YJT:
    case OP_IYJT:
      return eval_yjt(d);
    case OP_IFELSE: return eval_ifelse(d);
    case OP_SWITCH: return eval_switch(d);
    case OP_SCALAR: return broadcast(number, d.n_rows);
    case OP_VAR: return broadcast(eval(), d.n_rows);
    case OP_DATA: return d.col(data_index(this, d));
    case OP_VEC: return broadcast(left->eval(), d.n_rows);
    default:
      throw error_debug_parse();
  }
}

// One-value functions not taken block by block: "iphi", and functions of a
// record-independent operand, which is evaluated column-wise all the same.
arma::Col<double> node::eval_function(const arma::Mat<double>& d) const {
  if (shape != 2 && shape != 3) throw error_debug_parse();
  column x = left->eval(d);
  const operations code = operation;
  x.transform([code](double v) { return apply_function(code, v); });
  return x;
}

arma::Col<double> node::eval_summary(const arma::Mat<double>& d) const {
  if (shape != 2) throw error_debug_parse();
  if (left->operation != OP_COMMA) {
    const column x = left->eval(d);
    switch (operation) {
      case OP_MEAN: return mean(x);
      case OP_SD: return sd(x);
      case OP_STAND: return scale(x);
      case OP_CENTER: return center(x);
      case OP_MAX: return extreme(x, true);
      case OP_MIN: return extreme(x, false);
      default: throw error_debug_parse();  // "clmn" and "clsd" need an identifier
    }
  }
  const column second = left->right->eval(d);
  const column x = left->left->eval(d);
  switch (operation) {
    case OP_MEAN:
    case OP_CLMN:
      return aggregate_mn(x, second);
    case OP_SD:
    case OP_CLSD:
      return aggregate_sd(x, second);
    case OP_STAND: return scale(x, second);
    case OP_CENTER: return center(x, second);
    case OP_MAX: return compute_max(x, second);
    default: return compute_min(x, second);
  }
}

arma::Col<double> node::eval_missing(const arma::Mat<double>& d) const {
  if (shape != 2 || left->operation != OP_COMMA) throw error_debug_parse();
  if (!isLogic(left->left->operation)) throw error_missing();
  if (left->shape != 0) throw error_debug_parse();
  const column x = left->right->eval(d);
  const column condition = left->left->eval(d);
  return ifelse(condition, std::numeric_limits<double>::quiet_NaN(), x);
}

arma::Col<double> node::eval_draw(const arma::Mat<double>& d) const {
  if (!rng) throw error_debug_rng();
  if (left->operation != OP_COMMA) throw error_debug_parse();
  const node* first = left->left;
  const node* second = left->right;
  const std::uint32_t n = static_cast<std::uint32_t>(d.n_rows);
  Random* generator = rng.get();
  auto draw = [&](const auto& a, const auto& b) {
    return operation == OP_UNIFORM ? uniform(generator, n, a, b) : normal(generator, n, a, b);
  };
  switch (left->shape) {
    case 0: {
      const column b = second->eval(d);
      const column a = first->eval(d);
      return draw(a, b);
    }
    case 1: {
      const column b = second->eval(d);
      return draw(first->eval(), b);
    }
    case 2: {
      const column a = first->eval(d);
      return draw(a, second->eval());
    }
    case 3: {
      const double a = first->eval();
      const double b = second->eval();
      return draw(a, b);
    }
    default:
      throw error_debug_parse();
  }
}

arma::Col<double> node::eval_lag1(const arma::Mat<double>& d) const {
  if (shape != 2 || left->operation != OP_COMMA) throw error_debug_parse();
  const node* rest = left->right;
  if (rest->operation == OP_COMMA) {
    const column id = rest->right->eval(d);
    const column time = rest->left->eval(d);
    const column x = left->left->eval(d);
    return aggregate_lag1(x, time, id);
  }
  const column time = rest->eval(d);
  const column x = left->left->eval(d);
  return compute_lag1(x, time);
}

arma::Col<double> node::eval_yjt(const arma::Mat<double>& d) const {
  if (shape != 2 || left->operation != OP_COMMA) throw error_debug_parse();
  const double lambda = left->right->eval();
  const column x = left->left->eval(d);
  return operation == OP_YJT ? yjt(x, lambda) : iyjt(x, lambda);
}

arma::Col<double> node::eval_ifelse(const arma::Mat<double>& d) const {
  if (shape != 2 || left->operation != OP_COMMA) throw error_debug_parse();
  const node* condition = left->left;
  if (!isLogic(condition->operation)) throw error_ifelse();
  const node* choices = left->right;
  if (choices->operation != OP_COMMA) throw error_debug_parse();
  const node* a = choices->left;
  const node* b = choices->right;
  switch (choices->shape) {
    case 0: {
      const column vb = b->eval(d);
      const column va = a->eval(d);
      return ifelse(condition->eval(d), va, vb);
    }
    case 1: {
      const column vb = b->eval(d);
      const double va = a->eval();
      return ifelse(condition->eval(d), va, vb);
    }
    case 2: {
      const double vb = b->eval();
      const column va = a->eval(d);
      return ifelse(condition->eval(d), va, vb);
    }
    case 3: {
      const double vb = b->eval();
      const double va = a->eval();
      return ifelse(condition->eval(d), va, vb);
    }
    default:
      throw error_debug_parse();
  }
}

arma::Col<double> node::eval_switch(const arma::Mat<double>& d) const {
  if (shape != 2) throw error_debug_parse();
  const std::vector<const node*> pairs = switch_pairs();
  column result = pairs.back()->right->right->eval(d);
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    const node* pair = *it;
    if (pair->operation != OP_COMMA || !isLogic(pair->left->operation)) throw error_switch();
    const column value = pair->right->left->eval(d);
    const column condition = pair->left->eval(d);
    result = ifelse(condition, value, result);
  }
  return result;
}

}  // namespace evaluate
}  // namespace velto
