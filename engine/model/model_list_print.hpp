#ifndef VELTO_MODEL_MODEL_LIST_PRINT_HPP
#define VELTO_MODEL_MODEL_LIST_PRINT_HPP

#include "model/model_list.hpp"

#include <ostream>

namespace velto {

/// Debug dump of a model list: each model's dump under "--- MODEL i ---".
std::ostream& operator<<(std::ostream& os, const ModelList& list);

}  // namespace velto

#endif
