#include "support/faulty_file_ops.hpp"

#include <algorithm>

namespace calvedo::testing {

void FaultyFileOps::fail(FileCall call, int nth, IoError error, int times) {
    faults_.push_back({call, nth, nth + times - 1, error});
}

void FaultyFileOps::limit_writes(int nth, std::size_t limit) {
    write_limit_ = {nth, limit};
}

void FaultyFileOps::fail_reads_of(std::filesystem::path path, IoError error) {
    failing_reads_.emplace_back(std::move(path), error);
}

void FaultyFileOps::fail_at(FileCall call, const std::filesystem::path& path, IoError error, int nth) {
    path_faults_.push_back({call, std::filesystem::weakly_canonical(path), nth, error, {}});
}

void FaultyFileOps::before_at(FileCall call, const std::filesystem::path& path, int nth,
                              std::function<void()> action) {
    path_faults_.push_back(
        {call, std::filesystem::weakly_canonical(path), nth, std::nullopt, std::move(action)});
}

std::vector<std::filesystem::path> FaultyFileOps::paths(FileCall call) const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : journal_)
        if (entry.call == call) out.push_back(entry.path);
    return out;
}

std::optional<IoError> FaultyFileOps::named(FileCall call, const std::filesystem::path& path) const {
    journal_.push_back({call, path});
    if (path_faults_.empty()) return std::nullopt;
    const auto resolved = std::filesystem::weakly_canonical(path);
    std::optional<IoError> failure;
    for (const auto& fault : path_faults_) {
        if (fault.call != call || fault.path != resolved || ++fault.seen != fault.nth) continue;
        if (fault.action) fault.action();
        if (fault.error) failure = fault.error;
    }
    return failure;
}

void FaultyFileOps::before(FileCall call, int nth, std::function<void()> action) {
    actions_.push_back({call, nth, false, std::move(action)});
}

void FaultyFileOps::after(FileCall call, int nth, std::function<void()> action) {
    actions_.push_back({call, nth, true, std::move(action)});
}

std::optional<IoError> FaultyFileOps::enter(FileCall call) const {
    const int n = ++counts_[index(call)];
    for (const auto& action : actions_) {
        if (action.call == call && action.nth == n && !action.after) action.run();
    }
    for (const auto& fault : faults_) {
        if (fault.call == call && n >= fault.first && n <= fault.last) return fault.error;
    }
    return std::nullopt;
}

void FaultyFileOps::leave(FileCall call) const {
    const int n = counts_[index(call)];
    for (const auto& action : actions_) {
        if (action.call == call && action.nth == n && action.after) action.run();
    }
}

std::expected<std::string, IoError> FaultyFileOps::read_file(const std::filesystem::path& path) const {
    reads_.push_back(path);
    if (auto fault = named(FileCall::read_file, path)) return std::unexpected(*fault);
    auto failing = std::find_if(failing_reads_.begin(), failing_reads_.end(),
                                [&](const auto& entry) { return entry.first == path; });
    return pass<std::string>(FileCall::read_file, [&]() -> std::expected<std::string, IoError> {
        if (failing != failing_reads_.end()) return std::unexpected(failing->second);
        return real_.read_file(path);
    });
}

std::expected<std::filesystem::path, IoError> FaultyFileOps::canonical(
    const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::canonical, path)) return std::unexpected(*fault);
    return pass<std::filesystem::path>(FileCall::canonical, [&] { return real_.canonical(path); });
}

std::expected<void, IoError> FaultyFileOps::create_directories(const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::create_directories, path)) return std::unexpected(*fault);
    return pass<void>(FileCall::create_directories, [&] { return real_.create_directories(path); });
}

std::expected<FileAttributes, IoError> FaultyFileOps::attributes(const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::attributes, path)) return std::unexpected(*fault);
    return pass<FileAttributes>(FileCall::attributes, [&] { return real_.attributes(path); });
}

std::expected<FileHandle, IoError> FaultyFileOps::create_new(const std::filesystem::path& path) const {
    created_.push_back(path);
    if (auto fault = named(FileCall::create_new, path)) return std::unexpected(*fault);
    return pass<FileHandle>(FileCall::create_new, [&] { return real_.create_new(path); });
}

std::expected<std::size_t, IoError> FaultyFileOps::write(FileHandle file, std::string_view bytes) const {
    return pass<std::size_t>(FileCall::write, [&] {
        const int n = counts_[index(FileCall::write)];
        if (write_limit_ && n >= write_limit_->first) {
            if (write_limit_->second == 0) return std::expected<std::size_t, IoError>(0);
            bytes = bytes.substr(0, std::min(bytes.size(), write_limit_->second));
        }
        return real_.write(file, bytes);
    });
}

std::expected<void, IoError> FaultyFileOps::set_mode(FileHandle file, std::uint32_t mode) const {
    return pass<void>(FileCall::set_mode, [&] { return real_.set_mode(file, mode); });
}

std::expected<void, IoError> FaultyFileOps::sync(FileHandle file) const {
    return pass<void>(FileCall::sync, [&] { return real_.sync(file); });
}

std::expected<void, IoError> FaultyFileOps::close(FileHandle file) const {
    return pass<void>(FileCall::close, [&] { return real_.close(file); });
}

std::expected<void, IoError> FaultyFileOps::rename(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) const {
    if (auto fault = named(FileCall::rename, to)) return std::unexpected(*fault);
    return pass<void>(FileCall::rename, [&] { return real_.rename(from, to); });
}

std::expected<void, IoError> FaultyFileOps::move_new(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) const {
    if (auto fault = named(FileCall::move_new, to)) return std::unexpected(*fault);
    return pass<void>(FileCall::move_new, [&] { return real_.move_new(from, to); });
}

std::expected<void, IoError> FaultyFileOps::remove(const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::remove, path)) return std::unexpected(*fault);
    return pass<void>(FileCall::remove, [&] { return real_.remove(path); });
}

std::expected<EntryKind, IoError> FaultyFileOps::entry_kind(const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::entry_kind, path)) return std::unexpected(*fault);
    return pass<EntryKind>(FileCall::entry_kind, [&] { return real_.entry_kind(path); });
}

std::expected<void, IoError> FaultyFileOps::remove_empty_folder(const std::filesystem::path& path) const {
    if (auto fault = named(FileCall::remove_empty_folder, path)) return std::unexpected(*fault);
    return pass<void>(FileCall::remove_empty_folder, [&] { return real_.remove_empty_folder(path); });
}

}  // namespace calvedo::testing
