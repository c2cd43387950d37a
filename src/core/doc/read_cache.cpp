#include "core/doc/read_cache.hpp"

#include "core/doc/atomic_file.hpp"

namespace calvedo {

ReadCache::Entry& ReadCache::entry(const std::filesystem::path& path) {
    auto found = entries_.find(path);
    if (found == entries_.end()) found = entries_.emplace(path, Entry{read_file_bytes(path, ops_), {}}).first;
    return found->second;
}

const FileResult<std::optional<std::string>>& ReadCache::bytes(const std::filesystem::path& path) {
    return entry(path).bytes;
}

const std::expected<Document, DocError>& ReadCache::parsed(const std::filesystem::path& path,
                                                           FileFormat format) {
    Entry& e = entry(path);
    auto& slot = e.parsed[static_cast<std::size_t>(format)];
    if (!slot) {
        std::optional<std::string_view> text;
        if (e.bytes && *e.bytes) text = **e.bytes;
        slot = parse_document(format, text);
    }
    return *slot;
}

const Document* ReadCache::open(const std::filesystem::path& path, FileFormat format) {
    const auto& read = bytes(path);
    if (!read || !*read) return nullptr;
    const auto& document = parsed(path, format);
    return document ? &*document : nullptr;
}

}  // namespace calvedo
