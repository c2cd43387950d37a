#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_ops.hpp"

namespace calvedo::testing {

enum class FileCall {
    read_file,
    canonical,
    create_directories,
    attributes,
    create_new,
    write,
    set_mode,
    sync,
    close,
    rename,
    move_new,
    remove,
    entry_kind,
    remove_empty_folder,
};
inline constexpr std::size_t kFileCallKinds = 14;

// Passes every call to the real file system, except that chosen calls (the nth of a kind, counted from 1)
// fail with a chosen error, write less than asked, or run an action first (another program's edit, say).
class FaultyFileOps final : public FileOps {
  public:
    explicit FaultyFileOps(const FileOps& real = system_file_ops()) : real_(real) {}

    // The nth call of `call` and the `times - 1` calls after it fail with `error`.
    void fail(FileCall call, int nth, IoError error, int times = 1);
    // From the nth write on, each write passes at most `limit` bytes (0: the write makes no progress).
    void limit_writes(int nth, std::size_t limit);
    // Every read of this path fails with `error`, whichever call it is.
    void fail_reads_of(std::filesystem::path path, IoError error);
    // The nth call of `call` that names `path` (a rename: its target) fails with `error`. Paths compare after
    // resolving links, so a caller's path matches the resolved target that an atomic write renames onto. A
    // call failed this way does not count towards the nth of its kind.
    void fail_at(FileCall call, const std::filesystem::path& path, IoError error, int nth = 1);
    void before(FileCall call, int nth, std::function<void()> action);
    // Runs the action just before the nth call of `call` that names `path` (compared as in fail_at).
    void before_at(FileCall call, const std::filesystem::path& path, int nth, std::function<void()> action);
    void after(FileCall call, int nth, std::function<void()> action);

    int count(FileCall call) const { return counts_[index(call)]; }
    // Every path that create_new was asked for, in order.
    const std::vector<std::filesystem::path>& created() const { return created_; }
    // Every path that read_file was asked for, in order.
    const std::vector<std::filesystem::path>& reads() const { return reads_; }
    // Every call that names a path (a rename: its target), in order, so tests can see the order of effects.
    struct Named {
        FileCall call;
        std::filesystem::path path;
    };
    const std::vector<Named>& journal() const { return journal_; }
    // The paths of the journal's calls of one kind, in order.
    std::vector<std::filesystem::path> paths(FileCall call) const;

    std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const override;
    std::expected<std::filesystem::path, IoError> canonical(const std::filesystem::path& path) const override;
    std::expected<void, IoError> create_directories(const std::filesystem::path& path) const override;
    std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const override;
    std::expected<FileHandle, IoError> create_new(const std::filesystem::path& path) const override;
    std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const override;
    std::expected<void, IoError> set_mode(FileHandle file, std::uint32_t mode) const override;
    std::expected<void, IoError> sync(FileHandle file) const override;
    std::expected<void, IoError> close(FileHandle file) const override;
    std::expected<void, IoError> rename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) const override;
    std::expected<void, IoError> move_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) const override;
    std::expected<void, IoError> remove(const std::filesystem::path& path) const override;
    std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const override;
    std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const override;

  private:
    struct Fault {
        FileCall call;
        int first;
        int last;
        IoError error;
    };
    struct PathFault {
        FileCall call;
        std::filesystem::path path;
        int nth;
        std::optional<IoError> error;  // none: run the action instead
        std::function<void()> action;
        mutable int seen = 0;
    };
    struct Action {
        FileCall call;
        int nth;
        bool after;
        std::function<void()> run;
    };

    static std::size_t index(FileCall call) { return static_cast<std::size_t>(call); }
    // Counts the call, runs its before-actions and answers its fault, if any.
    std::optional<IoError> enter(FileCall call) const;
    // Journals a call that names a path and answers its path fault, if any.
    std::optional<IoError> named(FileCall call, const std::filesystem::path& path) const;
    void leave(FileCall call) const;

    template <class T, class F>
    std::expected<T, IoError> pass(FileCall call, F&& real_call) const {
        if (auto fault = enter(call)) return std::unexpected(*fault);
        auto result = real_call();
        leave(call);
        return result;
    }

    const FileOps& real_;
    std::vector<Fault> faults_;
    std::vector<PathFault> path_faults_;
    std::vector<Action> actions_;
    std::optional<std::pair<int, std::size_t>> write_limit_;
    mutable std::array<int, kFileCallKinds> counts_{};
    mutable std::vector<std::filesystem::path> created_;
    mutable std::vector<std::filesystem::path> reads_;
    std::vector<std::pair<std::filesystem::path, IoError>> failing_reads_;
    mutable std::vector<Named> journal_;
};

}  // namespace calvedo::testing
