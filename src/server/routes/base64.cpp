/*
 * Decodes base64 text one character at a time into bytes. It skips anything outside the alphabet,
 * stops at closing padding and refuses a final group that cannot hold a whole byte.
 */
#include "server/routes/base64.hpp"

#include <stdexcept>

namespace plovex {

std::string decode_base64_lenient(std::string_view text) {
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned accumulator = 0;
    int quad_position = 0;
    int pads = 0;
    std::size_t data_characters = 0;
    for (char c : text) {
        if (c == '=') {
            // Padding counts only after two or three characters of a group; once it completes the
            // group, the rest of the text is ignored.
            if (quad_position >= 2 && quad_position + ++pads >= 4) return out;
            continue;
        }
        int value = value_of(c);
        if (value < 0) continue;
        ++data_characters;
        // Only the low 24 bits matter, and older bits shift out unused. After two characters, 12
        // bits hold one byte at shift 4; after three, 18 bits hold the second at shift 2; after
        // four, the third is in the low 8.
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        quad_position = (quad_position + 1) % 4;
        if (quad_position == 2)
            out += static_cast<char>((accumulator >> 4) & 0xFF);
        else if (quad_position == 3)
            out += static_cast<char>((accumulator >> 2) & 0xFF);
        else if (quad_position == 0)
            out += static_cast<char>(accumulator & 0xFF);
        pads = 0;
    }
    // One leftover character carries only 6 bits, which is less than a byte.
    if (quad_position == 1)
        throw std::runtime_error("Invalid base64-encoded string: number of data characters (" +
                                 std::to_string(data_characters) + ") cannot be 1 more than a multiple of 4");
    if (quad_position != 0) throw std::runtime_error("Incorrect padding");
    return out;
}

}  // namespace plovex
