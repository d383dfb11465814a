/*
 * Keeps the table of defined names that expressions are resolved against, and rewrites names
 * inside expression text. An entry holds text rather than a tree, so get_node parses afresh on
 * each call and sees what the owning table holds at that moment. Keys are lower-cased on entry and
 * on lookup. The kind of an existing entry decides whether a later definition may replace it. The
 * generate_command overloads do not touch the table: they check list lengths and then share one
 * token-by-token replacement.
 */
#include "evaluate/defines.hpp"

#include <cctype>
#include <memory>

#include "evaluate/error.hpp"
#include "evaluate/parser.hpp"

namespace velto {
namespace evaluate {

namespace {

// Bytes from 0x80 up pass unchanged, so the parts of a multi-byte character are never altered.
std::string lower(const std::string& s) {
  std::string out(s);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) c = static_cast<char>(std::tolower(u));
  }
  return out;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    const int ux = x < 0x80 ? std::toupper(x) : x;
    const int uy = y < 0x80 ? std::toupper(y) : y;
    if (ux != uy) return false;
  }
  return true;
}

// Printed form of a reference node: reads back through the parser as itself.
std::string reference_text(const std::string& token, unsigned index) {
  const node reference(token, new node(static_cast<double>(index)));
  return reference.name();
}

std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Walks the tokens once and moves to the next name only after a match, so names must come in the
// order in which they stand in the text. With tokens a, +, b and names {b, a}, only b is replaced.
// A name that never matches also blocks those after it.
std::string rewrite(const std::string& text, const std::vector<std::string>& names,
                    const std::vector<std::string>& replacements) {
  std::vector<std::string> tokens = parse(text);
  std::size_t k = 0;
  for (std::string& token : tokens) {
    if (k >= names.size()) break;
    if (equal_ignoring_case(token, names[k])) {
      token = replacements[k];
      ++k;
    }
  }
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  return trim(joined);
}

// Indices {3, 7} with prefixes {p, q} give p(3) and q(7). The prefixes are read unchecked, so
// callers must supply at least one per index.
std::vector<std::string> prefixed(const std::vector<unsigned>& indices,
                                  const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  out.reserve(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    out.push_back(prefixes[k] + "(" + std::to_string(indices[k]) + ")");
  }
  return out;
}

}  // namespace

defines::defines(const defines& other) : table_(other.table_) {
  for (auto& e : table_) {
    // The copied map still holds pointers to the source table. Declaring the copy operations also
    // suppresses implicit moves, so a moved table comes through here too.
    if (e.second.owner == &other) e.second.owner = this;
  }
}

defines& defines::operator=(const defines& other) {
  if (this != &other) {
    table_ = other.table_;
    for (auto& e : table_) {
      if (e.second.owner == &other) e.second.owner = this;
    }
  }
  return *this;
}

node* defines::def::get_node() const {
  if (text.empty()) return nullptr;
  // Held by a unique_ptr so that the tree is freed if optimize throws.
  std::unique_ptr<node> tree(ast(text, *owner));
  tree->optimize();
  return tree.release();
}

void defines::define(const std::string& name) {
  table_.emplace(lower(name), def{this, 0, std::string()});
}

bool defines::define(const std::string& name, const std::string& text) {
  const std::string key = lower(name);
  const auto it = table_.find(key);
  if (it != table_.end() && it->second.kind != 0) return false;
  // Parsed only to refuse a malformed definition before it is stored.
  std::unique_ptr<node> check(ast(text, *this));
  check->optimize();
  table_[key] = def{this, 4, text};
  return true;
}

void defines::define_data(const std::string& name, const unsigned& column) {
  const std::string key = lower(name);
  const auto it = table_.find(key);
  // Kinds 0 and 1 are overwritten, which is how a pending name gets its real column. Defines that
  // mention the name pick this up at their next get_node.
  if (it != table_.end() && it->second.kind >= 2) return;
  table_[key] = def{this, 2, reference_text(CMD::DATA, column)};
}

bool defines::define_var(const std::string& name, const unsigned& index) {
  const std::string key = lower(name);
  const auto it = table_.find(key);
  // Stricter than define_data: a pending name (kind 1) is refused here as well.
  if (it != table_.end() && it->second.kind != 0) return false;
  table_[key] = def{this, 3, reference_text(CMD::VAR, index)};
  return true;
}

void defines::define_pending(const std::string& name) {
  table_.emplace(lower(name), def{this, 1, reference_text(CMD::DATA, pending_column)});
}

const defines::entry* defines::find(const std::string& name) const {
  const auto it = table_.find(lower(name));
  // Points into the map itself: it survives later insertions, but not the table's destruction.
  return it == table_.end() ? nullptr : &*it;
}

bool defines::is_def(const std::string& name) const {
  const entry* e = find(name);
  return e && e->second.kind != 2;
}

void defines::for_each(std::int32_t kind,
                       const std::function<void(const entry&)>& visit) const {
  for (const entry& e : table_) {
    // The visitor must not add names, since a rehash would invalidate this loop's iterator.
    if (e.second.kind == kind) visit(e);
  }
}

// Names come out in reading order, repeats included: if K is defined as A*B, the data names of K+A
// are A, B, A.
std::vector<std::string> defines::names_used(const std::string& text, bool variables) const {
  // The texts being read, each with the table that holds it and its next
  // token; a define's text is read where its name stands, from a work list
  // rather than by recursion, so that long chains of defines do not reach
  // the stack.
  struct reading {
    const defines* table;
    std::vector<std::string> tokens;
    std::size_t next;
  };
  std::vector<reading> pending{{this, parse(text), 0}};
  std::vector<std::string> out;
  while (!pending.empty()) {
    reading& current = pending.back();
    if (current.next == current.tokens.size()) {
      pending.pop_back();
      continue;
    }
    // Advanced before any push, so reading resumes after the define's name. The push may
    // reallocate the list, after which neither current nor token may be used.
    const std::string& token = current.tokens[current.next++];
    const entry* e = current.table->find(token);
    if (!e) continue;
    const int kind = e->second.kind;
    if (kind == 4) {
      pending.push_back({e->second.owner, parse(e->second.text), 0});
    } else if (variables ? (kind == 0 || kind == 3) : (kind == 0 || kind == 1 || kind == 2)) {
      // Keeps the spelling of the text, not the lower-cased key.
      out.push_back(token);
    }
  }
  return out;
}

std::vector<std::string> defines::get_var(const std::string& text) const {
  return names_used(text, true);
}

std::vector<std::string> defines::get_data(const std::string& text) const {
  return names_used(text, false);
}

std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<unsigned> indices, std::string prefix) {
  if (names.size() != indices.size()) throw error_debug("Cannot parse evaluate string.");
  return rewrite(text, names, prefixed(indices, std::vector<std::string>(indices.size(), prefix)));
}

// Replaces the first occurrence only: a+a with name a, index 2 and prefix p becomes p(2)+a.
std::string generate_command(const std::string& text, const std::string& name,
                             const unsigned& index, const std::string& prefix) {
  return generate_command(text, std::vector<std::string>{name}, std::vector<unsigned>{index},
                          prefix);
}

std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<unsigned> indices, std::vector<std::string> prefixes) {
  if (names.size() != indices.size() || names.size() != prefixes.size()) {
    throw error_debug("Cannot parse evaluate string.");
  }
  return rewrite(text, names, prefixed(indices, prefixes));
}

// Replacements go in verbatim, so one that is a sum needs its own parentheses: putting a+b for x
// in x*2 gives a+b*2.
std::string generate_command(std::string text, std::vector<std::string> names,
                             std::vector<std::string> replacements) {
  if (names.size() != replacements.size()) throw error_debug("Cannot parse evaluate string.");
  return rewrite(text, names, replacements);
}

}  // namespace evaluate
}  // namespace velto
