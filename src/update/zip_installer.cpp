/*
 * Unpacks the single installer of an in-memory zip package into a folder. The archive is opened
 * over the package's own bytes, and the entry's name, encryption, type and declared size are
 * checked before a file is created. The content is then copied through a fixed buffer while its
 * real size is counted. Each refusal returns a text at once, and the owning pointers release the
 * archive and the entry.
 */
#include "update/zip_installer.hpp"

#include <zip.h>

#include <array>
#include <memory>

#include "platform/private_folder.hpp"

namespace calvedo {

namespace {

struct ArchiveCloser {
    // The archive is only read, so it is discarded rather than closed: zip_close would be the call
    // for writing changes back, and it can fail.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The name becomes a file name inside the target folder, so both kinds of slash are refused
// whatever system made the archive.
bool safe_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

// The file-type bits of a Unix mode as zip archives record them, whatever system reads the archive.
constexpr zip_uint32_t kUnixTypeBits = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

// For entries made on Unix, the upper 16 bits of the attributes hold the mode. A link with mode
// 0120777 masks to 0120000 and matches; a regular file with mode 0100644 masks to 0100000 and does
// not.
bool is_link(zip_t* archive) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, 0, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeBits) == kUnixSymbolicLink;
}

}  // namespace

std::expected<ExtractedInstaller, std::string> extract_zip_installer(std::string_view package,
                                                                     const std::string& folder,
                                                                     std::uint64_t max_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The source borrows the package's bytes, so they
    // must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    if (source == nullptr) return std::unexpected(std::string("the package cannot be read as a zip archive"));
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        // A successful open hands the source over to the archive. After a failed one it still
        // belongs to this function and must be freed here.
        zip_source_free(source);
        return std::unexpected(std::string("the package is not a zip archive"));
    }
    if (zip_get_num_entries(archive.get(), 0) != 1)
        return std::unexpected(std::string("the zip package must hold exactly one installer"));

    zip_stat_t entry;
    zip_stat_init(&entry);
    // libzip marks the fields it filled in `valid`, so each one is tested before it is read.
    if (zip_stat_index(archive.get(), 0, 0, &entry) != 0 || (entry.valid & ZIP_STAT_NAME) == 0)
        return std::unexpected(std::string("the zip entry cannot be read"));
    const std::string name = entry.name;
    const auto kind = installer_kind_of_name(name);
    if (!safe_entry_name(name) || !kind) return std::unexpected("the zip entry's name is refused: " + name);
    if ((entry.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && entry.encryption_method != ZIP_EM_NONE)
        return std::unexpected(std::string("the zip entry is encrypted"));
    if (is_link(archive.get())) return std::unexpected(std::string("the zip entry is a link"));
    // An early refusal that spares the unpacking. An entry without a declared size passes here and
    // is held to the limit by the loop below.
    if ((entry.valid & ZIP_STAT_SIZE) != 0 && entry.size > max_bytes)
        return std::unexpected(std::string("the zip entry is too large"));

    // Opened before the writer is created, so an entry that cannot be opened leaves no new file.
    // Declared after the archive, it is also closed before it.
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive.get(), 0, 0));
    if (!file) return std::unexpected(std::string("the zip entry cannot be opened"));
    auto writer = PrivateFileWriter::create(folder, name);
    if (!writer) return std::unexpected(writer.error());
    // The declared size is only a claim; the unpacked bytes are counted as they come.
    std::uint64_t written = 0;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::string("the zip entry cannot be unpacked"));
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        // The limit is tested before the write, so the writer never receives more than
        // `max_bytes`. With a limit of 100000, a first read of 65536 is written; a second full one
        // makes 131072 and is refused. Exactly the limit is accepted.
        if (written > max_bytes) return std::unexpected(std::string("the zip entry is too large"));
        if (auto wrote = writer->write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !wrote)
            return std::unexpected(wrote.error());
    }
    // Finishing can fail too, so the path is reported only after it has succeeded.
    if (auto finished = writer->finish(); !finished) return std::unexpected(finished.error());
    return ExtractedInstaller{writer->path(), *kind};
}

}  // namespace calvedo
