// Manager PIN hashes in the terminal's offline credential format:
// "scrypt$16384$8$1$<salt base64url>$<hash base64url>" (no padding), scrypt N=16384 r=8 p=1.
#pragma once

#include <string>
#include <string_view>

namespace erpsim {

// Hashes `pin` with a fresh random 16-byte salt and a 32-byte output.
std::string hashPin(std::string_view pin);
// True when `encoded` is a well-formed six-field hash whose digest matches `pin`.
bool verifyPin(std::string_view pin, std::string_view encoded);

std::string base64UrlEncode(std::string_view bytes);
// False on any character outside the base64url alphabet, on "=" and on impossible lengths.
bool base64UrlDecode(std::string_view text, std::string& out);
// Standard alphabet with "=" padding.
std::string base64Encode(std::string_view bytes);

}  // namespace erpsim
