#include "core/tools/model_family.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text/ascii.hpp"

namespace calvedo {

namespace {

// Service ids like "gpt-4o-audio-preview" carry a chat prefix but cannot serve a coding tool.
constexpr std::array<std::string_view, 8> kExcludedWords = {
    "image", "audio", "realtime", "tts", "embedding", "transcribe", "video", "ocr",
};

constexpr std::array<std::pair<std::string_view, ModelFamily>, 5> kFamilyPrefixes = {{
    {"claude-", ModelFamily::claude},
    {"gpt-", ModelFamily::gpt},
    {"deepseek-", ModelFamily::deepseek},
    {"kimi-", ModelFamily::kimi},
    {"gemini-", ModelFamily::gemini},
}};

}  // namespace

ModelFamily model_family(std::string_view id) {
    const std::string lower = ascii_lower(id);
    for (std::string_view word : kExcludedWords)
        if (lower.find(word) != std::string::npos) return ModelFamily::none;
    for (const auto& [prefix, family] : kFamilyPrefixes)
        if (lower.starts_with(prefix)) return family;
    return ModelFamily::none;
}

bool compare_model_ids(std::string_view a, std::string_view b) {
    const auto fa = static_cast<unsigned>(model_family(a));
    const auto fb = static_cast<unsigned>(model_family(b));
    const unsigned none = static_cast<unsigned>(ModelFamily::none);
    if (fa == none && fb != none) return true;
    if (fb == none && fa != none) return false;
    // string_view compares bytes as unsigned char, which is the plain byte order asked for.
    if (fa == fb) return b < a;
    return fa < fb;
}

void sort_models(std::vector<std::string>& ids) {
    std::stable_sort(ids.begin(), ids.end(),
                     [](const std::string& a, const std::string& b) { return compare_model_ids(a, b); });
}

std::vector<std::string> offered_models(const std::vector<std::string>& cached_ids,
                                        const std::vector<std::string>& hidden_prefixes) {
    std::vector<std::string> kept;
    for (const std::string& id : cached_ids) {
        if (model_family(id) == ModelFamily::none) continue;
        const bool hidden = std::ranges::any_of(
            hidden_prefixes, [&](const std::string& prefix) { return id.starts_with(prefix); });
        if (!hidden) kept.push_back(id);
    }
    sort_models(kept);
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

}  // namespace calvedo
