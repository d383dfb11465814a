#include "app/ranges.hpp"

#include <vector>

#include "app/input_file_reader.hpp"
#include "core/error.hpp"
#include "core/name_range.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "model/tokenize.hpp"

namespace velto {

namespace {

bool ends_with(const std::string& text, char c) { return !text.empty() && text.back() == c; }
bool starts_with(const std::string& text, char c) { return !text.empty() && text.front() == c; }

// Characters with which an operator token of the expression language begins
// (0xE2 leads the en dash and the minus sign).
bool operator_start(char c) {
  switch (c) {
    case '^': case '*': case '/': case '+': case '-': case ',': case '(': case ')':
    case '=': case '!': case '<': case '>': case '{': case '}': case '\xE2':
      return true;
    default:
      return false;
  }
}

bool any_operator(const std::string& text) {
  for (char c : text)
    if (operator_start(c)) return true;
  return false;
}

/// True when a blank is followed by an operator character somewhere.
bool blank_before_operator(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == ' ' && operator_start(text[i + 1])) return true;
  return false;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

void token_expand(std::string& piece, char separator) {
  // A piece without operators is a single name token; the tokenizer would
  // return it unchanged.
  const std::vector<std::string> tokens =
      any_operator(piece) ? evaluate::parse(piece) : std::vector<std::string>{piece};
  const std::size_t n = tokens.size();

  // A range with an operator as joiner (x1:+:x5) was cut into x1: + :x5 by
  // the tokenizer; glue such runs back into one element.
  std::vector<std::string> list;
  bool rejoined = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ends_with(tokens[i], separator)) {
      list.push_back(tokens[i]);
      continue;
    }
    std::string joined = tokens[i];
    std::size_t j = i + 1;
    while (j < n && !starts_with(tokens[j], separator)) joined += tokens[j++];
    if (j == n)
      throw error("ERROR: Unable to expand syntax. There is a trailing\n       or leading colon for '" +
                  piece + "'");
    joined += tokens[j];
    list.push_back(std::move(joined));
    rejoined = true;
    i = j;
  }

  // A lone name keeps blanks between its expansions; the parts of a term are
  // written back without any.
  const std::string between = n == 1 ? " " : "";

  std::size_t k = 0;
  while (k < list.size() && list[k].find(separator) == std::string::npos) ++k;

  std::string result;
  if (rejoined || k == list.size()) {
    expand(list, separator);
    for (const std::string& element : list) result += element + between;
  } else {
    std::vector<std::string> names{list[k]};
    expand(names, separator);
    auto joined_names = [&names] {
      std::string text;
      for (std::size_t i = 0; i < names.size(); ++i) text += (i ? " " : "") + names[i];
      return text;
    };
    if (list.size() == 3 && list[0] == "(" && list[2] == ")") {
      result = "(" + joined_names() + ")";
    } else if (list.size() == 3 && list[0] == "{" && list[2] == "}") {
      result = "{" + joined_names() + "}";
    } else {
      // The term is written once per name, each copy holding one name.
      for (const std::string& name : names) {
        for (std::size_t i = 0; i < list.size(); ++i) result += (i == k ? name : list[i]) + between;
        result += ' ';
      }
      result.pop_back();
    }
  }

  if (blank_before_operator(result))
    for (const std::string& token : evaluate::op_parsing) replace_all(result, " " + token + " ", token);
  piece = std::move(result);
}

void eval_expand(std::string& statement, char separator) {
  std::vector<std::string> pieces = reading::split(statement, " ");

  const int column = model::tokenize(pieces);
  if (column != -1)
    throw error("ERROR: There are mismatched parentheses in the following command:\n       \"" +
                statement + "\"\n        " + std::string(static_cast<std::size_t>(column), ' ') + "^");

  std::string result;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].find(separator) != std::string::npos) token_expand(pieces[i], separator);
    if (i) result += ' ';
    result += pieces[i];
  }
  statement = std::move(result);
}

}  // namespace velto
