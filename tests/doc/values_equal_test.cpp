#include "core/doc/values_equal.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(ValuesEqual, StructuralNotTheLibrarysEquality) {
    struct Case {
        const char* name;
        Json a;
        Json b;
        bool equal;
    };
    const Case cases[] = {
        {"integer and float of one value", Json(1), Json(1.0), false},
        {"parsed integer and float", Json::parse("1"), Json::parse("1.0"), false},
        {"signed and unsigned of one value", Json(std::int64_t{5}), Json(std::uint64_t{5}), true},
        {"negative and large unsigned", Json(std::int64_t{-1}),
         Json(std::numeric_limits<std::uint64_t>::max()), false},
        {"floats", Json(2.5), Json::parse("25e-1"), true},
        {"zero and negative zero", Json(0.0), Json(-0.0), true},
        {"member order ignored", Json::parse(R"({"x":1,"y":2})"), Json::parse(R"({"y":2,"x":1})"), true},
        {"nested member order ignored", Json::parse(R"({"a":{"p":[1,{"q":1,"r":2}],"o":null}})"),
         Json::parse(R"({"a":{"o":null,"p":[1,{"r":2,"q":1}]}})"), true},
        {"array order matters", Json::parse("[1,2]"), Json::parse("[2,1]"), false},
        {"nested integer vs float", Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1.0]})"), false},
        {"extra member", Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})"), false},
        {"same size, other names", Json::parse(R"({"a":1})"), Json::parse(R"({"b":1})"), false},
        {"null and null", Json(nullptr), Json(nullptr), true},
        {"null and empty object", Json(nullptr), Json::object(), false},
        {"empty array and empty object", Json::array(), Json::object(), false},
        {"string and number", Json("1"), Json(1), false},
        {"strings byte for byte", Json("caf\u00E9"), Json("cafe\u0301"), false},
        {"booleans", Json(true), Json(false), false},
        {"bool and integer", Json(true), Json(1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values_equal(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(values_equal(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
    const Json nan = Json(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(values_equal(nan, nan));
}

}  // namespace
}  // namespace calvedo
