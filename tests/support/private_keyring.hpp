#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace calvedo::testing {

// A session bus of its own with an unlocked gnome-keyring on it, for as long as the object lives: the
// program's real credential store, shared by the program processes of one sequence and by nobody else.
class PrivateKeyring {
  public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& bus_address() const { return address_; }

  private:
    void end_session();

    TempDir data_;
    int pid_ = -1;
    int in_ = -1;
    std::string address_;
};

// `gnome-keyring-daemon --unlock` returns before the daemon it started has taken the Secret Service's name on
// the bus. A client that asks in between makes the bus start a second daemon of its own, whose keyring nobody
// unlocked and whose files are in the user's own folders, not the test's. So whoever starts a daemon waits
// here until the name has an owner, for at most `deadline`; the error says why it got none.
std::expected<void, std::string> wait_for_secret_service(
    const std::string& bus_address, std::chrono::milliseconds deadline = std::chrono::seconds(30));

class FakeService;

// A command harness in `home` that keeps the key in `keyring` and talks to `fake`: its environment and
// options.
std::map<std::string, std::string> keyring_harness_environment(const std::string& home,
                                                               const PrivateKeyring& keyring);
std::vector<std::string> keyring_harness_options(const FakeService& fake,
                                                 std::vector<std::string> extra = {});

}  // namespace calvedo::testing
