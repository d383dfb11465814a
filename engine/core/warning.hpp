#ifndef VELTO_CORE_WARNING_HPP
#define VELTO_CORE_WARNING_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace velto {
namespace warning {

/// One warning text. Texts written by the engine begin "WARNING: " and continue
/// on lines indented by nine blanks.
class message {
 public:
  std::string text;

  explicit message(std::string t) : text(std::move(t)) {}

  /// Writes the warning indented by two blanks, without a final line break.
  void print(FILE* out) const;
};

/// The ordered list of queued warnings. Only the main thread touches it, before
/// the chains start and after they are joined.
class warning_buffer {
 public:
  std::vector<message> messages;

  void push_back(std::string text) { messages.emplace_back(std::move(text)); }

  /// Writes every warning (under a heading when `header`), then empties the
  /// list when `clear`.
  void flush(FILE* out, bool clear, bool header);
};

/// The run's one warning buffer.
extern warning_buffer buffer;

}  // namespace warning
}  // namespace velto

#endif
