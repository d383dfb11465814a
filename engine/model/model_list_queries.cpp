// Structural questions the samplers, the report and the Wald tests ask of
// the model list.

#include "model/model_list.hpp"

#include "core/error.hpp"

namespace velto {

namespace {

error_debug not_built(const char* what) {
  return error_debug(std::string("ModelList::") + what + " is not built yet.");
}

}  // namespace

std::vector<unsigned> ModelList::find_multi(const Model&) const { throw not_built("find_multi"); }

int ModelList::has_multi(const Model&) const { throw not_built("has_multi"); }

int ModelList::has_multi(const model::anyVariable&) const { throw not_built("has_multi"); }

std::vector<unsigned> ModelList::subset(const model::anyVariable&, const bool&) const {
  throw not_built("subset");
}

std::vector<unsigned> ModelList::subset(const std::shared_ptr<data::variable>&,
                                        const model::type&, const bool&) const {
  throw not_built("subset");
}

std::vector<unsigned> ModelList::subset_multi() const { throw not_built("subset_multi"); }

std::vector<std::shared_ptr<data::variable>> ModelList::variables(const model::type&,
                                                                 const bool&) const {
  throw not_built("variables");
}

const Model& ModelList::operator[](const std::shared_ptr<data::variable>&) const {
  throw not_built("operator[]");
}

std::vector<std::pair<std::string, std::string>> ModelList::rcorr_names(unsigned) const {
  throw not_built("rcorr_names");
}

std::vector<model::scale_info> ModelList::scale_pairs() const { throw not_built("scale_pairs"); }

unsigned ModelList::estimate_rows(const Model&) { throw not_built("estimate_rows"); }

std::pair<unsigned, unsigned> ModelList::estimates_span(const Model&) const {
  throw not_built("estimates_span");
}

void ModelList::checkTransform() const { throw not_built("checkTransform"); }

std::vector<std::string> ModelList::definitions(std::uint32_t, const std::string&) const {
  throw not_built("definitions");
}

std::vector<evaluate::node*> ModelList::get_evaluates() const {
  throw not_built("get_evaluates");
}

void ModelList::update_def() { throw not_built("update_def"); }

}  // namespace velto
