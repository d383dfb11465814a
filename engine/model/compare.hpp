#ifndef VELTO_MODEL_COMPARE_HPP
#define VELTO_MODEL_COMPARE_HPP

#include "model/any_variable.hpp"

namespace velto {
namespace model {

/// Same variable object and same kind; looser than term equality.
bool compare(const anyVariable& a, const anyVariable& b);

}  // namespace model
}  // namespace velto

#endif
