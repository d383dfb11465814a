#ifndef VELTO_SEM_FRAMEWORK_TUNE_HPP
#define VELTO_SEM_FRAMEWORK_TUNE_HPP

#include <cstdint>
#include <limits>
#include <string>

namespace velto {
namespace sem {

/// The adaptive proposal record of one random-walk Metropolis step.
///
/// The counts are 64-bit: an imputation record counts every missing row of
/// every iteration, which overflows 32 bits in long runs on large data.
struct tune_obj {
  double multiplier = 1.0;       ///< scale of the proposal
  std::uint64_t accepted = 0;    ///< accepted proposals since the last change
  std::uint64_t total = 0;       ///< proposals since the last change
  double upper = 0.55;           ///< upper end of the acceptance band
  double lower = 0.45;           ///< lower end of the acceptance band
  double target = 0.5;           ///< rate tuning steers to; NaN: never tuned
  int kind = 7;                  ///< what the step draws (`sem::tune_kind`)

  tune_obj() = default;
  tune_obj(double multiplier, std::uint64_t accepted, std::uint64_t total,
           double upper, double lower, double target, int kind)
      : multiplier(multiplier), accepted(accepted), total(total), upper(upper),
        lower(lower), target(target), kind(kind) {}

  /// accepted / total; NaN without proposals.
  double rate() const {
    return static_cast<double>(accepted) / static_cast<double>(total);
  }

  /// One adaptation step: a rate above the target widens the proposal, one
  /// below narrows it, by at most a factor 2; a change restarts the counts.
  void tune();

  /// Whether the record's rate lies outside its band by the tolerance after
  /// the burn-in (records without proposals or with a NaN target never fail).
  bool failed() const;

  /// "<word>, <rate>, <multiplier>" for the tuning-failure message.
  std::string str() const;

  /// The word of a kind in the failure message ("imputation", ...; "" for an
  /// unknown kind).
  static const char* str_word(int kind);
  /// The word of a kind in the acceptance table ("latent imp" for the latent
  /// kinds).
  static const char* table_word(int kind);

  /// The band tolerance: the double just above the double nearest 0.15.
  static constexpr double tolerance = 0.15000000000000002;
};

}  // namespace sem
}  // namespace velto

#endif
