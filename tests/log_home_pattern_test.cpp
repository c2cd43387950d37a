#include "core/diag/home_pattern.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(LogHomePattern, Text) {
    struct Case {
        const char* name;
        std::string home;
        std::string pattern;
    };
    const Case cases[] = {
        {"windows profile", R"(C:\Users\My User)", R"((?i)C:[\\/]+Users[\\/]+My(?: |%20)User)"},
        {"linux home", "/root", R"((?i)[\\/]+root)"},
        {"empty pieces join too", "/home//a/", R"((?i)[\\/]+home[\\/]+[\\/]+a[\\/]+)"},
        {"pattern syntax is escaped", "/h.o+m*e?(x)|[y]{z}^$#&-~",
         R"((?i)[\\/]+h\.o\+m\*e\?\(x\)\|\[y\]\{z\}\^\$\#\&\-\~)"},
        {"invalid byte", "/h\xFFx", "(?i)[\\\\/]+h\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(home_pattern_text(c.home), c.pattern);
    }
}

TEST(LogHomePattern, MatchesOnlyTheHomeFolder) {
    struct Case {
        const char* name;
        std::string home;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"syntax characters are literal", "/h.m+", "/h.m+/x /hXmm/x", "~/x /hXmm/x"},
        {"Unicode case folding", "/home/\xC3\xA9mile", "/HOME/\xC3\x89MILE/x", "~/x"},
        {"%20 only for blanks", "/a b", "/a%20b /a%20%20b", "~ /a%20%20b"},
        {"slashes inside the home", "/a/b", "\\a\\\\b/a//b", "~~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pattern = HomePattern::compile(c.home);
        ASSERT_TRUE(pattern.has_value());
        MatchScratch scratch;
        std::string text = c.text;
        ASSERT_TRUE(pattern->shorten(text, scratch));
        EXPECT_EQ(text, c.expected);
    }
}

}  // namespace
}  // namespace calvedo
