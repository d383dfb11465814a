#ifndef VELTO_EVALUATE_OPERATIONS_HPP
#define VELTO_EVALUATE_OPERATIONS_HPP

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/named_constants.hpp"

namespace velto {
namespace evaluate {

/// Operation carried by an expression node. The numbering is fixed: the
/// evaluator, the printer and the symbolic tools dispatch on it.
enum operations : std::int32_t {
  OP_PLUS = 0,
  OP_MINUS = 1,
  OP_MULTIPLY = 2,
  OP_DIVIDE = 3,
  OP_POWER = 4,
  OP_COMMA = 5,
  OP_EQUAL = 6,
  OP_NOT_EQUAL = 7,
  OP_LESS = 8,
  OP_GREATER = 9,
  OP_GREATER_EQUAL = 10,
  OP_LESS_EQUAL = 11,
  OP_AND = 12,
  OP_OR = 13,
  OP_LOG = 14,
  OP_LOGIT = 15,
  OP_SIGM = 16,
  OP_EXP = 17,
  OP_LOG1P = 18,
  OP_EXPM1 = 19,
  OP_SIN = 20,
  OP_COS = 21,
  OP_TAN = 22,
  OP_ASIN = 23,
  OP_ACOS = 24,
  OP_ATAN = 25,
  OP_ABS = 26,
  OP_SQRT = 27,
  OP_PHI = 28,
  OP_IPHI = 29,
  OP_MEAN = 30,
  OP_SD = 31,
  OP_STAND = 32,
  OP_CENTER = 33,
  OP_CLMN = 34,
  OP_CLSD = 35,
  OP_MAX = 36,
  OP_MIN = 37,
  OP_ISMISSING = 38,
  OP_MISSING = 39,
  OP_UNIFORM = 40,
  OP_NORMAL = 41,
  OP_LAG1 = 42,
  OP_YJT = 43,
  OP_IYJT = 44,
  OP_IFELSE = 45,
  OP_SWITCH = 46,
  OP_SCALAR = 47,
  OP_VAR = 48,
  OP_DATA = 49,
  OP_VEC = 50,
  OP_UNDEFINED = 51
};

/// Parsing properties of one token of the language.
struct op_info {
  std::int32_t precedence;     ///< 6 power ... 1 comma; -1 functions, -2 "(", -3 ")"
  std::int32_t operation;      ///< the `operations` code of the token
  std::int32_t associativity;  ///< 1 left, 2 power (right), 0 comma/functions/parentheses
  std::int32_t inputs;         ///< 0: exactly one input, a comma list is refused
};

/// The reserved reference tokens and the display names of operations.
struct CMD {
  static const std::string DATA;  ///< "#DATA": data-column reference
  static const std::string VAR;   ///< "#VAR": variable reference

  /// Display name of an operation; "undefined" for parentheses and unknown codes.
  static std::string get_name(const operations& code);
};

/// Named constants, matched exactly ("_pi", "_tau").
inline const std::unordered_map<std::string, double>& co = named_constants;

/// Every token of the language (exact bytes, case-sensitive) with its properties.
extern const std::unordered_map<std::string, op_info> op;

/// Operator texts that the tokenizer pads with blanks, in padding order.
extern const std::vector<std::string> op_parsing;

/// Bytes at which other readers split expression text into names.
extern const std::string split_string;

/// True for the comparisons and the logical operators (codes 6 to 13).
bool isLogic(const operations& code);

/// True for the functions of one value, "log" to "iphi" (codes 14 to 29).
bool isOneValueFunction(const operations& code);

/// True for operations whose value differs by record even with constant
/// inputs: the random draws, the data-column reference and "vec".
bool isReturnVector(const operations& code);

}  // namespace evaluate
}  // namespace velto

#endif
