// The MODEL defines of a model list: their text for the report, their trees,
// and binding the names they read to data columns once those exist.

#include "model/model_list.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"

#include <memory>

namespace velto {

namespace {

/// The columns a term of a define reads.
std::vector<unsigned> columns(const model::anyVariable& term) {
  switch (term.modelType) {
    case model::type::mean:
      return term.variable->getMeans(term.modifier);
    case model::type::latent:
      return term.variable->latents;
    case model::type::missing:
      return term.variable->rstars;
    default:
      return term.variable->getIndex();
  }
}

}  // namespace

std::vector<std::string> ModelList::definitions(std::uint32_t width,
                                                const std::string& separator) const {
  std::vector<std::string> lines;
  lines.reserve(model_defines.size());
  for (const define& d : model_defines) {
    const std::string text = d.first + " = " + d.second.text;
    std::string line;
    std::uint32_t breaks = 1;
    std::size_t at = 0;
    while (at < text.size()) {
      if (is_blank(text[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < text.size() && !is_blank(text[end])) ++end;
      line.append(text, at, end - at).push_back(' ');
      at = end;
      if (static_cast<std::uint32_t>(breaks * width) < line.size()) {
        line += separator;
        ++breaks;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<evaluate::node*> ModelList::get_evaluates() const {
  std::vector<std::unique_ptr<evaluate::node>> trees;
  for (const define& d : model_defines) {
    const evaluate::defines::entry* found = defines->find(to_lower(d.first));
    if (found != nullptr) trees.emplace_back(found->second.get_node());
  }
  std::vector<evaluate::node*> out;
  out.reserve(trees.size());
  for (std::unique_ptr<evaluate::node>& tree : trees) out.push_back(tree.release());
  return out;
}

void ModelList::update_def() {
  std::vector<std::string> pending;
  defines->for_each(1, [&pending](const evaluate::defines::entry& e) {
    pending.push_back(e.first);
  });
  for (const std::string& key : pending) {
    bool bound = false;
    for (std::size_t d = 0; d < model_defines.size() && !bound; ++d) {
      for (const model::anyVariable& term : model_defines[d].second.terms) {
        if (!term.variable || !iequals(term.fullname_noModifer() + term.modifier, key)) continue;
        const std::vector<unsigned> found = columns(term);
        if (found.size() > 1) {
          throw error("ERROR: The variable (" + model_defines[d].first +
                      ") in the MODEL define statement refers to\n"
                      "       more than one column (i.e., nominal variable or latent means).\n"
                      "       Model defines must only generate one new variable.\n"
                      "       Problem command: " +
                      definitions(4294967295u, "")[d]);
        }
        if (found.size() == 1) {
          defines->define_data(key, found.front());
          bound = true;
        }
        break;  // the first matching term decides for its define
      }
    }
    if (!bound) throw error_debug("Could not find defined variable");
  }
}

}  // namespace velto
