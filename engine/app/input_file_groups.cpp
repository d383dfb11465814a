// The BYGROUP groups: the records of each value of the group variable.
#include <vector>

#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"

namespace velto {

std::vector<by_group> InputFile::groups() {
  throw error_debug("By group not set but being called in input!");
}

}  // namespace velto
