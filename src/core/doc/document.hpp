#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "core/doc/env_document.hpp"
#include "core/doc/file_format.hpp"
#include "core/doc/jsonc/jsonc_tree.hpp"
#include "core/doc/toml/toml_tree.hpp"
#include "core/doc/values_equal.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// One configuration file of another program, editable by key path and rendered back with everything the
// system did not change as it was: comments, order, spacing, line breaks and a byte-order mark.
struct Document {
    // In the order of FileFormat.
    std::variant<JsoncTree, TomlTree, EnvLines> content;
    bool crlf = false;       // the source held at least one CR LF
    bool bom = false;        // the source began with EF BB BF
    bool was_empty = false;  // empty or white space only, after the mark and the CR LF folding

    FileFormat format() const { return static_cast<FileFormat>(content.index()); }
};

struct DocError {
    enum class Kind { parse, not_container };

    Kind kind = Kind::parse;
    std::uint64_t line = 0;  // parse: 1-based
    std::string key;         // not_container: where the shape is wrong ("root" for a json root)

    static DocError parse(std::uint64_t line) { return {Kind::parse, line, {}}; }
    static DocError not_container(std::string key) { return {Kind::not_container, 0, std::move(key)}; }

    bool operator==(const DocError&) const = default;
};

// Absent bytes stand for a missing file and read like an empty one.
std::expected<Document, DocError> parse_document(FileFormat format, std::optional<std::string_view> bytes);

// For readers to whom a damaged file is as good as none: none when the file cannot be read (missing
// included) or does not parse.
std::optional<Document> open_document(const std::filesystem::path& path, FileFormat format,
                                      const FileOps& ops = system_file_ops());

std::optional<Json> get_value(const Document& document, const KeyPath& path);

// A value that is already there (structurally) leaves the document untouched, formatting and all. On
// failure: the name of the key at which the change could not be made (possibly empty), and the document
// unchanged.
std::expected<void, std::string> set_value(Document& document, const KeyPath& path, const Json& value);

// A path that leads nowhere changes nothing; emptied parents stay.
void remove_value(Document& document, const KeyPath& path);

std::string render_document(const Document& document);

// A parse failure names the file; a wrong shape is line 0.
FileError file_error_from_doc(const std::filesystem::path& path, const DocError& error);

}  // namespace calvedo
