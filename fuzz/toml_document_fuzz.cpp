// TOML: the text renders back as it was read, a set value reads back from text that parses again, a
// removal takes only its entry, and toml++, an independent TOML 1.0 reader, reads what this reader reads:
// before every change and after it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <toml++/toml.h>

#include "base/text/unicode.hpp"
#include "core/doc/document.hpp"
#include "fuzz_support.hpp"
#include "support/tomlpp_json.hpp"

namespace calvedo::fuzz {
namespace {

// TOML lets a reader keep a CR LF inside a multi-line string or make it a LF; this reader keeps what the
// text holds, toml++ makes it a LF. Values are compared with every CR LF read as a LF.
Json with_lf(const Json& value) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.erase(at, 1);
        return Json(std::move(text));
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(with_lf(element));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [name, member] : value.items())
            out[with_lf(Json(name)).get<std::string>()] = with_lf(member);
        return out;
    }
    return value;
}

const TomlTree& tree_of(const Document& document) {
    return std::get<TomlTree>(document.content);
}

// Whether toml++ reads the text; when it does, it must read the values this reader reads.
bool tomlpp_agrees(std::string_view text, const TomlTree& ours) {
    // toml++ takes U+FEFF for white space where TOML allows only blanks and tabs (after the backslash that
    // ends a line of a multi-line string, say); such texts are not compared.
    if (text.find("\xEF\xBB\xBF") != std::string_view::npos) return false;
    ::toml::table theirs;
    try {
        theirs = ::toml::parse(text);
    } catch (const ::toml::parse_error&) {
        return false;
    }
    if (const auto values = testing::tomlpp_json(theirs))
        check(values_equal(with_lf(*values), with_lf(ours.to_json())), "toml++ reads the same values");
    return true;
}

// What a value reads back as once written: TOML has no null, which is written as the empty string.
Json as_written(const Json& value) {
    if (value.is_null()) return Json("");
    if (value.is_array() || value.is_object()) {
        Json out = value;
        for (auto& element : out)
            element = as_written(element);
        return out;
    }
    return value;
}

}  // namespace
}  // namespace calvedo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_document(FileFormat::toml, bytes);
    if (!parsed) {
        // toml++ may read what this reader refuses only where this reader refuses depth or TOML 1.1 text.
        if (!valid_utf8(bytes)) return 0;
        std::string_view text = bytes;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        std::string folded(text);
        for (std::size_t at; (at = folded.find("\r\n")) != std::string::npos;)
            folded.erase(at, 1);
        auto refused = TomlTree::parse(folded);
        if (refused) return 0;
        // toml++ skips a byte-order mark that a text holds twice, and takes U+FEFF for white space.
        if (folded.find("\xEF\xBB\xBF") != std::string::npos) return 0;
        bool theirs = true;
        try {
            (void)::toml::parse(folded);
        } catch (const ::toml::parse_error&) {
            theirs = false;
        }
        check(!theirs || refused.error().message.find("too deeply") != std::string::npos,
              "every text toml++ reads, this reader reads");
        return 0;
    }
    Document document = std::move(*parsed);
    if (renders_back_exactly(bytes, document))
        check(render_document(document) == bytes, "an unchanged document renders back byte for byte");
    const bool tomlpp_reads = tomlpp_agrees(tree_of(document).render(), tree_of(document));

    Choices choices(bytes);
    const auto values = edit_values();
    const auto paths = edit_paths(tree_of(document).to_json());
    for (int round = 0; round < 3; ++round) {
        const KeyPath& path = choices.pick(paths);
        const Document before = document;
        const std::string text_before = render_document(before);
        if (choices.next(3) == 0) {
            remove_value(document, path);
            check(!get_value(document, path), "a removed entry is gone");
            auto again = parse_document(FileFormat::toml, render_document(document));
            check(again.has_value(), "the text parses again after a removal");
            check(!get_value(*again, path), "a removed entry is gone from the text");
            check_others_kept(before, *again, paths, path, "a removal leaves every other entry as it was");
            if (tomlpp_reads)
                check(tomlpp_agrees(tree_of(*again).render(), tree_of(*again)),
                      "toml++ reads the text after a removal");
            continue;
        }
        const Json& value = choices.pick(values);
        if (!set_value(document, path, value)) {
            check(render_document(document) == text_before, "a failed set changes nothing");
            continue;
        }
        // A value that is already there (as NaN and the infinities read as null) is left as it is.
        const auto current = get_value(before, path);
        const Json expected = current && values_equal(*current, value) ? value : as_written(value);
        const auto now = get_value(document, path);
        check(now && values_equal(*now, expected), "a set value reads back", path, value);
        auto again = parse_document(FileFormat::toml, render_document(document));
        check(again.has_value(), "the text parses again after a set");
        const auto read = get_value(*again, path);
        check(read && values_equal(*read, expected), "a set value reads back from the text", path, value);
        if (tomlpp_reads)
            check(tomlpp_agrees(tree_of(*again).render(), tree_of(*again)),
                  "toml++ reads the text after a set");
    }
    return 0;
}
