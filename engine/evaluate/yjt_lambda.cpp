#include "evaluate/yjt_lambda.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>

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

void yjt_lambda::transform(const double* u, arma::uword n, double lambda, double* out,
                           double* jacobian) const {
  fit(n);
  bool fresh = false;
  pairs<double>& psi = slot_of(lambda, fresh).psi;
  const yjt_powers at(lambda);
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double x = u[i];
    const std::uint64_t b = bits(x);
    if (fresh || !psi.find(i, b)) {
      const double log = log_of(u, i);
      const double value = yjt_from_log(x, log, at);
      psi.store(i, b, value, fresh);
      if (jacobian != nullptr) sum += x > 0.0 ? log : (x < 0.0 ? -log : 0.0);
    } else if (jacobian != nullptr) {
      const double log = log_of(u, i);
      sum += x > 0.0 ? log : (x < 0.0 ? -log : 0.0);
    }
    out[i] = psi.to[0][i];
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
  for (arma::uword i = 0; i < n; ++i) {
    const double x = u[i];
    const std::uint64_t b = bits(x);
    // Each row as the first call and then the second would take it; the
    // slots are apart, and the logarithm is looked up when either call
    // would look it up (a second look finds it first).
    const bool found = !fresh && psi.find(i, b);
    const bool other_found = !other_fresh && other_psi.find(i, b);
    const double log = (jacobian != nullptr || !found || !other_found) ? log_of(u, i) : 0.0;
    if (!found) {
      const double value = yjt_from_log(x, log, at);
      psi.store(i, b, value, fresh);
    }
    if (jacobian != nullptr) sum += x > 0.0 ? log : (x < 0.0 ? -log : 0.0);
    out[i] = psi.to[0][i];
    if (!other_found) {
      const double value = yjt_from_log(x, log, at_other);
      other_psi.store(i, b, value, other_fresh);
    }
    other_out[i] = other_psi.to[0][i];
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
  for (arma::uword i = 0; i < n; ++i) {
    const double value = y[i];
    const std::uint64_t b = bits(value);
    if (!fresh) {
      // A y the row holds as the transform of a value gives that value back.
      int e = -1;
      if (bits(psi.to[0][i]) == b) {
        e = 0;
      } else if (bits(psi.to[1][i]) == b) {
        e = 1;
      }
      if (e >= 0) {
        const std::uint64_t of = psi.of[e][i];
        psi.find(i, of);
        std::memcpy(&out[i], &of, sizeof(double));
        continue;
      }
    }
    double log = 0.0;
    const double u = iyjt_with_log(value, at, log);
    const std::uint64_t ub = bits(u);
    psi.store(i, ub, value, fresh);
    if (!logs_.find(i, ub)) logs_.put(i, ub, log);
    out[i] = u;
  }
}

double yjt_lambda::jacobian(const double* u, arma::uword n) const {
  fit(n);
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double log = log_of(u, i);
    // A select rather than branches: signs in a column are as good as random.
    sum += u[i] > 0.0 ? log : (u[i] < 0.0 ? -log : 0.0);
  }
  return sum;
}

}  // namespace evaluate
}  // namespace velto
