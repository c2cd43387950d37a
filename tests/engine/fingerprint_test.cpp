#include "core/engine/fingerprint.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(Sha256Hex, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string_view("a\0b", 3)), sha256_hex(std::string("a\0b", 3)));
    EXPECT_NE(sha256_hex(std::string_view("a\0b", 3)), sha256_hex("a"));
}

TEST(Fingerprint, CanonicalText) {
    struct Case {
        const char* name;
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {"members sorted, no blanks", Json::parse(R"({"b": [1, 2.5], "a": "x"})"),
         R"({"a":"x","b":[1,2.5]})"},
        {"sorted at every depth, arrays kept",
         Json::parse(R"({"z":[{"y":1,"x":2}],"m":{"b":null,"a":true}})"),
         R"({"m":{"a":true,"b":null},"z":[{"x":2,"y":1}]})"},
        {"byte order: prefix first, upper case before lower, non-ASCII last",
         Json::parse(R"({"\u00e9":1,"b":2,"ab":3,"a":4,"B":5,"z":6})"),
         "{\"B\":5,\"a\":4,\"ab\":3,\"b\":2,\"z\":6,\"\u00e9\":1}"},
        {"one as a float", Json(1.0), "1.0"},
        {"integers", Json::parse("[0,-7,18446744073709551615]"), "[0,-7,18446744073709551615]"},
        {"shortest float", Json(0.1), "0.1"},
        {"escapes", Json(std::string("\"\\\b\f\n\r\t\x01\x1f/\u00e9\x7f")),
         "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\u00e9\x7f\""},
        {"empty containers", Json::parse(R"({"a":{},"b":[]})"), R"({"a":{},"b":[]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fingerprint_text(c.value), c.text) << c.name;
}

TEST(Fingerprint, HashOfTheCanonicalText) {
    EXPECT_EQ(value_fingerprint(Json::parse(R"({"b": [1, 2.5], "a": "x"})")),
              "66efddae6a97500318e4c6cdc4bc04149f340a165a7ef2d830393048b67b7a31");
    EXPECT_EQ(value_fingerprint(Json(1)), "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b");
    EXPECT_EQ(value_fingerprint(Json(1.0)),
              "d0ff5974b6aa52cf562bea5921840c032a860a91a3512f7fe8f768f6bbe005f6");
    EXPECT_EQ(value_fingerprint(Json::parse(R"({"a":1,"b":2})")),
              value_fingerprint(Json::parse(R"({"b":2,"a":1})")));
    EXPECT_NE(value_fingerprint(Json::parse("[1,2]")), value_fingerprint(Json::parse("[2,1]")));
    EXPECT_NE(value_fingerprint(Json("1")), value_fingerprint(Json(1)));
}

}  // namespace
}  // namespace calvedo
