// Data-column index sets of one model and the membership questions asked of
// its terms.

#include "core/error.hpp"
#include "model/model.hpp"

namespace velto {

std::vector<unsigned> Model::yind() const { return {}; }
std::vector<unsigned> Model::rawIndicators() const { return {}; }
std::vector<unsigned> Model::xind() const { return {}; }
std::vector<std::vector<unsigned>> Model::zind() const { return {}; }
std::vector<std::vector<unsigned>> Model::dind() const { return {}; }
std::vector<std::vector<unsigned>> Model::xindInter() const { return {}; }
std::vector<std::vector<std::vector<unsigned>>> Model::zindInter() const { return {}; }
std::vector<model::anyVariable> Model::subset(model::type, bool) const { return {}; }
bool Model::has(const model::anyVariable&, bool) const { return false; }
bool Model::has(const std::shared_ptr<data::variable>&, model::type, bool) const { return false; }
bool Model::has(const std::shared_ptr<data::variable>&, bool) const { return false; }
std::vector<model::anyVariable> Model::duplicateFixed() const { return {}; }
std::vector<model::anyVariable> Model::duplicateRandom() const { return {}; }
std::vector<model::parameter> Model::randomParameters(unsigned) const { return {}; }
std::vector<model::parameter> Model::constraints() const { return {}; }
std::string Model::reName(int) const { return {}; }
int Model::lambdaInd(const std::shared_ptr<data::variable>&) const { return 0; }

// TODO(queries): stubs until the query bodies land.
std::vector<int> Model::kinds() const { return {}; }
std::vector<std::string> Model::names() const { return {}; }
evaluate::pair Model::pair() const { return {}; }
std::string Model::var_param_name() const { return {}; }
bool Model::operator==(const std::string&) const { return false; }
bool Model::operator==(const model::parameter&) const { return false; }
std::vector<unsigned> Model::fixedIndicators(const model::anyVariable&) const { return {}; }
std::vector<unsigned> Model::fixedIndicators(const model::parameter&) const { return {}; }
std::vector<unsigned> Model::fixedComputeIndicators(const model::parameter&) const { return {}; }
bool Model::checkFixedCompute(const model::parameter&) const { return true; }
bool Model::hasRandom(const model::parameter&) const { return false; }
bool Model::hasFixedOnly(const model::anyVariable&) const { return false; }
std::vector<unsigned> Model::drawnBetas(const model::parameter_map&) const { return {}; }
bool Model::isDrawResid(const model::parameter_map&) const { return true; }
std::vector<unsigned> Model::latentIndicators() const { return {}; }
std::vector<unsigned> Model::randomIndicators() const { return {}; }
std::vector<unsigned> Model::missingIndicators() const { return {}; }
std::vector<unsigned> Model::hasRandomIntercept() const { return {}; }
std::vector<std::string> Model::centeredVariables(data::center) const { return {}; }

std::ostream& operator<<(std::ostream& os, const std::vector<model::anyVariable>&) { return os; }
std::ostream& operator<<(std::ostream& os, const std::vector<model::combinationOfAnyVariable>&) {
  return os;
}
std::ostream& operator<<(std::ostream& os, const Model&) { return os; }

}  // namespace velto
