/*
 * Collects what a Wald test compares: differences between full and restricted models, and
 * constraints that equate labels or values. add_constraints first refreshes the estimate spans of
 * the differences, then parses the equation and resolves each label through locate, which may add
 * differences for models that carry the label. contrasts then turns both collections into rows,
 * differences first. The full model list has to be passed in again for each equation, because
 * spans and positions refer to it.
 */
#include "model/waldtest.hpp"

#include "core/blank.hpp"
#include "core/letter_case.hpp"
#include "core/real_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace velto {
namespace model {

namespace {

/// Every model of the list whose link is `full`'s and whose outcome terms
/// all occur among `full`'s.
bool matches(const Model& candidate, const Model& full) {
  if (candidate.link != full.link) return false;
  // The test runs one way: full may have outcomes that the candidate lacks, and a candidate
  // without outcomes matches on its link alone.
  return std::all_of(candidate.outcomes.begin(), candidate.outcomes.end(),
                     [&full](const anyVariable& term) {
                       return std::find(full.outcomes.begin(), full.outcomes.end(), term) !=
                              full.outcomes.end();
                     });
}

/// The pieces of `text` between blanks, without empty ones.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  const char* p = text.data();
  const char* const end = p + text.size();
  // Skipping blanks before the test ends the loop on trailing blanks and guarantees that each
  // piece holds at least one byte.
  while ((p = skip_blanks(p, end)) != end) {
    const char* const start = p;
    while (p != end && !is_blank(*p)) ++p;
    out.emplace_back(start, p);
  }
  return out;
}

/// A side of an equation: a value when the whole piece reads as a real
/// number, otherwise a label. Neither is estimated, so that a constraint
/// never reads as a model parameter.
parameter side(const std::string& piece, bool& is_value) {
  double v = 0.0;
  // The whole piece must be a number: "0.5" is a value, while "1b" is a label.
  is_value = parse_whole_real(piece.data(), piece.data() + piece.size(), v);
  if (is_value) return parameter(v);
  parameter p;
  p.rawLabel = piece;
  p.isEmpty = false;
  p.isEstimated = false;
  return p;
}

void set_span(difference& d, const std::pair<unsigned, unsigned>& span) {
  d.firstEstimate = static_cast<std::int32_t>(span.first);
  d.lastEstimate = static_cast<std::int32_t>(span.second);
}

/// "%s[%i]  %s\n" with the brackets closing in column 9, then an empty line.
void numbered(std::FILE* out, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string pad(n.size() < 7 ? 7 - n.size() : 0, ' ');
    std::fprintf(out, "%s[%s]  %s\n", pad.c_str(), n.c_str(), lines[i].c_str());
  }
  std::fputs("\n", out);
}

std::vector<std::string> listing(const ModelList& list) {
  const std::string continuation = "\n" + std::string(17, ' ');
  std::vector<std::string> lines;
  for (const Model& m : list.models) {
    lines.push_back(m.kind() == data::phantom ? Model::correlationParse(m)
                                              : m.command(65, continuation));
  }
  return lines;
}

}  // namespace

// Returns the error for the caller to throw. Within the class this name hides the type, so members
// that throw a different text must write velto::error.
velto::error waldtest::error(const std::string& statement) {
  return velto::error(
      "ERROR: The WALDTEST command \"" + trim_blanks(statement) +
      "\" is not correctly specified.\n"
      "       Each equation must be separated by semicolon and take one of the following forms:\n"
      "           outcome ~ predictor1 predictor2;\n"
      "           parameter1 = parameter2 parameter3;\n"
      "           parameter1 = value;");
}

void waldtest::set_spans(const ModelList& full_list) {
  for (difference& d : differences) {
    // The size of the list stands for "no matching model" and is what estimates_span_at receives
    // if nothing below fits.
    std::size_t at = full_list.models.size();
    if (d.position >= 0) {
      at = static_cast<std::size_t>(d.position);
      // A remembered position is used only while the model there still matches; no other model is
      // searched for in its place.
      if (at < full_list.models.size() && !matches(full_list.models[at], d.full)) {
        at = full_list.models.size();
      }
    } else {
      // Without a position the first matching model in list order wins.
      for (std::size_t i = 0; i < full_list.models.size(); ++i) {
        if (matches(full_list.models[i], d.full)) {
          at = i;
          break;
        }
      }
    }
    set_span(d, full_list.estimates_span_at(at));
  }
}

void waldtest::add_constraints(const std::string& equation, const ModelList& full_list) {
  // The spans are renewed before any lookup, since locate searches these same differences.
  set_spans(full_list);
  const std::size_t equals = equation.find('=');
  const std::string before = equals == std::string::npos ? "" : equation.substr(0, equals);
  if (equals == std::string::npos || trim_blanks(before).empty()) throw error(equation);
  const std::string after = equation.substr(equals + 1);
  // A second "=" is refused, so a chain such as "a = b = c" has to be written as separate
  // equations.
  if (after.find('=') != std::string::npos) throw error(equation);

  const std::vector<std::string> rights = pieces(after);
  // Each left piece is paired with each right piece: "a b = c 0" adds a = c, a = 0, b = c and b =
  // 0.
  for (const std::string& left : pieces(before)) {
    bool leftValue = false;
    const parameter lhs = side(left, leftValue);
    // A value has no estimate to point at and gets -1. A label is resolved once here and reused
    // for all the right pieces.
    const std::int32_t lhsIndex = leftValue ? -1 : locate(left, equation, full_list);
    for (const std::string& right : rights) {
      bool rightValue = false;
      const parameter rhs = side(right, rightValue);
      if (leftValue && rightValue) {
        throw velto::error("ERROR: The WALDTEST command \"" + trim_blanks(equation) +
                           "\" is not correctly specified.\n"
                           "       Cannot set two values equal. Problem Specification:\n"
                           "           '" +
                           left + " = " + right + "'");
      }
      constraint c;
      c.lhs = lhs;
      c.rhs = rhs;
      c.lhsIndex = lhsIndex;
      constraints.push_back(c);
      if (!rightValue) constraints.back().rhsIndex = locate(right, equation, full_list);
    }
  }
}

std::int32_t waldtest::locate(const std::string& label, const std::string& equation,
                              const ModelList& full_list) {
  const parameter wanted = parameter::labelled(label);
  // Differences already present are searched first, so new ones are added only for a label that
  // none of them contains.
  for (const difference& d : differences) {
    const int index = d.find(wanted);
    if (index >= 0) return index;
  }

  std::vector<std::size_t> carriers;
  for (std::size_t i = 0; i < full_list.models.size(); ++i) {
    if (full_list.models[i] == wanted) carriers.push_back(i);
  }
  if (carriers.empty()) {
    throw velto::error("ERROR: The WALDTEST command \"" + trim_blanks(equation) +
                       "\" is not correctly specified.\n"
                       "       Cannot find a model with parameter name '" +
                       to_lower(label) + "'");
  }
  // Every self-difference gets its span now, not only the last: a later
  // label of the same equation may be found in any of them.
  for (const std::size_t i : carriers) {
    const Model& m = full_list.models[i];
    differences.push_back(m - m);
    // The position ties the difference to this very model. Without it set_spans would take the
    // first match, which may be another model with the same link and outcomes.
    differences.back().position = static_cast<std::int32_t>(i);
    set_span(differences.back(), full_list.estimates_span_at(i));
  }
  // This must be read before the sort, after which back() may be a different difference. With
  // several carriers the index comes from the last one.
  const int index = differences.back().find(wanted);
  if (index < 0) throw error_debug("Cannot find model despite adding.");
  // The order set here is the order of the rows in contrasts and of the printed models. Being
  // stable, the sort keeps differences with equivalent full models in the order they were added.
  std::stable_sort(differences.begin(), differences.end(),
                   [](const difference& a, const difference& b) { return a.full < b.full; });
  return index;
}

// The rows of all differences come first, then one per constraint in the order added: differences
// with 2 and 1 rows plus 3 constraints give 6.
std::vector<contrast> waldtest::contrasts() const {
  std::vector<contrast> rows;
  for (const difference& d : differences) {
    const std::vector<contrast> own = d.contrasts();
    rows.insert(rows.end(), own.begin(), own.end());
  }
  for (const constraint& c : constraints) rows.push_back(c.compare());
  return rows;
}

ModelList waldtest::full() const {
  ModelList list;
  for (const difference& d : differences) list.models.push_back(d.full);
  return list;
}

// Walks the differences in the same order as full(), so entry i of both lists, and line i of both
// printouts, belongs to the same difference.
ModelList waldtest::restricted() const {
  ModelList list;
  for (const difference& d : differences) list.models.push_back(d.restricted);
  return list;
}

void waldtest::print_full(std::FILE* out) const { numbered(out, listing(full())); }

void waldtest::print_restricted(std::FILE* out) const { numbered(out, listing(restricted())); }

void waldtest::print_constraints(std::FILE* out) const {
  std::vector<std::string> lines;
  for (const constraint& c : constraints) lines.push_back(c.string());
  numbered(out, lines);
}

}  // namespace model
}  // namespace velto
