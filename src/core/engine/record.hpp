#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/file_format.hpp"
#include "core/json.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// One key the system changed in a file.
struct Field {
    KeyPath path;
    std::optional<Json> before;       // none: the key did not exist (or held null)
    std::optional<std::string> ours;  // value_fingerprint of what the system wrote; none: it removed the key
    std::vector<KeyPath> created_parents;  // containers the system had to create, shortest first
    bool operator==(const Field&) const = default;
};

// One configuration file of a connection.
struct FileRecord {
    std::filesystem::path path;
    FileFormat format = FileFormat::json;
    bool existed = false;
    std::optional<std::filesystem::path> backup;
    std::string after;  // sha256_hex of the bytes last written, empty once someone else changed the file
    std::vector<Field> fields;
    bool operator==(const FileRecord&) const = default;
};

// What a connect changed for one tool: enough to undo it and to tell the system's values from the user's.
struct Record {
    std::string tool;
    std::string model;
    std::vector<FileRecord> files;
    bool operator==(const Record&) const = default;
};

// <data folder>/records/<tool>.json
std::filesystem::path record_path(const std::filesystem::path& data_folder, std::string_view tool);

// "<tool>-<index>-<random version-4 UUID>": each call names a new backup.
std::string backup_file_name(std::string_view tool, std::size_t index);
// <data folder>/backups/<backup_file_name>
std::filesystem::path backup_path(const std::filesystem::path& data_folder, std::string_view tool,
                                  std::size_t index);

// None when the tool has no record; a record file that does not read as one is a record failure.
FileResult<std::optional<Record>> load_record(const std::filesystem::path& data_folder, std::string_view tool,
                                              const FileOps& ops = system_file_ops());

// Replaces the record file whole, and only if nobody changed it while the new text was being made.
FileResult<void> write_record(const std::filesystem::path& data_folder, const Record& record,
                              const FileOps& ops = system_file_ops());

// Deletes the record's backups, then the record file; every failure is ignored.
void delete_record(const std::filesystem::path& data_folder, const Record& record,
                   const FileOps& ops = system_file_ops());

}  // namespace calvedo
