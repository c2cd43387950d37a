#pragma once

#include <string_view>

namespace calvedo {

// The double nearest to a decimal number written as [-]digits[.digits][(e|E)[+|-]digits], read the same way
// whatever the process locale says about decimal points. A number beyond the double range gives an infinity
// of its sign, one below it a zero of its sign.
double decimal_to_double(std::string_view number);

}  // namespace calvedo
