// The conditional effects of the SIMPLE statements.
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {

sem::SimpleList InputFile::simpleSlopes(const VariableList& variables,
                                        const ModelList& models) const {
  (void)variables;
  (void)models;
  return {};
}

}  // namespace velto
