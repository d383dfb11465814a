#include "model/combination.hpp"

#include "core/error.hpp"

namespace velto {
namespace model {

combinationOfAnyVariable::combinationOfAnyVariable(std::vector<anyVariable> terms_,
                                                   model::parameter coefficient,
                                                   evaluate::defines* table, std::string expression)
    : terms(std::move(terms_)), param(std::move(coefficient)), defines(table),
      text(std::move(expression)) {}

std::vector<std::vector<unsigned>> combinationOfAnyVariable::indicators() const { return {}; }
std::vector<std::string> combinationOfAnyVariable::names() const { return {}; }
std::vector<evaluate::node*> combinationOfAnyVariable::nodes() const { return {}; }
std::vector<model::parameter> combinationOfAnyVariable::parameter() const { return {param}; }
bool combinationOfAnyVariable::has(const anyVariable&) const { return false; }
bool combinationOfAnyVariable::has(const std::shared_ptr<data::variable>&, model::type) const {
  return false;
}

bool operator==(const combinationOfAnyVariable&, const combinationOfAnyVariable&) { return false; }

std::ostream& operator<<(std::ostream& os, const combinationOfAnyVariable& c) {
  return os << c.text;
}

}  // namespace model
}  // namespace velto
