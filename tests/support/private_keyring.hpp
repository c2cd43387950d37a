#pragma once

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
    TempDir data_;
    int pid_ = -1;
    int in_ = -1;
    std::string address_;
};

class FakeService;

// A command harness in `home` that keeps the key in `keyring` and talks to `fake`: its environment and
// options.
std::map<std::string, std::string> keyring_harness_environment(const std::string& home,
                                                               const PrivateKeyring& keyring);
std::vector<std::string> keyring_harness_options(const FakeService& fake,
                                                 std::vector<std::string> extra = {});

}  // namespace calvedo::testing
