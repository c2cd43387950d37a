#include "core/state/operation_lock.hpp"

#include "base/ids/uuid.hpp"

namespace calvedo {

void OperationLock::use_lock_file(std::filesystem::path file, std::function<void()> changed_elsewhere,
                                  std::function<void(const IoError&)> unavailable) {
    std::lock_guard guard(mutex_);
    file_ = std::move(file);
    changed_elsewhere_ = std::move(changed_elsewhere);
    unavailable_ = std::move(unavailable);
    told_unavailable_ = false;
}

void OperationLock::lock() {
    mutex_.lock();
    if (file_.empty()) return;
    (void)system_file_ops().create_directories(file_.parent_path());
    // A data folder where no lock file can be made cannot take records either: every operation that would
    // need the lock fails on its own there, so the lock goes on without the file rather than refuse. Once
    // said is enough: the same folder fails the same way for every operation after.
    auto taken = FileLock::acquire(file_);
    if (!taken) {
        if (!told_unavailable_ && unavailable_) unavailable_(taken.error());
        told_unavailable_ = true;
        return;
    }
    held_.emplace(std::move(*taken));
    if (held_->read_note() != note_ && changed_elsewhere_) changed_elsewhere_();
    // A fresh note as soon as the lock is ours, not when it is let go: a holder killed on the way never lets
    // go, and the next holder must still see that this one was here (and may have changed the stored key).
    note_ = random_uuid_v4();
    held_->write_note(note_);
}

void OperationLock::unlock() {
    held_.reset();
    mutex_.unlock();
}

}  // namespace calvedo
