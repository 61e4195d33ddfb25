// Percent-encoding of address texts.
#include "common/url_text.hpp"

namespace plovex {

std::string percent_decode(std::string_view text, bool plus_as_space) {
    auto hex_value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape needs two characters after the percent sign. A percent with fewer characters
        // after it, or one followed by non-hex characters, is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For example, "%2B" gives high 2 and low 11, so byte 43, which is a plus. Because
                // the continue skips the plus test, a decoded plus is never turned into a space.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::string percent_encode_number(std::string_view number) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(number.size());
    for (char c : number) {
        auto byte = static_cast<unsigned char>(c);
        bool escaped =
            byte >= 0x80 || byte < 0x20 || c == '%' || c == '&' || c == '#' || c == '+' || c == ' ';
        if (!escaped) {
            out += c;
            continue;
        }
        out += '%';
        // The high and low nibbles index the uppercase digit table, so the UTF-8 byte 0xC3 is
        // written as "%C3".
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 15];
    }
    return out;
}

}  // namespace plovex
