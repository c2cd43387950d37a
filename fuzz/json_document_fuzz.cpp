// JSON with comments: the text renders back as it was read, a set value reads back from text that parses
// again, a removal takes only its member and keeps strict JSON strict, and the JSON library reads every
// strict JSON text as this reader does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/doc/document.hpp"
#include "fuzz_support.hpp"

namespace calvedo::fuzz {
namespace {

// The whole root value, read by wrapping the text in one more object; none when that is too deep to read.
std::optional<Json> root_of(const Document& document) {
    const std::string text = "{\"root\":\n" + std::get<JsoncTree>(document.content).render() + "\n}";
    auto tree = JsoncTree::parse(text);
    if (!tree) return std::nullopt;
    return tree->get({"root"});
}

bool strict_json(std::string_view bytes) {
    // The library takes a NUL byte for the end of the text.
    return bytes.find('\0') == std::string_view::npos && Json::accept(bytes);
}

void agrees_with_json_library(std::string_view bytes, const std::expected<Document, DocError>& ours) {
    if (bytes.find('\0') != std::string_view::npos) return;
    // Past the editor's limit (512 levels with members counted, so never fewer than 256 of the library's)
    // only the refusal is checked: the library would build the whole depth, and copying it recurses.
    const auto depth = json_depth(bytes);
    if (depth && *depth > 512) {
        check(!ours, "a text nested past the limit is refused");
        return;
    }
    const Json theirs = Json::parse(bytes, nullptr, false);
    if (theirs.is_discarded()) return;
    if (!ours) {
        if (ours.error().kind == DocError::Kind::not_container) {
            check(!theirs.is_object(), "a strict JSON object reads as an object");
            return;
        }
        std::string_view text = bytes;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        const auto tree = JsoncTree::parse(text);
        check(!tree && tree.error().message.find("nesting") != std::string::npos,
              "every strict JSON text that is not too deep reads");
        return;
    }
    check(theirs.is_object(), "what reads as an object is one for the JSON library");
    if (const auto root = root_of(*ours))
        check(values_equal(*root, theirs), "the JSON library reads the same values");
}

}  // namespace
}  // namespace calvedo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calvedo;
    using namespace calvedo::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_document(FileFormat::json, bytes);
    agrees_with_json_library(bytes, parsed);
    if (!parsed) return 0;
    Document document = std::move(*parsed);
    if (renders_back_exactly(bytes, document))
        check(render_document(document) == bytes, "an unchanged document renders back byte for byte");

    Choices choices(bytes);
    const auto values = edit_values();
    const auto paths = edit_paths(root_of(document).value_or(Json::object()));
    for (int round = 0; round < 3; ++round) {
        const KeyPath& path = choices.pick(paths);
        const Document before = document;
        const std::string text_before = render_document(before);
        const bool was_strict = strict_json(text_before);
        if (choices.next(3) == 0) {
            remove_value(document, path);
            check(!get_value(document, path), "a removed member is gone");
            const std::string text = render_document(document);
            auto again = parse_document(FileFormat::json, text);
            check(again.has_value(), "the text parses again after a removal");
            check(!get_value(*again, path), "a removed member is gone from the text");
            check_others_kept(before, *again, paths, path, "a removal leaves every other member as it was");
            if (was_strict) check(strict_json(text), "a removal keeps strict JSON strict");
            continue;
        }
        const Json& value = choices.pick(values);
        if (!set_value(document, path, value)) {
            check(render_document(document) == text_before, "a failed set changes nothing");
            continue;
        }
        const auto now = get_value(document, path);
        check(now && values_equal(*now, value), "a set value reads back", path, value);
        const std::string text = render_document(document);
        auto again = parse_document(FileFormat::json, text);
        check(again.has_value(), "the text parses again after a set");
        const auto read = get_value(*again, path);
        check(read && values_equal(*read, value), "a set value reads back from the text", path, value);
        if (was_strict) check(strict_json(text), "a set keeps strict JSON strict");
    }
    return 0;
}
