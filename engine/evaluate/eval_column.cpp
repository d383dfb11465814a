// Column-wise evaluation: one value per record of a data matrix.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "core/densities.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/random_draws.hpp"
#include "evaluate/relations.hpp"
#include "evaluate/yjt_lambda.hpp"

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

// A comparison or logical operator with its code fixed, so that the loop
// over a block carries no dispatch.
template <operations code>
struct relation_of {
  double operator()(double l, double r) const { return relation(code, l, r); }
};

template <class F, class PickA, class PickB>
void each(const double* a, const double* b, double* o, arma::uword n, F f, PickA pick_a,
          PickB pick_b) {
  for (arma::uword i = 0; i < n; ++i) o[i] = f(pick_a(a, i), pick_b(b, i));
}

// Applies a two-value operation over a block; a, b or o may share memory
// with each other, as each row is read before it is written.
template <class PickA, class PickB>
void over_block(operations code, const double* a, const double* b, double* o, arma::uword n,
                PickA pick_a, PickB pick_b) {
  auto with = [&](auto f) { each(a, b, o, n, f, pick_a, pick_b); };
  switch (code) {
    case OP_PLUS: with([](double l, double r) { return l + r; }); break;
    case OP_MINUS: with([](double l, double r) { return l - r; }); break;
    case OP_MULTIPLY: with([](double l, double r) { return l * r; }); break;
    case OP_DIVIDE: with([](double l, double r) { return l / r; }); break;
    case OP_POWER: with([](double l, double r) { return std::pow(l, r); }); break;
    case OP_EQUAL: with(relation_of<OP_EQUAL>()); break;
    case OP_NOT_EQUAL: with(relation_of<OP_NOT_EQUAL>()); break;
    case OP_LESS: with(relation_of<OP_LESS>()); break;
    case OP_GREATER: with(relation_of<OP_GREATER>()); break;
    case OP_GREATER_EQUAL: with(relation_of<OP_GREATER_EQUAL>()); break;
    case OP_LESS_EQUAL: with(relation_of<OP_LESS_EQUAL>()); break;
    case OP_AND: with(relation_of<OP_AND>()); break;
    case OP_OR: with(relation_of<OP_OR>()); break;
    default: throw error_debug_parse();
  }
}

// Operations computed row by row from their operands, which a data-dependent
// tree of them evaluates block by block without whole-column temporaries.
// "iphi" stays out: it can throw, and must do so after its operand is whole.
bool elementwise(const node* n) {
  if (!n->data) return false;
  const operations code = n->operation;
  if (code <= OP_DIVIDE || isLogic(code)) return n->shape <= 2;
  if (code == OP_POWER) return n->shape == 2;
  if ((code >= OP_LOG && code <= OP_PHI) || code == OP_ISMISSING) return n->shape == 2;
  return false;
}

// Column-wise evaluation of a tree of element-wise operations. The tree is
// flattened once per call, without recursion, so that a long generated sum
// costs time in proportion to its length and no stack depth. Operands that
// are not element-wise are evaluated whole first, in the order in which the
// operations take them (so draws keep their order); record-independent
// operands are evaluated once. Then a list of steps, each naming where its
// operands and its result lie, computes the rows in cache-sized blocks.
class fused_evaluation {
 public:
  explicit fused_evaluation(const arma::Mat<double>& d) : d_(d) {}

  column run(const node* root) {
    flatten(root);
    order_steps();
    const arma::uword n = d_.n_rows;
    column out(n);
    // Register 0 is the block of the result itself.
    std::vector<double> scratch((registers_ - 1) * block_rows);
    for (arma::uword r0 = 0; r0 < n; r0 += block_rows) {
      const arma::uword len = std::min(block_rows, n - r0);
      double* target = out.memptr() + r0;
      for (const step& s : steps_) {
        double* o = register_block(s.out, target, scratch.data());
        const double* a = rows_of(s.a, r0, target, scratch.data());
        if (s.unary) {
          function_over_block(s.code, a, o, len);
          continue;
        }
        const double* b = rows_of(s.b, r0, target, scratch.data());
        auto row = [](const double* v, arma::uword i) { return v[i]; };
        auto same = [](const double* v, arma::uword) { return *v; };
        if (s.a.what == source::scalar) {
          over_block(s.code, a, b, o, len, same, row);
        } else if (s.b.what == source::scalar) {
          over_block(s.code, a, b, o, len, row, same);
        } else {
          over_block(s.code, a, b, o, len, row, row);
        }
      }
    }
    return out;
  }

 private:
  static constexpr arma::uword block_rows = 2048;
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  enum class source : std::uint8_t { column, scalar, step, block };

  // Where an operand lies: a whole column (of the data, or evaluated
  // beforehand), one value for every row, the result of another flattened
  // node (while flattening), or a block register (once the steps are ordered).
  // Steps are kept small: a long sum's list of them is read for every block.
  struct operand {
    const double* values = nullptr;  // column: its first row; scalar: the value
    std::uint32_t index = 0;         // step: the flattened node; block: the register
    source what = source::scalar;
  };

  struct step {
    operations code;
    bool unary;
    std::uint32_t out;  // register of the result
    operand a;          // left operand (the only one of a function)
    operand b;          // right operand
  };

  // Register k of the current block: the result's own rows for 0, scratch
  // memory for the others.
  static double* register_block(std::size_t k, double* target, double* scratch) {
    return k == 0 ? target : scratch + (k - 1) * block_rows;
  }

  // The operand's values for the block starting at row r0.
  static const double* rows_of(const operand& o, arma::uword r0, double* target,
                               double* scratch) {
    switch (o.what) {
      case source::column: return o.values + r0;
      case source::block: return register_block(o.index, target, scratch);
      default: return o.values;
    }
  }

  // Where the operand c of a flattened node lies. It is evaluated now unless
  // it is element-wise itself; then it becomes a step of its own.
  operand take(const node* c) {
    operand o;
    if (!c->data) {
      scalars_.push_back(c->eval());
      o.values = &scalars_.back();
    } else if (c->operation == OP_DATA) {
      o.what = source::column;
      o.values = d_.colptr(data_index(c, d_));
    } else if (elementwise(c)) {
      o.what = source::step;
      o.index = static_cast<std::uint32_t>(steps_.size());
      steps_.push_back({c->operation, c->right == nullptr, 0, {}, {}});
    } else {
      whole_.push_back(c->eval(d_));
      o.what = source::column;
      o.values = whole_.back().memptr();
    }
    return o;
  }

  // Lists the element-wise nodes parents first, each with its operands, in a
  // depth-first walk that takes operands in the order of the whole-column
  // rules: right before left for arithmetic, left before right for
  // relations, the column before the scalar.
  void flatten(const node* root) {
    struct pending {
      const node* n;
      std::size_t parent;
      bool left;
    };
    std::vector<pending> stack{{root, none, true}};
    while (!stack.empty()) {
      const pending p = stack.back();
      stack.pop_back();
      const operand o = take(p.n);
      if (p.parent != none) (p.left ? steps_[p.parent].a : steps_[p.parent].b) = o;
      if (o.what != source::step) continue;
      const node* n = p.n;
      if (n->right == nullptr) {
        stack.push_back({n->left, o.index, true});
        continue;
      }
      const bool left_first = n->shape == 2 || (n->shape == 0 && isLogic(n->operation));
      // The operand taken first goes on the stack last.
      stack.push_back({left_first ? n->right : n->left, o.index, !left_first});
      stack.push_back({left_first ? n->left : n->right, o.index, left_first});
    }
  }

  // Orders the steps so that every step follows those it reads, and gives
  // each result a block register. A node computes first the operand needing
  // more registers, in its own register, then the other one in the next, so
  // that a sum nested to the left or to the right needs only one or two
  // registers however long it is.
  void order_steps() {
    // Registers each step needs; operands follow their parents in the list.
    std::vector<std::uint32_t> need(steps_.size());
    for (std::size_t k = steps_.size(); k-- > 0;) {
      const step& s = steps_[k];
      const std::uint32_t l = s.a.what == source::step ? need[s.a.index] : 0;
      const std::uint32_t r = !s.unary && s.b.what == source::step ? need[s.b.index] : 0;
      need[k] = l == r ? l + 1 : std::max(l, r);
    }
    registers_ = need.front();

    // Parents are met before their operands: the reverse of the order needed.
    std::vector<step> ordered;
    ordered.reserve(steps_.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};  // step, register
    while (!stack.empty()) {
      const std::uint32_t k = stack.back().first;
      const std::uint32_t reg = stack.back().second;
      stack.pop_back();
      step s = steps_[k];
      s.out = reg;
      operand* first = s.a.what == source::step ? &s.a : nullptr;
      operand* second = !s.unary && s.b.what == source::step ? &s.b : nullptr;
      if (first == nullptr) std::swap(first, second);
      if (second != nullptr && need[second->index] > need[first->index]) {
        std::swap(first, second);
      }
      // Pushed first, computed last: the second operand's steps come later
      // in this list, hence earlier once it is reversed.
      if (first != nullptr) {
        stack.push_back({first->index, reg});
        first->what = source::block;
        first->index = reg;
      }
      if (second != nullptr) {
        stack.push_back({second->index, reg + 1});
        second->what = source::block;
        second->index = reg + 1;
      }
      ordered.push_back(s);
    }
    steps_.assign(ordered.rbegin(), ordered.rend());
  }

  const arma::Mat<double>& d_;
  std::vector<step> steps_;
  std::size_t registers_ = 1;
  std::deque<column> whole_;  // stable addresses while more are added
  std::deque<double> scalars_;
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
  const node* lambda_node = left->right;
  const double lambda = lambda_node->eval();
  column x = left->left->eval(d);
  // A lambda that remembers the logarithms of the values it transforms.
  const yjt_lambda* memo = lambda_node->operation == OP_VAR && lambda_node->right != nullptr
                               ? dynamic_cast<const yjt_lambda*>(lambda_node->right)
                               : nullptr;
  if (memo == nullptr) return operation == OP_IYJT ? iyjt(x, lambda) : yjt(x, lambda);
  if (operation == OP_IYJT) {
    memo->invert(x.memptr(), x.n_elem, lambda, x.memptr());
  } else {
    memo->transform(x.memptr(), x.n_elem, lambda, x.memptr());
  }
  return x;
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
