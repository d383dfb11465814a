#include "model/model_list.hpp"

namespace velto {

// Placeholders until the passes land; they leave the list unchanged.
void ModelList::checkMissingModels(const VariableList&) {}
void ModelList::checkFactorModels(const VariableList&) {}
void ModelList::reduce() {}
void ModelList::optimize() {}
void ModelList::sort() {}
int ModelList::has_multi(const unsigned&) const { return -1; }

}  // namespace velto
