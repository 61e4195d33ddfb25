/*
 * Converts client JSON values (Record) into truth values, numbers, integer ids and message text,
 * using the rules and error wording of Python's bool(), float(), int() and repr(). When to_float
 * or to_int_id fails, it throws ValidationError and shows the offending value through
 * message_text. message_text recurses through arrays and objects and relies on quoted_text for
 * strings and object keys. member hands back a shared static null, so callers can chain lookups
 * without checking whether a key exists.
 */
#include "common/values.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/errors.hpp"
#include "common/unicode.hpp"

namespace plovex {
namespace {

// A text quoted as the messages and stored forms quote it: single quotes unless the text holds a
// single quote and no double, the other quote and the backslash escaped, control bytes as \xNN.
std::string quoted_text(const std::string& text) {
    bool has_single = text.find('\'') != std::string::npos;
    bool has_double = text.find('"') != std::string::npos;
    // For example, it's is written "it's" in double quotes. A text that holds both kinds of quote
    // stays in single quotes, and each single quote inside it is escaped.
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        switch (c) {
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
            default:
                if (c == quote) {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + quote;
}

}  // namespace

bool is_filled(const Record& value) {
    switch (value.type()) {
        case Record::value_t::null:
            return false;
        case Record::value_t::boolean:
            return value.get<bool>();
        case Record::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Record::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Record::value_t::number_float:
            return value.get<double>() != 0.0;
        case Record::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Record::value_t::array:
        case Record::value_t::object:
            // A container counts as filled when it holds at least one element, whatever those
            // elements are, so [0] and {"a": null} are both true.
            return !value.empty();
        default:
            return false;
    }
}

std::optional<double> to_number(const Record& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    std::string text = trim(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    // Sign, digits, point, exponent and the words inf/infinity/nan in any case; no hexadecimal forms.
    if (text.find_first_not_of("0123456789+-.eEinfatyINFATY") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // A partial parse is rejected. For example, "1.5e" stops strtod before the "e", so end falls
    // short of the text's end.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

double to_float(const Record& value) {
    if (auto number = to_number(value)) return *number;
    if (value.is_string()) throw ValidationError("could not convert string to float: " + message_text(value));
    // Null is named NoneType, and the other remaining kinds are named list or dict, the way Python
    // would name them.
    const char* kind = value.is_null() ? "NoneType" : value.is_array() ? "list" : "dict";
    throw ValidationError(std::string("float() argument must be a string or a real number, not '") + kind +
                          "'");
}

std::int64_t to_int_id(const Record& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isnan(number)) throw ValidationError("cannot convert float NaN to integer");
        if (std::isinf(number)) throw ValidationError("cannot convert float infinity to integer");
        // 9.2e18 lies just below 2^63 (about 9.223e18), so any value that passes this check fits
        // an int64_t after truncation. For example, -3.7 becomes -3.
        if (std::fabs(number) >= 9.2e18)
            throw ValidationError("integer out of range: " + message_text(value));
        return static_cast<std::int64_t>(std::trunc(number));
    }
    if (value.is_string()) {
        std::string text = trim(value.get_ref<const std::string&>());
        // One leading sign is allowed. A bare "+" or "-" fails the size check and gets the
        // invalid-literal message.
        std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        bool digits_only =
            text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
        if (digits_only) {
            errno = 0;
            long long parsed = std::strtoll(text.c_str(), nullptr, 10);
            // strtoll reports overflow only through errno (ERANGE), which is why errno is cleared
            // just before the call. For example, "99999999999999999999" ends up as out of range.
            if (errno == 0) return parsed;
            throw ValidationError("integer out of range: " + message_text(value));
        }
        throw ValidationError("invalid literal for int() with base 10: " + message_text(value));
    }
    if (value.is_null())
        throw ValidationError(
            "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    throw ValidationError(
        std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
        (value.is_array() ? "list" : "dict") + "'");
}

std::string message_text(const Record& value) {
    switch (value.type()) {
        case Record::value_t::null:
            return "None";
        case Record::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Record::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Record::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Record::value_t::number_float:
            return round_trip_float_text(value.get<double>());
        case Record::value_t::string:
            return quoted_text(value.get_ref<const std::string&>());
        case Record::value_t::array: {
            std::string out = "[";
            bool first = true;
            // Items are written recursively with ", " between them, and object keys are always
            // quoted, so {"a": [1, null]} reads {'a': [1, None]}.
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                out += message_text(item);
            }
            return out + "]";
        }
        case Record::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_text(key) + ": " + message_text(item);
            }
            return out + "}";
        }
        default:
            return "None";
    }
}

std::string plain_text(const Record& value) {
    // A string comes back without quotes: the text abc stays abc, where message_text gives 'abc'.
    if (value.is_string()) return value.get<std::string>();
    return message_text(value);
}

const Record& member(const Record& object, const char* key) {
    // The function-local static outlives every call, so callers may keep the returned reference
    // even when the key is absent.
    static const Record null_value;
    if (!object.is_object()) return null_value;
    auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

}  // namespace plovex
