#include "core/doc/values_equal.hpp"

#include <cstdint>

namespace calvedo {
namespace {

bool integers_equal(const Json& a, const Json& b) {
    // The library stores non-negative integers as unsigned and negative ones as signed, but a value can
    // arrive either way (built in code or parsed), so compare by value.
    if (a.is_number_unsigned() && b.is_number_unsigned()) {
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        const auto signed_value = s.get<std::int64_t>();
        return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
}

}  // namespace

bool values_equal(const Json& a, const Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return integers_equal(a, b);
    if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number() || b.is_number()) return false;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return a.get<bool>() == b.get<bool>();
        case Json::value_t::string:
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::binary:
            return a.get_binary() == b.get_binary();
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!values_equal(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (const auto& [name, value] : a.items()) {
                const auto other = b.find(name);
                if (other == b.end() || !values_equal(value, *other)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace calvedo
