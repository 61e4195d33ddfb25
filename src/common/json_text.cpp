#include "common/json_text.hpp"

#include "common/json_append.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace plovex {
namespace {

// Splits the shortest round-trip form into its digits and the position of the decimal point
// (the number of digits before the point: 123.4 gives "1234" and 3).
void shortest_digits(double value, std::string& digits, int& point) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    auto e = text.find('e');
    int exponent = std::stoi(std::string(text.substr(e + 1)));
    digits.clear();
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    point = exponent + 1;
}

bool plain_ascii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// One UTF-16 unit as \uXXXX.
void append_unit(std::string& out, unsigned unit) {
    static const char* hex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

// An ASCII character that is not written as it is: its short escape, else its \u escape.
void append_ascii_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            append_unit(out, byte);
    }
}

// Writes the UTF-8 sequence that starts at text[i] as \u escapes (a surrogate pair above U+FFFF)
// and answers how many bytes it took; a malformed byte is written as U+FFFD and takes one.
std::size_t append_utf8_escape(std::string& out, std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = 0xFFFD;
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0)
        length = 2, code = byte & 0x1F;
    else if ((byte & 0xF0) == 0xE0)
        length = 3, code = byte & 0x0F;
    else if ((byte & 0xF8) == 0xF0)
        length = 4, code = byte & 0x07;
    else
        length = 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
        append_unit(out, 0xFFFD);
        return 1;
    }
    if (code >= 0x10000) {
        unsigned reduced = code - 0x10000;
        append_unit(out, 0xD800 + (reduced >> 10));
        append_unit(out, 0xDC00 + (reduced & 0x3FF));
    } else {
        append_unit(out, code);
    }
    return length;
}

// The text as a JSON string, quotes included, every character outside printable ASCII escaped.
void append_escaped(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // Runs of characters written as they are go in at once: most text is such a run.
        std::size_t run = i;
        while (run < text.size() && plain_ascii(static_cast<unsigned char>(text[run]))) ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            append_ascii_escape(out, byte);
            ++i;
        } else {
            i += append_utf8_escape(out, text, i);
        }
    }
    out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer number) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// The shortest round-trip text of a finite double in round_trip_float_text's form. Amounts and rates, the
// bulk of every reply, lie between 1e-4 and 1e16, where that form is the shortest fixed-point text (with ".0"
// when it has no point): written straight into the output, without the general form's digit strings.
void append_float(std::string& out, double value) {
    double size = std::fabs(value);
    if (size < 1e-4 || size >= 1e16) {
        out += round_trip_float_text(value);
        return;
    }
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    if (text.find('.') == std::string_view::npos) out += ".0";
}

void write_value(std::string& out, const Record& value) {
    switch (value.type()) {
        case Record::value_t::null:
            out += "null";
            break;
        case Record::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Record::value_t::number_integer:
            append_integer(out, value.get<std::int64_t>());
            break;
        case Record::value_t::number_unsigned:
            append_integer(out, value.get<std::uint64_t>());
            break;
        case Record::value_t::number_float:
            append_json_number(out, value.get<double>());
            break;
        case Record::value_t::string:
            append_escaped(out, value.get_ref<const std::string&>());
            break;
        case Record::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                write_value(out, item);
            }
            out += ']';
            break;
        }
        case Record::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                append_escaped(out, key);
                out += ": ";
                write_value(out, item);
            }
            out += '}';
            break;
        }
        default:
            out += "null";
            break;
    }
}

}  // namespace

std::string round_trip_float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    std::string digits;
    int point = 0;
    shortest_digits(std::fabs(value), digits, point);
    std::string out = value < 0 ? "-" : "";
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    int exponent = point - 1;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + buffer;
}

void append_json(std::string& out, const Record& value) {
    write_value(out, value);
}

void append_json_string(std::string& out, std::string_view text) {
    append_escaped(out, text);
}

void append_json_number(std::string& out, double value) {
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "Infinity" : "-Infinity";
    else
        append_float(out, value);
}

void append_json_integer(std::string& out, std::int64_t value) {
    append_integer(out, value);
}

std::string to_json_text(const Record& value) {
    std::string out;
    write_value(out, value);
    return out;
}

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON text nested more than " + std::to_string(MAX_JSON_DEPTH) +
                         " arrays and objects deep") {}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Record parse_json_bounded(std::string_view text) {
    // The parser itself keeps its own stack, but the value it would build could not be printed or
    // copied without one call per level; such text is refused before anything is built.
    if (json_nesting_exceeds(text)) throw JsonTooDeep();
    return Record::parse(text.begin(), text.end());
}

std::optional<Record> parse_json_text(std::string_view text) {
    if (json_nesting_exceeds(text)) return std::nullopt;
    Record parsed = Record::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace plovex
