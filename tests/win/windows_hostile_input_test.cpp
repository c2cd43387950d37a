// The Windows layer against what a hostile or unusual profile holds: paths past the old length limit, a
// junction or another reparse point named like the program's own update folders, and a fatal stack overflow
// on a worker thread.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diag/logger.hpp"
#include "core/diag/panic_hook.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/state/runtime.hpp"
#include "platform/append_file.hpp"
#include "platform/dir_listing.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_ops.hpp"
#include "platform/private_folder.hpp"
#include "platform/thread_start.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win/folder_attributes.hpp"
#include "platform/win/wide_text.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(WindowsLongPaths, FileCallsTakeTheExtendedFormFromTheOldLimitOn) {
    const std::wstring short_path = L"C:\\Users\\me\\.claude\\settings.json";
    EXPECT_EQ(win::file_path_utf8("C:\\Users\\me\\.claude\\settings.json"), short_path);
    const std::string folder = "C:\\Users\\me\\" + std::string(240, 'x');
    EXPECT_EQ(win::file_path_utf8(folder), win::wide("\\\\?\\" + folder));
    const std::string share = "\\\\server\\share\\" + std::string(250, 'y') + "/config.toml";
    EXPECT_EQ(win::file_path_utf8(share),
              win::wide("\\\\?\\UNC\\server\\share\\" + std::string(250, 'y') + "\\config.toml"));
    const std::string relative = std::string(300, 'z');
    EXPECT_EQ(win::file_path_utf8(relative), win::wide(relative));
}

// Wine has no length limit of its own, so this proves the calls take the long form, not that Windows needs
// it; the conversion table above and the unit table of the form are what Windows' rule is checked against.
TEST(WindowsLongPaths, EveryFileCallWorksOnAPathPastTheLimit) {
    TempDir dir;
    std::string deep = utf8_from_path(dir.path());
    while (deep.size() < 300)
        deep += "\\" + std::string(40, 'd');
    const std::string file = deep + "\\settings.json";
    ASSERT_GT(win::wide(file).size(), 260u);

    ASSERT_TRUE(write_atomic(path_from_utf8(file), std::nullopt, "{}").has_value());
    ASSERT_TRUE(write_atomic(path_from_utf8(file), std::string("{}"), "{\"a\":1}").has_value());
    EXPECT_EQ(read_file_bytes(path_from_utf8(file)).value(), std::optional<std::string>("{\"a\":1}"));
    EXPECT_EQ(file_info(file).kind, FileKind::regular);
    EXPECT_EQ(list_dir(deep).size(), 1u);
    EXPECT_FALSE(append_file(path_from_utf8(deep + "\\desktop.log"), "line\n"));
    ASSERT_TRUE(remove_if_unchanged(path_from_utf8(file), "{\"a\":1}").has_value());
    EXPECT_EQ(file_info(file).kind, FileKind::missing);

    auto folder = make_private_folder(deep, "update-");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    auto writer = PrivateFileWriter::create(*folder, "setup.exe");
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->write("MZ").has_value());
    ASSERT_TRUE(writer->finish().has_value());
    const std::string name = folder->substr(folder->find_last_of('\\') + 1);
    EXPECT_EQ(remove_own_folder(deep, name), FolderRemoval::removed);
    EXPECT_EQ(file_info(*folder).kind, FileKind::missing);

    // The operation lock's file in a long data folder, and its note.
    {
        auto lock = FileLock::acquire(path_from_utf8(deep + "\\operation.lock"));
        ASSERT_TRUE(lock.has_value()) << lock.error().code;
        lock->write_note("holder");
        EXPECT_EQ(lock->read_note(), "holder");
    }
    // The no-follow looks and removals of the clean-ups.
    const FileOps& ops = system_file_ops();
    const std::string temporary = deep + "\\.desktop-Ab3xY9";
    write_text(path_from_utf8(temporary), "half a file");
    EXPECT_EQ(ops.entry_kind(path_from_utf8(temporary)).value(), EntryKind::file);
    EXPECT_EQ(ops.entry_kind(path_from_utf8(deep)).value(), EntryKind::folder);
    remove_stale_temporaries(path_from_utf8(deep));
    EXPECT_EQ(file_info(temporary).kind, FileKind::missing);
    const std::string made = deep + "\\made";
    ASSERT_TRUE(ops.create_directories(path_from_utf8(made + "\\inner")).has_value());
    EXPECT_FALSE(ops.remove_empty_folder(path_from_utf8(made)).has_value());
    ASSERT_TRUE(ops.remove_empty_folder(path_from_utf8(made + "\\inner")).has_value());
    ASSERT_TRUE(ops.remove_empty_folder(path_from_utf8(made)).has_value());
    EXPECT_EQ(file_info(made).kind, FileKind::missing);
    // The crash marker of a long data folder goes once its report is sent.
    const std::string marker = deep + "\\panic-marker";
    write_text(path_from_utf8(marker), "");
    delete_panic_marker(path_from_utf8(marker));
    EXPECT_EQ(file_info(marker).kind, FileKind::missing);
}

TEST(WindowsFolders, OnlyADirectoryThatIsNoReparsePointIsARealFolder) {
    const std::pair<DWORD, bool> cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},  // a junction or a folder link
        {FILE_ATTRIBUTE_REPARSE_POINT, false},                             // a file link
        {FILE_ATTRIBUTE_NORMAL, false},
        {FILE_ATTRIBUTE_ARCHIVE, false},
    };
    for (const auto& [attributes, real] : cases)
        EXPECT_EQ(win::real_folder(attributes), real) << attributes;
}

// The clean-ups' look at an entry: a temporary is removed only as a plain file, a created folder only as a
// real folder; a reparse point of any kind is neither, whatever it leads to.
TEST(WindowsFolders, AnEntrysKindComesFromItsOwnAttributes) {
    const std::pair<DWORD, EntryKind> cases[] = {
        {FILE_ATTRIBUTE_NORMAL, EntryKind::file},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, EntryKind::file},
        {FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, EntryKind::file},
        {FILE_ATTRIBUTE_DIRECTORY, EntryKind::folder},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, EntryKind::folder},
        // A junction or a folder link; a file link; a file the cloud keeps (a placeholder is a reparse
        // point).
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
        {FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE, EntryKind::link},
        {FILE_ATTRIBUTE_DEVICE, EntryKind::other},
    };
    for (const auto& [attributes, kind] : cases) {
        EXPECT_EQ(win::entry_kind_of(attributes), kind) << attributes;
        EXPECT_EQ(win::real_folder(attributes), kind == EntryKind::folder) << attributes;
    }
}

// A junction: a folder whose reparse data points at another folder. Any user may make one, in any folder
// they can write.
bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target.native();
    const std::wstring print = target.native();
    const auto bytes = [](const std::wstring& text) {
        return static_cast<USHORT>(text.size() * sizeof(wchar_t));
    };
    // The mount-point form of the reparse data: tag, length, reserved, then four offsets and lengths and the
    // two names, each ending in a NUL.
    std::vector<BYTE> data(8 + 8 + bytes(substitute) + 2 + bytes(print) + 2);
    const auto put16 = [&](std::size_t at, USHORT value) { std::memcpy(&data[at], &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&data[0], &tag, 4);
    put16(4, static_cast<USHORT>(data.size() - 8));
    put16(8, 0);
    put16(10, bytes(substitute));
    put16(12, static_cast<USHORT>(bytes(substitute) + 2));
    put16(14, bytes(print));
    std::memcpy(&data[16], substitute.c_str(), bytes(substitute));
    std::memcpy(&data[16 + bytes(substitute) + 2], print.c_str(), bytes(print));
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                                     static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return set && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsFolders, AJunctionNamedLikeAnUpdateFolderIsLeftAlone) {
    TempDir data, outside;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        write_text(outside / "victim" / name, name);
    if (!make_junction(data / "update-planted", outside / "victim"))
        GTEST_SKIP() << "this system makes no junction here (wine 8 has no reparse points); the attribute "
                        "test above decides the same case";
    EXPECT_EQ(remove_own_folder(utf8_from_path(data.path()), "update-planted"), FolderRemoval::not_a_folder);
    EXPECT_EQ(testing::names_with_prefix(outside / "victim", "").size(), 3u);
}

// A junction in place of a folder a connect made, or named like a temporary file: the clean-ups leave it and
// never reach into the folder it leads to.
TEST(WindowsFolders, AJunctionIsNeitherACreatedFolderNorATemporary) {
    TempDir data, outside;
    write_text(outside / "victim" / "a.txt", "a");
    std::filesystem::create_directories(outside / "empty");
    if (!make_junction(data / "made", outside / "empty") ||
        !make_junction(data / ".desktop-Ab3xY9", outside / "victim"))
        GTEST_SKIP() << "this system makes no junction here (wine 8 has no reparse points); the attribute "
                        "test above decides the same case";
    const FileOps& ops = system_file_ops();
    EXPECT_EQ(ops.entry_kind(data / "made").value(), EntryKind::link);
    auto refused = ops.remove_empty_folder(data / "made");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, IoErrorClass::other);
    EXPECT_NE(GetFileAttributesW((data / "made").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(file_info(utf8_from_path(outside / "empty")).kind, FileKind::folder);

    remove_stale_temporaries(data.path());
    EXPECT_NE(GetFileAttributesW((data / ".desktop-Ab3xY9").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(read_text(outside / "victim" / "a.txt"), "a");
}

TEST(WindowsFolders, TheProgramsOwnFolderGoesAndWhatIsNoFolderStays) {
    TempDir data;
    const std::string parent = utf8_from_path(data.path());
    auto folder = make_private_folder(parent, "update-");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    write_text(path_from_utf8(*folder + "\\Calvedo_1.1.0_x64-setup.exe"), "MZ");
    write_text(path_from_utf8(*folder + "\\notes.txt"), "old");
    const std::string name = folder->substr(folder->find_last_of('\\') + 1);
    EXPECT_EQ(remove_own_folder(parent, name), FolderRemoval::removed);
    EXPECT_EQ(file_info(*folder).kind, FileKind::missing);

    write_text(data / "update-file", "not a folder");
    EXPECT_EQ(remove_own_folder(parent, "update-file"), FolderRemoval::not_a_folder);
    EXPECT_EQ(read_text(data / "update-file"), "not a folder");
    EXPECT_EQ(remove_own_folder(parent, "update-missing"), FolderRemoval::failed);
}

// Recurses until the stack runs out; the volatile stop keeps the compiler from seeing that it never ends.
volatile bool keep_recursing = true;
int exhaust_stack(int depth) {
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (!keep_recursing) return frame[0];
    return exhaust_stack(depth + 1) + frame[depth % sizeof frame];
}

// What wine can show of the reserve: every thread the program starts asks Windows to keep stack back for the
// exception filter. (Asking with 0 changes nothing and tells what was asked before.)
TEST(WindowsFaults, EveryThreadOfTheProgramKeepsStackBackForTheFilter) {
    const auto reserve_here = [] {
        ULONG reserve = 0;
        SetThreadStackGuarantee(&reserve);
        return reserve;
    };
    ULONG on_a_thread = 0;
    start_thread([&] { on_a_thread = reserve_here(); }).join();
    EXPECT_GE(on_a_thread, 64u * 1024);
    ULONG on_a_worker = 0;
    Runtime runtime;
    runtime.spawn([&] { on_a_worker = reserve_here(); });
    runtime.wait_idle();
    EXPECT_GE(on_a_worker, 64u * 1024);
}

constexpr const char* kOverflowChild = "CALVEDO_OVERFLOW_DATA_DIR";

// The test executable runs itself again as the process that overflows: Windows has no death tests. Wine
// cannot run it (scripts/test-win.sh leaves it out): it leaves a thread that overflows 1,808 bytes and
// never reaches a handler, whatever reserve was asked for.
TEST(WindowsFaults, StackOverflowOnAWorkerThreadLeavesTheMarker) {
    if (const char* data_dir = std::getenv(kOverflowChild)) {
        // No crash dialog and no debugger: the process just ends.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        auto logger = Logger::create(path_from_utf8(std::string(data_dir) + "\\logs"), "");
        ASSERT_TRUE(logger.has_value());
        install_panic_hook(*logger, path_from_utf8(data_dir));
        Runtime runtime;
        runtime.spawn([] { exhaust_stack(0); });
        runtime.wait_idle();
        ExitProcess(3);  // the stack never ran out
    }
    TempDir data;
    const std::string data_dir = utf8_from_path(data.path()) + "\\Calvedo Desktop";
    wchar_t own[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(own) +
                           L"\" --gtest_filter=WindowsFaults.StackOverflowOnAWorkerThreadLeavesTheMarker";
    ASSERT_TRUE(SetEnvironmentVariableW(win::wide(kOverflowChild).c_str(), win::wide(data_dir).c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(own, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(win::wide(kOverflowChild).c_str(), nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
    EXPECT_EQ(file_info(data_dir + "\\panic-marker").kind, FileKind::regular);
}

}  // namespace
}  // namespace calvedo
