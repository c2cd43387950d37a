// The one-instance lock as a lock file held with flock, plus a Unix socket beside it on which the holder
// takes later launches. flock goes with the open file, so a holder that dies frees the lock at once; the
// socket it leaves behind is removed by the next holder, and only while it holds the lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/single_instance.hpp"
#include "platform/thread_start.hpp"

namespace calvedo {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later launch tries to reach the holder; a holder that is just starting has not bound its socket
// yet, one that is ending has not let go of the lock yet.
constexpr auto kHandOverTime = std::chrono::milliseconds(1500);
// Above anything a launch can carry: Linux starts a process with at most 6 MiB of arguments and environment
// together (a quarter of the stack limit, never more than three quarters of 8 MiB), Windows with 32,767
// characters. Only a client that is not a launch sends more, and it is not read to the end.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

std::string errno_text(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Creates the folder and its missing parents, private to the user.
bool make_folders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The socket is addressed through the folder's descriptor: a folder path can be longer than the 108 bytes a
// socket address holds, the descriptor's path never is.
std::expected<sockaddr_un, std::string> socket_address(int folder_fd, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + name;
    if (path.size() >= sizeof(address.sun_path))
        return std::unexpected("the application identifier is too long for a socket name");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string encode_request(const LaunchRequest& request) {
    std::string bytes = request.working_folder;
    for (const std::string& arg : request.args) {
        bytes.push_back('\0');
        bytes += arg;
    }
    return bytes;
}

LaunchRequest decode_request(const std::string& bytes) {
    LaunchRequest request;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = bytes.find('\0', start);
        std::string part = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first)
            request.working_folder = std::move(part);
        else
            request.args.push_back(std::move(part));
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return request;
}

void set_timeout(int fd, std::chrono::milliseconds timeout) {
    timeout = std::max(timeout, std::chrono::milliseconds(1));
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

class LinuxInstanceLock final : public InstanceLock {
  public:
    LinuxInstanceLock(Fd folder, std::string identifier, OnLaunch on_launch)
        : folder_(std::move(folder)),
          lock_name_(identifier + ".lock"),
          socket_name_(identifier + ".sock"),
          on_launch_(std::move(on_launch)) {}
    ~LinuxInstanceLock() override { release(); }

    // True when this process now holds the lock and listens.
    std::expected<bool, std::string> try_take() {
        Fd lock(::openat(folder_.get(), lock_name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) return std::unexpected(errno_text("cannot open the instance lock"));
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return false;
            return std::unexpected(errno_text("cannot take the instance lock"));
        }
        auto address = socket_address(folder_.get(), socket_name_);
        if (!address) return std::unexpected(address.error());
        ::unlinkat(folder_.get(), socket_name_.c_str(), 0);
        Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener) return std::unexpected(errno_text("cannot make the instance socket"));
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
            return std::unexpected(errno_text("cannot bind the instance socket"));
        if (::listen(listener.get(), 8) != 0)
            return std::unexpected(errno_text("cannot listen for launches"));
        lock_ = std::move(lock);
        listener_ = std::move(listener);
        thread_ = start_thread([this, fd = listener_.get()] { serve(fd); });
        return true;
    }

    void release() override {
        if (!lock_) return;
        // Wakes the accept call; the listener thread then ends.
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        listener_.reset();
        ::unlinkat(folder_.get(), socket_name_.c_str(), 0);
        lock_.reset();
    }

    bool retake() override {
        if (lock_) return true;
        auto taken = try_take();
        return taken && *taken;
    }

  private:
    void serve(int listener) {
        while (true) {
            Fd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            if (!same_user(client.get())) continue;
            // A client that connects and sends nothing must not hold up later launches.
            set_timeout(client.get(), std::chrono::milliseconds(1000));
            std::string bytes;
            char buffer[4096];
            bool complete = false;
            while (bytes.size() <= kMaxRequestBytes) {
                const ssize_t got = ::read(client.get(), buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    complete = got == 0;
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(got));
            }
            if (!complete || bytes.size() > kMaxRequestBytes) continue;
            const char ack = 'k';
            if (::write(client.get(), &ack, 1) != 1) continue;
            if (on_launch_) on_launch_(decode_request(bytes));
        }
    }

    Fd folder_;
    std::string lock_name_, socket_name_;
    OnLaunch on_launch_;
    Fd lock_, listener_;
    std::thread thread_;
};

enum class HandOver { done, no_listener, failed };

HandOver hand_over(int folder_fd, const std::string& socket_name, const std::string& bytes,
                   Clock::time_point deadline) {
    auto address = socket_address(folder_fd, socket_name);
    if (!address) return HandOver::failed;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return HandOver::failed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    set_timeout(fd.get(), left);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return (errno == ENOENT || errno == ECONNREFUSED) ? HandOver::no_listener : HandOver::failed;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::write(fd.get(), bytes.data() + sent, bytes.size() - sent);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return HandOver::failed;
        sent += static_cast<std::size_t>(wrote);
    }
    ::shutdown(fd.get(), SHUT_WR);
    char ack = 0;
    ssize_t got;
    do {
        got = ::read(fd.get(), &ack, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && ack == 'k' ? HandOver::done : HandOver::failed;
}

}  // namespace

std::expected<InstanceOutcome, std::string> claim_instance(const std::string& folder,
                                                           const std::string& identifier,
                                                           const LaunchRequest& request,
                                                           InstanceLock::OnLaunch on_launch) {
    if (!make_folders(folder)) return std::unexpected(errno_text("cannot use the folder " + folder));
    Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return std::unexpected(errno_text("cannot open the folder " + folder));
    const int dir = folder_fd.get();
    auto lock = std::make_unique<LinuxInstanceLock>(std::move(folder_fd), identifier, std::move(on_launch));

    const std::string bytes = encode_request(request);
    const auto deadline = Clock::now() + kHandOverTime;
    while (true) {
        auto taken = lock->try_take();
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return FirstInstance{std::move(lock)};
        switch (hand_over(dir, identifier + ".sock", bytes, deadline)) {
            case HandOver::done:
                return HandedOver{};
            case HandOver::failed:
                return std::unexpected("another instance holds the lock but did not take this launch");
            case HandOver::no_listener:
                break;
        }
        if (Clock::now() >= deadline)
            return std::unexpected("another instance holds the lock but does not listen for launches");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace calvedo
