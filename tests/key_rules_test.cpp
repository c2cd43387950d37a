#include "core/keys/key_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calvedo {
namespace {

constexpr std::string_view kPrefix = "cv-";

struct NormalizeCase {
    const char* name;
    std::string pasted;
    std::string expected;
};

TEST(NormalizeKey, CleansPastedText) {
    const NormalizeCase cases[] = {
        {"bare key with prefix", "cv-abcdef123456", "cv-abcdef123456"},
        {"prefix added", "abcdef123456", "cv-abcdef123456"},
        {"bearer label, blank, line break, curly quotes", "Bearer \u201Ccv-abc123def456\u201D\r\n",
         "cv-abc123def456"},
        {"bearer in any case with colons", "bEaReR::: cv-abc", "cv-abc"},
        {"colons after bearer only, not elsewhere", "bearer:abc:def", "cv-abc:def"},
        {"bearer glued to the key", "bearercv-abc", "cv-abc"},
        {"key whose own text begins with bearer loses it", "bearerish-key", "cv-ish-key"},
        {"bearer removed once only", "bearerbearer", "cv-bearer"},
        {"bearer alone", "Bearer", ""},
        {"bearer and colons alone", " BEARER : : ", ""},
        {"only blanks and quotes", " \"'`,\u201C\u201D ", ""},
        {"empty", "", ""},
        {"dropped everywhere, not only at the ends", "cv-ab c\td\"e'f,g`h\u200Bi\uFEFFj", "cv-abcdefghij"},
        {"every white-space character",
         "cv-a\u0020\u0085\u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000b\v\f", "cv-ab"},
        {"C0 and C1 controls and DEL", std::string("cv-a\x01\x1F\x7F", 7) + "\u0080\u009F" + "b", "cv-ab"},
        {"NUL byte dropped", std::string("cv-a\0b", 6), "cv-ab"},
        {"prefix compared case-sensitively", "CV-abc", "cv-CV-abc"},
        {"prefix inside the key is not enough", "xcv-abc", "cv-xcv-abc"},
        {"characters beside the drop set are kept", "cv-\u00E9\u200C\u2060\u00AD",
         "cv-\u00E9\u200C\u2060\u00AD"},
        {"other quotes are kept", "\u2018cv-abc\u2019", "cv-\u2018cv-abc\u2019"},
        {"prefix appears only after cleaning", "\u201Ccv-abc\u201D", "cv-abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_key(c.pasted, kPrefix), c.expected);
    }
}

// Bytes that are not UTF-8 are kept as they are, so the shape rule refuses the key instead of a
// different key being stored. A broken sequence must not swallow the characters after it.
TEST(NormalizeKey, KeepsBytesThatAreNotUtf8) {
    const NormalizeCase cases[] = {
        {"lone continuation byte", "cv-ab\x80xyz", "cv-ab\x80xyz"},
        {"truncated sequence before a blank", "cv-ab\xE2\x80 xyz", "cv-ab\xE2\x80xyz"},
        {"overlong blank is not a blank", "cv-ab\xC0\xA0xyz", "cv-ab\xC0\xA0xyz"},
        {"overlong NUL is not a control", "cv-ab\xC0\x80xyz", "cv-ab\xC0\x80xyz"},
        {"encoded surrogate", "cv-ab\xED\xA0\x80xyz", "cv-ab\xED\xA0\x80xyz"},
        {"beyond U+10FFFF", "cv-ab\xF4\x90\x80\x80xyz", "cv-ab\xF4\x90\x80\x80xyz"},
        {"truncated zero-width space at the end", "cv-abc\xE2\x80", "cv-abc\xE2\x80"},
        {"lead byte then a real zero-width space",
         "cv-a\xE2\xE2\x80\x8B"
         "b",
         "cv-a\xE2"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = normalize_key(c.pasted, kPrefix);
        EXPECT_EQ(key, c.expected);
        EXPECT_FALSE(key_shape_ok(key));
    }
}

TEST(KeyShape, LengthAndCharacters) {
    const struct {
        const char* name;
        std::string key;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"11 bytes", "cv-" + std::string(8, 'a'), false},
        {"12 bytes", "cv-" + std::string(9, 'a'), true},
        {"256 bytes", "cv-" + std::string(253, 'a'), true},
        {"257 bytes", "cv-" + std::string(254, 'a'), false},
        {"every printable ASCII character", "!~" + std::string("cv-0123456789") + "{|}", true},
        {"blank inside", "cv-abcd efghij", false},
        {"DEL", "cv-abcdefghij\x7F", false},
        {"tab", "cv-abcdefghij\t", false},
        {"non-ASCII letter", "cv-abcdefgh\u00E9", false},
        {"12 bytes but only 11 characters", "cv-abcdefg\u00E9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_shape_ok(c.key), c.ok);
    }
}

TEST(KeyShape, CountsTheAddedPrefix) {
    EXPECT_FALSE(key_shape_ok(normalize_key("abcdefgh", kPrefix)));  // 11 with the prefix
    EXPECT_TRUE(key_shape_ok(normalize_key("abcdefghi", kPrefix)));  // 12 with the prefix
    EXPECT_FALSE(key_shape_ok(normalize_key(" bearer ", kPrefix)));
}

TEST(MaskKey, ShowsEndsOfLongAsciiKeysOnly) {
    const struct {
        const char* name;
        std::string key;
        std::string mask;
    } cases[] = {
        {"16 bytes", "cv-abcdefghijklm", "cv-abc\u2026jklm"},
        {"long key", "cv-0123456789abcdefghijklmnopqrstuvwxyz", "cv-012\u2026wxyz"},
        {"15 bytes", "cv-abcdefghijkl", "cv-\u2026"},
        {"empty", "", "cv-\u2026"},
        {"16 bytes with a non-ASCII character", "cv-abcdefghij\u00E9k", "cv-\u2026"},
        {"long, non-ASCII only at the end", "cv-abcdefghijklmnop\u00E9", "cv-\u2026"},
        {"a key stored without the prefix", "sk-abcdefghijklmnop", "sk-abc\u2026mnop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mask_key(c.key, kPrefix), c.mask);
    }
}

TEST(ClassifyFailure, FirstMatchingRuleWins) {
    const struct {
        const char* name;
        std::uint16_t status;
        std::string body;
        FailKind kind;
    } cases[] = {
        {"balance marker beats 401", 401, R"({"error":{"code":"insufficient_quota"}})", FailKind::balance},
        {"balance marker beats 404", 404, "insufficient_balance", FailKind::balance},
        {"user quota marker on 500", 500, "INSUFFICIENT_USER_QUOTA", FailKind::balance},
        {"balance marker beats 200", 200, "insufficient_quota", FailKind::balance},
        {"401 unavailable in upper case", 401, "API KEY STATUS IS UNAVAILABLE", FailKind::off},
        {"401 expired", 401, "the key Has Expired", FailKind::expired},
        {"401 quota exhausted", 401, "key quota is exhausted", FailKind::quota},
        {"401 budget exhausted", 401, "Budget Is Exhausted", FailKind::quota},
        {"401 off beats expired", 401, "status is unavailable and has expired", FailKind::off},
        {"401 expired beats quota", 401, "has expired; quota is exhausted", FailKind::expired},
        {"401 quota beats database", 401, "quota is exhausted database query error", FailKind::quota},
        {"401 database error", 401, "Database Query Error", FailKind::busy},
        {"401 plain", 401, "", FailKind::bad},
        {"401 model marker means nothing", 401, "model_not_found", FailKind::bad},
        {"402", 402, "", FailKind::balance},
        {"403", 403, "model_not_found", FailKind::denied},
        {"404", 404, "", FailKind::model},
        {"500 model_not_found", 500, "Model_Not_Found", FailKind::model},
        {"503 no available channel", 503, "No Available Channel for model x", FailKind::model},
        {"400", 400, "", FailKind::model},
        {"422 empty body", 422, "", FailKind::model},
        {"429", 429, "rate limited", FailKind::busy},
        {"500", 500, "", FailKind::busy},
        {"0", 0, "", FailKind::busy},
        {"401 marker split by a blank", 401, "has  expired", FailKind::bad},
        {"non-ASCII letters are not folded", 401, "HAS EXP\u0130RED", FailKind::bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fail_kind_word(classify_failure(c.status, c.body)), fail_kind_word(c.kind));
    }
}

}  // namespace
}  // namespace calvedo
