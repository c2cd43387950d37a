#include "core/engine/commit_writes.hpp"

namespace calvedo {

namespace {

FileResult<void> apply(const PendingWrite& w, const FileOps& ops) {
    if (!w.new_bytes) {
        if (!w.expected) return {};
        return remove_if_unchanged(w.path, *w.expected, ops);
    }
    if (w.expected && *w.expected == *w.new_bytes) return {};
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

FileResult<void> commit_writes(const std::vector<PendingWrite>& writes, const FileOps& ops) {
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
