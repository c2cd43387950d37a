#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/engine/record.hpp"

namespace calvedo {

// A list shared by the program, the user and the tool, such as WorkBuddy's models or Claude Desktop's library
// entries: the program owns the elements it put in and nothing else. Elements are told apart by their
// fingerprints, so an element of the program's that someone edited is no longer the program's.

// What a connect that sets the list from `current` to `planned` owns in it, given what the earlier connects
// of the same connection owned (`earlier`): the elements it added, and the elements of someone else's it left
// out (their ids are the program's now), which a restore gives back.
SharedList share_list(const std::optional<Json>& current, const Json& planned,
                      const std::optional<SharedList>& earlier);

// Every element the program put in is still there, unchanged: what others add, change or remove of their own
// is no change of the program's.
bool shared_list_intact(const std::optional<Json>& current, const SharedList& shared);

// The list without the program's elements and with the elements it left out back in their places (taken from
// `before`, the list before the first connect, where they were there; at the end otherwise).
Json restored_list(const Json& current, const std::optional<Json>& before, const SharedList& shared);

}  // namespace calvedo
