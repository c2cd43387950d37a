#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace calvedo {

// One file of the page, stored Brotli-compressed in the executable under its absolute path ("/index.html").
struct PageFile {
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// Every file of the page; generated at build time from the page's build output.
std::span<const PageFile> page_files();

// The file stored under exactly this path, or none.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path);

// The file's bytes; none when the stored data is damaged.
std::optional<std::string> decompress_page_file(const PageFile& file);

// The content type the page file is served with, chosen by its name's ending (a module script is refused
// without a JavaScript type).
std::string_view page_content_type(std::string_view path);

}  // namespace calvedo
