#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo {

// The arguments of one invocation: a JSON object, or raw bytes (which no command accepts).
struct CommandArgs {
    Json object = Json::object();
    bool bytes_payload = false;
};

// Reads a command's arguments in the order the command lists them. Each failure is the exact rejection text
// the page receives; a command stops at its first failure, before any lock, log line or request.
class ArgReader {
  public:
    ArgReader(std::string_view command, const CommandArgs& args) : command_(command), args_(args) {}

    std::expected<std::string, std::string> text(std::string_view name) const;
    // Absent or null leaves it unset (the command takes that as false).
    std::expected<std::optional<bool>, std::string> optional_bool(std::string_view name) const;

  private:
    std::string rejection(std::string_view name, std::string_view reason) const;
    std::string_view command_;
    const CommandArgs& args_;
};

}  // namespace calvedo
