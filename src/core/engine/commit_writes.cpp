#include "core/engine/commit_writes.hpp"

namespace calvedo {

namespace {

bool writes_bytes(const PendingWrite& w) {
    return w.new_bytes && !(w.expected && *w.expected == *w.new_bytes);
}

FileResult<void> apply(const PendingWrite& w, const FileOps& ops) {
    if (!w.new_bytes) {
        if (!w.expected) return {};
        return remove_if_unchanged(w.path, *w.expected, ops);
    }
    if (!writes_bytes(w)) return {};
    return write_atomic(w.path, w.expected, *w.new_bytes, ops);
}

// Failures while undoing are ignored: the first failure is the one reported.
void undo(const PendingWrite& w, const FileOps& ops) {
    if (!w.expected) {
        if (w.new_bytes) (void)remove_if_unchanged(w.path, *w.new_bytes, ops);
        return;
    }
    (void)write_atomic(w.path, w.new_bytes, *w.expected, ops);
}

}  // namespace

FileResult<void> check_commit(const std::vector<PendingWrite>& writes, const FileOps& ops) {
    for (const auto& w : writes)
        if (writes_bytes(w))
            if (auto writable = check_writable(w.path, ops); !writable) return writable;
    return {};
}

FileResult<void> commit_writes(const std::vector<PendingWrite>& writes, const FileOps& ops) {
    // A file that cannot be written at all fails the commit before the first change rather than after.
    if (auto writable = check_commit(writes, ops); !writable) return writable;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        auto result = apply(writes[i], ops);
        if (result) continue;
        for (std::size_t j = i; j-- > 0;)
            undo(writes[j], ops);
        return result;
    }
    return {};
}

}  // namespace calvedo
