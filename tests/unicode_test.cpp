/*
 * Checks the UTF-8 helpers on byte strings: finding the first malformed sequence, trimming by the
 * Unicode White_Space property, and cutting to a byte length without breaking a character.
 */
#include "base/text/unicode.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(Unicode, FirstInvalidByte) {
    struct Case {
        std::string text;
        std::optional<std::size_t> bad;
    };
    const Case cases[] = {
        {"plain ascii text that is long enough", std::nullopt},
        {"caf\xC3\xA9", std::nullopt},
        {"\xF0\x9F\x98\x80 emoji", std::nullopt},
        {"ab\xC0\xAF", 2},            // overlong slash
        {"abcdefgh\xED\xA0\x80", 8},  // encoded surrogate
        {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
        {"x\xE2\x82", 1},             // truncated
        {"\xFF", 0},
    };
    // The expected offset is where the bad sequence starts, not where it breaks off: "x\xE2\x82"
    // gives 1, its lead byte.
    for (const auto& c : cases)
        EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << c.text;
}

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 \t id \xC2\xA0\n"), "id");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "id"),
              "\xE2\x80\x8B"
              "id");  // zero width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Unicode, CutNeverSplitsACharacter) {
    std::string text = "ab\xE2\x82\xAC";  // "ab€"
    // The euro sign fills bytes 2 to 4, so a limit of 4 falls inside it and the cut backs up to 2.
    EXPECT_EQ(cut_at_char_boundary(text, 4), "ab");
    EXPECT_EQ(cut_at_char_boundary(text, 5), text);
    EXPECT_EQ(cut_at_char_boundary(text, 2), "ab");
}

}  // namespace
}  // namespace calvedo
