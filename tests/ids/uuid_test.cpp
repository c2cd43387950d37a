#include "base/ids/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

namespace calvedo {
namespace {

constexpr std::string_view kCanonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ParsesEveryAcceptedFormToTheSameValue) {
    const char* forms[] = {
        "67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8",
        "67E5504410b1426F9247BB680E5FE0C8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
    };
    for (const char* form : forms) {
        EXPECT_EQ(parse_uuid(form), std::optional<std::string>(kCanonical)) << form;
    }
}

TEST(Uuid, RefusesNearMisses) {
    const char* bad[] = {
        "",
        "67e55044-10b1-426f-9247-bb680e5fe0c",    // one digit short
        "67e55044-10b1-426f-9247-bb680e5fe0c8a",  // one digit long
        "67e5504410b1-426f-9247-bb680e5fe0c8-",   // hyphens in the wrong places
        "67e55044-10b1-426f-9247-bb680e5fe0cg",   // not a hex digit
        " 67e55044-10b1-426f-9247-bb680e5fe0c8",  // white space is the caller's to strip
        "{67e5504410b1426f9247bb680e5fe0c8}",     // braced form is hyphenated
        "{67e55044-10b1-426f-9247-bb680e5fe0c8",  // unclosed brace
        "urn:uid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "+7e55044-10b1-426f-9247-bb680e5fe0c8",
    };
    for (const char* text : bad)
        EXPECT_FALSE(parse_uuid(text)) << text;
}

TEST(Uuid, RandomIsVersion4HyphenatedLowerCaseAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = random_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                ASSERT_EQ(id[k], '-') << id;
            } else {
                ASSERT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
        EXPECT_TRUE(parse_uuid(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace calvedo
