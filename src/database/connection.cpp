#include "database/connection.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>

#include "common/errors.hpp"

namespace plovex {
namespace {

// Read only when a Connection is opened, so a new value from set_busy_timeout affects connections
// opened after it. It is atomic so any thread may set it.
std::atomic<int> busy_timeout_ms{DEFAULT_BUSY_TIMEOUT_MS};

// Serials start at 1, so a default-built ChangeStamp (connection 0) never equals one taken from a
// real connection.
std::uint64_t next_connection_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The fault the user is shown for SQLite's failures of the disk and the file; nothing for the
// failures of the statement itself (a constraint, a syntax error), which stay as SQLite reports them.
std::optional<StorageFault> storage_fault_of(int extended_code, int system_errno, const std::string& path) {
    using Cause = StorageFault::Cause;
    // Extended codes keep the primary code in their low 8 bits. For example, SQLITE_IOERR_WRITE
    // (778) & 0xff gives 10, which is SQLITE_IOERR.
    int primary = extended_code & 0xff;
    // An I/O error whose OS errno reports no space, a file too large or an exceeded quota is
    // answered as a full disk. This test must come before the generic SQLITE_IOERR case below, or
    // that case would catch it first.
    bool no_space = system_errno == ENOSPC || system_errno == EFBIG || system_errno == EDQUOT;
    if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && no_space))
        return StorageFault(
            Cause::disk_full,
            "The disk is full, so nothing was saved. Free some space on the disk that holds " + path +
                " and try again.");
    // A file that cannot be opened is grouped with read-only and permission failures under one
    // user message.
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN)
        return StorageFault(
            Cause::read_only,
            "The database file " + path +
                " cannot be written (it is read-only, or its folder does not allow changes), so "
                "nothing was saved. Allow changes to the file and its folder, then try again.");
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return StorageFault(
            Cause::busy, "Another program is holding the database file " + path +
                             " for writing, so nothing was saved. Close any program that has the file open "
                             "(a database browser, a copy or sync tool) and try again.");
    if (primary == SQLITE_IOERR)
        return StorageFault(
            Cause::io_error,
            "The disk reported a read or write error on the database file " + path +
                ", so nothing was saved. Check the disk (or the USB or network drive) and try "
                "again.");
    // The detail is SQLite's own text for the extended code.
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return damaged_database_fault(path, sqlite3_errstr(extended_code));
    // No fault here means translating_faults rethrows the original SQLite exception.
    return std::nullopt;
}

// Runs SQLite work, answering its storage failures as StorageFault.
template <class Work>
auto translating_faults(sqlite3* handle, const std::string& path, Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& failure) {
        // The handle is null while the connection is still being opened, so the errno is taken as
        // 0. An open-time I/O error is then never classed as a full disk by errno.
        int system_errno = handle ? sqlite3_system_errno(handle) : 0;
        if (auto fault = storage_fault_of(failure.getExtendedErrorCode(), system_errno, path)) throw *fault;
        // A bare rethrow keeps the original exception object and its type.
        throw;
    }
}

// Binds parameters in order to SQLite's 1-based placeholders. Booleans become 0/1, and arrays and
// objects are bound as their JSON text.
void bind_params(SQLite::Statement& statement, const Params& params) {
    int index = 1;
    for (const auto& value : params) {
        switch (value.type()) {
            case Record::value_t::null:
                // A bind with only an index binds NULL.
                statement.bind(index);
                break;
            case Record::value_t::boolean:
                statement.bind(index, value.get<bool>() ? 1 : 0);
                break;
            case Record::value_t::number_integer:
            case Record::value_t::number_unsigned:
                statement.bind(index, static_cast<int64_t>(value.get<std::int64_t>()));
                break;
            case Record::value_t::number_float:
                statement.bind(index, value.get<double>());
                break;
            case Record::value_t::string:
                statement.bind(index, value.get_ref<const std::string&>());
                break;
            default:
                statement.bind(index, to_json_text(value));
                break;
        }
        ++index;
    }
}

}  // namespace

// Text and blobs are copied with their byte count, so embedded zero bytes survive. Any other
// storage class becomes null.
Record column_record(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return Record(static_cast<std::int64_t>(column.getInt64()));
        case SQLITE_FLOAT:
            return Record(column.getDouble());
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            return Record(std::string(static_cast<const char*>(column.getBlob()),
                                      static_cast<std::size_t>(column.getBytes())));
        default:
            return Record(nullptr);
    }
}

namespace {

// Looks only at the first alphabetic word after leading whitespace, uppercased. "  insert into t"
// gives "INSERT" and true. "WITH x AS (...) INSERT" gives "WITH" and false, and so does empty
// text.
bool is_write_statement(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

}  // namespace

StorageFault damaged_database_fault(const std::string& path, const std::string& detail) {
    return StorageFault(StorageFault::Cause::damaged,
                        "The database file " + path + " is damaged (" + detail +
                            "). Nothing more was written to it, and it is not repaired or replaced. Restore "
                            "the latest backup (a folder named Plovex_Backup_...): on the Backups screen, or "
                            "with 'plovex --restore BACKUP_FOLDER' while the program is closed.");
}

void set_busy_timeout(std::chrono::milliseconds timeout) {
    // The count is narrowed to int, the type SQLite takes for its busy timeout.
    busy_timeout_ms = static_cast<int>(timeout.count());
}

template <class Work>
auto Connection::guarded(Work&& work) {
    // Passing the live handle lets a failure be classified by the OS errno.
    return translating_faults(db_->getHandle(), path_, std::forward<Work>(work));
}

Connection::Connection(const std::string& path) : path_(path), serial_(next_connection_serial()) {
    // db_ does not exist yet, so no handle can be passed.
    translating_faults(nullptr, path_, [&] {
        // A connection is only ever used by one thread at a time (Database::run holds the process
        // lock; the others are local to the work that opens them), so SQLite's own lock around
        // every call, a cost on each row of a long read, is left out.
        db_ = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
            busy_timeout_ms.load());
    });
    // Reads go through a memory map of the file (up to 1 GiB) instead of a copy of each page per
    // read. Every commit waits for the disk (synchronous FULL), in write-ahead-log mode too, where
    // SQLite's default would let the last commits before a power cut go.
    guarded([&] {
        db_->exec("PRAGMA foreign_keys = ON; PRAGMA mmap_size = 1073741824; PRAGMA synchronous = FULL");
    });
}

// The order matters: statements are finalised before the rollback and before db_ is closed.
// Rollback errors are swallowed because a destructor must not throw.
Connection::~Connection() {
    // Statements belong to the connection and are finalised before it closes.
    statements_.clear();
    // Work that did not reach commit leaves nothing behind.
    if (in_transaction()) {
        try {
            db_->exec("ROLLBACK");
        } catch (...) {
        }
    }
}

// Hands out the connection's prepared statement for a text, and resets it when the caller is
// done, so that no statement keeps a read open between calls.
class Connection::Prepared {
  public:
    // Holds a reference into the connection's statement cache, not its own statement.
    Prepared(Connection& connection, std::string_view sql) : statement_(connection.prepare(sql)) {}
    ~Prepared() {
        try {
            // reset can throw when the last step failed, and that error is ignored here. Clearing
            // the bindings means the next user's unset placeholders are NULL, not values left from
            // this call.
            statement_.reset();
        } catch (...) {
        }
        statement_.clearBindings();
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    SQLite::Statement& operator*() { return statement_; }

  private:
    SQLite::Statement& statement_;
};

SQLite::Statement& Connection::prepare(std::string_view sql) {
    // TextHash with std::equal_to<> lets a string_view be looked up without building a std::string
    // on a cache hit.
    auto found = statements_.find(sql);
    if (found != statements_.end()) return *found->second;
    // Texts built at run time (lists of placeholders) would grow the cache without bound.
    if (statements_.size() >= MAX_CACHED_STATEMENTS) statements_.clear();
    auto statement = std::make_unique<SQLite::Statement>(*db_, std::string(sql));
    return *statements_.emplace(std::string(sql), std::move(statement)).first->second;
}

std::vector<Record> Connection::query(std::string_view sql, const Params& params) {
    return guarded([&] { return query_rows(sql, params); });
}

void Connection::for_each_row(std::string_view sql, const Params& params,
                              const std::function<void(SQLite::Statement&)>& row) {
    // No begin_if_write here, so a write run through for_each_row opens no transaction.
    guarded([&] {
        Prepared prepared(*this, sql);
        SQLite::Statement& statement = *prepared;
        bind_params(statement, params);
        while (statement.executeStep()) row(statement);
        return 0;
    });
}

// The statement is prepared with sqlite3 directly and owned by the Cursor, so it does not share
// the cache entry that query() uses for the same text.
Connection::Cursor::Cursor(Connection& connection, std::string_view sql, const Params& params)
    : connection_(connection) {
    connection.guarded([&] {
        sqlite3* handle = connection.db_->getHandle();
        auto check = [&](int result) {
            // Throwing SQLite::Exception lets guarded translate the failure like any other.
            if (result != SQLITE_OK) throw SQLite::Exception(handle, result);
        };
        // The explicit length lets a string_view that is not null-terminated be prepared.
        check(sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
        int index = 1;
        for (const auto& value : params) {
            if (value.is_null())
                check(sqlite3_bind_null(statement_, index));
            else if (value.is_number_integer() || value.is_boolean())
                check(sqlite3_bind_int64(
                    statement_, index,
                    value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<std::int64_t>()));
            else if (value.is_number_float())
                check(sqlite3_bind_double(statement_, index, value.get<double>()));
            else {
                std::string text = value.is_string() ? value.get<std::string>() : to_json_text(value);
                // SQLITE_TRANSIENT makes SQLite copy the text, because `text` is destroyed at the
                // end of this loop pass.
                check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                        SQLITE_TRANSIENT));
            }
            ++index;
        }
        return 0;
    });
}

Connection::Cursor::~Cursor() {
    // sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize(statement_);
}

// SQLITE_ROW answers true and SQLITE_DONE false. Any other result is thrown through guarded, so
// storage failures surface as StorageFault.
bool Connection::Cursor::next() {
    return connection_.guarded([&] {
        int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) throw SQLite::Exception(connection_.db_->getHandle(), result);
        return false;
    });
}

std::int64_t Connection::Cursor::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Connection::Cursor::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

// A NULL column gives an empty view. The byte count is taken after sqlite3_column_text so it
// measures the text form.
std::string_view Connection::Cursor::text(int column) const {
    const unsigned char* characters = sqlite3_column_text(statement_, column);
    if (!characters) return {};
    return {reinterpret_cast<const char*>(characters),
            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

// Column names are read once, before stepping. If any name repeats, members are assigned by name
// so the later value overwrites: "SELECT a.id, b.id" gives one "id" holding b.id. Otherwise each
// value is appended with append_member.
std::vector<Record> Connection::query_rows(std::string_view sql, const Params& params) {
    begin_if_write(sql);
    Prepared prepared(*this, sql);
    SQLite::Statement& statement = *prepared;
    bind_params(statement, params);
    std::vector<Record> rows;
    int columns = statement.getColumnCount();
    std::vector<std::string> names;
    bool repeated_name = false;
    for (int i = 0; i < columns; ++i) {
        std::string name = statement.getColumnName(i);
        repeated_name = repeated_name || std::find(names.begin(), names.end(), name) != names.end();
        names.push_back(std::move(name));
    }
    while (statement.executeStep()) {
        Record row = Record::object();
        // Room made first: a row that outgrows its room copies its members.
        row.get_ref<Record::object_t&>().reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            // A name that comes twice (a join's "id") keeps its first place and the last value.
            if (repeated_name)
                row[names[static_cast<std::size_t>(i)]] = column_record(statement.getColumn(i));
            else
                append_member(row, names[static_cast<std::size_t>(i)], column_record(statement.getColumn(i)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every row is read and only the first is kept, so a query expecting one row should limit itself.
std::optional<Record> Connection::query_one(std::string_view sql, const Params& params) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// No row, or no column, gives null. A row whose first value is SQL NULL also gives null, as with
// MAX over an empty table.
Record Connection::scalar(std::string_view sql, const Params& params) {
    return guarded([&]() -> Record {
        begin_if_write(sql);
        Prepared prepared(*this, sql);
        SQLite::Statement& statement = *prepared;
        bind_params(statement, params);
        if (!statement.executeStep() || statement.getColumnCount() == 0) return nullptr;
        return column_record(statement.getColumn(0));
    });
}

// The write transaction is opened before the statement is prepared and run. The answer is
// SQLiteCpp's count of changed rows.
int Connection::execute(std::string_view sql, const Params& params) {
    return guarded([&] {
        begin_if_write(sql);
        Prepared prepared(*this, sql);
        SQLite::Statement& statement = *prepared;
        bind_params(statement, params);
        return statement.exec();
    });
}

// May hold several statements, and does not pass through begin_if_write.
void Connection::execute_script(std::string_view sql) {
    guarded([&] { db_->exec(std::string(sql)); });
}

void Connection::add_column_if_missing(const std::string& table, const std::string& column,
                                       const std::string& definition) {
    // Looks for an exact match among the table's current column names.
    for (const auto& row : query("PRAGMA table_info(" + table + ")"))
        if (row["name"] == column) return;
    guarded([&] { db_->exec("ALTER TABLE " + table + " ADD COLUMN " + definition); });
}

// The rowid of the most recent successful insert on this connection.
std::int64_t Connection::last_insert_id() const {
    return db_->getLastInsertRowid();
}

// A non-integer data_version is stored as -1. sqlite3_total_changes64 counts the rows changed
// through this connection since it was opened.
Connection::ChangeStamp Connection::change_stamp() {
    Record version = scalar("PRAGMA data_version");
    return ChangeStamp{serial_, version.is_number_integer() ? version.get<std::int64_t>() : -1,
                       static_cast<std::int64_t>(sqlite3_total_changes64(db_->getHandle()))};
}

bool Connection::in_transaction() const {
    // SQLite leaves autocommit mode while a transaction is open.
    return sqlite3_get_autocommit(db_->getHandle()) == 0;
}

void Connection::begin_write() {
    // If a deferred transaction is already open from an earlier write, it is left as it is and not
    // upgraded to IMMEDIATE.
    if (!in_transaction()) guarded([&] { db_->exec("BEGIN IMMEDIATE"); });
}

void Connection::commit() {
    if (in_transaction()) guarded([&] { db_->exec("COMMIT"); });
}

void Connection::rollback() {
    // Not passed through guarded, so a failure here comes as a plain SQLite::Exception.
    if (in_transaction()) db_->exec("ROLLBACK");
}

void Connection::begin_if_write(std::string_view sql) {
    // A plain BEGIN is deferred, so the write lock is taken at the first write, not here. Callers
    // run this inside guarded.
    if (!in_transaction() && is_write_statement(sql)) db_->exec("BEGIN");
}

}  // namespace plovex
