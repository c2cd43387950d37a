#include <gtest/gtest.h>

#include "base/text/utf16.hpp"

namespace calvedo {
namespace {

struct Utf16Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Texts that go both ways unchanged: the Windows interfaces see exactly these code units.
TEST(Utf16Text, WellFormedTextsGoBothWaysUnchanged) {
    const Utf16Case cases[] = {
        {"empty", "", u""},
        {"ascii", "api-key.io.calvedo-api.desktop", u"api-key.io.calvedo-api.desktop"},
        {"two-byte", "Jos\xC3\xA9", u"Jos\u00E9"},
        {"three-byte", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", u"\u043A\u043B\u044E\u0447"},
        {"astral as a surrogate pair", "cv-\xF0\x9F\x94\x91", u"cv-\xD83D\xDD11"},
        {"nul inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.name;
        EXPECT_EQ(strict_utf8_from_utf16(c.utf16), c.utf8) << c.name;
    }
}

// Names are shown with replacement characters; a secret that is not text must not pass for another key.
TEST(Utf16Text, DamagedTextIsReplacedOrRefused) {
    EXPECT_EQ(utf16_from_utf8("a\xFF"
                              "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf16_from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is ill-formed
    const std::u16string lone_high(u"x\xD83Dy", 3);
    const std::u16string lone_low(u"\xDD11", 1);
    const std::u16string swapped(u"\xDD11\xD83D", 2);
    EXPECT_EQ(utf8_from_utf16(lone_high), "x\xEF\xBF\xBDy");
    EXPECT_EQ(utf8_from_utf16(swapped), "\xEF\xBF\xBD\xEF\xBF\xBD");
    for (const auto& damaged : {lone_high, lone_low, swapped})
        EXPECT_FALSE(strict_utf8_from_utf16(damaged).has_value());
}

}  // namespace
}  // namespace calvedo
