/*
 * Looks files up in a table by exact path and inflates the match into a new string on each call,
 * with no cache. The content type is worked out separately from the path text alone, so it can be
 * asked for a path the table lacks. Neither function keeps state between calls.
 */
#include "host/assets/embedded_assets.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace tavrin::host::assets {

std::string mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".map", "application/json"},
      {".png", "image/png"},                   {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},                {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                 {".webp", "image/webp"},
      {".gif", "image/gif"},                   {".woff2", "font/woff2"},
      {".woff", "font/woff"},                  {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},   {".wasm", "application/wasm"},
  };
  auto slash = path.rfind('/');
  // The dot is searched in the last segment only, so "/v1.2/readme" has no extension rather than
  // ".2/readme".
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

Result<std::optional<std::string>> read_file(std::span<const EmbeddedFile> files, std::string_view path) {
  auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return path == f.path; });
  // Absence is a success holding nothing, so callers can tell it from a failed decompression.
  if (it == files.end()) return std::optional<std::string>();
  std::string out(it->size, '\0');
  // In and out: the buffer's capacity going in, the bytes written coming back.
  uLongf length = static_cast<uLongf>(out.size());
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, it->data, static_cast<uLong>(it->compressed_size));
  // A stream longer than the recorded size gives a zlib error, but a shorter one returns Z_OK, so
  // the length is compared too.
  if (rc != Z_OK || length != it->size)
    return fail("arquivo embutido corrompido: " + std::string(path) + " (zlib " + std::to_string(rc) + ")");
  return std::optional<std::string>(std::move(out));
}

}  // namespace tavrin::host::assets
