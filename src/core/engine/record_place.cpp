#include "core/engine/record_place.hpp"

#include <algorithm>

#include "core/state/app.hpp"
#include "core/tools/detection.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

RecordPlace record_place(const App& app, std::string_view tool) {
    RecordPlace place{path_from_utf8(app.data_dir), std::string(tool), {}};
    auto add = [&](std::filesystem::path path) {
        if (std::find(place.tool_files.begin(), place.tool_files.end(), path) == place.tool_files.end())
            place.tool_files.push_back(std::move(path));
    };
    for (const auto& text : tool_file_places(app, tool)) {
        const std::filesystem::path path = path_from_utf8(text);
        add(path);
        if (auto target = app.file_ops->canonical(path)) add(std::move(*target));
    }
    return place;
}

}  // namespace calvedo
