#include "base/text/decimal_number.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace calvedo {
namespace {

// Whether a number that the double type cannot hold lies above its range (else below): the decimal
// exponent of its first significant digit decides, since the range ends near 1e308 and 1e-324.
bool overflows(std::string_view token) {
    std::size_t pos = token.front() == '-' ? 1 : 0;
    std::int64_t magnitude = 0;
    bool found = false;
    std::int64_t integer_digits = 0;
    while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9') {
        if (!found && token[pos] != '0') {
            found = true;
            magnitude = -integer_digits;
        }
        ++integer_digits;
        ++pos;
    }
    if (found) magnitude += integer_digits - 1;
    if (pos < token.size() && token[pos] == '.') {
        ++pos;
        std::int64_t place = 0;
        while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9') {
            ++place;
            if (!found && token[pos] != '0') {
                found = true;
                magnitude = -place;
            }
            ++pos;
        }
    }
    std::int64_t exponent = 0;
    if (pos < token.size()) {
        ++pos;  // the e or E
        const bool negative = token[pos] == '-';
        if (token[pos] == '-' || token[pos] == '+') ++pos;
        constexpr std::int64_t kCap = std::int64_t{1} << 40;
        for (; pos < token.size(); ++pos) {
            if (exponent < kCap) exponent = exponent * 10 + (token[pos] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

double decimal_to_double(std::string_view number) {
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc{}) return value;
    const bool negative = number.front() == '-';
    if (overflows(number)) {
        const double infinity = std::numeric_limits<double>::infinity();
        return negative ? -infinity : infinity;
    }
    return negative ? -0.0 : 0.0;
}

}  // namespace calvedo
