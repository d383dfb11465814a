#ifndef VELTO_TESTS_MODEL_MODEL_READER_SUPPORT_HPP
#define VELTO_TESTS_MODEL_MODEL_READER_SUPPORT_HPP

// Reading MODEL statements as the script reader hands them over, with the
// run-wide switches of the clean-up set for one test and restored after it.

#include "model/defaults.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"
#include "model/model_reader.hpp"

#include <string>
#include <vector>

namespace velto {
namespace model_test {

/// Sets the clean-up switches for its lifetime.
struct switches {
  bool reduce, optimize, sort, freeloadings;
  switches(bool reduce_ = true, bool optimize_ = true, bool sort_ = true,
           bool freeloadings_ = false)
      : reduce(sem::defaults::reduce_models),
        optimize(sem::defaults::optimize_models),
        sort(sem::defaults::sort_models),
        freeloadings(sem::defaults::freeloadings) {
    sem::defaults::reduce_models = reduce_;
    sem::defaults::optimize_models = optimize_;
    sem::defaults::sort_models = sort_;
    sem::defaults::freeloadings = freeloadings_;
  }
  ~switches() {
    sem::defaults::reduce_models = reduce;
    sem::defaults::optimize_models = optimize;
    sem::defaults::sort_models = sort;
    sem::defaults::freeloadings = freeloadings;
  }
};

/// Statements outside any named block.
inline std::vector<block::one_model> statements(const std::vector<std::string>& texts) {
  std::vector<block::one_model> out;
  for (const std::string& t : texts) out.emplace_back(t, "");
  return out;
}

inline ModelList read(variables& v, const std::vector<std::string>& texts,
                      bool waldtest = false) {
  std::vector<block::one_model> s = statements(texts);
  return sem::_parse(s, v.list, block::map(), waldtest);
}

}  // namespace model_test
}  // namespace velto

#endif
