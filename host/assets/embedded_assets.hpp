#pragma once
// The interface's files carried inside the executable: a table generated at build time from the
// Vite output (ui/dist), each file compressed with zlib and decompressed when it is requested.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrin::host::assets {

struct EmbeddedFile {
  const char* path;            // "/index.html", "/assets/index-<hash>.js", "/brand/tavrin-mark.png"
  const unsigned char* data;   // zlib stream
  std::size_t compressed_size;
  std::size_t size;            // decompressed
};

// The generated table (defined in the build folder's embedded_assets_table.cpp).
std::span<const EmbeddedFile> embedded_files();
// True when the build found no interface bundle and carries the placeholder page instead.
bool embedded_placeholder();

// The MIME type (with charset for text) served for a path, by its extension.
std::string mime_type_for(std::string_view path);

// The decompressed file at `path` in `files`, nothing when absent, or the decompressor's failure.
Result<std::optional<std::string>> read_file(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace tavrin::host::assets
