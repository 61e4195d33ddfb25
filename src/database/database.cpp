#include "database/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "common/clock.hpp"
#include "common/contract.hpp"
#include "common/unicode.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

// Tables in creation order. Each later area of the store adds its tables at its place here.
constexpr const char* USERS_TABLE = R"(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT UNIQUE NOT NULL,
    password_hash TEXT NOT NULL,
    salt TEXT NOT NULL,
    role TEXT NOT NULL,
    is_active INTEGER DEFAULT 1,
    created_at TEXT NOT NULL
))";

constexpr const char* SESSIONS_TABLE = R"(
CREATE TABLE IF NOT EXISTS sessions (
    token TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL,
    username TEXT NOT NULL,
    role TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
))";

constexpr const char* SETTINGS_TABLE = R"(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))";

constexpr const char* CUSTOMERS_TABLE = R"(
CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    prefix TEXT NOT NULL,
    address TEXT,
    state TEXT,
    gstin TEXT,
    pan TEXT,
    phone TEXT,
    email TEXT,
    created_at TEXT NOT NULL
))";

constexpr const char* INVENTORY_TABLE = R"(
CREATE TABLE IF NOT EXISTS inventory (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    has_seater INTEGER DEFAULT 0,
    has_size_type INTEGER DEFAULT 0,
    is_carton INTEGER DEFAULT 0,
    sizes_json TEXT
))";

constexpr const char* DOCUMENTS_TABLE = R"(
CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_type TEXT NOT NULL,
    doc_number TEXT,
    prefix TEXT NOT NULL,
    seq INTEGER NOT NULL,
    year INTEGER NOT NULL,
    status TEXT NOT NULL,
    customer_id INTEGER,
    customer_name TEXT NOT NULL,
    customer_address TEXT,
    customer_state TEXT,
    customer_gstin TEXT,
    customer_pan TEXT,
    customer_phone TEXT,
    customer_email TEXT,
    relocation_type TEXT,
    mode TEXT,
    origin TEXT,
    destination TEXT,
    move_date TEXT,
    items_json TEXT,
    subtotal REAL DEFAULT 0.0,
    gst_rate REAL DEFAULT 18.0,
    tax_type TEXT DEFAULT 'CGST_SGST',
    cgst_amount REAL DEFAULT 0.0,
    sgst_amount REAL DEFAULT 0.0,
    igst_amount REAL DEFAULT 0.0,
    total_tax REAL DEFAULT 0.0,
    total_amount REAL DEFAULT 0.0,
    cost_amount REAL DEFAULT 0.0,
    signature TEXT,
    issued_at TEXT,
    cancelled_at TEXT,
    pdf_path TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))";

constexpr const char* ISSUED_NUMBER_INDEX =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_documents_issued_number ON documents(doc_number) WHERE status = "
    "'ISSUED'";

// Issuing finds the highest number of a series; the index keeps that from scanning every document.
constexpr const char* DOCUMENT_SERIES_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_documents_series ON documents(doc_type, prefix, year, seq)";

// A document by its number whatever its status: issuing checks that a number was never given
// before, and verification and the GST reconciliation look documents up by number. Without it
// each of those read every document of the type (a fifth of a second on ten years of books).
constexpr const char* DOCUMENT_NUMBER_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_documents_number ON documents(doc_number, doc_type)";

constexpr const char* RECYCLED_NUMBERS_TABLE = R"(
CREATE TABLE IF NOT EXISTS recycled_numbers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_type TEXT NOT NULL,
    prefix TEXT NOT NULL,
    seq INTEGER NOT NULL,
    year INTEGER NOT NULL,
    cancelled_doc_number TEXT NOT NULL,
    created_at TEXT NOT NULL
))";

constexpr const char* LEDGER_ENTRIES_TABLE = R"(
CREATE TABLE IF NOT EXISTS ledger_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transaction_id TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    account TEXT NOT NULL,
    debit REAL DEFAULT 0.0,
    credit REAL DEFAULT 0.0,
    doc_number TEXT,
    description TEXT,
    entry_index INTEGER UNIQUE NOT NULL,
    payload TEXT NOT NULL,
    previous_hash TEXT NOT NULL,
    current_hash TEXT NOT NULL
))";

// Statements read a ledger's postings by account name; the index keeps that from scanning the chain.
// It also carries the amounts, so that sums per account (trial balance, statements, GST input
// credit) read the index alone. It replaces an earlier index on (account, entry_index) only.
constexpr const char* LEDGER_ACCOUNT_INDEX =
    "DROP INDEX IF EXISTS idx_ledger_entries_account;"
    "CREATE INDEX IF NOT EXISTS idx_ledger_entries_account_amounts "
    "ON ledger_entries(account, entry_index, debit, credit)";

constexpr const char* EXPENSES_TABLE = R"(
CREATE TABLE IF NOT EXISTS expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    date TEXT NOT NULL,
    category TEXT NOT NULL,
    amount REAL NOT NULL,
    doc_number TEXT,
    description TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL
))";

// The job report looks up each invoice's expenses by number.
constexpr const char* EXPENSES_DOC_NUMBER_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_expenses_doc_number ON expenses(doc_number)";

constexpr const char* ACTIVITY_LOG_TABLE = R"(
CREATE TABLE IF NOT EXISTS activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    username TEXT NOT NULL,
    role TEXT NOT NULL,
    action TEXT NOT NULL,
    detail TEXT NOT NULL
))";

// Seed values of the settings, in the order they are first stored.
Record settings_seed() {
    Record seed = Record::object();
    seed["company_legal_name"] = "Plovex Relocation Services Pvt. Ltd.";
    seed["company_brand"] = "Plovex Relocation";
    seed["company_website"] = "www.plovexrelocation.in";
    seed["company_email"] = "accounts@plovexrelocation.in";
    seed["company_phones"] = "+91 124 400 1122, +91 98100 45566";
    seed["company_address"] = "Plot 14, Sector 34, Gurugram, Haryana 122001, India";
    seed["company_gstin"] = "06AABCP1234L1Z5";
    seed["company_pan"] = "AABCP1234L";
    seed["company_state"] = "Delhi";
    seed["company_bank_details"] =
        "HDFC Bank Ltd. | A/c No. 50200045678912 | IFSC HDFC0001234 | Branch: Sector 14, Gurugram";
    seed["default_gst_rate"] = "18.0";
    seed["sac_list"] = to_json_text(Record::array({
        Record{{"sac", "996511"}, {"desc", "Road transport of goods"}},
        Record{{"sac", "996521"}, {"desc", "Sea freight"}},
        Record{{"sac", "996531"}, {"desc", "Air freight"}},
        Record{{"sac", "998540"}, {"desc", "Packing"}},
        Record{{"sac", "996729"}, {"desc", "Storage and warehousing"}},
    }));
    seed["service_catalog"] =
        to_json_text(Record::array({"International Moving", "Door-to-Door Domestic", "Office & IT Relocation",
                                    "Vehicle Transportation", "Warehousing & Storage", "Local City Moving"}));
    seed["origin_cities"] = to_json_text(Record::array(
        {"Gurgaon", "Delhi", "Mumbai", "Bangalore", "Hyderabad", "Chennai", "Kerala", "Pune", "Kolkata"}));
    seed["destinations"] = to_json_text(Record::array(
        {"USA", "UK", "Canada", "UAE", "Germany", "Australia", "Singapore", "France", "Netherlands", "Qatar",
         "Thailand", "Gurgaon", "Delhi", "Mumbai", "Bangalore", "Hyderabad", "Chennai", "Pune", "Kolkata"}));
    seed["signature_path"] = "";
    seed["terms_pdf_path"] = "";
    return seed;
}

}  // namespace

std::string setting_stored_text(const Record& value) {
    switch (value.type()) {
        case Record::value_t::string:
            return value.get<std::string>();
        case Record::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Record::value_t::null:
            return "None";
        case Record::value_t::number_float:
            return round_trip_float_text(value.get<double>());
        default:
            return to_json_text(value);
    }
}

Record decode_setting_text(const std::string& stored) {
    // JSON as a whole also takes the non-finite literals that the text writer can produce.
    std::string trimmed = stored;
    auto first = trimmed.find_first_not_of(" \t\n\r");
    auto last = trimmed.find_last_not_of(" \t\n\r");
    trimmed = first == std::string::npos ? "" : trimmed.substr(first, last - first + 1);
    if (trimmed == "NaN") return std::nan("");
    if (trimmed == "Infinity") return HUGE_VAL;
    if (trimmed == "-Infinity") return -HUGE_VAL;
    if (auto parsed = parse_json_text(stored)) return *parsed;
    return stored;
}

Database::Database(std::string path, SeedPasswordSource seed_passwords) : db_path(std::move(path)) {
    auto folder = std::filesystem::path(db_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    // A new file is readable by its owner only; SQLite gives its journal the same mode.
    int created = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    std::lock_guard guard(_lock);
    prepare_file(seed_passwords);
    mark_setup_done_for_used_books();
}

// Refuses a damaged file, then brings the tables and columns up to this version and seeds what a
// fresh file lacks.
void Database::prepare_file(const SeedPasswordSource& seed_passwords) {
    auto connection = get_connection();
    refuse_damaged_file(*connection);
    use_write_ahead_log(*connection);
    create_tables(*connection);
    seed_users(*connection, seed_passwords);
    connection->commit();
    seed_settings(*connection);
    connection->commit();
    seed_inventory(*connection);
    connection->commit();
    create_book_tables(*connection);
    connection->commit();
    seed_books(*connection);
    connection->commit();
}

void Database::reopen() {
    std::lock_guard guard(_lock);
    close();
    prepare_file({});
    mark_setup_done_for_used_books();
}

Database::~Database() = default;

// SQLite's quick check reads every page of the file and checks its structure, so a truncated file
// or one with damaged pages stops start-up before anything is written to it.
void Database::refuse_damaged_file(Connection& connection) {
    Record verdict = connection.scalar("PRAGMA quick_check(1)");
    if (!verdict.is_string() || verdict.get<std::string>() != "ok")
        throw damaged_database_fault(db_path, verdict.is_string() ? verdict.get<std::string>() : "no answer");
}

// In write-ahead-log mode a commit is one append to the log and one flush, and readers do not wait
// for a writer. The mode is kept in the file, so a file of an earlier version is converted the
// first time it is opened here: SQLite switches it in one step, after rolling back any journal a
// crash left. A writer of another process that is in the middle of a transaction is waited for,
// as any statement waits for a lock.
void Database::use_write_ahead_log(Connection& connection) {
    connection.scalar("PRAGMA journal_mode = WAL");
}

std::unique_ptr<Connection> Database::get_connection() const {
    return std::make_unique<Connection>(db_path);
}

std::unique_ptr<Connection> Database::take_connection() {
    PLOVEX_ASSERT(!idle_connection_ || !idle_connection_->in_transaction(),
                  "the connection kept between operations has no transaction open");
    if (idle_connection_) return std::move(idle_connection_);
    return get_connection();
}

void Database::keep_connection(std::unique_ptr<Connection> connection) {
    if (!idle_connection_ && !connection->in_transaction()) idle_connection_ = std::move(connection);
}

void Database::close() {
    std::lock_guard guard(_lock);
    idle_connection_.reset();
    session_cache_.clear();
    session_cache_stamp_.reset();
}

void Database::create_tables(Connection& connection) {
    for (const char* table : {USERS_TABLE, SESSIONS_TABLE, SETTINGS_TABLE, CUSTOMERS_TABLE, DOCUMENTS_TABLE,
                              ISSUED_NUMBER_INDEX, DOCUMENT_SERIES_INDEX, DOCUMENT_NUMBER_INDEX,
                              RECYCLED_NUMBERS_TABLE, LEDGER_ENTRIES_TABLE, LEDGER_ACCOUNT_INDEX,
                              EXPENSES_TABLE, EXPENSES_DOC_NUMBER_INDEX, ACTIVITY_LOG_TABLE, INVENTORY_TABLE})
        connection.execute_script(table);
    create_print_snapshot_table(connection);
    add_missing_columns(connection);
    create_receivable_tables(connection);
}

// Columns added since the first files were written. Older rows keep NULL in them and are read
// with the meaning they had then.
void Database::add_missing_columns(Connection& connection) {
    // Which ledger paid an expense and which expense ledger it was charged to; NULL on expenses
    // recorded before (they credited "Bank/Cash" and debited "Direct Move Expenses").
    connection.add_column_if_missing("expenses", "paid_from", "paid_from TEXT");
    connection.add_column_if_missing("expenses", "expense_ledger", "expense_ledger TEXT");
    connection.add_column_if_missing("expenses", "payee", "payee TEXT");
    // An invoice's place of supply (a state code) and supply type, stored at issue; a draft may
    // carry the place an administrator chose. Invoices issued before have neither: the GST files
    // work them out from the customer's GSTIN and state as issuing would have.
    connection.add_column_if_missing("documents", "place_of_supply", "place_of_supply TEXT");
    connection.add_column_if_missing("documents", "supply_type", "supply_type TEXT");
    // A supply on which the registered recipient pays the tax: the invoice charges none.
    connection.add_column_if_missing("documents", "reverse_charge",
                                     "reverse_charge INTEGER NOT NULL DEFAULT 0");
    // A supply to an SEZ unit or developer, set on the draft.
    connection.add_column_if_missing("documents", "sez", "sez INTEGER NOT NULL DEFAULT 0");
    // The number series of a document issued under a number pattern (the pattern with its parts
    // filled in but the sequence); NULL on documents numbered before, whose series is their
    // prefix and year.
    connection.add_column_if_missing("documents", "series", "series TEXT");
    connection.add_column_if_missing("recycled_numbers", "series", "series TEXT");
    connection.execute_script(
        "CREATE INDEX IF NOT EXISTS idx_documents_named_series ON documents(doc_type, series, seq) WHERE "
        "series "
        "IS NOT NULL");
    // A customer's PIN code, which e-invoices need.
    connection.add_column_if_missing("customers", "pin", "pin TEXT");
    // What the invoice registration portal answered for a document (e-invoicing).
    connection.execute_script(R"(
CREATE TABLE IF NOT EXISTS einvoice_registrations (
    doc_id INTEGER PRIMARY KEY,
    irn TEXT NOT NULL UNIQUE,
    ack_no TEXT NOT NULL,
    ack_date TEXT NOT NULL,
    signed_qr TEXT NOT NULL,
    recorded_by TEXT,
    recorded_at TEXT NOT NULL
))");
    // Numbers that left the program in a GST return file (or, later, with an invoice registration
    // number): such a number is never given again after a cancellation.
    connection.execute_script(R"(
CREATE TABLE IF NOT EXISTS filed_numbers (
    doc_id INTEGER PRIMARY KEY,
    doc_number TEXT NOT NULL,
    filed_in TEXT NOT NULL,
    filed_at TEXT NOT NULL
))");
}

void Database::seed_settings(Connection& connection) {
    const Record seed = settings_seed();
    for (const auto& [key, value] : seed.items())
        connection.execute("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)", {key, value});
}

Record Database::get_settings() {
    return run([](Connection& connection) {
        Record settings = Record::object();
        // rowid order is the order in which keys were first stored; an upsert keeps the row.
        for (const auto& row : connection.query("SELECT key, value FROM settings ORDER BY rowid"))
            settings[row["key"].get<std::string>()] = decode_setting_text(row["value"].get<std::string>());
        return settings;
    });
}

void Database::update_settings(const Record& updates) {
    if (!updates.is_object() || updates.empty()) return;
    run([&](Connection& connection) {
        for (const auto& [key, value] : updates.items())
            connection.execute(
                "INSERT INTO settings (key, value) VALUES (?, ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                {key, setting_stored_text(value)});
    });
}

}  // namespace plovex
