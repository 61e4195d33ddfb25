#pragma once
// The only way to touch the database file: Database::run takes the process-wide lock, opens a
// fresh Connection, and commits when the work returns or rolls back when it throws. A
// Connection opens a deferred transaction on the first INSERT, UPDATE, DELETE or REPLACE.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/limits.hpp"

struct sqlite3_stmt;

namespace SQLite {
class Database;
class Statement;
class Column;
}  // namespace SQLite

namespace plovex {

using Params = std::vector<Record>;

// The wait for the write lock is DEFAULT_BUSY_TIMEOUT_MS (common/limits.hpp) unless set here.
void set_busy_timeout(std::chrono::milliseconds timeout);

// The StorageFault for a damaged database file, with SQLite's words for the damage.
StorageFault damaged_database_fault(const std::string& path, const std::string& detail);

// A column's value as stored: integer, real, text (blobs as text) or null.
Record column_record(const SQLite::Column& column);

class Connection {
  public:
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Rows as records in the column order of the query.
    std::vector<Record> query(std::string_view sql, const Params& params = {});
    std::optional<Record> query_one(std::string_view sql, const Params& params = {});
    // First column of the first row, or null.
    Record scalar(std::string_view sql, const Params& params = {});
    // Hands each row of a read to `row` as the statement stands on it, without making a record
    // of it: for reads over tens of thousands of rows of which few are kept.
    void for_each_row(std::string_view sql, const Params& params,
                      const std::function<void(SQLite::Statement&)>& row);

    // Runs one statement; writes open the transaction first. Answers the number of changed rows.
    int execute(std::string_view sql, const Params& params = {});
    // Runs statements that take no parameters (table creation), outside any transaction.
    void execute_script(std::string_view sql);

    // Adds a column to a table of an older file that lacks it (outside any transaction); a
    // column that is there is left as it is. `definition` is the column's name and type.
    void add_column_if_missing(const std::string& table, const std::string& column,
                               const std::string& definition);

    // Opens the transaction with the write lock at once (BEGIN IMMEDIATE), for work that decides
    // what to write from what it reads: another process then cannot write in between.
    void begin_write();

    std::int64_t last_insert_id() const;
    bool in_transaction() const;

    // Where the file's contents stand as this connection sees them: another connection's or
    // process's commit moves SQLite's data version, this connection's own writes move its count of
    // changed rows, and each connection has its own serial number. An unchanged stamp means the
    // contents have not changed since it was taken, in rollback-journal and write-ahead-log mode
    // alike; stamps of different connections never compare equal.
    struct ChangeStamp {
        std::uint64_t connection = 0;
        std::int64_t data_version = 0;
        std::int64_t own_changes = 0;
        bool operator==(const ChangeStamp&) const = default;
    };
    ChangeStamp change_stamp();
    void commit();
    void rollback();

    SQLite::Database& native() { return *db_; }

    class Cursor;

  private:
    class Prepared;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    void begin_if_write(std::string_view sql);
    std::vector<Record> query_rows(std::string_view sql, const Params& params);
    // Runs SQLite work on this connection, answering the disk's and the file's failures as a
    // StorageFault (errors.hpp); other failures stay as SQLite reports them.
    template <class Work>
    auto guarded(Work&& work);
    SQLite::Statement& prepare(std::string_view sql);

    std::string path_;
    std::uint64_t serial_;
    std::unique_ptr<SQLite::Database> db_;
    // Prepared once per text and reused; declared after db_ so they are destroyed first.
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>, TextHash, std::equal_to<>>
        statements_;
};

// A read stepped row by row through SQLite's own calls, for walks over every row of a large table
// where a record per row would cost more than the read. Several may be open at once on one
// connection (a merge of two reads in the same order). Failures come as from query().
class Connection::Cursor {
  public:
    Cursor(Connection& connection, std::string_view sql, const Params& params = {});
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Steps to the next row; false past the last.
    bool next();
    std::int64_t integer(int column) const;
    double real(int column) const;
    // The column's text, valid until the next step.
    std::string_view text(int column) const;

  private:
    Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace plovex
