#ifndef VELTO_MODEL_BLOCK_HPP
#define VELTO_MODEL_BLOCK_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace velto {
namespace block {

/// One statement of a MODEL-type command and the block it was written in.
class one_model {
 public:
  std::string text;   ///< the statement
  std::string block;  ///< its block name; empty outside any named block

  one_model(const std::string& text, const std::string& block);
};

/// Block names that exist before any statement is read. The negative numbers
/// of the hidden, parameter and computation blocks wrap around when stored, so
/// that those blocks sort after every block of the user.
namespace predef {
inline const std::string none = "";  ///< no named block: numbered like `model`
inline const std::string hidden = "_hidden";
inline const std::string parameter = "#_parameter";
inline const std::string computation = "#_computation";
inline const std::string imputation = "#_imputation";
inline const std::string model = "model";
}  // namespace predef

/// Number of a statement whose block number has not been set yet; also the
/// number of the computation block.
constexpr std::uint32_t unset_number = 4294967295u;

/// A handle on one table of block numbers. Copies share the table, so the
/// script reader and every model list made from it extend the same numbering.
class map {
 public:
  std::shared_ptr<std::unordered_map<std::string, std::uint32_t>> table;

  /// A new table holding the predefined names.
  map();

  /// Numbers a new name after the user blocks registered so far; a known
  /// name and the empty name change nothing.
  void insert(const std::string& name) const;
};

}  // namespace block
}  // namespace velto

#endif
