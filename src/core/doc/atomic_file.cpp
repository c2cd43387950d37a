#include "core/doc/atomic_file.hpp"
#include "platform/utf8_path.hpp"

#include <sodium.h>

#include <algorithm>

#include "platform/dir_listing.hpp"

namespace calvedo {
namespace {

constexpr std::string_view kTempPrefix = ".desktop-";
constexpr std::size_t kTempRandomChars = 6;
// 62^6 names: only a folder flooded on purpose runs out of attempts.
constexpr int kTempAttempts = 100;

std::string random_temp_name() {
    // Idempotent. Should it fail, randombytes still sets itself up on first use.
    if (sodium_init() < 0) {
    }
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name(kTempPrefix);
    for (std::size_t i = 0; i < kTempRandomChars; ++i) {
        name += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    }
    return name;
}

bool is_temp_name(std::string_view name) {
    if (!name.starts_with(kTempPrefix) || name.size() != kTempPrefix.size() + kTempRandomChars) return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(kTempPrefix.size()), name.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& folder, const FileOps& ops) {
    for (const auto& entry : list_dir(utf8_from_path(folder))) {
        const std::filesystem::path path = path_from_utf8(entry);
        if (!is_temp_name(utf8_from_path(path.filename()))) continue;
        // Ours are plain files. Anything else of the name is somebody's: a link (or, on Windows, a junction
        // or another reparse point) would take the removal to what it leads to, or remove the user's link.
        if (auto kind = ops.entry_kind(path); !kind || *kind != EntryKind::file) continue;
        (void)ops.remove(path);
    }
}

namespace {

std::filesystem::path resolve_target(const std::filesystem::path& path, const FileOps& ops) {
    auto resolved = ops.canonical(path);
    return resolved ? *resolved : path;
}

// The temporary file between its creation and the rename: closed and deleted on every way out but success.
class TempFile {
  public:
    TempFile(const FileOps& ops, std::filesystem::path path, FileHandle handle)
        : ops_(ops), path_(std::move(path)), handle_(handle) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (open_) (void)ops_.close(handle_);
        if (!renamed_) (void)ops_.remove(path_);
    }

    const std::filesystem::path& path() const { return path_; }
    FileHandle handle() const { return handle_; }
    void mark_renamed() { renamed_ = true; }
    void close() {
        open_ = false;
        (void)ops_.close(handle_);
    }

  private:
    const FileOps& ops_;
    std::filesystem::path path_;
    FileHandle handle_;
    bool open_ = true;
    bool renamed_ = false;
};

FileResult<void> write_all(const FileOps& ops, FileHandle file, std::string_view bytes,
                           const std::filesystem::path& given) {
    while (!bytes.empty()) {
        auto wrote = ops.write(file, bytes);
        if (!wrote) {
            if (wrote.error().kind == IoErrorClass::interrupted) continue;
            return std::unexpected(file_error_from_io(given, wrote.error()));
        }
        if (*wrote == 0) return std::unexpected(FileError::io(utf8_from_path(given)));
        bytes.remove_prefix(std::min(*wrote, bytes.size()));
    }
    return {};
}

}  // namespace

FileError file_error_from_io(const std::filesystem::path& path, const IoError& error) {
    switch (error.kind) {
        case IoErrorClass::permission:
            return FileError::permission(utf8_from_path(path));
        case IoErrorClass::sharing:
            return FileError::race(utf8_from_path(path));
        default:
            return FileError::io(utf8_from_path(path));
    }
}

FileResult<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path,
                                                       const FileOps& ops) {
    auto bytes = ops.read_file(path);
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    if (bytes.error().kind == IoErrorClass::not_found) return std::optional<std::string>();
    return std::unexpected(file_error_from_io(path, bytes.error()));
}

FileResult<void> check_writable(const std::filesystem::path& path, const FileOps& ops) {
    const auto attributes = ops.attributes(resolve_target(path, ops));
    if (attributes && attributes->read_only)
        return std::unexpected(FileError::permission(utf8_from_path(path)));
    return {};
}

FileResult<void> write_atomic(const std::filesystem::path& path, const std::optional<std::string>& expected,
                              std::string_view new_bytes, const FileOps& ops) {
    const std::filesystem::path target = resolve_target(path, ops);
    if (!target.has_filename()) return std::unexpected(FileError::io(utf8_from_path(path)));
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    if (auto made = ops.create_directories(folder); !made) {
        return std::unexpected(file_error_from_io(path, made.error()));
    }

    // Refused before any temporary file exists, so a read-only file leaves no trace behind.
    const auto target_attributes = ops.attributes(target);
    if (target_attributes && target_attributes->read_only) {
        return std::unexpected(FileError::permission(utf8_from_path(path)));
    }

    remove_stale_temporaries(folder, ops);

    std::optional<TempFile> temp;
    for (int attempt = 0; attempt < kTempAttempts && !temp; ++attempt) {
        std::filesystem::path candidate = folder / path_from_utf8(random_temp_name());
        auto created = ops.create_new(candidate);
        if (created) {
            temp.emplace(ops, std::move(candidate), *created);
        } else if (created.error().kind != IoErrorClass::exists || attempt + 1 == kTempAttempts) {
            return std::unexpected(file_error_from_io(path, created.error()));
        }
    }

    // A replaced file keeps its permissions; a new one keeps the default that create_new gave it.
    if (target_attributes) {
        if (auto moded = ops.set_mode(temp->handle(), target_attributes->mode); !moded) {
            return std::unexpected(file_error_from_io(path, moded.error()));
        }
    }
    if (auto written = write_all(ops, temp->handle(), new_bytes, path); !written) {
        return std::unexpected(written.error());
    }
    if (auto synced = ops.sync(temp->handle()); !synced) {
        return std::unexpected(file_error_from_io(path, synced.error()));
    }

    // The last look before the rename: anything another program did since our read shows up here.
    auto current = read_file_bytes(target, ops);
    if (!current) return std::unexpected(current.error());
    if (current->has_value() != expected.has_value() || (expected && **current != *expected)) {
        return std::unexpected(FileError::race(utf8_from_path(path)));
    }

    if (auto renamed = ops.rename(temp->path(), target); !renamed) {
        return std::unexpected(file_error_from_io(path, renamed.error()));
    }
    temp->mark_renamed();
    temp->close();

    auto after = read_file_bytes(target, ops);
    if (!after) return std::unexpected(after.error());
    if (!after->has_value() || **after != new_bytes)
        return std::unexpected(FileError::race(utf8_from_path(path)));
    return {};
}

FileResult<void> remove_if_unchanged(const std::filesystem::path& path, std::string_view expected,
                                     const FileOps& ops) {
    auto current = read_file_bytes(path, ops);
    if (!current) return std::unexpected(current.error());
    if (!current->has_value() || **current != expected)
        return std::unexpected(FileError::race(utf8_from_path(path)));
    if (auto removed = ops.remove(resolve_target(path, ops)); !removed) {
        return std::unexpected(file_error_from_io(path, removed.error()));
    }
    return {};
}

}  // namespace calvedo
