// The model list as a container: making it and putting equations into it.

#include "model/model_list.hpp"

#include "core/error.hpp"

namespace velto {

ModelList::ModelList() : defines(std::make_shared<evaluate::defines>()) {}

ModelList::ModelList(const block::map& blocks_)
    : blocks(blocks_), defines(std::make_shared<evaluate::defines>()) {}

void ModelList::add_model(const block::one_model&, const VariableList&) {
  throw error_debug("ModelList::add_model is not built yet.");
}

void ModelList::add_seq(const block::one_model&, const VariableList&) {
  throw error_debug("ModelList::add_seq is not built yet.");
}

}  // namespace velto
