#include "app/command_args.hpp"

namespace calvedo {

namespace {

// The reader's own wording for a member of the wrong JSON type.
std::string type_mismatch(const Json& value, std::string_view expected) {
    return "type must be " + std::string(expected) + ", but is " + value.type_name();
}

}  // namespace

std::string ArgReader::rejection(std::string_view name, std::string_view reason) const {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
           "`: " + std::string(reason);
}

std::expected<std::string, std::string> ArgReader::text(std::string_view name) const {
    if (args_.bytes_payload)
        return std::unexpected(rejection(name, "command " + std::string(command_) +
                                                   " expected a value for key " + std::string(name) +
                                                   " but the IPC call used a bytes payload"));
    const Json& object = args_.object;
    auto it = object.is_object() ? object.find(name) : object.end();
    if (!object.is_object() || it == object.end())
        return std::unexpected(rejection(
            name, "command " + std::string(command_) + " missing required key " + std::string(name)));
    if (!it->is_string()) return std::unexpected(rejection(name, type_mismatch(*it, "string")));
    return it->get<std::string>();
}

std::expected<std::optional<bool>, std::string> ArgReader::optional_bool(std::string_view name) const {
    if (args_.bytes_payload)
        return std::unexpected(rejection(name, "command " + std::string(command_) +
                                                   " expected a value for key " + std::string(name) +
                                                   " but the IPC call used a bytes payload"));
    const Json& object = args_.object;
    if (!object.is_object()) return std::optional<bool>{};
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<bool>{};
    if (!it->is_boolean()) return std::unexpected(rejection(name, type_mismatch(*it, "boolean")));
    return std::optional<bool>{it->get<bool>()};
}

}  // namespace calvedo
