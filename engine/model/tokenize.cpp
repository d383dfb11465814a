/*
 * Rejoins parenthesised groups by tracking nesting depth across tokens, building a separate list
 * so that a mismatch leaves the caller's tokens untouched.
 */
#include "model/tokenize.hpp"

namespace velto {
namespace model {

int tokenize(std::vector<std::string>& tokens) {
  std::vector<std::string> output;
  std::string pending;
  int depth = 0;
  std::size_t offset = 0;  // column of the current token in the re-joined text
  for (const std::string& token : tokens) {
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '(') {
        ++depth;
      } else if (token[i] == ')') {
        if (depth == 0) return static_cast<int>(offset + i);
        --depth;
      }
    }
    if (depth > 0) {
      pending += token;
      pending += ' ';
    } else {
      output.push_back(pending + token);
      pending.clear();
    }
    offset += token.size() + 1;
  }
  // Text is pending here only when a "(" stayed open. For "(a" and "b" the offset is 5; less the
  // blank counted after the last token, that gives 4, the length of "(a b".
  if (!pending.empty()) return static_cast<int>(offset == 0 ? 0 : offset - 1);
  tokens.swap(output);
  return -1;
}

}  // namespace model
}  // namespace velto
