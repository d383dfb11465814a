#ifndef VELTO_SEM_FRAMEWORK_CODES_HPP
#define VELTO_SEM_FRAMEWORK_CODES_HPP

// The shared codes of the estimation framework: term kinds (`model::type`),
// links (`model::link`) and conjugate contributions (`sem::distribution_type`).
// They are defined with the model records that carry them.
#include "model/codes.hpp"

#endif
