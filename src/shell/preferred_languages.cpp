/*
 * Gathers locale names in order of preference, then turns each into a tag, dropping those that
 * give none and those that repeat an earlier tag.
 */
#include "shell/preferred_languages.hpp"

#include <algorithm>
#include <cctype>

namespace calvedo {

namespace {

// "pt_BR.UTF-8@euro" → "pt-BR"; none for C, POSIX and what is not a locale name.
std::string language_tag(std::string locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    for (char& c : locale) {
        if (c == '_') c = '-';
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
    }
    return locale;
}

std::string first_set(const EnvMap& env, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = env_value(env, name); value && !value->empty()) return *value;
    return {};
}

}  // namespace

std::vector<std::string> preferred_languages(const EnvMap& env) {
    const std::string locale = first_set(env, {"LC_ALL", "LC_MESSAGES", "LANG"});
    std::vector<std::string> candidates;
    // Asked of the locale itself, so with LC_ALL=C the LANGUAGE list is ignored and the result is
    // empty.
    if (!language_tag(locale).empty()) {
        const std::string list = first_set(env, {"LANGUAGE"});
        std::size_t start = 0;
        while (start <= list.size() && !list.empty()) {
            // Without a further colon, find gives npos and min clamps it to the size; start then
            // becomes size + 1 and ends the loop. "de:en" gives "de" and "en"; an empty entry is
            // dropped below.
            const std::size_t end = std::min(list.find(':', start), list.size());
            candidates.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    candidates.push_back(locale);

    std::vector<std::string> tags;
    for (const std::string& candidate : candidates) {
        std::string tag = language_tag(candidate);
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    return tags;
}

}  // namespace calvedo
