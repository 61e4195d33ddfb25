#pragma once
// The one JSON text form used by the API and the database: ", " and ": " separators, every
// non-ASCII character as a \uXXXX escape, keys in insertion order, doubles in shortest
// round-trip form (18.0, 1e+16, 1e-05).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace plovex {

using Record = nlohmann::ordered_json;

// Shortest text that reads back as the same double, with ".0" when integral and exponent
// form below 1e-4 and from 1e16 upwards; "inf", "-inf" and "nan" for the special values.
std::string python_float_text(double value);

// Serialises a value in the system's JSON text form.
std::string to_json_text(const Record& value);

// Adds a member to an object without looking for an existing one: for building rows of large
// reports, where the caller knows each key is new. Much cheaper than an initializer list.
inline void append_member(Record& object, std::string key, Record value) {
    if (!object.is_object()) object = Record::object();
    object.get_ref<Record::object_t&>().emplace_back(std::move(key), std::move(value));
}

// Parses JSON text; nothing when it is not exactly one JSON value (white space around allowed).
std::optional<Record> parse_json_text(std::string_view text);

}  // namespace plovex
