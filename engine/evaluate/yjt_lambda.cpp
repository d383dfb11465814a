#include "evaluate/yjt_lambda.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>

#include "core/exp_log.hpp"
#include "evaluate/yeo_johnson.hpp"

namespace velto {
namespace evaluate {

namespace {

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Marks every row as not yet seen. A value that happens to carry these bits
// (a NaN) is missing, and its logarithm and transform are NaN as stored.
constexpr double unseen = std::numeric_limits<double>::quiet_NaN();

}  // namespace

template <class T>
void yjt_lambda::pairs<T>::reset(arma::uword n, const std::uint64_t& unseen_bits,
                                 const T& unseen_value) {
  for (int e = 0; e < 2; ++e) {
    of[e].set_size(n);
    of[e].fill(unseen_bits);
    to[e].set_size(n);
    to[e].fill(unseen_value);
  }
}

template <class T>
bool yjt_lambda::pairs<T>::find(arma::uword i, const std::uint64_t& b) {
  if (of[0][i] == b) return true;
  if (of[1][i] != b) return false;
  // Rows are written only when they change: on long columns the memory
  // traffic costs more than the branch.
  std::swap(of[0][i], of[1][i]);
  std::swap(to[0][i], to[1][i]);
  return true;
}

template <class T>
void yjt_lambda::pairs<T>::put(arma::uword i, const std::uint64_t& b, const T& value) {
  of[1][i] = of[0][i];
  to[1][i] = to[0][i];
  of[0][i] = b;
  to[0][i] = value;
}

template <class T>
void yjt_lambda::pairs<T>::put_only(arma::uword i, const std::uint64_t& b, const T& value) {
  of[1][i] = bits(unseen);
  to[1][i] = unseen;
  of[0][i] = b;
  to[0][i] = value;
}

void yjt_lambda::fit(arma::uword n) const {
  if (logs_.of[0].n_elem == n) return;
  logs_.reset(n, bits(unseen), unseen);
  for (slot& s : slots_) {
    s.used = false;
    s.psi.reset(n, bits(unseen), unseen);
  }
  replace_ = 0;
}

double yjt_lambda::log_of(const double* u, arma::uword i) const {
  const std::uint64_t b = bits(u[i]);
  if (!logs_.find(i, b)) logs_.put(i, b, std::log1p(std::fabs(u[i])));
  return logs_.to[0][i];
}

yjt_lambda::slot& yjt_lambda::slot_of(double lambda, bool& fresh) const {
  const std::uint64_t key = bits(lambda);
  slot* s = nullptr;
  for (slot& candidate : slots_)
    if (candidate.used && candidate.lambda == key) s = &candidate;
  fresh = s == nullptr;
  if (fresh) {
    // Its entries are of another lambda: the caller writes every row anew.
    s = &slots_[replace_];
    replace_ ^= 1u;
    s->lambda = key;
    s->used = true;
  } else {
    // The other slot is the one to give up next.
    replace_ = s == &slots_[0] ? 1u : 0u;
  }
  return *s;
}

namespace {

/// Rows taken at a time where transforms need exponentials: those of a block
/// go to `exp_each` at once.
constexpr arma::uword block = 256;

/// Rows of a block whose transform at one lambda is to be taken: each with
/// the logarithm of its value, then the power's exponent and its exponential.
struct pending {
  arma::uword row[block];
  double log[block], power[block];
  arma::uword m = 0;
  void add(arma::uword i, double x, double log_x, const yjt_powers& at) {
    row[m] = i;
    log[m] = log_x;
    power[m] = yjt_exponent(x, log_x, at);
    ++m;
  }
  /// Takes the exponentials, then hands each row and its transform to `put`.
  template <class Put>
  void finish(const double* u, const yjt_powers& at, const Put& put) {
    exp_each(power, m, power);
    for (arma::uword k = 0; k < m; ++k)
      put(row[k], yjt_from_power(u[row[k]], log[k], power[k], at));
    m = 0;
  }
};

// A select rather than branches: signs in a column are as good as random.
inline double signed_log(double x, double log) { return x > 0.0 ? log : (x < 0.0 ? -log : 0.0); }

}  // namespace

void yjt_lambda::transform(const double* u, arma::uword n, double lambda, double* out,
                           double* jacobian) const {
  fit(n);
  bool fresh = false;
  pairs<double>& psi = slot_of(lambda, fresh).psi;
  const yjt_powers at(lambda);
  double sum = 0.0;
  pending todo;
  const auto put = [&](arma::uword i, double value) {
    psi.store(i, bits(u[i]), value, fresh);
    out[i] = value;
  };
  for (arma::uword start = 0; start < n; start += block) {
    const arma::uword end = std::min(n, start + block);
    for (arma::uword i = start; i < end; ++i) {
      const double x = u[i];
      if (fresh || !psi.find(i, bits(x))) {
        const double log = log_of(u, i);
        todo.add(i, x, log, at);
        if (jacobian != nullptr) sum += signed_log(x, log);
      } else {
        if (jacobian != nullptr) sum += signed_log(x, log_of(u, i));
        // `out` may be `u`: a row is written once its value is read.
        out[i] = psi.to[0][i];
      }
    }
    todo.finish(u, at, put);
  }
  if (jacobian != nullptr) *jacobian = sum;
}

void yjt_lambda::transform_pair(const double* u, arma::uword n, double lambda, double* out,
                                double other, double* other_out, double* jacobian) const {
  if (bits(lambda) == bits(other)) {
    // The second call would find every row as the first left it.
    transform(u, n, lambda, out, jacobian);
    std::copy(out, out + n, other_out);
    return;
  }
  fit(n);
  bool fresh = false, other_fresh = false;
  // The slots in the calls' order: the second never takes the first's.
  pairs<double>& psi = slot_of(lambda, fresh).psi;
  pairs<double>& other_psi = slot_of(other, other_fresh).psi;
  const yjt_powers at(lambda), at_other(other);
  double sum = 0.0;
  pending todo, other_todo;
  const auto put = [&](arma::uword i, double value) {
    psi.store(i, bits(u[i]), value, fresh);
    out[i] = value;
  };
  const auto other_put = [&](arma::uword i, double value) {
    other_psi.store(i, bits(u[i]), value, other_fresh);
    other_out[i] = value;
  };
  for (arma::uword start = 0; start < n; start += block) {
    const arma::uword end = std::min(n, start + block);
    for (arma::uword i = start; i < end; ++i) {
      const double x = u[i];
      const std::uint64_t b = bits(x);
      // Each row as the first call and then the second would take it; the
      // slots are apart, and the logarithm is looked up when either call
      // would look it up (a second look finds it first).
      const bool found = !fresh && psi.find(i, b);
      const bool other_found = !other_fresh && other_psi.find(i, b);
      const double log = (jacobian != nullptr || !found || !other_found) ? log_of(u, i) : 0.0;
      if (jacobian != nullptr) sum += signed_log(x, log);
      if (found) {
        out[i] = psi.to[0][i];
      } else {
        todo.add(i, x, log, at);
      }
      if (other_found) {
        other_out[i] = other_psi.to[0][i];
      } else {
        other_todo.add(i, x, log, at_other);
      }
    }
    todo.finish(u, at, put);
    other_todo.finish(u, at_other, other_put);
  }
  if (jacobian != nullptr) *jacobian = sum;
}

void yjt_lambda::invert(const double* y, arma::uword n, double lambda, double* out) const {
  if (n == 0 || logs_.of[0].n_elem != n) {
    for (arma::uword i = 0; i < n; ++i) out[i] = iyjt(y[i], lambda);
    return;
  }
  bool fresh = false;
  pairs<double>& psi = slot_of(lambda, fresh).psi;
  const yjt_powers at(lambda);
  // Rows the memo cannot answer go by blocks through the vector library:
  // log1p(|x|) = log(1 + p|y|)/p on the side's power p, then x = ±(e^log - 1).
  arma::uword miss[block];
  double log[block], power[block];
  // By the side of 0, read by index: signs in a column are as good as random
  // and a branch on them costs more than the arithmetic. 1 - q|y| on the
  // negative side is -(q|y| - 1) to the bit.
  const double slope[2] = {-at.negative, at.positive};
  const double inverse[2] = {at.inverse_negative, at.inverse_positive};
  const double sign[2] = {-1.0, 1.0};
  const bool logarithmic[2] = {at.log_negative, at.log_positive};
  for (arma::uword start = 0; start < n; start += block) {
    const arma::uword end = std::min(n, start + block);
    arma::uword m = 0;
    for (arma::uword i = start; i < end; ++i) {
      const double value = y[i];
      if (!fresh) {
        // A y the row holds as the transform of a value gives that value back.
        const std::uint64_t b = bits(value);
        int e = -1;
        if (bits(psi.to[0][i]) == b) {
          e = 0;
        } else if (bits(psi.to[1][i]) == b) {
          e = 1;
        }
        if (e >= 0) {
          const std::uint64_t of = psi.of[e][i];
          // Moved first by its place, not by its value: two y of a row can
          // invert to one value, and that value must give this y back.
          if (e == 1) {
            std::swap(psi.of[0][i], psi.of[1][i]);
            std::swap(psi.to[0][i], psi.to[1][i]);
          }
          std::memcpy(&out[i], &of, sizeof(double));
          continue;
        }
      }
      miss[m] = i;
      // A missing y takes the negative side and stays missing.
      log[m] = slope[value >= 0.0] * value + 1.0;
      ++m;
    }
    log_each(log, m, log);
    for (arma::uword k = 0; k < m; ++k) log[k] *= inverse[y[miss[k]] >= 0.0];
    exp_each(log, m, power);
    for (arma::uword k = 0; k < m; ++k) {
      const arma::uword i = miss[k];
      const double value = y[i];
      const bool positive = value >= 0.0;
      double u = sign[positive] * (power[k] - 1.0);
      if (logarithmic[positive]) {
        // The logarithmic side: log1p(|x|) is |y| itself.
        log[k] = sign[positive] * value;
        u = sign[positive] * std::expm1(sign[positive] * value);
      }
      const std::uint64_t ub = bits(u);
      psi.store(i, ub, value, fresh);
      if (!logs_.find(i, ub)) logs_.put(i, ub, log[k]);
      out[i] = u;
    }
  }
}

double yjt_lambda::jacobian(const double* u, arma::uword n) const {
  fit(n);
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double log = log_of(u, i);
    sum += signed_log(u[i], log);
  }
  return sum;
}

}  // namespace evaluate
}  // namespace velto
