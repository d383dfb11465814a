#include "evaluate/parser.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/stack.hpp"

namespace velto {
namespace evaluate {

namespace {

const char* const msg_parse = "ERROR: Could not parse statement.";
const char* const msg_parentheses = "ERROR: The parentheses do not match.";
const char* const msg_operand =
    "ERROR: Was expecting an operator or function but recieved a variable or number.";

// Stand-ins for the sign of an exponent while operators are padded.
const char exponent_minus = '\x01';
const char exponent_plus = '\x02';

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s.swap(out);
}

// A number may start at `i` when the byte before it cannot continue a name.
bool starts_token(const std::string& s, std::size_t i) {
  if (i == 0) return true;
  const unsigned char c = static_cast<unsigned char>(s[i - 1]);
  if (std::isalnum(c) || c == '_' || c == '.' || c == '#' || c == '$') return false;
  if (c >= 0x80) {
    // Only the two multi-byte minus signs end an operator; other bytes are part of names.
    if (i < 3) return false;
    const std::string tail = s.substr(i - 3, 3);
    return tail == "\xE2\x80\x93" || tail == "\xE2\x88\x92";
  }
  return true;
}

// Hides the sign of exponents such as 1e-5 and 2.5E+3 so that padding the
// operators does not split the number.
void protect_exponents(std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const bool number_start =
        (is_digit(s[i]) || (s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) &&
        starts_token(s, i);
    if (!number_start) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j < s.size() && s[j] == '.') ++j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j + 2 < s.size() && (s[j] == 'e' || s[j] == 'E') && (s[j + 1] == '-' || s[j + 1] == '+') &&
        is_digit(s[j + 2])) {
      s[j + 1] = s[j + 1] == '-' ? exponent_minus : exponent_plus;
      j += 2;
    }
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                            s[j] == '.')) {
      ++j;
    }
    i = j;
  }
}

void restore_exponents(std::string& token) {
  for (char& c : token) {
    if (c == exponent_minus) c = '-';
    if (c == exponent_plus) c = '+';
  }
}

// Reads a whole token as a number; anything left over makes it non-numeric.
bool read_number(const std::string& token, double& result) {
  const char* begin = token.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || *end != '\0') return false;
  result = v;
  return true;
}

// Folds a tree without data or references to its value in place; false
// when it has none, as a column summary of a number. Nothing below a
// reference is simplified later, and its index is read wherever the
// reference is compared or printed, so it is settled here.
bool folds_to_number(node& index) {
  try {
    index.optimize();
  } catch (const error_debug&) {
    throw;
  } catch (const error&) {
    return false;
  }
  return index.operation == OP_SCALAR;
}

// Output stack that deletes the nodes it still holds when parsing fails.
struct output_stack {
  stack<node*> nodes;
  ~output_stack() {
    for (node* n : *nodes.items) delete n;
  }
};

class parser {
 public:
  parser(const std::string& statement, const defines& table)
      : statement_(statement), table_(table) {}

  node* run() {
    texts_.push_back({parse(statement_), 0, &table_, &statement_});
    while (!texts_.empty()) {
      text& current = texts_.back();
      if (current.next == current.tokens.size()) {
        texts_.pop_back();
        if (!texts_.empty()) end_define();
        continue;
      }
      const std::string token = trim(current.tokens[current.next++]);
      if (!token.empty()) step(token);
    }
    if (!expect_operator_) fail(msg_parse);
    while (!ops_.empty()) {
      const std::string top = ops_.pop();
      const op_info& info = op.at(top);
      if (info.precedence == -2 || info.precedence == -3) fail(msg_parentheses);
      apply(top);
    }
    if (out_.nodes.size() != 1) fail(msg_parse);
    depths_.pop_back();
    return out_.nodes.pop();
  }

 private:
  /// A text being read: the statement, or the text of a define that it (or
  /// another define) names, read against the table that holds the define.
  struct text {
    std::vector<std::string> tokens;
    std::size_t next;
    const defines* table;
    const std::string* statement;
  };

  /// The text being read: a fault inside a define names the define's text.
  const std::string& current_text() const {
    return texts_.empty() ? statement_ : *texts_.back().statement;
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw error_parse(message, current_text());
  }

  void step(const std::string& token) {
    const auto found = op.find(token);
    if (found != op.end()) {
      const op_info& info = found->second;
      if (expect_operator_) {
        if (info.precedence == -1 || info.precedence == -2) fail(msg_parse);
        if (info.precedence == -3) {
          close_group();
          return;
        }
        push_binary(token, info);
      } else {
        if (info.operation == OP_MINUS) {
          push_node(new node(-1.0), 1);
          ops_.push("*");
        } else if (info.operation == OP_PLUS) {
          // unary plus changes nothing
        } else if (info.precedence == -1 || info.precedence == -2) {
          ops_.push(token);
        } else {
          fail(msg_parse);
        }
      }
      return;
    }
    if (expect_operator_) fail(msg_operand);
    const auto constant = co.find(token);
    if (constant != co.end()) {
      push_node(new node(constant->second), 1);
    } else if (const auto* entry = texts_.back().table->find(token)) {
      const defines::def& definition = entry->second;
      if (definition.kind == 0) throw error_undefined_var(token, current_text());
      // The define's text is read in place, in parentheses, rather than by a
      // parser of its own: defines that name defines nest without using the
      // stack, and the nodes they add count towards the depth limit.
      step("(");
      texts_.push_back({parse(definition.text), 0, definition.owner, &definition.text});
      return;
    } else {
      double v = 0.0;
      if (!read_number(token, v)) throw error_non_numeric(current_text());
      push_node(new node(v), 1);
    }
    expect_operator_ = true;
  }

  // A define's text ends: the group that holds its tree is closed, and the
  // tree simplified and measured as a tree of its own.
  void end_define() {
    step(")");
    node* tree = out_.nodes.top();
    tree->optimize();
    depths_.back() = depth(tree);
  }

  // `levels` is the depth of the tree `n`, kept beside it so that the depth
  // of every tree built is known without walking it.
  void push_node(node* n, unsigned levels) {
    try {
      out_.nodes.push(n);
    } catch (...) {
      delete n;
      throw;
    }
    depths_.push_back(levels);
  }

  // Depth of a node built over the `operands` topmost trees; refused beyond
  // the limit before anything is taken off the stack.
  unsigned built_depth(std::size_t operands) const {
    unsigned deepest = 0;
    for (std::size_t k = 1; k <= operands; ++k) {
      deepest = std::max(deepest, depths_[depths_.size() - k]);
    }
    // The statement as a whole is too deep, wherever its defines reach.
    if (deepest >= max_depth) throw error_parse(too_deep_message(), statement_);
    return deepest + 1;
  }

  void push_binary(const std::string& token, const op_info& info) {
    while (!ops_.empty() && ops_.top() != "(") {
      const std::string top = ops_.top();
      const op_info& top_info = op.at(top);
      if (top_info.precedence == -1) {
        ops_.pop();
        apply_function(top);
        continue;
      }
      const int o = top_info.precedence;
      const int u = info.precedence;
      if (u > o || (u == o && info.associativity != 1)) break;
      ops_.pop();
      apply_binary(top);
    }
    ops_.push(token);
    expect_operator_ = false;
  }

  void close_group() {
    if (ops_.empty()) fail(msg_parentheses);
    while (ops_.top() != "(") {
      apply(ops_.pop());
      if (ops_.empty()) fail(msg_parentheses);
    }
    ops_.pop();
    expect_operator_ = true;
  }

  void apply(const std::string& token) {
    if (op.at(token).precedence == -1) {
      apply_function(token);
    } else {
      apply_binary(token);
    }
  }

  void apply_binary(const std::string& token) {
    if (out_.nodes.size() < 2) fail(msg_parse);
    const unsigned levels = built_depth(2);
    depths_.resize(depths_.size() - 2);
    node* right = out_.nodes.pop();
    node* left = out_.nodes.pop();
    node* built = nullptr;
    try {
      built = new node(token, left, right);
    } catch (...) {
      delete left;
      delete right;
      throw;
    }
    push_node(built, levels);
  }

  void apply_function(const std::string& token) {
    if (out_.nodes.empty()) fail(msg_parse);
    const unsigned levels = built_depth(1);
    depths_.pop_back();
    std::unique_ptr<node> argument(out_.nodes.pop());
    const op_info& info = op.at(token);
    const unsigned n = argument->n_commas();
    const bool list = argument->operation == OP_COMMA;
    const std::string quoted = "ERROR: Function \"" + token + "\"";
    if (list && info.inputs == 0) fail(quoted + " does not match the inputs given.");
    switch (info.operation) {
      case OP_CLMN:
      case OP_CLSD:
      case OP_MISSING:
      case OP_UNIFORM:
      case OP_NORMAL:
      case OP_YJT:
      case OP_IYJT:
        if (n != 1) fail(quoted + " requires two inputs.");
        break;
      case OP_IFELSE:
        if (n != 2) fail(quoted + " requires three inputs.");
        break;
      case OP_LAG1:
        if (n != 1 && n != 2) fail(quoted + " requires two or three inputs.");
        break;
      case OP_DATA:
      case OP_VAR:
        // A reference names its column or variable by number; one that
        // depended on data or variables could never be resolved.
        if (argument->data || argument->has(OP_VAR) || argument->has(OP_DATA) ||
            !folds_to_number(*argument))
          fail(quoted + " requires a number as its input.");
        break;
      case OP_SWITCH:
        if (n == 0 || n % 2 == 1) {
          fail(quoted +
               " requires the following form:\n"
               "       switch(logical 1, value 1, logical 2, value 2, ..., default value)");
        }
        break;
      default:
        break;
    }
    node* built = new node(token, argument.get());
    argument.release();
    push_node(built, levels);
  }

  const std::string& statement_;
  const defines& table_;
  std::vector<text> texts_;  // the statement, then each define being read
  output_stack out_;
  std::vector<unsigned> depths_;  // depth of each tree on `out_`, in step
  stack<std::string> ops_;
  bool expect_operator_ = false;
};

}  // namespace

std::vector<std::string> parse(std::string text) {
  text = trim(text);
  protect_exponents(text);
  for (const std::string& symbol : op_parsing) replace_all(text, symbol, " " + symbol + " ");
  replace_all(text, "*  *", "**");
  replace_all(text, "> =", ">=");
  replace_all(text, "< =", "<=");
  text = trim(text);

  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    tokens.push_back(text.substr(start, blank - start));
    restore_exponents(tokens.back());
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return tokens;
}

node* ast(const std::string& statement, const defines& table) {
  parser p(statement, table);
  return p.run();
}

node* opt_ast(const std::string& statement, const defines& table) {
  std::unique_ptr<node> tree(ast(statement, table));
  tree->optimize();
  return tree.release();
}

node* opt_ast(const std::string& statement) {
  const defines empty;
  return opt_ast(statement, empty);
}

}  // namespace evaluate
}  // namespace velto
