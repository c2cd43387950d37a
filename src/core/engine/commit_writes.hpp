#pragma once

#include <vector>

#include "core/doc/atomic_file.hpp"

namespace calvedo {

// What fails a commit before it changes anything: a file to change that may not be written.
FileResult<void> check_commit(const std::vector<PendingWrite>& writes,
                              const FileOps& ops = system_file_ops());

// Applies the changes in order. On the first failure the changes already made are put back, last first,
// wherever the file still holds what was written; the failed change itself is not undone.
FileResult<void> commit_writes(const std::vector<PendingWrite>& writes,
                               const FileOps& ops = system_file_ops());

}  // namespace calvedo
