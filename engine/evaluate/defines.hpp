#ifndef VELTO_EVALUATE_DEFINES_HPP
#define VELTO_EVALUATE_DEFINES_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {

/// The table of defined names of a run: data columns, model variables and
/// MODEL defines, matched without regard to case.
class defines {
 public:
  struct def {
    const defines* owner = nullptr;  ///< table the text is parsed against
    /// 0 declared only, 1 data column still to be made, 2 data column,
    /// 3 variable, 4 expression.
    std::int32_t kind = 0;
    std::string text;

    /// The simplified tree of the definition, owned by the caller; null when
    /// the name is only declared.
    node* get_node() const;
  };
  using entry = std::pair<const std::string, def>;

  defines() = default;
  /// A copy parses the definitions of the copied table against itself, so
  /// that it never points back to a table that may be gone.
  defines(const defines& other);
  defines& operator=(const defines& other);

  /// Declares a name; an existing entry is kept.
  void define(const std::string& name);
  /// Defines a name as an expression after checking that the text parses;
  /// false when the name already has a definition.
  bool define(const std::string& name, const std::string& text);
  /// Defines a name as a data column unless it already has a definition.
  void define_data(const std::string& name, const unsigned& column);
  /// Defines a name as a model variable; false when it already has a definition.
  bool define_var(const std::string& name, const unsigned& index);
  /// Enters a name that a MODEL define reads before its data column exists,
  /// as a reference to the column `pending_column`, for `define_data` to bind
  /// later; an existing entry is kept.
  void define_pending(const std::string& name);
  static constexpr unsigned pending_column = 4294967295u;

  /// The entry of a name, or null when it is absent.
  const entry* find(const std::string& name) const;
  /// True for declared names and for every kind except data columns.
  bool is_def(const std::string& name) const;
  /// Calls `visit` with every entry of one kind, in the table's order.
  void for_each(std::int32_t kind, const std::function<void(const entry&)>& visit) const;

  /// Variables (and declared names) that an expression uses, defines expanded.
  std::vector<std::string> get_var(const std::string& text) const;
  /// Data columns (and declared names) that an expression uses, defines expanded.
  std::vector<std::string> get_data(const std::string& text) const;

 private:
  std::vector<std::string> names_used(const std::string& text, bool variables) const;

  std::unordered_map<std::string, def> table_;
};

/// Replaces the k-th matched name by prefix + "(" + indices[k] + ")".
std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<unsigned> indices, std::string prefix);
std::string generate_command(const std::string& text, const std::string& name,
                             const unsigned& index, const std::string& prefix);
/// Replaces the k-th matched name by prefixes[k] + "(" + indices[k] + ")".
std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<unsigned> indices, std::vector<std::string> prefixes);
/// Replaces the k-th matched name by replacements[k].
std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<std::string> replacements);

}  // namespace evaluate
}  // namespace velto

#endif
