#pragma once

#include "base/json.hpp"

namespace calvedo {

// Structural equality, the one every comparison of the engine uses. Unlike the JSON library's own ==, an
// integer never equals a floating-point number (1 and 1.0 differ) and objects compare whatever their
// member order.
bool values_equal(const Json& a, const Json& b);

}  // namespace calvedo
