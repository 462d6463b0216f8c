/*
 * Packs each three bytes into a 24-bit number and reads it back as four 6-bit indexes into the
 * alphabet; empty input gives an empty string.
 */
#pragma once
// Standard Base64 encoding with "=" padding, for tests that feed documents to the decoders.
#include <cstdint>
#include <string>

namespace tavrin::testing {

inline std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += {abc[n >> 18], abc[(n >> 12) & 63], abc[(n >> 6) & 63], abc[n & 63]};
  }
  if (bytes.size() - i == 1) {
    const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {abc[n >> 18], abc[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    // "Ma" (77, 97) gives indexes 19, 22 and 4, so "TWE=".
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {abc[n >> 18], abc[(n >> 12) & 63], abc[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace tavrin::testing
