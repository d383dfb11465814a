// Damaged MODEL commands end in a list or in a refusal, never in a crash or
// a stray exception: every prefix of a few valid commands, and each of them
// with one character dropped.

#include "model/model_reader.hpp"

#include "evaluate/error.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

/// The statements of a command written with ";" between them.
std::vector<std::string> split_statements(const std::string& command) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = command.find(';', start);
    out.push_back(command.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

/// "" when the command is read or refused as it should be, else what escaped.
std::string outcome(int levels, const std::string& command) {
  model_test::variables v = model_test::with_levels(levels);
  try {
    model_test::read(v, split_statements(command));
  } catch (const error&) {  // user errors and internal errors alike
  } catch (const evaluate::error_debug&) {
  } catch (const std::exception& e) {
    return std::string("stray exception: ") + e.what();
  }
  return "";
}

TEST(ModelReaderRobustness, PrefixesAndDroppedCharactersEndInAListOrARefusal) {
  const model_test::switches on;
  const struct {
    int levels;
    const char* command;
  } commands[] = {
      {1, "y ~ x z@b1;y <- fx;f -> b01 b12@2 o3%0.5;y <-> x@r;y ~~ y@2;d = x*2"},
      {2, "{ y x } ~ z | 1;var(y) ~ w;f =~ y%1 x | z;u <-> x[ID];y[ID] <-> w@0.5"},
      {1, "logit(b01) ~ x;b12 ~ x y;b01 b12 <-> y@0;x.missing ~ 1;yjt(z) ~ x"},
  };
  for (const auto& c : commands) {
    const std::string text = c.command;
    model_test::variables v = model_test::with_levels(c.levels);
    ASSERT_EQ(model_test::thrown([&] { model_test::read(v, split_statements(text)); }),
              "no error")
        << text;
    for (std::size_t n = 0; n < text.size(); ++n) {
      const std::string prefix = text.substr(0, n);
      EXPECT_EQ(outcome(c.levels, prefix), "") << prefix;
      const std::string dropped = text.substr(0, n) + text.substr(n + 1);
      EXPECT_EQ(outcome(c.levels, dropped), "") << dropped;
    }
  }
}

TEST(ModelReaderRobustness, OddStatementsEndInAListOrARefusal) {
  const model_test::switches on;
  const char* odd[] = {
      "1 <-> y",       "Intercept <-> y", "y <-> 1",       "u <-> u@2",   "y[ID] <-> y[ID]",
      "y$1 <-> x",     "-> y",            "<-> y",         "y <->",       "~~",
      "y <-",          "<- x",            "=~ y",          "| -> y",      "f | x -> y",
      "y@2 <-> x",     "y ~~ y@nan",      "f -> y | ",     "0 -> y",      "<->",
      "y <-> x@",      "y <-> @0.5",      "y%1 <-> x",     "=",           "y <--> x",
      "y ~~~ x",       "f =~ =~ y",       "y <-> x <-> z", "u[ID] ~~ y",  "y.mean <-> x",
      "y.latent ~~ y", "o3.latent <-> y", "f -> f",        "y <-> y#cor#x", "y#cor#x ~ 1",
  };
  for (int levels : {1, 2}) {
    for (const char* statement : odd) {
      EXPECT_EQ(outcome(levels, statement), "") << levels << ": " << statement;
    }
  }
}

}  // namespace
}  // namespace velto
