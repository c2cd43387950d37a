#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "support/tool_reader.hpp"

namespace calvedo::model_test {

using testing::read_as_tool;
using testing::Reader;

struct ToolFile {
    std::string tool;
    std::string rel;  // below the home folder
    Reader reader;
};

// Every file the program may write for the seven tools, in plan order per tool; OpenCode under both of the
// names it reads.
const std::vector<ToolFile>& tool_files();
std::vector<ToolFile> files_of(std::string_view tool);
const ToolFile& file_by_rel(const std::string& rel);

// What of a file belongs to the user: the value without everything the program may own in it (its keys, its
// entries in shared lists, ids the service offers), and without empty objects, which a connect may have
// created as containers. A program operation must leave this exactly as it was.
Json user_part(const ToolFile& file, const Json& value, const std::vector<std::string>& pool);

}  // namespace calvedo::model_test
