#pragma once

#include <windows.h>

namespace calvedo::win {

// Whether an entry's attributes describe a real folder: a directory that is no reparse point. A symbolic
// link, a junction (which any user may make) and a mount point are reparse points; what they lead to is
// not the folder that holds them.
constexpr bool real_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace calvedo::win
