#include "core/tools/cherry_import_link.hpp"

#include "base/json.hpp"
#include "base/text/base64.hpp"

namespace calvedo {

std::string escape_base64_char(char c) {
    switch (c) {
        case '+':
            return "%2B";
        case '/':
            return "%2F";
        case '=':
            return "%3D";
        default:
            return std::string(1, c);
    }
}

std::string cherry_import_link(const Brand& brand, std::string_view origin, std::string_view key) {
    Json provider = Json::object();
    provider["id"] = brand.id;
    provider["name"] = brand.name;
    provider["type"] = "openai";
    provider["baseUrl"] = std::string(origin);
    provider["apiKey"] = std::string(key);
    std::string link = "cherrystudio://providers/api-keys?v=1&data=";
    // A key read from the credential store is not checked for UTF-8; replacing beats ending the program.
    for (char c : encode_base64(provider.dump(-1, ' ', false, Json::error_handler_t::replace)))
        link += escape_base64_char(c);
    return link;
}

}  // namespace calvedo
