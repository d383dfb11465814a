// SIMULATE: a nested design of identifier levels, named constants and one
// equation per generated variable, turned into the run's data set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/application.hpp"
#include "app/expression_text.hpp"
#include "app/input_file.hpp"
#include "app/sim_data.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/random.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "model/block.hpp"
#include "model/statement_text.hpp"

namespace velto {

namespace {

using tree_ptr = std::shared_ptr<evaluate::node>;

// Builds simulated data by passing over the script's statements three times: identifiers first,
// then definitions, then variable equations. One simulation object carries the state between
// passes, namely the levels, the names already taken, the compiled definitions and the random
// generator. Each equation is split, checked, rewritten with numbered references and parsed into a
// tree. Definition trees are kept for later trees to point at, while variable trees are evaluated
// at once and their values appended to a level. At the end the levels are joined and the columns
// put in the order of the VARIABLES list, or that list is filled from them if it was empty.
const char* const problem = "\n       Problem command: ";

/// The messages of one statement kind for the rules that definitions and
/// variable statements share.
struct statement_texts {
  // Used when the statement has neither "=" nor "~".
  const char* malformed;
  const char* no_left;
  // Used when "&" stands anywhere in the statement, on either side.
  const char* ampersand;
};

const statement_texts definition_texts = {
    "ERROR: SIMULATE command not correctly specified.\n"
    "       Command must be new parameter name = statement.",
    "ERROR: No command specified on the left hand side of simulate equation.",
    "ERROR: SIMULATE command cannot contain parameters references '&'."};

const statement_texts variable_texts = {
    "ERROR: SIMULATE command not correctly specified.\n"
    "       Command must be new variable name = statement.",
    "ERROR: No variable specified on the left hand side of simulate equation.",
    "ERROR: SIMULATE command cannot contain parameters."};

/// The two sides of an equation, "=" or "~" between them.
struct equation {
  // In a variable statement this may hold several names separated by blanks; a definition takes
  // the whole of it as one name.
  std::string left;   ///< trimmed
  std::string right;  ///< trimmed, comparisons spaced
};

/// Splits a definition or variable statement at its first "=" or "~"; later
/// ones belong to the right side.
equation split_equation(const std::string& statement, const statement_texts& texts) {
  // Comparisons are spaced out first so that the cut at "=" leaves them whole.
  const std::vector<std::string> pieces = model::split_at_any(space_comparisons(statement), "=~");
  // The inner parentheses are needed: both the message and problem are plain char pointers, which
  // cannot be added until one operand is a string.
  if (pieces.size() < 2) throw error(texts.malformed + (problem + statement));
  equation e{trim_blanks(pieces[0]), pieces[1]};
  if (e.left.empty()) throw error(texts.no_left + (problem + statement));
  // The cut removed the separators, so the remaining pieces are joined again with "=". For "y = a
  // = b" the left side is "y" and the right side becomes "a = b".
  for (std::size_t i = 2; i < pieces.size(); ++i) e.right += "=" + pieces[i];
  e.right = trim_blanks(e.right);
  return e;
}

/// Refuses unbalanced parentheses on the right side and parameter references.
void check_equation(const equation& e, const std::string& statement,
                    const statement_texts& texts) {
  // A negative result means balanced; zero is already a position in the text.
  const int column = unbalanced_parenthesis(e.right);
  if (column >= 0) throw error(mismatched_parentheses(e.left, "SIMULATE", e.right, column));
  if (statement.find('&') != std::string::npos) throw error(texts.ampersand + (problem + statement));
}

/// Parses the rewritten right side; expression errors quote the side as written.
tree_ptr parse_side(const std::string& command, const std::string& right) {
  const std::string quoted = "\n       See \"" + right + "\"";
  try {
    // The shared pointer takes ownership of the raw tree that the parser returns.
    return tree_ptr(evaluate::opt_ast(command));
  } catch (const evaluate::error_debug&) {
    // Internal errors pass on unchanged. Handlers are tried from the top, so the general
    // std::exception one has to stay last.
    throw;
  } catch (const evaluate::error_parse& e) {
    throw error(e.message + quoted);
  } catch (const error_debug&) {
    throw;
  } catch (const std::exception& e) {
    throw error(e.what() + quoted);
  }
}

// Finds the forbidden strings anywhere inside the name, not just as the whole of it. The search is
// case-sensitive, and the callers pass the name in lower case.
bool contains_invalid(const std::string& name) {
  for (const std::string& s : InputFile::invalid_strings)
    if (name.find(s) != std::string::npos) return true;
  return false;
}

bool is_definition_block(const std::string& block) {
  return iequals(block, "define") || iequals(block, "def");
}

/// The working state of one simulation; everything but the result is freed
/// when it goes.
class simulation {
 public:
  explicit simulation(std::int32_t seed) : generator(std::make_shared<Random>(seed, 0)) {}

  void identifier(const std::string& statement);
  /// Sorts the levels lowest first, checks their nesting and gives every
  /// level below the highest its time column.
  void nest();
  void definition(const std::string& statement);
  void variables(const std::string& block, const std::string& statement);
  bool has_levels() const { return !levels.empty(); }
  /// The levels joined, one row per record of the lowest level.
  sim_data assemble() const { return sim_data::combine(levels); }

 private:
  struct defined {
    // The number by which rewritten expressions refer to this definition; bind_definitions ties it
    // to the tree.
    unsigned index;
    tree_ptr tree;
  };

  std::shared_ptr<Random> generator;  // stream 0, apart from the script's own
  std::vector<sim_data> levels;
  std::unordered_set<std::string> used;  // lower case: identifiers, time columns, variables
  std::unordered_map<std::string, defined> definitions;  // lower-case name
  // Definitions replaced by a later one of the same name: earlier definitions
  // still point at them.
  std::unordered_set<tree_ptr> keep_alive;
  // Goes up with each definition and is not reused when a name is redefined. With a = 1 (index 0),
  // b = a + 1 (index 1) and a = 5 (index 2), b still refers to index 0 and so to the first a.
  unsigned counter = 0;

  // Hands out raw pointers, so the trees must outlive whatever was bound to them; definitions and
  // keep_alive hold them for the life of the simulation. All definitions known so far are
  // registered, whether or not the tree uses them.
  void bind_definitions(evaluate::node& tree) const {
    for (const auto& entry : definitions) tree.register_var(entry.second.tree.get(), entry.second.index);
  }
};

// The level is appended before it is checked. A refusal throws out of parseSimulate, which
// discards the whole simulation, so nothing has to be undone.
void simulation::identifier(const std::string& statement) {
  levels.emplace_back(statement);
  const sim_data& added = levels.back();
  const std::string lower = to_lower(added.name);
  if (used.count(lower))
    throw error("ERROR: Already generated the identifier variable with name '" + added.name + "'" +
                problem + statement);
  if (contains_invalid(lower))
    throw error(
        "ERROR: Variable name in SIMULATE command contains illegal characters.       "
        "Problem command: " +
        statement);
  used.insert(lower);
  // Stops before the last entry, which is the new level itself. Levels are stored from zero, hence
  // the + 1 in the message.
  for (std::size_t i = 0; i + 1 < levels.size(); ++i)
    if (levels[i].level == added.level)
      throw error("ERROR: Already generated the identifier variable for level-" +
                  std::to_string(added.level + 1u) + problem + statement);
}

// Needs at least one level, since size() - 1 would wrap around on an empty list; parseSimulate
// checks has_levels() first. The loop tests k before lowering it, so three levels are visited as k
// = 1, then k = 0, each compared with the one above.
void simulation::nest() {
  std::sort(levels.begin(), levels.end());
  // Each cluster holds the same number of lower records, and a higher level
  // has fewer records than the one below it.
  for (std::size_t k = levels.size() - 1; k-- > 0;) {
    const std::uint32_t lower = levels[k].n_records(), higher = levels[k + 1].n_records();
    // 1000 records over 50 clusters pass with 20 each. 1000 over 300 fail with a remainder of 100,
    // and 50 over 50 fail because the counts are equal. A lower level with fewer records than the
    // higher one also fails, as 50 % 1000 is 50.
    if (lower % higher != 0 || lower == higher)
      throw error("ERROR: The level structure is not evenly nested.\n"
                  "       SIMULATE command requires equal group sizes.\n"
                  "       Level-" +
                  std::to_string(levels[k].level + 1u) + " has " + std::to_string(lower) +
                  "observations.\n       Level-" + std::to_string(levels[k + 1].level + 1u) +
                  " has " + std::to_string(higher) + "observations.");
    levels[k].add_time(levels[k + 1]);
    // Reserves the time column's name, so that no later definition or variable can take it.
    used.insert(to_lower(levels[k].name) + ".time");
  }
}

// Names on the right are looked up among the definitions made so far, so their order in the script
// matters. The map entry is replaced last, which lets a redefinition read its old value: after a =
// 2, the statement a = a + 1 gives 3.
void simulation::definition(const std::string& statement) {
  const equation e = split_equation(statement, definition_texts);
  const std::string name = to_lower(e.left);
  // Only identifiers and time columns are in the set at this stage. A repeated definition name is
  // not refused here; it replaces the earlier one.
  if (used.count(name))
    throw error("ERROR: Defined value specified in SIMULATE command already exists." +
                (problem + statement));
  if (contains_invalid(name))
    throw error(
        "ERROR: Defined value in SIMULATE command contains illegal characters.       "
        "Problem command: " +
        statement);
  check_equation(e, statement, definition_texts);

  const std::vector<std::string> names = expression_names(e.right);
  // Runs parallel to names: indices[i] is the definition that names[i] stands for.
  std::vector<unsigned> indices;
  indices.reserve(names.size());
  for (const std::string& n : names) {
    const auto found = definitions.find(to_lower(n));
    if (found == definitions.end())
      throw error(
          "ERROR: SIMULATE command not correctly specified.\n"
          "       Defined value not specified \"" +
          n +
          "\".\n"
          "       Only defind values are allowed in the define block." +
          (problem + statement));
    indices.push_back(found->second.index);
  }
  const std::string command =
      evaluate::generate_command(e.right, names, indices, evaluate::CMD::VAR);
  if (command.empty())
    throw error("ERROR: No command specified on the right hand side of simulate equation." +
                (problem + statement));
  tree_ptr tree = parse_side(command, e.right);
  // Definitions never get the generator: a draw would have none to draw from.
  if (tree->has(evaluate::OP_UNIFORM) || tree->has(evaluate::OP_NORMAL))
    throw error("ERROR: Defined values in SIMULATE command cannot draw random numbers." +
                (problem + statement));
  bind_definitions(*tree);

  const auto earlier = definitions.find(name);
  // Must come before the assignment below, which drops the map's own hold on the old tree.
  if (earlier != definitions.end()) keep_alive.insert(earlier->second.tree);
  definitions[name] = defined{counter++, std::move(tree)};
}

// The block names the identifier of the level that receives the new columns. Parsing and binding
// happen once per statement, evaluation once per name on the left.
void simulation::variables(const std::string& block, const std::string& statement) {
  std::size_t at = 0;
  while (at < levels.size() && !iequals(levels[at].name, block)) ++at;
  if (at == levels.size())
    throw error("ERROR: No identifier variable has been specified for '" + block + "'." +
                problem + statement);
  // Taken before anything is appended, so names made by the same statement cannot be read by it;
  // the next statement takes a new one and sees them.
  const sim_data working = sim_data::working(levels, at);

  const equation e = split_equation(statement, variable_texts);
  check_equation(e, statement, variable_texts);
  const std::vector<std::string> names = expression_names(e.right);
  std::vector<unsigned> indices;
  // Parallel to names and indices, telling for each name whether its index counts data columns or
  // definitions. With x as column 1 and b as definition 2, the name x gets DATA and 1, and b gets
  // VAR and 2.
  std::vector<std::string> prefixes;
  indices.reserve(names.size());
  prefixes.reserve(names.size());
  for (const std::string& n : names) {
    const auto column = std::find_if(working.names.begin(), working.names.end(),
                                     [&n](const std::string& c) { return iequals(c, n); });
    if (column != working.names.end()) {
      indices.push_back(static_cast<unsigned>(column - working.names.begin()));
      prefixes.push_back(evaluate::CMD::DATA);
      continue;
    }
    const auto found = definitions.find(to_lower(n));
    if (found == definitions.end())
      throw error("ERROR: Unable to find variable or definition \"" + n + "\".");
    indices.push_back(found->second.index);
    prefixes.push_back(evaluate::CMD::VAR);
  }
  const std::string command = evaluate::generate_command(e.right, names, indices, prefixes);
  if (command.empty())
    throw error("ERROR: No command specified on the right hand side of simulate equation." +
                (problem + statement));
  const tree_ptr tree = parse_side(command, e.right);
  // The generator first: definitions bound afterwards stay without it.
  tree->register_rng(generator);
  bind_definitions(*tree);

  for (const std::string& written : model::split_at_any(e.left, " ")) {
    // Doubled blanks between names leave empty pieces.
    if (written.empty()) continue;
    const std::string lower = to_lower(written);
    // The set grows inside this loop, so a name written twice in one statement is refused at its
    // second turn.
    if (used.count(lower))
      throw error("ERROR: Variable specified in SIMULATE command already exists." +
                  (problem + statement));
    if (definitions.count(lower))
      throw error("ERROR: Variable specified in SIMULATE is the name of a defined constant." +
                  (problem + statement));
    if (contains_invalid(lower))
      throw error(
          "ERROR: Variable in SIMULATE command contains illegal characters.       "
          "Problem command: " +
          statement);
    // Each name draws anew, over the columns made before this statement.
    const arma::vec values = tree->eval(working.data);
    // Partly missing results are accepted; a column is refused when it has no finite value at all.
    if (arma::find_finite(values).is_empty())
      throw error(
          "ERROR: SIMULATE command produced a variable with all\n"
          "       observations missing. This generally happens when\n"
          "       using commands like 'center', 'mean', and 'scale'." +
          (problem + statement));
    used.insert(lower);
    // The column keeps the spelling of the script, while the set of used names holds it in lower
    // case.
    levels[at].append(written, values);
  }
}

}  // namespace

// Nesting has to wait for the last identifier, because it sorts the levels and compares
// neighbours, and it has to precede the definitions, because it reserves the time column names.
// Variable statements then run in script order, so each can read only columns made by earlier
// ones.
arma::mat InputFile::parseSimulate() {
  simulation run(seed);
  for (const block::one_model& s : simulateStatements)
    if (s.block == block::predef::none) run.identifier(s.text);
  if (!run.has_levels())
    throw error(
        "ERROR: No identifier variables specified for SIMULATE command.\n"
        "       You must specify the sample size for each level\n"
        "       of observations. For single level data, specify only level-1.");
  run.nest();
  // Every definition is known before the first equation, wherever it stands.
  for (const block::one_model& s : simulateStatements)
    if (is_definition_block(s.block)) run.definition(s.text);
  for (const block::one_model& s : simulateStatements)
    if (s.block != block::predef::none && !is_definition_block(s.block))
      run.variables(s.block, s.text);

  sim_data assembled = run.assemble();
  if (variableNames.empty()) {
    variableNames = assembled.names;
    // A member of a local object is not moved on return by itself; without std::move the matrix
    // would be copied.
    return std::move(assembled.data);
  }
  // The listed columns in list order; the others are dropped.
  arma::mat result(assembled.data.n_rows, variableNames.size());
  for (std::size_t j = 0; j < variableNames.size(); ++j) {
    // Matching ignores case, and variableNames keeps its own spelling. With columns id, x, y and
    // the list "Y id", the result takes columns 2 and 0.
    const auto column = std::find_if(
        assembled.names.begin(), assembled.names.end(),
        [&](const std::string& c) { return iequals(c, variableNames[j]); });
    if (column == assembled.names.end())
      throw error("ERROR: The variable '" + variableNames[j] +
                  "' is listed on the VARIABLES command\n"
                  "       but not created in the SIMULATE command.");
    result.col(j) = assembled.data.col(static_cast<arma::uword>(column - assembled.names.begin()));
  }
  return result;
}

void InputFile::simulateSaveInfo() const {
  const std::string path = writePath("dataset");
  if (path.empty()) return;
  std::string list;
  // Starts at the four blanks that the final print puts before the first line.
  std::size_t width = 4;
  for (const std::string& name : variableNames) {
    list += " " + name;
    width += name.size() + 1;
    // The break follows the name that passes the limit, so names are not cut. With names of seven
    // characters, each adding 8, the first line ends after the ninth name, at 4 + 72 = 76.
    if (width > 75) {
      list += "\n    ";
      width = 0;
    }
  }
  FILE* out = Application::fp;
  std::fprintf(out, "\nVARIABLE ORDER IN SIMULATED DATA:\n\n");
  std::fprintf(out, "  dataset = '%s'\n\n", path.c_str());
  std::fprintf(out, "    %s\n\n", list.c_str());
  std::fflush(out);
}

}  // namespace velto
