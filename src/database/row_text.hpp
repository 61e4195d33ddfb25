#pragma once
// Rows of a read written straight into the JSON text the client receives, as query() and
// to_json_text would write the same rows as records: for list pages, whose records would be built
// only to be written out and freed.
#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

namespace plovex {

// A column as column_record would hold it, in the JSON text form.
void append_column_json(std::string& out, const SQLite::Column& column);

// The member keys of a statement's columns ("\"name\": "), written once for all its rows. The
// names of one table's columns are unique, so every column is a member of its own.
class ColumnKeys {
  public:
    explicit ColumnKeys(const SQLite::Statement& statement);
    int count() const { return static_cast<int>(keys_.size()); }
    const std::string& key(int column) const { return keys_[static_cast<std::size_t>(column)]; }
    const std::string& name(int column) const { return names_[static_cast<std::size_t>(column)]; }
    // The column's index, or -1 when the statement has none of that name.
    int index_of(const std::string& name) const;

  private:
    std::vector<std::string> names_;
    std::vector<std::string> keys_;
};

// The row the statement stands on as one JSON object.
void append_row_json(std::string& out, const ColumnKeys& keys, const SQLite::Statement& row);

}  // namespace plovex
