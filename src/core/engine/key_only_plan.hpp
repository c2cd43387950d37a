#pragma once

#include <string>
#include <vector>

#include "core/doc/document.hpp"
#include "core/engine/record.hpp"
#include "core/tools/catalog.hpp"

namespace calvedo {

// The changes that give one connected file a new key and nothing else, for a key rewrite that has no model
// list to plan with: the tool's model choices stay exactly as they are. Every value the program recorded in
// the file that holds the key the tool was connected with gets the new key in its place, and a key the plan
// sets on its own is set. The patches follow the record's order.
std::vector<Patch> key_only_patches(const std::vector<Patch>& planned, const Document& document,
                                    const FileRecord& recorded, const std::string& key);

}  // namespace calvedo
