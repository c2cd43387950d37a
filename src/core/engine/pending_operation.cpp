#include "core/engine/pending_operation.hpp"

#include "core/engine/fingerprint.hpp"

namespace calvedo {

namespace {

std::vector<std::string> split_at(const std::string& bytes, const std::optional<std::string>& key) {
    std::vector<std::string> pieces;
    if (!key || key->empty()) return {bytes};
    std::size_t start = 0;
    for (;;) {
        const auto at = bytes.find(*key, start);
        if (at == std::string::npos) break;
        pieces.push_back(bytes.substr(start, at - start));
        start = at + key->size();
    }
    pieces.push_back(bytes.substr(start));
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces, const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i == 0 ? "" : key) + pieces[i];
    return out;
}

}  // namespace

PendingOperation pending_operation(
    std::string operation, const std::vector<PendingWrite>& writes, const std::optional<std::string>& key,
    const std::map<std::filesystem::path, std::filesystem::path>& from_backup) {
    PendingOperation pending;
    pending.operation = std::move(operation);
    if (key) pending.key = value_fingerprint(Json(*key));
    for (const auto& write : writes) {
        if (write.new_bytes && write.expected && *write.new_bytes == *write.expected) continue;
        if (!write.new_bytes && !write.expected) continue;
        PendingFileChange change;
        change.path = write.path;
        if (write.expected) change.expected = sha256_hex(*write.expected);
        if (auto backup = from_backup.find(write.path); backup != from_backup.end())
            change.from_backup = backup->second;
        else if (write.new_bytes)
            change.pieces = split_at(*write.new_bytes, key);
        pending.changes.push_back(std::move(change));
    }
    return pending;
}

bool needs_key(const PendingOperation& pending) {
    for (const auto& change : pending.changes)
        if (change.pieces && change.pieces->size() > 1) return true;
    return false;
}

FileResult<std::vector<std::filesystem::path>> make_pending_changes(const PendingOperation& pending,
                                                                    const std::optional<std::string>& key,
                                                                    const FileOps& ops) {
    std::vector<std::filesystem::path> overtaken;
    for (const auto& change : pending.changes) {
        std::optional<std::string> wanted;
        if (change.from_backup) {
            auto backup = read_file_bytes(*change.from_backup, ops);
            if (!backup) return std::unexpected(backup.error());
            // A backup that is gone leaves nothing to give back: the file stays as it is.
            if (!*backup) {
                overtaken.push_back(change.path);
                continue;
            }
            wanted = std::move(**backup);
        } else if (change.pieces) {
            wanted = joined(*change.pieces, key.value_or(std::string()));
        }
        auto current = read_file_bytes(change.path, ops);
        if (!current) return std::unexpected(current.error());
        if (*current == wanted) continue;
        const bool as_before = current->has_value() == change.expected.has_value() &&
                               (!change.expected || sha256_hex(**current) == *change.expected);
        if (!as_before) {
            overtaken.push_back(change.path);
            continue;
        }
        FileResult<void> made = wanted ? write_atomic(change.path, *current, *wanted, ops)
                                       : remove_if_unchanged(change.path, **current, ops);
        if (!made) return std::unexpected(made.error());
    }
    return overtaken;
}

}  // namespace calvedo
