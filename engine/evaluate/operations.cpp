/*
 * Holds the token tables of the expression language and the lookups that lead from an operation
 * code back to a name or a group. The tokenizer pads the texts in op_parsing with blanks and cuts
 * at them; the parser then finds each token in op, whose precedence and associativity decide when
 * a node is built. The tables are filled during static initialisation, so static initialisers in
 * other source files cannot rely on them.
 */
#include "evaluate/operations.hpp"

namespace velto {
namespace evaluate {

namespace {
// UTF-8 spellings of the minus sign that pasted text commonly carries.
const char* const en_dash = "\xE2\x80\x93";
const char* const minus_sign = "\xE2\x88\x92";
}  // namespace

// Defined in this order: `op` copies the two reference texts.
const std::string CMD::DATA = "#DATA";
const std::string CMD::VAR = "#VAR";

// Equal precedence is settled by associativity: in 2 ^ 3 ^ 2 the first "^" has 2 there, so it
// waits and the result is 2 ^ 9 = 512, while 8 - 3 - 2 has 1, applies the first minus at once and
// gives 3. Spellings that share a code, such as "ln" and "log", mean the same operation.
const std::unordered_map<std::string, op_info> op = {
    {"^", {6, OP_POWER, 2, 0}},
    {"**", {6, OP_POWER, 2, 0}},
    {"*", {5, OP_MULTIPLY, 1, 0}},
    {"/", {5, OP_DIVIDE, 1, 0}},
    {"+", {4, OP_PLUS, 1, 0}},
    {"-", {4, OP_MINUS, 1, 0}},
    {en_dash, {4, OP_MINUS, 1, 0}},
    {en_dash, {4, OP_MINUS, 1, 0}},
    {minus_sign, {4, OP_MINUS, 1, 0}},
    {"==", {3, OP_EQUAL, 1, 0}},
    {"!=", {3, OP_NOT_EQUAL, 1, 0}},
    {"<", {3, OP_LESS, 1, 0}},
    {">", {3, OP_GREATER, 1, 0}},
    {"<=", {3, OP_LESS_EQUAL, 1, 0}},
    {">=", {3, OP_GREATER_EQUAL, 1, 0}},
    {"and", {2, OP_AND, 1, 0}},
    {"or", {2, OP_OR, 1, 0}},
    {",", {1, OP_COMMA, 0, 0}},
    {"abs", {-1, OP_ABS, 0, 0}},
    {"sqrt", {-1, OP_SQRT, 0, 0}},
    {"exp", {-1, OP_EXP, 0, 0}},
    {"logit", {-1, OP_LOGIT, 0, 0}},
    {"sigm", {-1, OP_SIGM, 0, 0}},
    {"log", {-1, OP_LOG, 0, 0}},
    {"log1p", {-1, OP_LOG1P, 0, 0}},
    {"expm1", {-1, OP_EXPM1, 0, 0}},
    {"ln", {-1, OP_LOG, 0, 0}},
    {"sin", {-1, OP_SIN, 0, 0}},
    {"cos", {-1, OP_COS, 0, 0}},
    {"tan", {-1, OP_TAN, 0, 0}},
    {"asin", {-1, OP_ASIN, 0, 0}},
    {"acos", {-1, OP_ACOS, 0, 0}},
    {"atan", {-1, OP_ATAN, 0, 0}},
    {"phi", {-1, OP_PHI, 0, 0}},
    {"iphi", {-1, OP_IPHI, 0, 0}},
    {"probit", {-1, OP_IPHI, 0, 0}},
    {"ismissing", {-1, OP_ISMISSING, 0, 0}},
    {"vec", {-1, OP_VEC, 0, 0}},
    {CMD::DATA, {-1, OP_DATA, 0, 0}},
    {CMD::VAR, {-1, OP_VAR, 0, 0}},
    {"missing", {-1, OP_MISSING, 0, 1}},
    {"uniform", {-1, OP_UNIFORM, 0, 1}},
    {"normal", {-1, OP_NORMAL, 0, 1}},
    {"yjt", {-1, OP_YJT, 0, 1}},
    {"iyjt", {-1, OP_IYJT, 0, 1}},
    {"mean", {-1, OP_MEAN, 0, 1}},
    {"sd", {-1, OP_SD, 0, 1}},
    {"scale", {-1, OP_STAND, 0, 1}},
    {"stand", {-1, OP_STAND, 0, 1}},
    {"center", {-1, OP_CENTER, 0, 1}},
    {"clmn", {-1, OP_CLMN, 0, 1}},
    {"clsd", {-1, OP_CLSD, 0, 1}},
    {"max", {-1, OP_MAX, 0, 1}},
    {"min", {-1, OP_MIN, 0, 1}},
    {"lag1", {-1, OP_LAG1, 0, 2}},
    {"ifelse", {-1, OP_IFELSE, 0, 2}},
    {"switch", {-1, OP_SWITCH, 0, 2}},
    {"(", {-2, OP_UNDEFINED, 0, 0}},
    {")", {-3, OP_UNDEFINED, 0, 0}},
};

// "**" before "*" and ">=", "<=" before ">" and "<": the tokenizer repairs
// the double padding afterwards.
const std::vector<std::string> op_parsing = {
    "^", "**", "*", "/", "+", "-", en_dash, en_dash, minus_sign, ",",
    "(", ")", "==", "!=", ">=", "<=", "<", ">", "{", "}",
};

// A set of single bytes, unlike the whole texts in op_parsing, so one "=" covers "==", "<=" and
// ">=". The leading std::string is needed because two character pointers cannot be added.
const std::string split_string =
    std::string(" ^*/+-") + en_dash + en_dash + minus_sign + ",()=!><";

std::string CMD::get_name(const operations& code) {
  // Indexed by code, so the order must follow the enum. Aliases come back under one name: "probit"
  // has code 29 and prints as "iphi".
  static const char* const names[] = {
      "+",      "-",     "*",      "/",       "^",         ",",       "==",      "!=",
      "<",      ">",     ">=",     "<=",      "and",       "or",      "log",     "logit",
      "sigm",   "exp",   "log1p",  "expm1",   "sin",       "cos",     "tan",     "asin",
      "acos",   "atan",  "abs",    "sqrt",    "phi",       "iphi",    "mean",    "sd",
      "stand",  "center", "clmn",  "clsd",    "max",       "min",     "ismissing", "missing",
      "uniform", "normal", "lag1", "yjt",     "iyjt",      "ifelse",  "switch",  "scalar"};
  // Catches a missing or surplus name, but not two names that are swapped.
  static_assert(sizeof(names) / sizeof(names[0]) == OP_VAR, "one name per code below #VAR");
  if (code == OP_VAR) return VAR;
  if (code == OP_DATA) return DATA;
  if (code == OP_VEC) return "vec";
  // The array ends at index 47, so the codes above it are answered first; 51 and negative values
  // fall through to "undefined".
  if (code >= 0 && code < OP_VAR) return names[code];
  return "undefined";
}

// Relies on these codes being consecutive: one inserted between them would count as logic too.
bool isLogic(const operations& code) { return code >= OP_EQUAL && code <= OP_OR; }

// "ismissing" also takes one input, but its code 38 lies outside the range and gives false.
bool isOneValueFunction(const operations& code) { return code >= OP_LOG && code <= OP_IPHI; }

bool isReturnVector(const operations& code) {
  return code == OP_UNIFORM || code == OP_NORMAL || code == OP_DATA || code == OP_VEC;
}

}  // namespace evaluate
}  // namespace velto
