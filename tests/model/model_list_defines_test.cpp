/*
 * Checks the MODEL defines of a list: how they are printed, evaluated and bound to data columns. A
 * define is kept in two places, as a named combination of terms in model_defines and as an entry
 * in the table behind defines. definitions() prints the former, get_evaluates() builds trees for
 * names found in both, and update_def() uses the terms to give pending table entries their
 * columns.
 */
#include "model/model_list.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velto {
namespace {

using texts = std::vector<std::string>;

/// Appends the MODEL define "name = text" over `terms`, as the define reader
/// records it.
void addDefine(ModelList& list, const std::string& name, const std::string& text,
               const std::vector<model::anyVariable>& terms) {
  // The combination receives a plain pointer to the list's define table, so it must not be used
  // after the list is gone.
  list.model_defines.emplace_back(
      name, model::combinationOfAnyVariable(terms, model::parameter(), list.defines.get(), text));
}

std::string bindingError(ModelList& list) {
  return model_test::thrown([&list] { list.update_def(); });
}

}  // namespace

TEST(ModelListDefines, LinesBreakAfterThePieceThatPassesEachMultipleOfTheWidth) {
  const auto v = model_test::single_level();
  ModelList list;
  addDefine(list, "xbar", "x.mean", {});
  addDefine(list, "s", "x  +   z*2", {});
  // A width this large is never passed, so no separator appears. Runs of blanks shrink to one, and
  // each piece keeps one blank after it.
  EXPECT_EQ(list.definitions(4294967295u, "|"), (texts{"xbar = x.mean ", "s = x + z*2 "}));
  EXPECT_EQ(list.definitions(0, "|"), (texts{"xbar |= |x.mean |", "s |= |x |+ |z*2 |"}));
  // "xbar = x.mean " is the first text longer than 10.
  EXPECT_EQ(list.definitions(10, "\n  "), (texts{"xbar = x.mean \n  ", "s = x + z*2 \n  "}));
  // The separators count towards the length.
  EXPECT_EQ(list.definitions(4, "|"), (texts{"xbar |= x.mean |", "s = x |+ |z*2 |"}));
  EXPECT_TRUE(ModelList().definitions(65, "\n").empty());
}

TEST(ModelListDefines, TreesOfTheDefinesInTheTable) {
  ModelList list;
  list.defines->define_data("x", 1);
  ASSERT_TRUE(list.defines->define("twice", "x * 2"));
  // Declared without text, so its tree is null, whereas "absent" is not in the table and gets no
  // entry. Three defines therefore give two results.
  list.defines->define("declared");
  addDefine(list, "TWICE", "x * 2", {});
  addDefine(list, "absent", "x", {});
  addDefine(list, "declared", "", {});

  const std::vector<evaluate::node*> trees = list.get_evaluates();
  // The trees come back as plain pointers that the caller has to delete, so they are wrapped at
  // once.
  std::vector<std::unique_ptr<evaluate::node>> owned(trees.begin(), trees.end());
  ASSERT_EQ(owned.size(), 2u);
  ASSERT_NE(owned[0], nullptr);
  EXPECT_EQ(owned[1], nullptr);
  // x was defined as column 1 counted from 0, so the 9s are ignored: 1.5 * 2 = 3 and -2 * 2 = -4.
  // "TWICE" finds "twice" because case does not matter.
  const arma::mat data = {{9, 1.5}, {9, -2}};
  EXPECT_TRUE(arma::approx_equal(owned[0]->eval(data), arma::vec{3, -4}, "absdiff", 0));
}

TEST(ModelListDefines, PendingNamesAreBoundToTheirColumns) {
  auto v = model_test::two_level();
  ModelList list;
  const model::anyVariable x(v["x"], model::plain);
  const model::anyVariable ymean(v["y"], model::mean);
  addDefine(list, "d", "X + y.mean", {x, ymean});
  // The pending names differ in case from the define's text, and both must still be matched to its
  // terms.
  list.defines->define_pending("x");
  list.defines->define_pending("Y.MEAN");
  list.defines->define_var("b", 3);

  list.update_def();
  EXPECT_EQ(list.defines->find("x")->second.kind, 2);
  EXPECT_EQ(list.defines->find("x")->second.text, "#DATA(" + std::to_string(v["x"]->index) + ")");
  // The mean of y has a column of its own, taken from means and not from the index of y.
  EXPECT_EQ(list.defines->find("y.mean")->second.text,
            "#DATA(" + std::to_string(v["y"]->means.front()) + ")");
  EXPECT_EQ(list.defines->find("b")->second.kind, 3);
  list.update_def();  // nothing pending any more
  EXPECT_EQ(list.defines->find("x")->second.kind, 2);
}

TEST(ModelListDefines, PendingNamesWithoutOneColumnAreRefused) {
  auto v = model_test::two_level();
  {
    ModelList list;
    list.defines->define_pending("q");  // no define reads it
    EXPECT_EQ(bindingError(list), "internal error: Could not find defined variable");
  }
  {
    ModelList list;  // x has no missingness indicator
    addDefine(list, "d", "x.missing", {model::anyVariable(v["x"], model::missing)});
    list.defines->define_pending("x.missing");
    EXPECT_EQ(bindingError(list), "internal error: Could not find defined variable");
  }
  {
    ModelList list;  // a nominal variable has a column per dummy code
    // A sound define stands first, so the error has to pick out d2, the one that reads g.
    addDefine(list, "e", "x + 1", {model::anyVariable(v["x"], model::plain)});
    addDefine(list, "d2", "g  *  2", {model::anyVariable(v["g"], model::plain)});
    list.defines->define_pending("g");
    // The command is quoted in its printed form, with "g  *  2" shortened to "g * 2 ".
    EXPECT_EQ(bindingError(list),
              "ERROR: The variable (d2) in the MODEL define statement refers to\n"
              "       more than one column (i.e., nominal variable or latent means).\n"
              "       Model defines must only generate one new variable.\n"
              "       Problem command: d2 = g * 2 ");
  }
}

}  // namespace velto
