#pragma once
// UTF-8 text helpers every layer uses (valid UTF-8 assumed; a stray byte counts as itself).
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// Decodes the code point at `i` and moves `i` past it (`i` must be inside `text`).
char32_t next_code_point(std::string_view text, std::size_t& i);

// Trims Unicode whitespace at both ends.
std::string trim_whitespace(std::string_view text);

}  // namespace tavrin
