#include "model/block.hpp"

namespace velto {
namespace block {

one_model::one_model(const std::string& text_, const std::string& block_)
    : text(text_), block(block_) {}

map::map() : table(std::make_shared<std::unordered_map<std::string, std::uint32_t>>()) {
  (*table)[predef::hidden] = static_cast<std::uint32_t>(-3);
  (*table)[predef::parameter] = static_cast<std::uint32_t>(-2);
  (*table)[predef::computation] = static_cast<std::uint32_t>(-1);
  (*table)[predef::imputation] = 0;
  (*table)[predef::model] = 1;
}

void map::insert(const std::string& name) const {
  if (name == predef::none || table->count(name) != 0) return;
  // User blocks count up from 2: every name held so far except the four
  // predefined ones that are not "model".
  std::uint32_t predefined = 0;
  for (const std::string* p : {&predef::hidden, &predef::parameter, &predef::computation,
                               &predef::imputation}) {
    predefined += static_cast<std::uint32_t>(table->count(*p));
  }
  const auto held = static_cast<std::uint32_t>(table->size());
  (*table)[name] = held + 1 - predefined;
}

}  // namespace block
}  // namespace velto
