#include "core/doc/document.hpp"

#include <algorithm>

#include "base/text/unicode.hpp"
#include "core/doc/atomic_file.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A json file with nothing in it reads as an empty object, so that the first setting can go in.
constexpr std::string_view kEmptyJsonText = "{}\n";

std::uint64_t line_at(std::string_view text, std::optional<std::size_t> offset) {
    if (!offset) return 1;
    const std::size_t end = std::min(*offset, text.size());
    return 1 + static_cast<std::uint64_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

std::string fold_crlf(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        folded += text[i];
    }
    return folded;
}

std::string expand_lf(std::string_view text) {
    std::string expanded;
    expanded.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') expanded += '\r';
        expanded += c;
    }
    return expanded;
}

}  // namespace

std::expected<Document, DocError> parse_document(FileFormat format, std::optional<std::string_view> bytes) {
    std::string_view raw = bytes.value_or(std::string_view());
    if (auto bad = first_invalid_utf8(raw)) return std::unexpected(DocError::parse(line_at(raw, *bad)));

    const bool bom = raw.starts_with(kByteOrderMark);
    if (bom) raw.remove_prefix(kByteOrderMark.size());
    const bool crlf = raw.find("\r\n") != std::string_view::npos;
    const std::string text = crlf ? fold_crlf(raw) : std::string(raw);
    const bool was_empty = trim_white_space(text).empty();

    switch (format) {
        case FileFormat::json: {
            const std::string_view given = was_empty ? kEmptyJsonText : std::string_view(text);
            auto tree = JsoncTree::parse(given);
            if (!tree) return std::unexpected(DocError::parse(line_at(given, tree.error().offset)));
            if (!tree->root_is_object()) return std::unexpected(DocError::not_container("root"));
            return Document{std::move(*tree), crlf, bom, was_empty};
        }
        case FileFormat::toml: {
            auto tree = TomlTree::parse(text);
            if (!tree) return std::unexpected(DocError::parse(line_at(text, tree.error().offset)));
            return Document{std::move(*tree), crlf, bom, was_empty};
        }
        case FileFormat::env:
            return Document{parse_env_text(text), crlf, bom, was_empty};
    }
    return std::unexpected(DocError::parse(1));
}

std::optional<Document> open_document(const std::filesystem::path& path, FileFormat format,
                                      const FileOps& ops) {
    auto bytes = read_file_bytes(path, ops);
    if (!bytes || !bytes->has_value()) return std::nullopt;
    auto document = parse_document(format, **bytes);
    if (!document) return std::nullopt;
    return std::move(*document);
}

std::optional<Json> get_value(const Document& document, const KeyPath& path) {
    if (path.empty()) return std::nullopt;
    return std::visit(
        [&](const auto& content) -> std::optional<Json> {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, EnvLines>) {
                return env_get(content, path);
            } else {
                return content.get(path);
            }
        },
        document.content);
}

std::expected<void, std::string> set_value(Document& document, const KeyPath& path, const Json& value) {
    if (path.empty()) return std::unexpected(std::string());
    if (auto current = get_value(document, path); current && values_equal(*current, value)) return {};
    return std::visit(
        [&](auto& content) -> std::expected<void, std::string> {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, EnvLines>) {
                return env_set(content, path, value);
            } else {
                return content.set(path, value);
            }
        },
        document.content);
}

void remove_value(Document& document, const KeyPath& path) {
    if (path.empty()) return;
    std::visit(
        [&](auto& content) {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, EnvLines>) {
                env_remove(content, path);
            } else {
                content.remove(path);
            }
        },
        document.content);
}

std::string render_document(const Document& document) {
    std::string text = std::visit(
        [](const auto& content) -> std::string {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, EnvLines>) {
                return env_render(content);
            } else {
                return content.render();
            }
        },
        document.content);
    if (document.was_empty && (text.empty() || text.back() != '\n')) text += '\n';
    if (document.crlf) text = expand_lf(text);
    if (document.bom) text.insert(0, kByteOrderMark);
    return text;
}

FileError file_error_from_doc(const std::filesystem::path& path, const DocError& error) {
    return FileError::parse(utf8_from_path(path), error.kind == DocError::Kind::parse ? error.line : 0);
}

}  // namespace calvedo
