#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/unicode.hpp"
#include "core/doc/document.hpp"
#include "core/engine/record_fields.hpp"
#include "core/tools/catalog.hpp"

namespace calvedo::testing {

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Nothing in the document but what a file the program created would have held: no member, no comment.
inline bool holds_nothing(const Document& document) {
    const std::string text = render_document(document);
    switch (document.format()) {
        case FileFormat::json:
            return std::get<JsoncTree>(document.content).root_is_empty_object() &&
                   text.find("//") == std::string::npos && text.find("/*") == std::string::npos;
        case FileFormat::toml:
            return trim_white_space(text).empty();
        case FileFormat::env:
            for (const auto& line : std::get<EnvLines>(document.content).lines)
                if (!trim_white_space(line).empty()) return false;
            return true;
    }
    return false;
}

// A TOML table that the original only implied through its sub-tables ([providers.x] without [providers])
// gets its own header once the plan puts a value directly in it, and the header stays when that value is
// taken out again. Such a header (with the blank line before it) is the plan's, not a change to the rest.
inline std::string without_new_parent_headers(const FilePlan& plan, std::string text,
                                              const std::string& original) {
    const std::string nl = original.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    for (const auto& patch : plan.patches) {
        std::string dotted;
        for (std::size_t n = 0; n + 1 < patch.path.size(); ++n) {
            dotted += (n ? "." : "") + patch.path[n];
            const std::string header = "[" + dotted + "]" + nl;
            if (original.find(nl + header) != std::string::npos) continue;
            for (auto at = text.find(nl + nl + header); at != std::string::npos;
                 at = text.find(nl + nl + header))
                text.erase(at + nl.size(), header.size() + nl.size());
        }
    }
    return text;
}

// Every planned value is in the file exactly as planned (member order included) and every planned removal
// is gone.
inline void expect_planned_values(const FilePlan& plan, const Document& result) {
    for (const auto& patch : plan.patches) {
        SCOPED_TRACE(Json(patch.path).dump());
        auto value = get_value(result, patch.path);
        if (!patch.value) {
            EXPECT_FALSE(value.has_value()) << value->dump();
            continue;
        }
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->dump(), patch.value->dump());
    }
}

// Everything the plan does not name is as it was, byte for byte. Both texts lose the planned keys (and the
// result the containers the original lacked, once they are empty), so what remains must render alike: a
// changed neighbour, a lost comment, a moved member or a second byte-order mark shows up as a difference.
// An original without content must leave nothing at all. An object written on one line is broken into lines
// when it receives a member, so for files written that way only the values (member order included) can be
// compared.
enum class Compare { bytes, values };
inline void expect_rest_unchanged(const FilePlan& plan, const std::optional<std::string>& original,
                                  const std::string& result, Compare compare = Compare::bytes) {
    auto before = parse_document(plan.format, original);
    auto after = parse_document(plan.format, result);
    ASSERT_TRUE(before && after);
    std::vector<KeyPath> created;
    for (const auto& patch : plan.patches)
        for (auto& parent : missing_parents(*before, patch.path))
            if (std::find(created.begin(), created.end(), parent) == created.end()) created.push_back(parent);
    for (const auto& patch : plan.patches) {
        remove_value(*before, patch.path);
        remove_value(*after, patch.path);
    }
    std::stable_sort(created.begin(), created.end(),
                     [](const KeyPath& a, const KeyPath& b) { return a.size() > b.size(); });
    for (const auto& parent : created) {
        auto value = get_value(*after, parent);
        if (value && value->is_object() && value->empty()) remove_value(*after, parent);
    }
    if (!original || trim_white_space(*original).empty()) {
        EXPECT_TRUE(holds_nothing(*after)) << render_document(*after);
    } else if (compare == Compare::bytes) {
        std::string rest = render_document(*after);
        const std::string expected = render_document(*before);
        if (plan.format == FileFormat::toml) rest = without_new_parent_headers(plan, rest, expected);
        EXPECT_EQ(rest, expected) << "result:\n" << result;
    } else {
        auto rest_after = Json::parse(render_document(*after), nullptr, false);
        auto rest_before = Json::parse(render_document(*before), nullptr, false);
        ASSERT_FALSE(rest_before.is_discarded());
        EXPECT_EQ(rest_after.dump(), rest_before.dump()) << "result:\n" << result;
    }
}

// The mark and the CR LF line breaks of the original hold for the whole result, added lines included.
inline void expect_line_style_kept(const std::optional<std::string>& original, const std::string& result) {
    const bool bom = original && original->starts_with(kBom);
    EXPECT_EQ(result.starts_with(kBom), bom);
    EXPECT_FALSE(result.substr(bom ? kBom.size() : 0).starts_with(kBom)) << "second mark";
    const bool crlf = original && original->find("\r\n") != std::string::npos;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i] != '\n') continue;
        EXPECT_EQ(i > 0 && result[i - 1] == '\r', crlf) << "line break at byte " << i << " of\n" << result;
        if ((i > 0 && result[i - 1] == '\r') != crlf) break;
    }
}

}  // namespace calvedo::testing
