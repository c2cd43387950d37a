// Env files: the text renders back as it was read, a set value reads back from the text, and a change
// touches no other name (no line of a value over several lines is ever taken for an assignment of its own,
// and no value becomes a second assignment).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "base/text/unicode.hpp"
#include "core/doc/document.hpp"
#include "fuzz_support.hpp"

namespace calvedo::fuzz {
namespace {

std::map<std::string, std::string> assignments(const Document& document) {
    std::map<std::string, std::string> out;
    for (auto& entry : env_entries(std::get<EnvLines>(document.content).lines))
        out[entry.name] = std::move(entry.value);
    return out;
}

// A quote opened on a line and never closed: where such a value ends depends on every quote after it, so a
// removal further down may move that end. dotenv reads such a file the same way.
bool quote_left_open(const Document& document) {
    const auto& lines = std::get<EnvLines>(document.content).lines;
    for (const auto& entry : env_entries(lines)) {
        if (entry.count != 1 || entry.quote != 0) continue;
        const std::string_view line = lines[entry.first];
        if (entry.value_begin < line.size() &&
            std::string_view("\"'`").find(line[entry.value_begin]) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace
}  // namespace calvedo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_document(FileFormat::env, bytes);
    if (!parsed) return 0;  // not UTF-8
    Document document = std::move(*parsed);
    // Every line is written with its line break, the last one too.
    if (renders_back_exactly(bytes, document) && bytes.ends_with('\n'))
        check(render_document(document) == bytes, "an unchanged document renders back byte for byte");

    Choices choices(bytes);
    std::vector<KeyPath> names = {{"GEMINI_API_KEY"}, {"GOOGLE_GEMINI_BASE_URL"}};
    for (const auto& [name, value] : assignments(document))
        names.push_back({name});
    std::vector<Json> values;
    for (const Json& value : edit_values())
        if (value.is_string()) values.push_back(value);
    // A value from the input itself: quotes, comments and line breaks the table above lacks.
    const std::size_t cut = choices.next(bytes.size() + 1);
    values.push_back(Json(std::string(bytes.substr(cut, 48))));

    for (int round = 0; round < 3; ++round) {
        const KeyPath& path = choices.pick(names);
        auto others = assignments(document);
        others.erase(path[0]);
        const std::string text_before = render_document(document);
        const bool open_quote = quote_left_open(document);
        if (choices.next(3) == 0) {
            remove_value(document, path);
            auto again = parse_document(FileFormat::env, render_document(document));
            check(again.has_value() && !get_value(*again, path), "a removed name is gone from the text");
            if (!open_quote)
                check(assignments(*again) == others, "a removal leaves every other name as it was", path,
                      Json());
            continue;
        }
        const Json& value = choices.pick(values);
        if (!valid_utf8(value.get_ref<const std::string&>())) continue;
        if (!set_value(document, path, value)) {
            check(render_document(document) == text_before, "a failed set changes nothing");
            continue;
        }
        auto again = parse_document(FileFormat::env, render_document(document));
        check(again.has_value(), "the text parses again");
        check(get_value(*again, path) == value, "a set value reads back from the text");
        auto now = assignments(*again);
        now.erase(path[0]);
        check(now == others, "a set leaves every other name as it was", path, value);
    }
    return 0;
}
