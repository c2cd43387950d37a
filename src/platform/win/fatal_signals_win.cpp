#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "platform/fatal_signals.hpp"
#include "platform/thread_start.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

namespace {

// Everything the handlers need, prepared beforehand: a crashed process may no longer allocate.
struct MarkerPaths {
    std::vector<std::wstring> folders;  // the data folder and its ancestors, outermost first
    std::wstring marker;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

// The handlers take no context, so the paths sit in a process-wide slot. Each installation publishes a new
// immutable record; old ones are never freed, as a handler on another thread may still be reading them.
std::atomic<const MarkerPaths*>& marker_slot() {
    static std::atomic<const MarkerPaths*> slot{nullptr};
    return slot;
}

void write_marker(const MarkerPaths& paths) {
    for (const std::wstring& folder : paths.folders)
        CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE file = CreateFileW(paths.marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// An access violation, an illegal instruction, a division by zero, a stack overflow: every exception that
// no one handles ends here before Windows ends the process.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const MarkerPaths* paths = marker_slot().load();
    if (paths == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    write_marker(*paths);
    return paths->previous != nullptr ? paths->previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

// abort() raises SIGABRT, which no exception filter sees.
void on_abort(int signal_number) {
    if (const MarkerPaths* paths = marker_slot().load()) write_marker(*paths);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void prepare_thread_for_faults() {
    // Windows keeps this much of the stack back when the guard page is hit, for the exception filter that
    // writes the marker; the default leaves it a few kilobytes at most.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
}

void install_fatal_signal_marker(const std::filesystem::path& data_dir, const std::filesystem::path& marker) {
    auto* paths = new MarkerPaths;
    std::filesystem::path prefix;
    for (const auto& part : data_dir) {
        prefix /= part;
        if (prefix == prefix.root_path() || prefix == prefix.root_name()) continue;
        paths->folders.push_back(win::file_path(prefix));
    }
    paths->marker = win::file_path(marker);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(on_unhandled_exception);
    if (previous == on_unhandled_exception) {
        const MarkerPaths* earlier = marker_slot().load();
        previous = earlier != nullptr ? earlier->previous : nullptr;
    }
    paths->previous = previous;
    marker_slot().store(paths);
    std::signal(SIGABRT, on_abort);
    prepare_thread_for_faults();
}

void write_fatal_marker() {
    if (const MarkerPaths* paths = marker_slot().load()) write_marker(*paths);
}

}  // namespace calvedo
