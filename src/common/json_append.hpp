#pragma once
// Pieces of the system's JSON text form (common/json_text.hpp), appended to a buffer: for large
// replies written row by row straight into the text the client receives, without building a
// record of every row first. What they write is what to_json_text writes for the same values.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace plovex {

void append_json(std::string& out, const Record& value);
void append_json_string(std::string& out, std::string_view text);
// As a double of a record: NaN and the infinities as JSON's extensions, the rest in
// round_trip_float_text's form.
void append_json_number(std::string& out, double value);
void append_json_integer(std::string& out, std::int64_t value);

}  // namespace plovex
