#ifndef VELTO_SEM_FRAMEWORK_CONSTRAINT_HPP
#define VELTO_SEM_FRAMEWORK_CONSTRAINT_HPP

#include <armadillo>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sem/framework/tune.hpp"

namespace velto {

class Random;

namespace sem {

class Estimator;

namespace estimator {

/// One value held in several places inside the models: the value, how many
/// occurrences were merged into it, and the addresses that hold it.
template <typename T>
class parameterT {
 public:
  T value{};
  std::uint32_t occurrences = 0;  ///< 0: the value carries no weight
  std::vector<T*> slots;

  parameterT() = default;
  parameterT(T value, std::uint32_t occurrences, std::vector<T*> slots)
      : value(value), occurrences(occurrences), slots(std::move(slots)) {}

  /// Merges another occurrence: its slots are appended, the value becomes the
  /// occurrence-weighted mean and is written into every slot.
  parameterT& operator+=(const parameterT& other);

  /// Writes the value into every slot.
  void write() const {
    for (T* slot : slots) *slot = value;
  }
};

extern template class parameterT<double>;

/// A parameter shared by several models, drawn once for all of them by a
/// random-walk Metropolis step over the sum of the models' log-likelihoods;
/// every change of the value is written into every slot at once.
class constraint {
 public:
  /// Log-likelihood contribution of one model at a value of the parameter.
  using function = std::function<double(const double&, const arma::Mat<double>&)>;

  /// Prints the tuning line of every sampled constraint when it is tuned.
  static bool print_debug;

  tune_obj tuner{1.0, 0, 0, 0.55, 0.45, 0.5, 7};
  Random* rng = nullptr;               ///< the chain's generator, not owned
  parameterT<double> param;
  std::vector<function> funcs;         ///< in the order they are summed
  std::uint32_t contributions = 0;     ///< 0: not sampled by this record
  double variance = 1.0;               ///< proposal variance
  std::string label;

  constraint() = default;
  /// Not sampled, with the Estimator's generator.
  explicit constraint(const Estimator& owner);
  /// Not sampled, under a label.
  explicit constraint(std::string label);
  /// Not sampled, over the value and slots of `p`.
  constraint(Random* generator, const parameterT<double>& p);
  /// Sampled with one contribution and the given proposal variance; throws
  /// `error_debug` "Invalid starting values." unless it is finite and >= 0.
  constraint(Random* generator, const parameterT<double>& p,
             const double& proposal_variance);
  constraint(const constraint&) = default;
  constraint& operator=(const constraint&) = default;
  virtual ~constraint() = default;

  /// One Metropolis step; nothing without contributions.
  virtual void draw(const arma::Mat<double>& data);

  /// Merges another record of the same parameter.
  constraint& operator+=(const constraint& other);

  /// The single slot; throws `error_debug` "Not correct length." otherwise.
  double* ptr() const;

  /// Writes x into the value and into every slot.
  void set(double x) {
    param.value = x;
    for (double* slot : param.slots) *slot = x;
  }
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
