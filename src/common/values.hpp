#pragma once
// Conversions of client values, the same everywhere: truth value, numbers, integer ids, and the
// text form of a value inside messages (None, 'text', -5.0, True).
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_text.hpp"

namespace plovex {

// false, 0, "", null, [], {} are false; everything else is true.
bool is_filled(const Record& value);

// A JSON number, or a text that is a decimal number (white space around allowed); nothing otherwise.
std::optional<double> to_number(const Record& value);

// float() of a client value: numbers, booleans and numeric text; anything else throws
// ValidationError with a message naming the value ("could not convert string to float: 'abc'").
double to_float(const Record& value);

// A number drops its fraction toward zero; a text must be a decimal integer, optionally signed and
// surrounded by white space. Anything else throws ValidationError naming the value.
std::int64_t to_int_id(const Record& value);

// The form a value takes inside a message: None, True, False, 'text', 5, -5.0, inf, [1, 2].
std::string message_text(const Record& value);

// The plain text of a value: a text as it stands, anything else in message form.
std::string plain_text(const Record& value);

// Member of an object, or null when absent (or when the value is not an object).
const Record& member(const Record& object, const char* key);

}  // namespace plovex
