#ifndef VELTO_CORE_MODIFIER_HPP
#define VELTO_CORE_MODIFIER_HPP

#include <memory>
#include <string>

namespace velto {
namespace data {

class variable;

/// The qualifier a model term attaches to a variable reference, such as the
/// bracketed cluster after ".mean". Empty when it has neither text nor variable.
class modifier {
 public:
  std::string text;
  std::shared_ptr<data::variable> variable;

  /// The empty modifier.
  modifier() = default;
  /// A modifier given by its text; throws `error_debug` for an empty text.
  explicit modifier(const std::string& text);
  /// "[" + given name + "]" of the descriptor, which it keeps a reference to.
  explicit modifier(const std::shared_ptr<data::variable>& var);

  /// A modifier with no text that only refers to the descriptor.
  static modifier phantom(const std::shared_ptr<data::variable>& var);

  bool empty() const { return text.empty() && !variable; }

  /// The text, or else the referred descriptor's given name, or else "".
  std::string string() const;
};

std::string operator+(const modifier& m, const std::string& s);
std::string operator+(const std::string& s, const modifier& m);

}  // namespace data
}  // namespace velto

#endif
