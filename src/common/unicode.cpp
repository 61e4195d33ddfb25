/*
 * UTF-8 helpers built on ICU: a validity check, code point counting, trimming and case mapping.
 * The scanning functions step through the bytes with U8_NEXT or U8_PREV, which yield a negative
 * code point for a malformed sequence. Validation stops at that point, counting counts the bad
 * sequence as one code point, and trimming treats it as a non-space boundary. Case mapping
 * converts the text to an ICU UTF-16 string, maps it under the root locale so that no
 * language-specific rules apply, and converts the result back to UTF-8.
 */
#include "common/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace plovex {
namespace {

// White space as str.strip() sees it: Unicode white space and the four information separators.
bool is_space(UChar32 c) {
    return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    int32_t i = 0;
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // U8_NEXT has already moved i past a malformed or truncated sequence, so a single bad byte
        // anywhere in the text is enough to answer false.
        if (c < 0) return false;
    }
    return true;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    int32_t i = 0;
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // A malformed sequence still counts once because U8_NEXT always advances i, so the loop
        // ends even on invalid input.
        ++count;
    }
    return count;
}

std::string trim(std::string_view text) {
    auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !is_space(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // U8_PREV steps back from previous to the start of the code point that ends there, never
        // going below start, so the two scans cannot cross.
        U8_PREV(text.data(), start, previous, c);
        if (c < 0 || !is_space(c)) break;
        end = previous;
    }
    // For example, with the text no-break space (2 bytes), "ab", space, the first scan ends at
    // start 2 and the second at end 4, which gives "ab".
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace plovex

namespace plovex {

std::string unicode_upper(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace plovex
