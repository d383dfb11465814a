/*
 * Expands ranges such as x1:x5 by splitting each word into two end names and an optional term
 * suffix, finding the one number in which the names differ, and counting from one to the other.
 * The text overload splits at blanks, calls the word-list overload and joins the result. Failures
 * throw, and words already expanded in the list stay expanded.
 */
#include "core/name_range.hpp"

#include <algorithm>
#include <cstdint>

#include "core/digits.hpp"
#include "core/error.hpp"

namespace velto {

namespace {

const char* const kSyntax = "ERROR: Unable to expand syntax. ";

// Most names one range may stand for: far more variables than a data file
// holds, yet a mistyped bound cannot ask for billions of words.
const unsigned kMaxRangeNames = 1000000;

[[noreturn]] void fail_names(const char* what, const std::string& first, const std::string& last) {
  throw error(std::string(kSyntax) + what + " for \n       '" + first + "' and '" + last +
              "' do not match.");
}

}  // namespace

void expand(std::vector<std::string>& words, char range_char) {
  // An index is used and the size read afresh each time, since a range may replace one word by
  // many.
  for (std::size_t i = 0; i < words.size();) {
    const std::string word = words[i];
    const auto n_range = std::count(word.begin(), word.end(), range_char);
    if (n_range == 0) {
      ++i;
      continue;
    }
    if (n_range > 2)
      throw error(std::string(kSyntax) + "There are too many '" + range_char + "' in  '" + word +
                  "'");

    const std::size_t tail_at = word.find_first_of("@$%[");
    const std::string tail = tail_at == std::string::npos ? std::string() : word.substr(tail_at);
    const std::string body = word.substr(0, tail_at);

    // A range character that stands only in the tail leaves the body whole on
    // both sides, which the digit-run test below refuses.
    const std::size_t first_rc = body.find(range_char);
    const std::size_t last_rc = body.rfind(range_char);
    const std::string first = body.substr(0, first_rc);
    const std::string last = body.substr(last_rc == std::string::npos ? 0 : last_rc + 1);
    // For x1:+:x5 the ends are x1 and x5 and the joiner is the text between the two range
    // characters, here +. With a single range character both positions coincide and the joiner is
    // empty.
    const std::string joiner = (first_rc != last_rc && last_rc != std::string::npos)
                                   ? body.substr(first_rc + 1, last_rc - first_rc - 1)
                                   : std::string();
    if (first.empty() || last.empty())
      throw error(std::string(kSyntax) + "There is a trailing or leading colon for '" + body +
                  "'");

    const std::vector<unsigned> runs_first = parseUints(first);
    const std::vector<unsigned> runs_last = parseUints(last);
    if (runs_first.size() != runs_last.size() || runs_first.empty() || runs_first == runs_last)
      fail_names("The prefix/suffix", first, last);

    // The lists have equal length and are not identical, so a difference is found before the end.
    // That first differing number becomes the counter.
    std::size_t j = 0;
    while (runs_first[j] == runs_last[j]) ++j;
    const unsigned from = runs_first[j];
    const unsigned to = runs_last[j];

    const std::size_t at_first = rfind_vec(first, runs_first, j);
    const std::size_t at_last = rfind_vec(last, runs_last, j);
    const std::string prefix = first.substr(0, at_first);
    if (prefix != last.substr(0, at_last)) fail_names("The prefixes", first, last);

    // Returns the text behind the number, whose width is that of its plain decimal form. The cap
    // at the name's size keeps substr from throwing.
    const auto after = [](const std::string& name, std::size_t at, unsigned value) {
      if (at == std::string::npos) return std::string();
      return name.substr(std::min(name.size(), at + std::to_string(value).size()));
    };
    const std::string suffix = after(first, at_first, from);
    // A second differing number is caught here: a1b2:a3b4 counts from 1 to 3, but the suffixes b2
    // and b4 disagree.
    if (suffix != after(last, at_last, to)) fail_names("The suffixes", first, last);

    // A descending range is left alone only after its prefixes and suffixes have been found to
    // match.
    if (from >= to) {
      ++i;
      continue;
    }
    // The difference is compared without adding 1, which could wrap to 0 in unsigned arithmetic; a
    // difference of 999999 still passes and gives 1000000 names. The message widens to 64 bits for
    // the same reason.
    if (to - from >= kMaxRangeNames)
      throw error(std::string(kSyntax) + "The range '" + body + "' stands for " +
                  std::to_string(std::uint64_t(to - from) + 1) + " names, more than " +
                  std::to_string(kMaxRangeNames) + ". Write a shorter range.");

    if (joiner.empty()) {
      std::vector<std::string> members;
      members.reserve(std::size_t(to - from) + 1);
      // The end test follows the push because a condition v <= to would always hold for to =
      // 4294967295, where v wraps to 0.
      for (unsigned v = from;; ++v) {
        members.push_back(prefix + std::to_string(v) + suffix + tail);
        if (v == to) break;
      }
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(i), members.begin(), members.end());
      // Steps over the inserted members so that they are not scanned again.
      i += members.size();
    } else {
      std::string joined = prefix + std::to_string(from) + suffix;
      // Starting at from + 1 is sound because from < to holds here.
      for (unsigned v = from + 1;; ++v) {
        joined += joiner + prefix + std::to_string(v) + suffix;
        if (v == to) break;
      }
      // The parentheses make the suffix apply to the whole expression: x1:+:x3@2 becomes
      // (x1+x2+x3)@2.
      words[i] = tail.empty() ? joined : "(" + joined + ")" + tail;
      ++i;
    }
  }
}

void expand(std::string& text, char range_char) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    words.push_back(text.substr(start, space - start));
    if (space == std::string::npos) break;
    start = text.find_first_not_of(' ', space);
    // Trailing blanks become one empty last word, so the rejoined text keeps a single blank at its
    // end; leading blanks likewise shrink to one.
    if (start == std::string::npos) {
      words.emplace_back();
      break;
    }
  }
  expand(words, range_char);
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k) out += ' ';
    out += words[k];
  }
  text = std::move(out);
}

}  // namespace velto
