#pragma once
// The one JSON text form used by the API and the database: ", " and ": " separators, every
// non-ASCII character as a \uXXXX escape, keys in insertion order, doubles in shortest
// round-trip form (18.0, 1e+16, 1e-05).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/limits.hpp"

namespace plovex {

using Record = nlohmann::ordered_json;

// Shortest text that reads back as the same double, with ".0" when integral and exponent
// form below 1e-4 and from 1e16 upwards; "inf", "-inf" and "nan" for the special values.
std::string round_trip_float_text(double value);

// Serialises a value in the system's JSON text form.
std::string to_json_text(const Record& value);

// Adds a member to an object without looking for an existing one: for building rows of large
// reports, where the caller knows each key is new. Much cheaper than an initializer list.
inline void append_member(Record& object, std::string key, Record value) {
    if (!object.is_object()) object = Record::object();
    object.get_ref<Record::object_t&>().emplace_back(std::move(key), std::move(value));
}

// MAX_JSON_DEPTH (common/limits.hpp) bounds the nesting that a parse accepts.

// Thrown by parse_json_bounded for text nested deeper than MAX_JSON_DEPTH.
class JsonTooDeep : public std::runtime_error {
  public:
    JsonTooDeep();
};

// True when the text opens more than `limit` arrays and objects inside one another (brackets
// inside strings do not count). Linear and without recursion, so it may see any text.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// Parses exactly one JSON value (white space around allowed). Throws JsonTooDeep for text nested
// deeper than MAX_JSON_DEPTH, before building anything, and Record::parse_error for text that is
// not JSON. Every parse of outside text goes through here or parse_json_text.
Record parse_json_bounded(std::string_view text);

// As parse_json_bounded, with nothing for text that is not JSON or is nested too deeply.
std::optional<Record> parse_json_text(std::string_view text);

}  // namespace plovex
