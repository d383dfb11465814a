// Deep expressions: a tree at the depth limit goes through every walk on the
// default stack; a deeper one ends in the limit message, never in a crash.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {
namespace {

using tree = std::unique_ptr<node>;

std::string var(unsigned index) { return "#VAR(" + std::to_string(index) + ")"; }

// The sum of `terms` variable references cycling through 0, 1 and 2, as
// text and as the parser prints it back.
struct sum_text {
  std::string text;
  std::string printed;
};

sum_text var_sum(unsigned terms) {
  sum_text s;
  s.text = var(0);
  std::string tail = var(0);
  for (unsigned k = 1; k < terms; ++k) {
    s.text += "+" + var(k % 3);
    tail += "+" + var(k % 3) + ")";
  }
  s.printed = std::string(terms - 1, '(') + tail;
  return s;
}

std::string repeated(unsigned times, const std::string& piece) {
  std::string out;
  out.reserve(times * piece.size());
  for (unsigned k = 0; k < times; ++k) out += piece;
  return out;
}

// A reference is two levels (the reference and its index), so a sum of
// max_depth - 1 references is exactly at the limit.
const unsigned terms_at_limit = max_depth - 1;

TEST(DeepExpression, SumAtTheLimitParsesOptimizesCopiesPrintsAndIsFreed) {
  const sum_text sum = var_sum(terms_at_limit);
  tree parsed(ast(sum.text, defines()));
  EXPECT_EQ(depth(parsed.get()), max_depth);
  parsed->optimize();
  EXPECT_EQ(parsed->name(), sum.printed);

  tree copied(parsed->copy());
  parsed.reset();
  EXPECT_EQ(copied->name(), sum.printed);

  // Constants at the bottom are folded; the rest is left as it was.
  tree folded(opt_ast("2 + 3 + " + sum.text.substr(sum.text.find('+') + 1), defines()));
  EXPECT_EQ(folded->name().substr(terms_at_limit - 2, 14), "(5.0+#VAR(1))+");
}


TEST(DeepExpression, ScalarValueOfASumAtTheLimit) {
  tree sum(opt_ast(var_sum(terms_at_limit).text));
  value a(0.5), b(0.25), c(2.0);
  ASSERT_TRUE(sum->register_var(&a, 0));
  ASSERT_TRUE(sum->register_var(&b, 1));
  ASSERT_TRUE(sum->register_var(&c, 2));
  // 9,999 terms: 3,333 of each index.
  EXPECT_DOUBLE_EQ(sum->eval(), 3333 * (0.5 + 0.25 + 2.0));
  tree copied(sum->copy());
  EXPECT_TRUE(copied->register_var(&c, 0));
  EXPECT_DOUBLE_EQ(copied->eval(), 3333 * (2.0 + 0.25 + 2.0));
}

TEST(DeepExpression, DeeperThanTheLimitEndsInTheLimitMessage) {
  const std::string message = too_deep_message();
  EXPECT_EQ(message.rfind("ERROR: ", 0), 0u);
  EXPECT_NE(message.find("10000"), std::string::npos);
  const unsigned n = max_depth + 10;
  const std::vector<std::string> statements = {
      var_sum(100000).text,
      "1" + repeated(n, "*2"),
      repeated(n, "1+(") + "1" + repeated(n, ")"),
      repeated(n, "exp(") + "0" + repeated(n, ")"),
      repeated(n, "-") + "1",
      repeated(n, "(") + "1" + repeated(n, ")") + repeated(n, "+1"),
  };
  for (const std::string& s : statements) {
    try {
      tree t(opt_ast(s));
      ADD_FAILURE() << "parsed a tree of depth " << depth(t.get());
    } catch (const error_parse& e) {
      EXPECT_EQ(e.message, message);
      EXPECT_EQ(e.statement, s);
    }
  }
  // One level past the limit is refused; the limit itself is not.
  EXPECT_THROW(tree(ast(var_sum(terms_at_limit + 1).text, defines())), error_parse);
  EXPECT_NO_THROW(tree(ast(repeated(max_depth - 1, "-") + "1", defines())));
}

TEST(DeepExpression, DefinitionsCountWithTheirDepthWhereTheyAreUsed) {
  defines table;
  const std::string deep = var_sum(max_depth - 11).text;
  ASSERT_TRUE(table.define("deep", deep));
  // Used on the right, the definition adds one level; on the left of a long sum, its own depth.
  EXPECT_NO_THROW(tree(ast("1 + deep", table)));
  EXPECT_THROW(tree(ast("deep" + repeated(20, "+1"), table)), error_parse);
  EXPECT_THROW(table.define("deeper", "deep" + repeated(20, "+1")), error_parse);
  EXPECT_EQ(table.find("deeper"), nullptr);
}

// Parses `statement` on a thread with a small stack: the depth of the tree,
// or the message of the failure.
struct small_stack_parse {
  const defines* table;
  std::string statement;
  unsigned levels = 0;
  std::string failure;

  static void* run(void* self) {
    auto* job = static_cast<small_stack_parse*>(self);
    try {
      tree parsed(opt_ast(job->statement, *job->table));
      job->levels = depth(parsed.get());
    } catch (const std::exception& e) {
      job->failure = e.what();
    }
    return nullptr;
  }

  void on_thread(std::size_t stack_bytes) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &small_stack_parse::run, this), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
  }
};

// A define naming a define naming a define ... is read in place: the chain
// takes no stack per link (a parser per link overflowed a 128 KB stack after a
// few hundred links, a thread's default stack after about 1,500 in sanitizer
// builds), and its nodes count towards the depth limit.
TEST(DeepExpression, ChainsOfDefinesTakeNoStackPerLinkAndMeetTheLimit) {
  defines table;
  const unsigned links = 400;
  ASSERT_TRUE(table.define("d1", var(0) + "+1"));
  for (unsigned k = 2; k <= links; ++k)
    ASSERT_TRUE(table.define("d" + std::to_string(k), "d" + std::to_string(k - 1) + "+1"));
  small_stack_parse job{&table, "2*d" + std::to_string(links), 0, ""};
  job.on_thread(128 * 1024);
  EXPECT_EQ(job.failure, "");
  // The product, one sum per link, and the reference with its index.
  EXPECT_EQ(job.levels, links + 3);

  // A chain that passes the limit is refused with its message, and the link
  // that passes it is not stored.
  defines deep;
  ASSERT_TRUE(deep.define("e1", var_sum(max_depth - 11).text));
  unsigned k = 1;
  try {
    while (k < 100 && deep.define("e" + std::to_string(k + 1), "e" + std::to_string(k) + "+1")) ++k;
    ADD_FAILURE() << "no limit";
  } catch (const error_parse& e) {
    EXPECT_EQ(e.message, too_deep_message());
    EXPECT_EQ(e.statement, "e" + std::to_string(k) + "+1");
  }
  EXPECT_EQ(k, 11u);
  EXPECT_EQ(deep.find("e" + std::to_string(k + 1)), nullptr);
}

TEST(DeepExpression, SymbolicRewritesOfTreesAtTheLimit) {
  // The inverse of exp(exp(...(y)...)) nests "log" as deep.
  const unsigned functions = max_depth - 2;
  tree chain(ast(repeated(functions, "exp(") + "#DATA(0)" + std::string(functions, ')'),
                 defines()));
  tree inverse(chain->inverse());
  EXPECT_EQ(depth(inverse.get()), max_depth);
  EXPECT_EQ(inverse->name().substr(0, 8), "log(log(");

  // A right-nested difference nearly doubles in depth when minus becomes
  // plus; copying and printing still run on the default stack.
  const unsigned differences = (max_depth - 2) / 2;
  tree diff(ast(repeated(differences, var(1) + "-(") + var(0) + std::string(differences, ')'),
                defines()));
  diff->convert_minus();
  EXPECT_GT(depth(diff.get()), 2 * differences);
  tree copied(diff->copy());
  EXPECT_EQ(copied->name(), diff->name());

  // Multiplying out a long sum, then taking out the one term that holds p.
  tree product(ast("(" + repeated(max_depth - 4, var(1) + "+") + var(0) + ")*" + var(3),
                   defines()));
  const tree p(new node(CMD::VAR, new node(0.0)));
  product->expand_multi(p.get());
  EXPECT_GT(depth(product.get()), max_depth - 10);
  ASSERT_NE(product->distribute_plus(p.get()), nullptr);
  tree term(product->factor_out(p.get()));
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->name(), "(#VAR(0)*#VAR(3))");
  EXPECT_EQ(term->remove(p.get())->name(), "#VAR(3)");
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
