/*
 * Checks how the defines of a MODEL command, such as "d = x * z", are entered in a model list. The
 * whole command goes through sem::parse first, and add_define then takes the defines in statement
 * order. The tests look at both places where a define is recorded: model_defines, with its name,
 * text and data terms, and the defines table, with a kind for a name. Marks left on data columns
 * are read back through the fixture variables.
 */
#include "model/model_reader.hpp"

#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

/// The MODEL command read, then its defines registered in statement order.
ModelList read_with_defines(model_test::variables& v, const std::vector<std::string>& texts) {
  // sem::parse trims these texts in place, so the vector needs a name, and the loop below sees the
  // trimmed statements.
  std::vector<block::one_model> s = model_test::statements(texts);
  ModelList list = sem::parse(s, v.list, block::map());
  for (const block::one_model& statement : s) {
    // The test for an equation is '~' alone, so a loading such as "f -> y" in texts would be
    // passed to add_define as if it were a define.
    if (statement.text.find('~') == std::string::npos) list.add_define(statement, v.list);
  }
  return list;
}

std::vector<std::string> term_names(const ModelList::define& d) {
  std::vector<std::string> names;
  for (const model::anyVariable& t : d.second.terms) names.push_back(t.name());
  return names;
}

// The name D is folded to lower case. The function log, the name _pi and the numbers 2 and 1e3
// leave no term behind, so x and z remain.
TEST(ModelReaderDefines, OnlyDataNamesAreRecordedAndMarkedAsCovariates) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  const ModelList list = read_with_defines(v, {"D = log(x) + 2*z + _pi - 1e3"});

  ASSERT_EQ(list.model_defines.size(), 1u);
  EXPECT_EQ(list.model_defines[0].first, "d");
  EXPECT_EQ(list.model_defines[0].second.text, "log(x) + 2*z + _pi - 1e3");
  EXPECT_EQ(term_names(list.model_defines[0]), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(v["x"]->usage(), data::usage_covariate);
  EXPECT_EQ(v["z"]->usage(), data::usage_covariate);
  EXPECT_NE(v["y"]->usage(), data::usage_covariate);

  const evaluate::defines::entry* x = list.defines->find("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->second.kind, 2);
  const evaluate::defines::entry* d = list.defines->find("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->second.kind, 4);
  EXPECT_EQ(d->second.text, "log(x) + 2*z + _pi - 1e3");
}

TEST(ModelReaderDefines, ANameWithoutAColumnYetIsLeftOpen) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  // b01 has no latent column until the data are prepared.
  const ModelList list = read_with_defines(v, {"e = B01.latent * 2"});
  const evaluate::defines::entry* open = list.defines->find("b01.latent");
  ASSERT_NE(open, nullptr);
  // A name left open has kind 1, where the existing column x in the test above has kind 2. It
  // still counts as a term of the define.
  EXPECT_EQ(open->second.kind, 1);
  EXPECT_EQ(term_names(list.model_defines[0]), (std::vector<std::string>{"b01.latent"}));
}

TEST(ModelReaderDefines, OtherDefinesAreNotReadAsDataInEitherOrder) {
  const model_test::switches on;
  for (const bool reversed : {false, true}) {
    model_test::variables v = model_test::single_level();
    std::vector<std::string> texts = {"a = x * 2", "b = a + y"};
    if (reversed) std::swap(texts[0], texts[1]);
    std::vector<block::one_model> s = model_test::statements(texts);
    ModelList list = sem::parse(s, v.list, block::map());
    std::string refused;
    for (const block::one_model& statement : s) {
      // Each call is caught by itself so that a refusal does not keep the next define from being
      // added. In reversed order "b = a + y" comes first and is refused, "a = x * 2" then
      // succeeds, and refused still holds the message about b.
      const std::string got =
          model_test::thrown([&] { list.add_define(statement, v.list); });
      if (got != "no error") refused = got;
    }
    // Written before its definition, a define cannot be evaluated yet, but
    // it is recorded without reading the other define as data.
    EXPECT_EQ(refused, reversed ? "ERROR: The variable 'a' is not defined but used.\n"
                                  "       See \"b = a + y\""
                                : "");
    ASSERT_EQ(list.model_defines.size(), 2u);  // a failing define stays recorded
    for (const ModelList::define& d : list.model_defines) {
      EXPECT_EQ(term_names(d), (std::vector<std::string>{d.first == "a" ? "x" : "y"}))
          << d.first;
    }
  }
}

TEST(ModelReaderDefines, EquationsMayUseDefinesWrittenAfterThem) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  // sem::parse meets "y ~ d" before add_define has registered d, so it has to recognise d from the
  // later statement.
  const ModelList list = read_with_defines(v, {"y ~ d", "d = x * z"});
  ASSERT_FALSE(list.models.empty());
  EXPECT_EQ(list.models.back().command(), "y ~ Intercept d");
}

}  // namespace
}  // namespace velto
