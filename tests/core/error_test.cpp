/*
 * Checks the texts that errors carry and the way warnings are printed. Each error is thrown as its
 * own type and caught as the base type, where the full text must still be readable. Warnings are
 * written to a FILE*, so capture redirects them into a string for an exact comparison, indentation
 * and blank lines included. The buffer tests run in sequence on one object, and each flush depends
 * on what the previous one left behind.
 */
#include "core/error.hpp"
#include "core/warning.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace velto {
namespace {

// Captures what a FILE*-writer prints.
template <class F>
std::string capture(F&& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write(f);
  // The stream sets buf and len reliably only on a flush or close, so it has to be closed before
  // they are read.
  std::fclose(f);
  std::string s(buf, len);
  // open_memstream allocates the buffer with malloc and leaves it to the caller to free.
  std::free(buf);
  return s;
}

TEST(Error, DerivedTextsReachHandlersOfTheBase) {
  struct Case {
    std::string expected;
    // A callable keeps the exact type thrown; storing the errors by value as the base would slice
    // them.
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"ERROR: plain", [] { throw error("ERROR: plain"); }},
      {"Variable names do not match output matrix size!",
       [] { throw error_debug("Variable names do not match output matrix size!"); }},
      {"ERROR: Cannot specify a cluster mean for \"x\".\n"
       "       The variable is observed at the highest level.\n"
       "       Remove \"x.mean\" from the MODEL command.",
       [] { throw error_no_mean("x"); }},
      {"ERROR: Cannot group mean center the variable \"x\" latent cluster means.\n"
       "       The variable needs to have three-levels.",
       [] { throw error_cwc_mean("x"); }},
      {"ERROR: Cannot group mean center the variable \"x\".\n"
       "       The variable is observed at the highest level.",
       [] { throw error_cwc("x"); }},
      {"", [] { throw error_ess(); }},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      FAIL() << "no throw";
    } catch (const error& e) {
      EXPECT_EQ(c.expected, e.what());
    }
  }
}

TEST(Error, EmptyErrorIsFilledByTheThrower) {
  error e;
  // The message is a public member, and text appended after construction must show in what().
  e.message += "ERROR: first line\n";
  e.message += "       second line";
  EXPECT_STREQ("ERROR: first line\n       second line", e.what());
}

TEST(Warning, MessagePrintIndentsContinuationLines) {
  // Both multi-line inputs print alike: an existing "WARNING: " is not doubled, and continuation
  // lines start at column 11, two spaces plus the nine characters of the prefix. The prefix is
  // matched by case, so "warning:" counts as ordinary text.
  struct Case {
    std::string text, printed;
  } cases[] = {
      {"WARNING: one\n         two", "  WARNING: one\n           two"},
      {"one\ntwo", "  WARNING: one\n           two"},
      {"warning: lower case", "  WARNING: warning: lower case"},
      {"", "  WARNING: "},
  };
  for (const auto& c : cases) {
    warning::message m(c.text);
    EXPECT_EQ(c.printed, capture([&](FILE* f) { m.print(f); })) << c.text;
  }
}

TEST(Warning, FlushWritesHeadingListAndClears) {
  // The second argument of flush clears the list after printing, the third adds the heading.
  warning::warning_buffer b;
  EXPECT_EQ("\nWARNING MESSAGES:\n\n  No warning messages.\n\n",
            capture([&](FILE* f) { b.flush(f, true, true); }));

  b.push_back("WARNING: a");
  b.push_back("b");
  EXPECT_EQ("  WARNING: a\n  WARNING: b\n\n",
            capture([&](FILE* f) { b.flush(f, false, false); }));
  // Flushing without clearing leaves both messages for the next flush.
  EXPECT_EQ(2u, b.messages.size());
  capture([&](FILE* f) { b.flush(f, true, true); });
  EXPECT_TRUE(b.messages.empty());
  EXPECT_EQ("  No warning messages.\n\n", capture([&](FILE* f) { b.flush(f, true, false); }));
}

}  // namespace
}  // namespace velto
