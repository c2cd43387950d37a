#include "core/engine/pending_operation.hpp"

#include <algorithm>

#include "core/engine/change_values.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/key_traces.hpp"

namespace calvedo {

namespace {

struct Split {
    std::vector<std::string> pieces;
    std::vector<std::string> joints;
};

// The bytes cut at every occurrence of one of the keys (the longest where two start at one place).
Split split_at(const std::string& bytes, const KnownKeys& keys) {
    Split out;
    std::size_t start = 0, at = 0;
    while (at < bytes.size()) {
        const KnownKeys::value_type* found = nullptr;
        for (const auto& entry : keys) {
            const std::string& text = entry.second;
            if (text.empty() || bytes.compare(at, text.size(), text) != 0) continue;
            if (found == nullptr || text.size() > found->second.size()) found = &entry;
        }
        if (found == nullptr) {
            ++at;
            continue;
        }
        out.pieces.push_back(bytes.substr(start, at - start));
        out.joints.push_back(found->first);
        at += found->second.size();
        start = at;
    }
    out.pieces.push_back(bytes.substr(start));
    return out;
}

std::vector<std::string> joints_of(const PendingOperation& pending, const PendingFileChange& change) {
    if (!change.pieces || change.pieces->size() < 2) return {};
    if (!change.joints.empty()) return change.joints;
    // A record of an earlier build split at the operation's key only.
    return std::vector<std::string>(change.pieces->size() - 1, pending.key.value_or(std::string()));
}

std::optional<std::string> joined(const PendingOperation& pending, const PendingFileChange& change,
                                  const KnownKeys& keys) {
    const auto joints = joints_of(pending, change);
    std::string out = change.pieces->front();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        auto key = keys.find(joints[i]);
        if (key == keys.end()) return std::nullopt;
        out += key->second + (*change.pieces)[i + 1];
    }
    return out;
}

bool holds(const std::optional<std::string>& bytes, const std::optional<std::string>& hash) {
    return bytes.has_value() == hash.has_value() && (!hash || sha256_hex(*bytes) == *hash);
}

// A change whose file someone changed since it was planned: the values the file carries tell whether the
// change was made before.
ChangeState edited_state(const PendingFileChange& change, const std::optional<std::string>& bytes) {
    switch (side_carried(change, bytes)) {
        case ChangeSide::made:
            return ChangeState::made_then_edited;
        case ChangeSide::unmade:
            return ChangeState::never_made;
        case ChangeSide::neither:
            break;
    }
    return ChangeState::overtaken;
}

}  // namespace

PendingOperation pending_operation(
    std::string operation, const std::vector<PendingWrite>& writes, const std::optional<std::string>& key,
    const std::vector<std::string>& key_prints, const std::vector<FileRecord>& described,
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
        if (write.new_bytes) change.result = sha256_hex(*write.new_bytes);
        std::vector<KeyPath> keys;
        for (const auto& file : described) {
            if (file.path != write.path) continue;
            if (keys.empty()) change.format = file.format;
            for (const auto& field : file.fields)
                keys.push_back(field.path);
        }
        if (!keys.empty())
            change.values = values_changed(change.format, write.expected, write.new_bytes, keys);
        if (auto backup = from_backup.find(write.path); backup != from_backup.end()) {
            change.from_backup = backup->second;
        } else if (write.new_bytes) {
            KnownKeys keys;
            for (const auto& text : key_texts_in(*write.new_bytes, key_prints))
                keys.emplace(value_fingerprint(Json(text)), text);
            if (key) keys.emplace(*pending.key, *key);
            Split split = split_at(*write.new_bytes, keys);
            change.pieces = std::move(split.pieces);
            change.joints = std::move(split.joints);
        }
        pending.changes.push_back(std::move(change));
    }
    return pending;
}

FileResult<ChangeState> change_state(const PendingOperation& pending, const PendingFileChange& change,
                                     const KnownKeys& keys, const FileOps& ops) {
    auto current = read_file_bytes(change.path, ops);
    if (!current) return std::unexpected(current.error());
    bool done = false;
    if (change.from_backup) {
        auto backup = read_file_bytes(*change.from_backup, ops);
        if (!backup) return std::unexpected(backup.error());
        done = *backup ? *current == *backup : holds(*current, change.result);
        // A backup that is gone leaves nothing to give back: the file stays as it is.
        if (!done && !*backup) return ChangeState::overtaken;
    } else if (!change.pieces) {
        done = !current->has_value();
    } else if (change.result) {
        done = holds(*current, change.result);
    } else if (auto bytes = joined(pending, change, keys)) {
        done = *current == bytes;
    }
    if (done) return ChangeState::done;
    if (holds(*current, change.expected)) return ChangeState::undone;
    return edited_state(change, *current);
}

FileResult<std::vector<ChangeState>> pending_states(const PendingOperation& pending, const KnownKeys& keys,
                                                    const FileOps& ops) {
    std::vector<ChangeState> states;
    for (const auto& change : pending.changes) {
        auto state = change_state(pending, change, keys, ops);
        if (!state) return std::unexpected(state.error());
        states.push_back(*state);
    }
    return states;
}

bool needs_key(const PendingOperation& pending, const std::vector<ChangeState>& states) {
    for (std::size_t i = 0; i < pending.changes.size() && i < states.size(); ++i) {
        const auto& change = pending.changes[i];
        if (joints_of(pending, change).empty()) continue;
        // A change of an earlier build's record cannot be told done without its key.
        if (states[i] == ChangeState::undone || (states[i] == ChangeState::overtaken && !change.result))
            return true;
    }
    return false;
}

namespace {

// What making an undone change would write, as the files stand now: none when it cannot be made, its state
// then telling why (overtaken, or still undone for a key not at hand). `wanted` none inside: a deletion.
struct ChangeToMake {
    std::optional<std::string> current;
    std::optional<std::string> wanted;
};

FileResult<std::optional<ChangeToMake>> change_to_make(const PendingOperation& pending,
                                                       const PendingFileChange& change, ChangeState& state,
                                                       const KnownKeys& keys, const FileOps& ops) {
    ChangeToMake out;
    if (change.from_backup) {
        auto backup = read_file_bytes(*change.from_backup, ops);
        if (!backup) return std::unexpected(backup.error());
        if (!*backup) {
            state = ChangeState::overtaken;
            return std::nullopt;
        }
        out.wanted = std::move(**backup);
    } else if (change.pieces) {
        out.wanted = joined(pending, change, keys);
        if (!out.wanted) return std::nullopt;  // its key is not at hand
    }
    auto current = read_file_bytes(change.path, ops);
    if (!current) return std::unexpected(current.error());
    if (!holds(*current, change.expected)) {
        state = edited_state(change, *current);
        return std::nullopt;
    }
    out.current = std::move(*current);
    return out;
}

// Runs `make` on every undone change that can be made now, and counts it done when `make` succeeds; the first
// failure stops the loop.
template <class Make>
FileResult<void> each_change_to_make(const PendingOperation& pending, std::vector<ChangeState>& states,
                                     const KnownKeys& keys, const FileOps& ops, Make make) {
    for (std::size_t i = 0; i < pending.changes.size(); ++i) {
        if (states[i] != ChangeState::undone) continue;
        const auto& change = pending.changes[i];
        auto making = change_to_make(pending, change, states[i], keys, ops);
        if (!making) return std::unexpected(making.error());
        if (!*making) continue;
        if (auto made = make(change, std::move(**making)); !made) return made;
        states[i] = ChangeState::done;
    }
    return {};
}

}  // namespace

FileResult<void> make_undone_changes(const PendingOperation& pending, std::vector<ChangeState>& states,
                                     const KnownKeys& keys, const FileOps& ops) {
    return each_change_to_make(pending, states, keys, ops,
                               [&](const PendingFileChange& change, ChangeToMake make) -> FileResult<void> {
                                   return make.wanted
                                              ? write_atomic(change.path, make.current, *make.wanted, ops)
                                              : remove_if_unchanged(change.path, *make.current, ops);
                               });
}

FileResult<FileView> preview_undone_changes(const PendingOperation& pending, std::vector<ChangeState>& states,
                                            const KnownKeys& keys, const FileOps& ops) {
    FileView view;
    auto made =
        each_change_to_make(pending, states, keys, ops,
                            [&](const PendingFileChange& change, ChangeToMake make) -> FileResult<void> {
                                if (make.wanted)
                                    if (auto writable = check_writable(change.path, ops); !writable)
                                        return writable;
                                view[change.path] = std::move(make.wanted);
                                return {};
                            });
    if (!made) return std::unexpected(made.error());
    return view;
}

}  // namespace calvedo
