#include "model/model.hpp"

namespace velto {

// Placeholders until the merge steps land.
Model& Model::operator+=(Model&) { return *this; }
Model& Model::operator+=(const std::vector<model::anyVariable>&) { return *this; }
bool Model::isEquivalent(const Model&) const { return false; }
std::vector<model::anyVariable> Model::optimize(Model&) { return {}; }
bool Model::operator<(const Model&) const { return false; }

}  // namespace velto
