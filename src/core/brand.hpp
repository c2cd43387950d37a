#pragma once

#include <string>

namespace calvedo {

// The compiled-in brand record. Values come from the build (cmake/BuildValues.cmake).
struct Brand {
    std::string id;               // "calvedo"
    std::string name;             // "Calvedo"
    std::string site;             // service web site origin; the program's service origin
    std::string api_base;         // service API base address
    std::string domain;           // service domain name
    std::string config_entry_id;  // UUID of the program's entry in Claude Desktop's configuration library
    std::string app_identifier;   // reverse-domain application identifier
    std::string product_name;     // "Calvedo Desktop": the data folder's name
};

const Brand& compiled_brand();

// The documentation site; only the documentation links read it, so it stays outside the brand record.
const std::string& docs_site();

// The service's three-character key prefix (two lower-case letters and a hyphen).
const std::string& key_prefix();

}  // namespace calvedo
