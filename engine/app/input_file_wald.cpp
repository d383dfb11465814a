// The Wald tests of the WALDTEST commands.
#include <vector>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "model/waldtest.hpp"

namespace velto {

std::vector<model::waldtest> InputFile::waldtests(VariableList& variables,
                                                  const ModelList& models) const {
  (void)variables;
  (void)models;
  return {};
}

}  // namespace velto
