#pragma once

#include <vector>

#include "base/json.hpp"
#include "core/doc/document.hpp"
#include "core/engine/record.hpp"

namespace calvedo {

// Keys whose values the system itself changes between connects (the model, the model lists, Claude
// Desktop's library entries and its key); a value there that differs from ours is not the user's edit.
bool is_updatable_key(const KeyPath& path);

// The key still holds what the system wrote (or is still absent when the system removed it).
bool field_intact(const Document& document, const Field& field);

// No one but the program changed the key since it wrote it: the value is intact; in a shared list every
// element of the program's is still there; a key written only because the user had it may be gone.
bool holds_program_value(const Document& document, const Field& field);

// The proper prefixes of the path, shortest first, that hold no value in the document.
std::vector<KeyPath> missing_parents(const Document& document, const KeyPath& path);

}  // namespace calvedo
