// Column-wise evaluation: one value per record of a data matrix.
#include <cmath>
#include <limits>

#include "core/densities.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/random_draws.hpp"

namespace velto {
namespace evaluate {

namespace {

using column = arma::Col<double>;
using mask = arma::Col<unsigned long long>;

column broadcast(double v, arma::uword n) {
  column out(n);
  out.fill(v);
  return out;
}

// An operand column: a data column is read in place, without a copy; any
// other operand is evaluated into memory of its own that may be reused for
// the result. Never moved once loaded (`values` may point into `owned`).
struct operand {
  column owned;
  const double* values = nullptr;
  arma::uword n = 0;
  bool borrowed = false;

  operand() = default;
  operand(const operand&) = delete;
  operand& operator=(const operand&) = delete;

  /// Read-only view of the values, usable where a column is expected.
  column view() const { return column(const_cast<double*>(values), n, false, true); }
  /// The values as a column of their own (a copy only when borrowed).
  column take() { return borrowed ? column(values, n) : std::move(owned); }
};

// Checked column of a data-column reference.
arma::uword data_index(const node* reference, const arma::Mat<double>& d) {
  const double index = std::trunc(reference->left->eval());
  if (!(index >= 0.0) || index >= static_cast<double>(d.n_cols)) {
    throw error_debug("Data column index out of range.");
  }
  return static_cast<arma::uword>(index);
}

void load(operand& out, const node* n, const arma::Mat<double>& d) {
  if (n->operation == OP_DATA) {
    out.values = d.colptr(data_index(n, d));
    out.n = d.n_rows;
    out.borrowed = true;
  } else {
    out.owned = n->eval(d);
    out.values = out.owned.memptr();
    out.n = out.owned.n_elem;
  }
}

// Fills a result column through `fill`, in the memory of `a` when `a` owns
// it (the fill reads every row before writing it), else in a new column.
template <class Fill>
column into(operand& a, Fill fill) {
  if (!a.borrowed) {
    fill(a.owned.memptr());
    return std::move(a.owned);
  }
  column out(a.n);
  fill(out.memptr());
  return out;
}

template <class Op>
column combine(operand& l, operand& r, Op op) {
  const double* a = l.values;
  const double* b = r.values;
  const arma::uword n = l.n;
  return into(l.borrowed ? r : l, [&](double* o) {
    for (arma::uword i = 0; i < n; ++i) o[i] = op(a[i], b[i]);
  });
}

template <class Op>
column combine_scalar_left(double l, operand& r, Op op) {
  const double* b = r.values;
  const arma::uword n = r.n;
  return into(r, [&](double* o) {
    for (arma::uword i = 0; i < n; ++i) o[i] = op(l, b[i]);
  });
}

template <class Op>
column combine_scalar_right(operand& l, double r, Op op) {
  const double* a = l.values;
  const arma::uword n = l.n;
  return into(l, [&](double* o) {
    for (arma::uword i = 0; i < n; ++i) o[i] = op(a[i], r);
  });
}

template <class Op>
column arithmetic(const node* self, const arma::Mat<double>& d, Op op) {
  switch (self->shape) {
    case 0: {
      operand r;
      load(r, self->right, d);
      operand l;
      load(l, self->left, d);
      return combine(l, r, op);
    }
    case 1: {
      operand r;
      load(r, self->right, d);
      return combine_scalar_left(self->left->eval(), r, op);
    }
    case 2: {
      operand l;
      load(l, self->left, d);
      return combine_scalar_right(l, self->right->eval(), op);
    }
    case 3:
      return broadcast(self->eval(), d.n_rows);
    default:
      throw error_debug_parse();
  }
}

// Relations and logic: 1 or 0 per row, missing where an operand is missing.
template <class Rel>
column relation(const node* self, const arma::Mat<double>& d, Rel rel) {
  switch (self->shape) {
    case 0: {
      const column l = self->left->eval(d);
      const column r = self->right->eval(d);
      mask m(l.n_elem);
      for (arma::uword i = 0; i < m.n_elem; ++i) m[i] = rel(l[i], r[i]) ? 1 : 0;
      return nanMask(m, l, r);
    }
    case 1: {
      const column r = self->right->eval(d);
      const double l = self->left->eval();
      mask m(r.n_elem);
      for (arma::uword i = 0; i < m.n_elem; ++i) m[i] = rel(l, r[i]) ? 1 : 0;
      return nanMask(m, l, r);
    }
    case 2: {
      const column l = self->left->eval(d);
      const double r = self->right->eval();
      mask m(l.n_elem);
      for (arma::uword i = 0; i < m.n_elem; ++i) m[i] = rel(l[i], r) ? 1 : 0;
      return nanMask(m, l, r);
    }
    case 3:
      return broadcast(self->eval(), d.n_rows);
    default:
      throw error_debug_parse();
  }
}

template <class F>
column per_row(column x, F f) {
  x.transform(f);
  return x;
}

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
  switch (operation) {
    case OP_PLUS: return arithmetic(this, d, [](double a, double b) { return a + b; });
    case OP_MINUS: return arithmetic(this, d, [](double a, double b) { return a - b; });
    case OP_MULTIPLY: return arithmetic(this, d, [](double a, double b) { return a * b; });
    case OP_DIVIDE: return arithmetic(this, d, [](double a, double b) { return a / b; });
    case OP_POWER: {
      if (shape == 3) return broadcast(eval(), d.n_rows);
      if (shape != 2) throw error_debug_parse();
      operand l;
      load(l, left, d);
      const double exponent = right->eval();
      return combine_scalar_right(l, exponent, [](double a, double b) { return std::pow(a, b); });
    }
    case OP_COMMA:
      throw error_comma();
    case OP_EQUAL: return relation(this, d, [](double a, double b) { return a == b; });
    case OP_NOT_EQUAL: return relation(this, d, [](double a, double b) { return a != b; });
    case OP_LESS: return relation(this, d, [](double a, double b) { return a < b; });
    case OP_GREATER: return relation(this, d, [](double a, double b) { return a > b; });
    case OP_GREATER_EQUAL: return relation(this, d, [](double a, double b) { return a >= b; });
    case OP_LESS_EQUAL: return relation(this, d, [](double a, double b) { return a <= b; });
    case OP_AND:
      return relation(this, d, [](double a, double b) { return a != 0.0 && b != 0.0; });
    case OP_OR:
      return relation(this, d, [](double a, double b) { return a != 0.0 || b != 0.0; });
    case OP_LOG:
    case OP_LOGIT:
    case OP_SIGM:
    case OP_EXP:
    case OP_LOG1P:
    case OP_EXPM1:
    case OP_SIN:
    case OP_COS:
    case OP_TAN:
    case OP_ASIN:
    case OP_ACOS:
    case OP_ATAN:
    case OP_ABS:
    case OP_SQRT:
    case OP_PHI:
    case OP_IPHI:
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

arma::Col<double> node::eval_function(const arma::Mat<double>& d) const {
  if (shape != 2 && shape != 3) throw error_debug_parse();
  operand x;
  load(x, left, d);
  auto apply = [&](auto f) {
    return combine_scalar_right(x, 0.0, [&](double a, double) { return f(a); });
  };
  switch (operation) {
    case OP_LOG: return apply([](double a) { return std::log(a); });
    case OP_LOGIT: return logit(x.view());
    case OP_SIGM: return sigm(x.view());
    case OP_EXP: return apply([](double a) { return std::exp(a); });
    case OP_LOG1P: return apply([](double a) { return std::log1p(a); });
    case OP_EXPM1: return apply([](double a) { return std::expm1(a); });
    case OP_SIN: return apply([](double a) { return std::sin(a); });
    case OP_COS: return apply([](double a) { return std::cos(a); });
    case OP_TAN: return apply([](double a) { return std::tan(a); });
    case OP_ASIN: return apply([](double a) { return std::asin(a); });
    case OP_ACOS: return apply([](double a) { return std::acos(a); });
    case OP_ATAN: return apply([](double a) { return std::atan(a); });
    case OP_ABS: return apply([](double a) { return std::fabs(a); });
    case OP_SQRT: return apply([](double a) { return std::sqrt(a); });
    case OP_PHI: return phi(x.view());
    case OP_IPHI: return apply([](double a) { return iphi(a); });
    default: return isnan(x.take());
  }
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
