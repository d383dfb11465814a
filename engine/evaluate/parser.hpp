#ifndef VELTO_EVALUATE_PARSER_HPP
#define VELTO_EVALUATE_PARSER_HPP

#include <string>
#include <vector>

#include "evaluate/node.hpp"

namespace velto {
namespace evaluate {

class defines;

/// Cuts expression text into tokens; the list may hold empty tokens.
std::vector<std::string> parse(std::string text);

/// Builds the tree of `statement`, resolving names through `table`. The
/// caller owns the result; failures throw `error_parse` and its kin.
node* ast(const std::string& statement, const defines& table);

/// `ast` followed by `node::optimize`.
node* opt_ast(const std::string& statement, const defines& table);

/// `opt_ast` against an empty table: every name must be a constant or a number.
node* opt_ast(const std::string& statement);

}  // namespace evaluate
}  // namespace velto

#endif
