/*
 * Builds one CSV field, which CsvWriter::record joins with commas; text needing no quotes is
 * returned unchanged.
 */
#include "common/csv.hpp"

namespace plovex {

std::string csv_field(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        // Doubling marks a quotation mark as literal: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace plovex
