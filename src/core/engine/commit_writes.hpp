#pragma once

#include <vector>

#include "core/doc/atomic_file.hpp"

namespace calvedo {

// Applies the changes in order. On the first failure the changes already made are put back, last first,
// wherever the file still holds what was written; the failed change itself is not undone.
FileResult<void> commit_writes(const std::vector<PendingWrite>& writes,
                               const FileOps& ops = system_file_ops());

}  // namespace calvedo
