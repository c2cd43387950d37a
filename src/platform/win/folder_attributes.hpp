#pragma once

#include <windows.h>

#include "platform/file_ops.hpp"

namespace calvedo::win {

// What an entry is by its own attributes, as a query that opens the reparse point itself finds them: any
// reparse point counts as a link, whether it leads to a folder (a junction, a folder link, a mount point) or
// to a file, since what it leads to is somewhere else.
constexpr EntryKind entry_kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::file;
}

// Whether an entry's attributes describe a real folder: a directory that is no reparse point. A symbolic
// link, a junction (which any user may make) and a mount point are reparse points; what they lead to is
// not the folder that holds them.
constexpr bool real_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace calvedo::win
