#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/doc/document.hpp"
#include "core/doc/file_format.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// The files one look at a tool needs, each read and parsed at most once. Inspecting a tool, reading its
// model, planning a connection and comparing the plan with the files all look at the same few files; a
// shared cache spares the disk and the parser the repeats, and every step sees the same bytes. It lives no
// longer than one such look: nothing here notices a file changing afterwards.
class ReadCache {
  public:
    explicit ReadCache(const FileOps& ops = system_file_ops()) : ops_(ops) {}
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;

    // read_file_bytes of the file: its bytes, none when it does not exist, or the read failure.
    const FileResult<std::optional<std::string>>& bytes(const std::filesystem::path& path);

    // The file parsed in `format`; a missing file parses as empty text. A file that could not be read also
    // parses as empty text here, so callers that care ask bytes() first.
    const std::expected<Document, DocError>& parsed(const std::filesystem::path& path, FileFormat format);

    // As open_document: none when the file is missing, unreadable or does not parse.
    const Document* open(const std::filesystem::path& path, FileFormat format);

  private:
    struct Entry {
        FileResult<std::optional<std::string>> bytes;
        std::array<std::optional<std::expected<Document, DocError>>, 3> parsed;  // by FileFormat
    };
    Entry& entry(const std::filesystem::path& path);

    const FileOps& ops_;
    // Node-based, so that references handed out stay valid while more files are added.
    std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace calvedo
