#include "core/engine/record.hpp"

#include "base/ids/uuid.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/engine/record_format.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

std::filesystem::path record_path(const std::filesystem::path& data_folder, std::string_view tool) {
    return data_folder / "records" / path_from_utf8(std::string(tool) + ".json");
}

std::string backup_file_name(std::string_view tool, std::size_t index) {
    return std::string(tool) + "-" + std::to_string(index) + "-" + random_uuid_v4();
}

std::filesystem::path backup_path(const std::filesystem::path& data_folder, std::string_view tool,
                                  std::size_t index) {
    return data_folder / "backups" / path_from_utf8(backup_file_name(tool, index));
}

FileResult<std::optional<Record>> load_record(const std::filesystem::path& data_folder, std::string_view tool,
                                              const FileOps& ops) {
    auto bytes = read_file_bytes(record_path(data_folder, tool), ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!bytes->has_value()) return std::optional<Record>();
    auto record = record_from_text(**bytes);
    if (!record) return std::unexpected(FileError::record());
    return std::optional<Record>(std::move(*record));
}

FileResult<void> write_record(const std::filesystem::path& data_folder, const Record& record,
                              const FileOps& ops) {
    const std::filesystem::path file = record_path(data_folder, record.tool);
    if (auto made = ops.create_directories(data_folder); !made) {
        return std::unexpected(file_error_from_io(file, made.error()));
    }
    auto current = read_file_bytes(file, ops);
    if (!current) return std::unexpected(current.error());
    auto text = record_to_text(record);
    if (!text) return std::unexpected(FileError::record());
    return write_atomic(file, *current, *text, ops);
}

void delete_record(const std::filesystem::path& data_folder, const Record& record, const FileOps& ops) {
    // The record first: a crash in between leaves a backup that nothing names, never a record that names a
    // backup that is gone.
    (void)ops.remove(record_path(data_folder, record.tool));
    for (const auto& file : record.files) {
        if (file.backup) (void)ops.remove(*file.backup);
    }
}

}  // namespace calvedo
