#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace calvedo {

// A new folder inside `parent` (created when missing) that only this user can open, named `prefix`
// followed by random characters.
std::expected<std::string, std::string> make_private_folder(const std::string& parent,
                                                            std::string_view prefix);

// Writes a new file `name` in `folder` that only this user can read, write and run. Refuses a name that
// exists already, even as a link. Whatever was written stays on failure; remove the folder to drop it.
class PrivateFileWriter {
  public:
    static std::expected<PrivateFileWriter, std::string> create(const std::string& folder,
                                                                const std::string& name);
    PrivateFileWriter(PrivateFileWriter&& other) noexcept;
    PrivateFileWriter& operator=(PrivateFileWriter&&) = delete;
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;
    ~PrivateFileWriter();

    std::expected<void, std::string> write(std::string_view bytes);
    // Flushes the file to disk and closes it; the file is complete only after this.
    std::expected<void, std::string> finish();
    const std::string& path() const { return path_; }

  private:
    PrivateFileWriter(std::string path, long handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    long handle_ = -1;
};

// What became of a folder that remove_own_folder was given.
enum class FolderRemoval {
    removed,
    not_a_folder,  // a link, a junction or another reparse point, or no folder at all: left alone
    not_ours,      // a folder that another user owns: left alone
    failed,        // it could not be opened, or something in it could not be removed
};

// Removes the folder `name` inside `parent` and the files directly inside it, but only a real folder owned
// by this user: it is opened without following a link, checked on the opened folder, and emptied through
// that opened folder, so that nothing a link points to is ever touched, even when the name is swapped for
// a link meanwhile. Sub-folders are left where they are (the program's folders hold none), and then the
// folder stays too.
FolderRemoval remove_own_folder(const std::string& parent, const std::string& name);

// Removes a folder that make_private_folder made, as remove_own_folder does.
void remove_private_folder(const std::string& folder);

}  // namespace calvedo
