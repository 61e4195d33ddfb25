#pragma once
// The longest text each named field of a request may hold, in characters (Unicode code points).
// One table for the server, which refuses a longer text with a clear message before anything is
// stored, and for the browser, which reads it (GET /api/field-limits) to set `maxlength` on the
// form fields of the same names. Printing cuts stored texts to the same lengths.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace plovex {

struct FieldLimit {
    std::string_view field;  // the member name, wherever it stands in a request body
    std::string_view label;  // as the user knows the field
    std::size_t max_characters;
};

// The limit of a field name; nothing for a name without one.
std::optional<FieldLimit> field_limit(std::string_view field);

// The message for the first text in `body` (at any depth, so the lines of an invoice too) that is
// longer than its field's limit: "Customer name is too long: at most 120 characters, 5000 given.
// Nothing was saved."; nothing when every text fits.
std::optional<std::string> overlong_field(const Record& body);

// {field: maximum} for the browser.
Record field_limits_record();

// The text cut to the field's limit, ending with "…" when it was cut; for printing texts stored
// before the limits were enforced.
std::string cut_to_limit(std::string_view field, std::string text);

}  // namespace plovex
