#pragma once
// UTF-8 text helpers every layer uses (valid UTF-8 assumed; a stray byte counts as itself).
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// Decodes the code point at `i` and moves `i` past it (`i` must be inside `text`).
char32_t next_code_point(std::string_view text, std::size_t& i);

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool valid_utf8(std::string_view bytes);
// `text` decoded as UTF-8 as a browser decodes it: each invalid sequence (a stray byte, or a sequence
// cut short, which counts once) replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Trims Unicode whitespace at both ends.
std::string trim_whitespace(std::string_view text);

}  // namespace tavrin
