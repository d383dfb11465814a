// Read-only questions about one model: its kind, text forms, coefficients
// and random-effect counts.

#include "core/blank.hpp"
#include "core/error.hpp"
#include "model/codes.hpp"
#include "model/model.hpp"

namespace velto {

int Model::kind() const {
  if (outcomes.empty()) throw error_debug("Model has no outcome.");
  int result = outcomes.front().variable->type;
  for (const model::anyVariable& term : outcomes) {
    if (term.modelType == model::type::scale) return data::scale;
    if (term.modelType == model::type::missing) return 6;
    if (term.variable->type == data::continuous) result = data::continuous;
  }
  return result;
}

std::string Model::name() const {
  const std::vector<model::anyVariable>& terms = kind() == data::multi_marker ? fixed : outcomes;
  std::string text = outcomes.size() > 1 ? "(" : "";
  for (const model::anyVariable& term : terms) {
    if (term.isTransformed) {
      text += term.modifier.string();
    } else if (linkGiven) {
      text += model::link_str(link) + "(" + term.name() + ")";
    } else {
      text += term.name();
    }
    text += ' ';
  }
  if (!terms.empty()) text.pop_back();
  if (outcomes.size() > 1) text += ')';
  return text;
}

std::string Model::command() const { return command(4294967295u, ""); }

std::string Model::command(std::uint32_t width, const std::string& separator) const {
  std::string text;
  std::uint32_t lines = 1;
  const auto piece = [&](const std::string& part) {
    text += part;
    if (text.size() > static_cast<std::uint32_t>(lines * width)) {
      text += separator;
      ++lines;
    }
  };

  const int k = kind();
  if (k == data::phantom) return name();
  if (k == data::multi_marker) {
    for (const model::anyVariable& member : fixed) piece(member.nameNoModifier() + " ");
    piece("<-> ");
    for (const model::anyVariable& member : fixed) piece(member.nameNoModifier() + " ");
    return text;
  }
  if (k == data::parameter) {
    const std::vector<model::parameter> inputs = fixedParameters();
    if (inputs.size() != 2) throw error_debug("Parameter command cannot be generated.");
    return name() + " ~ " + outcomes.front().modifier.text + "(" + inputs[0].valueStr() + ", " +
           inputs[1].valueStr() + ")";
  }
  if (k == data::computation) return name() + " = " + outcomes.front().modifier.text;

  const auto terms = [&](const std::vector<model::anyVariable>& list,
                         const std::vector<model::combinationOfAnyVariable>& computations) {
    for (const model::anyVariable& term : list) {
      for (const std::string& column : term.names()) {
        if (column != "1") piece(column + term.param.name() + " ");
      }
    }
    for (const model::combinationOfAnyVariable& computation : computations) {
      for (const std::string& column : computation.names()) {
        piece(column + computation.param.name() + " ");
      }
    }
  };
  text = name() + " ~ ";
  terms(fixed, fixedCompute);
  if (fixed.empty() && fixedCompute.empty()) text += "Intercept@0 ";
  const int effects = n_re();
  if (effects > 0 && !(effects == 1 && randomIntercept)) {
    text += "| ";
    terms(random, randomCompute);
  }
  return trim_blanks(text);
}

std::vector<model::parameter> Model::fixedParameters() const {
  std::vector<model::parameter> params;
  for (const model::anyVariable& term : fixed) {
    const std::vector<model::parameter> copies = term.parameter();
    params.insert(params.end(), copies.begin(), copies.end());
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    const std::vector<model::parameter> copies = computation.parameter();
    params.insert(params.end(), copies.begin(), copies.end());
  }
  return params;
}

int Model::n_re(unsigned level) const {
  const auto signedLevel = static_cast<int>(level);
  std::size_t count = 0;
  for (const model::anyVariable& term : random) {
    if (term.isRE(signedLevel)) count += term.indicator().size();
  }
  if (signedLevel >= 0) {
    for (const model::combinationOfAnyVariable& computation : randomCompute) {
      count += computation.indicators().size();
    }
  }
  return static_cast<int>(count * outcomes.size());
}

int Model::n_re() const {
  int count = 0;
  for (std::int32_t level = levels - 1; level >= 0; --level) {
    count += n_re(static_cast<unsigned>(level));
  }
  return count;
}

}  // namespace velto
