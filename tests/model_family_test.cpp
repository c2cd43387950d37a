#include "core/tools/model_family.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace calvedo {
namespace {

TEST(ModelFamily, ClassifiesByLowerCasedPrefixAndExcludedWords) {
    struct Case {
        std::string id;
        ModelFamily family;
    };
    const Case cases[] = {
        {"claude-opus-4-1", ModelFamily::claude},
        {"Claude-Opus-4-1", ModelFamily::claude},
        {"GPT-5", ModelFamily::gpt},
        {"deepseek-chat", ModelFamily::deepseek},
        {"kimi-k2", ModelFamily::kimi},
        {"gemini-2.5-pro", ModelFamily::gemini},
        // Special models that carry a chat prefix.
        {"gpt-4o-audio-preview", ModelFamily::none},
        {"gpt-image-1", ModelFamily::none},
        {"gpt-4o-realtime-preview", ModelFamily::none},
        {"gpt-4o-mini-tts", ModelFamily::none},
        {"text-embedding-3-small", ModelFamily::none},
        {"gpt-4o-transcribe", ModelFamily::none},
        {"deepseek-ocr", ModelFamily::none},
        {"gemini-2.0-flash-VIDEO", ModelFamily::none},
        {"claude-IMAGE-x", ModelFamily::none},
        // A prefix needs its hyphen and must come first.
        {"claude", ModelFamily::none},
        {"gpt4", ModelFamily::none},
        {"o3-mini", ModelFamily::none},
        {"my-claude-3", ModelFamily::none},
        {"", ModelFamily::none},
        // Only ASCII letters are folded: a non-ASCII look-alike stays foreign.
        {"\xC4\x86laude-x", ModelFamily::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model_family(c.id), c.family) << c.id;
}

TEST(ModelFamily, OrderPutsNoFamilyFirstThenFamiliesEachDescending) {
    struct Case {
        std::string a;
        std::string b;
        bool a_first;
    };
    const Case cases[] = {
        {"claude-sonnet-4-5", "claude-sonnet-4", true},  // a proper prefix is the smaller one
        {"claude-sonnet-4", "claude-sonnet-4-5", false},
        {"gpt-5", "gpt-4o", true},
        {"o3-mini", "claude-opus-4-1", true},  // ids of no family come first
        {"claude-opus-4-1", "o3-mini", false},
        {"zeta", "alpha", true},  // no family: descending too
        {"claude-a", "gpt-z", true},
        {"gpt-z", "claude-a", false},
        {"deepseek-chat", "kimi-k2", true},
        {"kimi-k2", "gemini-2.5-pro", true},
        {"gemini-2.5-pro", "gpt-4o", false},
        {"Claude-Z", "claude-a", false},  // bytes: 'C' < 'c'
        {"gpt-\xC3\xA9", "gpt-z", true},  // bytes compare unsigned: 0xC3 > 'z'
        {"gpt-5", "gpt-5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_model_ids(c.a, c.b), c.a_first) << c.a << " vs " << c.b;
}

TEST(ModelFamily, OfferedListSortsFiltersAndDedupes) {
    const std::vector<std::string> cached = {"gpt-4o",          "claude-haiku-4-5", "gemini-2.5-pro",
                                             "claude-opus-4-1", "kimi-k2",          "deepseek-chat",
                                             "claude-haiku-4-5"};
    EXPECT_EQ(offered_models(cached, {}),
              (std::vector<std::string>{"claude-opus-4-1", "claude-haiku-4-5", "gpt-4o", "deepseek-chat",
                                        "kimi-k2", "gemini-2.5-pro"}));
    EXPECT_TRUE(offered_models({}, {}).empty());
    EXPECT_TRUE(offered_models({"o3-mini", "gpt-image-1", "text-embedding-3-small"}, {}).empty());
}

TEST(ModelFamily, HiddenPrefixesAreByteWiseAndCaseSensitive) {
    const std::vector<std::string> cached = {"gemini-2.0-flash", "gemini-2.5-pro", "Claude-Opus-4-1"};
    struct Case {
        std::vector<std::string> hidden;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {{"gemini-2.0"}, {"Claude-Opus-4-1", "gemini-2.5-pro"}},
        {{"Gemini-"}, {"Claude-Opus-4-1", "gemini-2.5-pro", "gemini-2.0-flash"}},
        {{"claude-"}, {"Claude-Opus-4-1", "gemini-2.5-pro", "gemini-2.0-flash"}},  // the id keeps its case
        {{"Claude-", "gemini-2.5"}, {"gemini-2.0-flash"}},
        {{""}, {}},  // an empty prefix begins every id
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered_models(cached, c.hidden), c.offered);
}

// Random ids drawn from a small alphabet so that families, prefixes and duplicates collide often.
std::vector<std::string> random_ids(std::mt19937& rng, std::size_t count) {
    static const std::vector<std::string> stems = {"claude-", "gpt-", "GPT-", "deepseek-", "kimi-",
                                                   "gemini-", "o3-",  "",     "gpt-image-"};
    static const std::string tails = "45ab-.\xC3";
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = stems[rng() % stems.size()];
        const std::size_t length = rng() % 4;
        for (std::size_t k = 0; k < length; ++k)
            id += tails[rng() % tails.size()];
        ids.push_back(id);
    }
    return ids;
}

TEST(ModelFamily, OrderIsTotalAndSortAgreesWithIt) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> ids = random_ids(rng, 3 + rng() % 25);
        for (const auto& a : ids) {
            EXPECT_FALSE(compare_model_ids(a, a)) << a;
            for (const auto& b : ids) {
                const bool ab = compare_model_ids(a, b);
                const bool ba = compare_model_ids(b, a);
                if (a == b) continue;
                EXPECT_NE(ab, ba) << a << " / " << b;  // exactly one sorts first
                for (const auto& c : ids) {
                    if (ab && compare_model_ids(b, c)) {
                        EXPECT_TRUE(compare_model_ids(a, c)) << a << " / " << b << " / " << c;
                    }
                }
            }
        }
        std::vector<std::string> sorted = ids;
        sort_models(sorted);
        EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), ids.begin(), ids.end()));
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_FALSE(compare_model_ids(sorted[i], sorted[i - 1])) << sorted[i - 1] << " / " << sorted[i];

        // The offered list is the sorted chat ids, each once, whatever the list's length.
        const std::vector<std::string> offered = offered_models(ids, {});
        std::vector<std::string> expected;
        for (const auto& id : sorted)
            if (model_family(id) != ModelFamily::none && (expected.empty() || expected.back() != id))
                expected.push_back(id);
        EXPECT_EQ(offered, expected);
    }
}

}  // namespace
}  // namespace calvedo
