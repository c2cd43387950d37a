#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_lock.hpp"

namespace calvedo {

// Serialises every change of tool files, change records and the stored key: one operation at a time in this
// process and, through a lock file in the data folder, in every process of the program on the same home (the
// window beside the command harness). Taken like a mutex, waiting while another holds it.
class OperationLock {
  public:
    // Where the lock file lies; until this is set the lock serves this process only. `changed_elsewhere` runs
    // under the lock when another process held it since this one did: what this process keeps in memory of
    // the shared state (the stored key) may be out of date. `unavailable` runs under the lock the first time
    // the lock file cannot be taken, with the reason; the lock then serves this process only, as before.
    void use_lock_file(std::filesystem::path file, std::function<void()> changed_elsewhere = {},
                       std::function<void(const IoError&)> unavailable = {});

    void lock();
    void unlock();

  private:
    std::mutex mutex_;
    std::filesystem::path file_;
    std::optional<FileLock> held_;
    std::function<void()> changed_elsewhere_;
    std::function<void(const IoError&)> unavailable_;
    bool told_unavailable_ = false;
    std::string note_;  // what this process left in the lock file when it last took it
};

}  // namespace calvedo
