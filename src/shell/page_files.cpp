/*
 * Finds a page file by its exact path, unpacks it and names its content type. The lookup returns a
 * pointer into the caller's array, so the result lives only as long as that array does.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace calvedo {

const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path) {
    for (const PageFile& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

std::optional<std::string> decompress_page_file(const PageFile& file) {
    std::string bytes(file.original_size, '\0');
    // Goes in as the room available and comes back as the bytes written; a stream that unpacks to
    // fewer bytes than recorded is therefore caught below.
    std::size_t size = bytes.size();
    const auto result =
        BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) return std::nullopt;
    return bytes;
}

std::string_view page_content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // The dot must belong to the last path segment: "/a.b/file" has its dot at 2 and its last
    // slash at 4, so it gets the fallback type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view ending = path.substr(dot);
        for (const auto& [suffix, type] : kTypes)
            if (suffix == ending) return type;
    }
    return "application/octet-stream";
}

}  // namespace calvedo
