#pragma once
// Unicode helpers over UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace plovex {

bool is_valid_utf8(std::string_view text);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);

// Removes Unicode white space at both ends.
std::string trim(std::string_view text);

// ASCII lower-casing of letters A-Z; the rest of the text is kept.
std::string ascii_lower(std::string_view text);

// Full Unicode upper-casing (ß becomes SS).
std::string unicode_upper(std::string_view text);

// Full Unicode lower-casing.
std::string unicode_lower(std::string_view text);

}  // namespace plovex
