// The one-instance lock with real lock files and sockets in a temporary folder: the first launch holds it,
// later ones hand over their request and are told to end, and a holder that is gone leaves nothing behind
// that blocks the next start.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::TempDir;
// The tests build the names of the lock and socket files from this, adding ".lock" and ".sock", so
// it must match what claim_instance uses.
constexpr const char* kId = "io.example-app.desktop";

// Collects the requests the holder receives, from its listener thread.
struct Received {
    // Guards requests, which the listener thread fills while the test thread waits.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<LaunchRequest> requests;

    // The callback keeps a pointer to this object, so a Received must outlive the lock that uses
    // it. The tests declare it before the lock, and locals are destroyed in reverse order.
    InstanceLock::OnLaunch callback() {
        return [this](LaunchRequest request) {
            std::lock_guard guard(lock);
            requests.push_back(std::move(request));
            arrived.notify_all();
        };
    }
    // Returns at once if the requests came before the call, and false if fewer than count have
    // arrived after five seconds.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(5), [&] { return requests.size() >= count; });
    }
};

// Claims the instance and passes on its lock. A claim that fails or is handed over gives null, so
// callers assert on the result before using it.
std::unique_ptr<InstanceLock> first(const std::string& folder, Received& received) {
    auto outcome = claim_instance(folder, kId, {}, received.callback());
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
    if (!outcome || !std::holds_alternative<FirstInstance>(*outcome)) return nullptr;
    return std::move(std::get<FirstInstance>(*outcome).lock);
}

// True only if a holder took the request; an error and becoming the first instance both give
// false. The callback is null because this launch isn't meant to receive anything.
bool handed_over(const std::string& folder, const LaunchRequest& request) {
    auto outcome = claim_instance(folder, kId, request, nullptr);
    return outcome && std::holds_alternative<HandedOver>(*outcome);
}

TEST(SingleInstance, LaterLaunchesHandOverTheirArgumentsAndWorkingFolder) {
    TempDir dir;
    Received received;
    auto lock = first(dir.str(), received);
    ASSERT_TRUE(lock);

    // The space and the empty last argument would be lost if the arguments were joined into one
    // string and split again.
    EXPECT_TRUE(handed_over(dir.str(), {{"--flag", "two words", ""}, "/some/where"}));
    EXPECT_TRUE(handed_over(dir.str(), {{}, "/else"}));
    // Asserted, not expected, because the lines below index into requests.
    ASSERT_TRUE(received.wait_for(2));
    EXPECT_EQ(received.requests[0].args, (std::vector<std::string>{"--flag", "two words", ""}));
    EXPECT_EQ(received.requests[0].working_folder, "/some/where");
    EXPECT_TRUE(received.requests[1].args.empty());
    EXPECT_EQ(received.requests[1].working_folder, "/else");
}

// A launch can carry as much as the system lets a process be started with (on Linux up to a quarter of the
// stack limit, at most 6 MiB of arguments and environment together; on Windows 32,767 characters).
TEST(SingleInstance, LongArgumentListsHandOverWhole) {
    TempDir dir;
    Received received;
    auto lock = first(dir.str(), received);
    ASSERT_TRUE(lock);
    // The first case is 65,537 bytes, one more than 64 KiB, to pass any 16-bit length or single
    // buffer of that size. The last is 48 times 131,071 bytes, which is 6,291,408 in total.
    const std::vector<std::vector<std::string>> cases = {
        {std::string(64 * 1024 + 1, 'a')},
        {"--open", std::string(128 * 1024, 'b'), std::string(128 * 1024, 'c')},
        std::vector<std::string>(48, std::string(128 * 1024 - 1, 'd')),  // 6 MiB less one byte per argument
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(handed_over(dir.str(), {cases[i], "/work"})) << "case " << i;
        ASSERT_TRUE(received.wait_for(i + 1)) << "case " << i;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of arguments, as
        // EXPECT_EQ would.
        EXPECT_TRUE(received.requests[i].args == cases[i]) << "case " << i;
    }
}

TEST(SingleInstance, ReleasedLockGoesToTheNextLaunchAndCanBeTakenBack) {
    TempDir dir;
    Received received;
    auto lock = first(dir.str(), received);
    ASSERT_TRUE(lock);
    lock->release();
    // Releasing must remove the socket file while the lock object itself lives on, ready for
    // retake.
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(kId) + ".sock")));

    {
        // The inner block ends the second holder's life at its closing brace, which frees the lock
        // for the retake that follows.
        Received second_received;
        auto second = first(dir.str(), second_received);
        ASSERT_TRUE(second) << "a released lock is free for the next process";
        EXPECT_FALSE(lock->retake()) << "taken meanwhile by another";
    }
    EXPECT_TRUE(lock->retake());
    // The request must reach the first Received, which shows that retake listens again with the
    // callback given at the original claim.
    EXPECT_TRUE(handed_over(dir.str(), {{"again"}, "/"}));
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.requests[0].args, std::vector<std::string>{"again"});
}

TEST(SingleInstance, SocketLeftByAHolderThatDiedIsReplaced) {
    TempDir dir;
    // What a killed holder leaves: a socket file nobody listens on, and a lock file nobody holds.
    const std::string socket_path = (dir / (std::string(kId) + ".sock")).string();
    // Binding creates the socket file, and closing the descriptor doesn't remove it. A later bind
    // to the same path fails while the file exists, so the new holder has to clear it away first.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    testing::write_text(dir / (std::string(kId) + ".lock"), "");

    Received received;
    auto lock = first(dir.str(), received);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(handed_over(dir.str(), {{"x"}, "/"}));
    EXPECT_TRUE(received.wait_for(1));
}

TEST(SingleInstance, FolderLongerThanASocketAddressAndMissingFoldersWork) {
    TempDir dir;
    std::filesystem::path deep = dir.path();
    // A socket path on Linux has room for 108 bytes. Each turn adds 26 characters, a slash and the
    // name, until the folder alone is far beyond that.
    while (deep.string().size() < 200)
        deep /= "a-rather-long-folder-name";
    Received received;
    auto lock = first(deep.string(), received);
    ASSERT_TRUE(lock);
    // None of these nested folders existed before the claim, so their mode comes from it: 0700,
    // where a common umask of 022 would otherwise leave 0755.
    EXPECT_EQ(std::filesystem::status(deep).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(handed_over(deep.string(), {{"deep"}, "/"}));
    EXPECT_TRUE(received.wait_for(1));
}

TEST(SingleInstance, SilentClientDoesNotHoldUpLaterLaunches) {
    TempDir dir;
    Received received;
    auto lock = first(dir.str(), received);
    ASSERT_TRUE(lock);
    const std::string socket_path = (dir / (std::string(kId) + ".sock")).string();
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // The connection succeeds but nothing is ever sent on it. A holder that waited for this client
    // without limit would never get to the next one.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_TRUE(handed_over(dir.str(), {{"after"}, "/"}));
    ::close(silent);
    ASSERT_TRUE(received.wait_for(1));
    // The silent client must not show up as an empty request ahead of the real one.
    EXPECT_EQ(received.requests[0].args, std::vector<std::string>{"after"});
}

TEST(SingleInstance, HolderThatDoesNotListenIsAFailureNotASecondInstance) {
    TempDir dir;
    std::filesystem::create_directories(dir.path());
    const std::string lock_path = (dir / (std::string(kId) + ".lock")).string();
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A flock lock belongs to the open file, not the process, so this one conflicts with the claim
    // below although both run in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto start = std::chrono::steady_clock::now();
    // The lock is taken and there is no socket to hand over to, so the claim can be neither first
    // nor handed over and must report an error.
    auto outcome = claim_instance(dir.str(), kId, {{}, "/"}, nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(outcome.has_value());
    EXPECT_LT(waited, std::chrono::seconds(3)) << "the hand-over is bounded";
    ::close(held);
}

}  // namespace
}  // namespace calvedo
