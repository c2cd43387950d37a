#include "core/state/operation_lock.hpp"

#include <system_error>

#include "base/ids/uuid.hpp"

namespace calvedo {

void OperationLock::use_lock_file(std::filesystem::path file, std::function<void()> changed_elsewhere) {
    std::lock_guard guard(mutex_);
    file_ = std::move(file);
    changed_elsewhere_ = std::move(changed_elsewhere);
}

void OperationLock::lock() {
    mutex_.lock();
    if (file_.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // A data folder where no lock file can be made cannot take records either: every operation that would
    // need the lock fails on its own there, so the lock goes on without the file rather than refuse.
    auto taken = FileLock::acquire(file_);
    if (!taken) return;
    held_.emplace(std::move(*taken));
    if (held_->read_note() != note_ && changed_elsewhere_) changed_elsewhere_();
}

void OperationLock::unlock() {
    if (held_) {
        // A fresh note each time: the next holder in another process sees that this one was here.
        note_ = random_uuid_v4();
        held_->write_note(note_);
    }
    held_.reset();
    mutex_.unlock();
}

}  // namespace calvedo
