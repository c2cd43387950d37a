#pragma once

#include <string>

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

}  // namespace calvedo::testing
