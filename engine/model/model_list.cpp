// The model list as a container: making it and putting equations into it.

#include "model/model_list.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"
#include "evaluate/operations.hpp"
#include "model/statement_text.hpp"
#include "model/token_tests.hpp"
#include "model/tokenize.hpp"

namespace velto {

namespace {

// Turns regression statements into models appended to the list. A statement with several outcomes
// is split on its left side and rewritten as one statement text per outcome, and each text goes
// through the same single-equation path as a statement with one outcome. Every model receives a
// plain pointer to the defines table that the constructors create, so the table must outlive the
// models. Errors are thrown without undoing earlier appends.
error not_an_equation(const std::string& statement) {
  return error("ERROR: The MODEL command \"" + trim_blanks(statement) +
               "\" is not correctly specified.\n"
               "       Each equation must be separated by semicolon and take on the following "
               "form:\n"
               "           outcome ~ predictors");
}

// Keeps the order of the remaining tokens. The brace tests in add_seq read the first and last
// character of tokens and so depend on no token being empty.
void drop_empty(std::vector<std::string>& tokens) {
  std::vector<std::string> kept;
  for (std::string& token : tokens) {
    if (!token.empty()) kept.push_back(std::move(token));
  }
  tokens.swap(kept);
}

}  // namespace

ModelList::ModelList() : defines(std::make_shared<evaluate::defines>()) {}

ModelList::ModelList(const block::map& blocks_)
    : blocks(blocks_), defines(std::make_shared<evaluate::defines>()) {}

void ModelList::add_model(const block::one_model& statement, const VariableList& variables) {
  models.emplace_back(statement.text, variables, defines.get());
  // This reference holds only until the next append to `models`, which may move the elements.
  Model& added = models.back();
  // A statement without a block keeps that marker as its name but takes the number of the "model"
  // block, whose entry must therefore be in the table.
  if (statement.block == block::predef::none) {
    added.blockName = block::predef::none;
    added.blockNumber = blocks.table->at(block::predef::model);
    return;
  }
  const auto found = blocks.table->find(statement.block);
  if (found == blocks.table->end()) throw error_debug("Block doesn't exist!");
  added.blockName = statement.block;
  added.blockNumber = found->second;
}

void ModelList::add_seq(const block::one_model& statement, const VariableList& variables) {
  const std::string& text = statement.text;
  const std::size_t tilde = text.find('~');
  const std::size_t bar = text.find('|');
  // A bar may follow the tilde, as in "y ~ x | g", but one before it means the left side is not a
  // plain list of outcomes.
  if (tilde == std::string::npos || (bar != std::string::npos && bar < tilde)) {
    throw not_an_equation(text);
  }

  // Every blank cuts, so that the caret of the parentheses message stands
  // under the text as written; the empty pieces of repeated blanks go after.
  std::vector<std::string> tokens = model::split_side(text.substr(0, tilde), text, "");
  for (std::string& token : tokens) token = trim_blanks(token);
  drop_empty(tokens);
  if (tokens.empty()) throw not_an_equation(text);
  if (tokens.size() == 1) {
    add_model(statement, variables);
    return;
  }

  bool sequential = false;
  // Free-standing braces, as in "{ y1 y2 } ~ x", are whole tokens and are removed as such. At
  // least two tokens exist here, so both removals have one to take.
  if (tokens.front() == "{" && tokens.back() == "}") {
    tokens.erase(tokens.begin());
    tokens.pop_back();
    if (tokens.empty()) throw not_an_equation(text);  // "{ } ~ x" names no outcome either
  } else if (tokens.front().front() == '{' && tokens.back().back() == '}') {
    // Braces attached to a name lose one character only. In "{ y1 y2}" the first token becomes
    // empty, which is why empty tokens are dropped again.
    tokens.front().erase(0, 1);
    tokens.back().pop_back();
    drop_empty(tokens);
    if (tokens.empty()) throw not_an_equation(text);
  } else {
    sequential = true;
  }

  // The variable each outcome names, so that a later outcome enters an
  // earlier equation as a plain predictor even when written transformed.
  std::vector<std::string> names;
  for (const std::string& token : tokens) {
    std::vector<std::string> pieces;
    // The outcome's variable is taken from the first piece that is not part of a transformation.
    // An outcome with no such piece is refused.
    for (std::string& piece : model::split_at_any(token, evaluate::split_string)) {
      if (!model::skip_transform_token(piece)) pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) throw model::misspecified_transformation(text);
    names.push_back(
        model::anyVariable::parse(pieces.front(), variables, defines.get(), true).name());
  }
  if (names.size() != tokens.size()) {
    throw error_debug("Sequential variables lengths do not match.");
  }

  const std::string predictors = text.substr(tilde + 1);
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    // "y1 y2 y3 ~ x" becomes "y1 ~ y2 y3 x", "y2 ~ y3 x" and "y3 ~ x". With braces each outcome
    // gets only "~ x". The outcome itself keeps its written, possibly transformed, form.
    std::string built = tokens[j] + " ~";
    if (sequential) {
      for (std::size_t k = j + 1; k < names.size(); ++k) built += " " + names[k];
    }
    built = trim_blanks(built + predictors);
    try {
      add_model(block::one_model(built, statement.block), variables);
    } catch (const error& e) {
      // The failing text was generated, so the message shows both the user's statement and the
      // equation built from it.
      throw error(
          "ERROR: The following sequential model statement caused an error:\n\n          '" +
          text + "'\n\n       The auto-generated model:\n\n          '" + built +
          "'\n\n       produced the following error:\n\n" + e.what());
    }
  }
}

}  // namespace velto
