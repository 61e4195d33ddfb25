/*
 * Writes SQLite result rows straight into JSON text. ColumnKeys builds each column's quoted key
 * once per statement. append_row_json then writes one object per row, and append_column_json maps
 * each column's storage class to a JSON value.
 */
#include "database/row_text.hpp"

#include <sqlite3.h>

#include <string_view>

#include "common/json_append.hpp"

namespace plovex {

// Text and blobs both become JSON strings of their raw bytes. NULL and any other type become null.
void append_column_json(std::string& out, const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            append_json_integer(out, column.getInt64());
            break;
        case SQLITE_FLOAT:
            append_json_number(out, column.getDouble());
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            append_json_string(out, std::string_view(static_cast<const char*>(column.getBlob()),
                                                     static_cast<std::size_t>(column.getBytes())));
            break;
        default:
            out += "null";
    }
}

ColumnKeys::ColumnKeys(const SQLite::Statement& statement) {
    int columns = statement.getColumnCount();
    names_.reserve(static_cast<std::size_t>(columns));
    keys_.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        // Each key is the JSON-escaped column name followed by ": ". For each row, only the value
        // then needs to be appended.
        std::string& key = keys_.emplace_back();
        append_json_string(key, names_.emplace_back(statement.getColumnName(i)));
        key += ": ";
    }
}

// A linear search; the first column with an equal name wins.
int ColumnKeys::index_of(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int>(i);
    return -1;
}

void append_row_json(std::string& out, const ColumnKeys& keys, const SQLite::Statement& row) {
    out += '{';
    for (int i = 0; i < keys.count(); ++i) {
        if (i > 0) out += ", ";
        out += keys.key(i);
        append_column_json(out, row.getColumn(i));
    }
    out += '}';
}

}  // namespace plovex
