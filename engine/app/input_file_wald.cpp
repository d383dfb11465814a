// The Wald tests of the WALDTEST commands: per command, its restricted
// equations subtracted from the run's models, then its parameter equalities.
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"
#include "model/model_reader.hpp"
#include "model/waldtest.hpp"

namespace velto {

std::vector<model::waldtest> InputFile::waldtests(VariableList& variables,
                                                  const ModelList& models) const {
  std::vector<model::waldtest> tests;
  tests.reserve(waldTests.size());
  for (const std::vector<std::string>& command : waldTests) {
    // Copies: the parser trims its statements in place, and the restricted
    // list gets a block table of its own so the script's numbering is untouched.
    std::vector<block::one_model> statements;
    statements.reserve(command.size());
    for (const std::string& text : command) statements.emplace_back(text, block::predef::none);

    const ModelList restricted = sem::_parse(statements, variables, block::map(), true);
    tests.push_back(models - restricted);

    model::waldtest& test = tests.back();
    for (const std::string& text : command) {
      if (text.find('~') == std::string::npos && text.find('=') != std::string::npos)
        test.add_constraints(text, models);
    }
  }
  return tests;
}

}  // namespace velto
