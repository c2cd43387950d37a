#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/doc/file_format.hpp"
#include "core/engine/record.hpp"

namespace calvedo {

// The values at `keys` that turning the bytes `before` into `after` alters (none: no file); none when either
// side does not parse.
std::optional<std::vector<ValueChange>> values_changed(FileFormat format,
                                                       const std::optional<std::string>& before,
                                                       const std::optional<std::string>& after,
                                                       const std::vector<KeyPath>& keys);

// Which side of a change a file carries that someone changed since it was planned: the values the change
// writes (it was made before the edit), the values it replaces (it never was), or neither, where the file
// holds values of neither side or does not parse, or the change kept no values. A change that alters no value
// the record knows leaves both sides alike, and counts as made.
enum class ChangeSide { made, unmade, neither };
ChangeSide side_carried(const PendingFileChange& change, const std::optional<std::string>& bytes);

}  // namespace calvedo
