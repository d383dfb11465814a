#include "evaluate/yjt_lambda.hpp"

#include <cmath>
#include <cstring>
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

void yjt_lambda::fit(arma::uword n) const {
  if (logged_.n_elem == n) return;
  logged_.set_size(n);
  logged_.fill(bits(unseen));
  logs_.set_size(n);
  logs_.fill(unseen);
  for (slot& s : slots_) {
    s.used = false;
    s.of.set_size(n);
    s.psi.set_size(n);
  }
  replace_ = 0;
}

double yjt_lambda::log_of(const double* u, arma::uword i) const {
  const std::uint64_t b = bits(u[i]);
  if (logged_[i] != b) {
    logged_[i] = b;
    logs_[i] = std::log1p(std::fabs(u[i]));
  }
  return logs_[i];
}

void yjt_lambda::transform(const double* u, arma::uword n, double lambda, double* out) const {
  fit(n);
  const std::uint64_t key = bits(lambda);
  slot* s = nullptr;
  for (slot& candidate : slots_)
    if (candidate.used && candidate.lambda == key) s = &candidate;
  bool fresh = false;
  if (s == nullptr) {
    s = &slots_[replace_];
    replace_ ^= 1u;
    s->lambda = key;
    s->used = true;
    fresh = true;
  } else {
    // The other slot is the one to give up next.
    replace_ = s == &slots_[0] ? 1u : 0u;
  }
  const yjt_powers at(lambda);
  std::uint64_t* of = s->of.memptr();
  double* psi = s->psi.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    const std::uint64_t b = bits(u[i]);
    if (!fresh && of[i] == b) {
      out[i] = psi[i];
      continue;
    }
    of[i] = b;
    psi[i] = out[i] = yjt_from_log(u[i], log_of(u, i), at);
  }
}

double yjt_lambda::jacobian(const double* u, arma::uword n) const {
  fit(n);
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double log = log_of(u, i);
    if (u[i] > 0.0) {
      sum += log;
    } else if (u[i] < 0.0) {
      sum -= log;
    }
  }
  return sum;
}

}  // namespace evaluate
}  // namespace velto
