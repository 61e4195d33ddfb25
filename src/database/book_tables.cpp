// The tables of the books (chart of accounts, cost centres, vouchers and their lines, bank
// reconciliations) and the chart a new file starts with. The store creates and seeds them with its
// own tables, at start-up and after a restore, so that every table has one owner.
#include "common/clock.hpp"
#include "database/booking.hpp"
#include "database/chart_data.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

constexpr const char* ACCOUNTING_TABLES[] = {
    R"(CREATE TABLE IF NOT EXISTS account_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    category TEXT NOT NULL,
    parent_group TEXT,
    is_system INTEGER DEFAULT 1
))",
    R"(CREATE TABLE IF NOT EXISTS chart_of_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    group_name TEXT NOT NULL,
    category TEXT NOT NULL,
    opening_balance REAL DEFAULT 0.0,
    opening_balance_type TEXT DEFAULT 'Dr',
    current_balance REAL DEFAULT 0.0,
    gstin TEXT,
    pan TEXT,
    address TEXT,
    state TEXT,
    phone TEXT,
    email TEXT,
    bank_account_no TEXT,
    bank_ifsc TEXT,
    bank_name TEXT,
    is_active INTEGER DEFAULT 1,
    is_system INTEGER DEFAULT 0,
    created_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS cost_centers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    doc_number TEXT,
    category TEXT DEFAULT 'Domestic',
    status TEXT DEFAULT 'Open',
    created_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS vouchers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    voucher_type TEXT NOT NULL,
    voucher_number TEXT UNIQUE NOT NULL,
    date TEXT NOT NULL,
    reference_no TEXT,
    narration TEXT,
    total_amount REAL NOT NULL,
    cost_center_code TEXT,
    is_reconciled INTEGER DEFAULT 0,
    reconciliation_date TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS voucher_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    voucher_id INTEGER NOT NULL REFERENCES vouchers(id) ON DELETE CASCADE,
    ledger_name TEXT NOT NULL,
    type TEXT NOT NULL,
    amount REAL NOT NULL,
    cost_center_code TEXT,
    particulars TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS bank_reconciliations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    voucher_id INTEGER UNIQUE NOT NULL REFERENCES vouchers(id) ON DELETE CASCADE,
    bank_ledger TEXT NOT NULL,
    cheque_or_ref_no TEXT,
    bank_clearance_date TEXT,
    notes TEXT,
    created_at TEXT NOT NULL
))",
};

// Lookups that run on every voucher and report: a voucher's lines, the count of a type (numbering)
// and a period of dates (day book). Without them each of those scans the whole table.
constexpr const char* ACCOUNTING_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS idx_voucher_lines_voucher ON voucher_lines(voucher_id)",
    // A ledger's own lines (its balance at a date, outstanding by bill) read from the index alone.
    ("CREATE INDEX IF NOT EXISTS idx_voucher_lines_ledger ON voucher_lines(ledger_name, voucher_id, type, "
     "amount)"),
    "CREATE INDEX IF NOT EXISTS idx_vouchers_type ON vouchers(voucher_type)",
    "CREATE INDEX IF NOT EXISTS idx_vouchers_date ON vouchers(date)",
};

// The GST summary reads every posting of the six GST ledgers and the date of each one's voucher,
// over the whole life of the books: both from indexes alone, not from rows scattered through
// the tables. The postings' index is partial (the GST ledgers only), so it costs other postings
// nothing.
constexpr const char* GST_VOUCHER_DATE_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_vouchers_ledger_tx ON vouchers(ledger_tx_id, date)";
constexpr const char* GST_POSTINGS_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_ledger_entries_gst ON ledger_entries(account, transaction_id, timestamp, "
    "doc_number, debit, credit) WHERE ";

const char* group_category(const std::string& group) {
    for (const auto& default_group : DEFAULT_ACCOUNT_GROUPS)
        if (group == default_group.name) return default_group.category;
    return "Asset";
}

// Expenses used to credit "Bank/Cash", a ledger of no chart, so books holding such postings did not
// balance. The ledger is added under "Cash-in-hand" so they do; no posting is changed.
void add_legacy_cash_ledger(Connection& connection, const std::string& now) {
    constexpr const char* LEGACY = "Bank/Cash";
    if (connection.query_one("SELECT 1 FROM chart_of_accounts WHERE name = ?", {LEGACY})) return;
    if (!connection.query_one("SELECT 1 FROM ledger_entries WHERE account = ? LIMIT 1", {LEGACY})) return;
    connection.execute(
        "INSERT INTO chart_of_accounts (name, group_name, category, opening_balance, opening_balance_type, "
        "current_balance, is_active, is_system, created_at) VALUES (?, 'Cash-in-hand', 'Asset', 0.0, 'Dr', "
        "0.0, 1, 0, ?)",
        {LEGACY, now});
}

bool table_is_empty(Connection& connection, const char* table) {
    return !connection.query_one(std::string("SELECT 1 FROM ") + table + " LIMIT 1");
}

}  // namespace

void Database::create_book_tables(Connection& connection) {
    for (const char* table : ACCOUNTING_TABLES) connection.execute_script(table);
    for (const char* index : ACCOUNTING_INDEXES) connection.execute_script(index);
    // The ledger transaction a voucher's postings went under; NULL on vouchers written before
    // it was kept, whose transaction follows from their number (VOUCHER_TX_SQL).
    connection.add_column_if_missing("vouchers", "ledger_tx_id", "ledger_tx_id TEXT");
    connection.execute_script(GST_VOUCHER_DATE_INDEX);
    connection.execute_script(GST_POSTINGS_INDEX + gst_ledgers_condition());
}

void Database::seed_books(Connection& connection) {
    if (table_is_empty(connection, "account_groups")) {
        for (const auto& group : DEFAULT_ACCOUNT_GROUPS)
            connection.execute(
                "INSERT INTO account_groups (name, category, parent_group, is_system) VALUES (?, ?, ?, "
                "1)",
                {group.name, group.category, group.parent_group ? Record(group.parent_group) : Record()});
    }
    std::string now = utc_timestamp_text();
    if (table_is_empty(connection, "chart_of_accounts")) {
        for (const auto& ledger : DEFAULT_LEDGERS) {
            double signed_opening =
                std::string(ledger.side) == "Dr" ? ledger.opening_balance : -ledger.opening_balance;
            connection.execute(
                "INSERT INTO chart_of_accounts (name, group_name, category, opening_balance, "
                "opening_balance_type, "
                "current_balance, gstin, pan, address, state, phone, email, bank_account_no, bank_ifsc, "
                "bank_name, "
                "is_active, is_system, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, NULL, NULL, ?, ?, ?, 1, 1, ?)",
                {ledger.name, ledger.group_name, group_category(ledger.group_name), ledger.opening_balance,
                 ledger.side, signed_opening, ledger.gstin, ledger.state, ledger.bank_account_no,
                 ledger.bank_ifsc, ledger.bank_name, now});
        }
    }
    add_legacy_cash_ledger(connection, now);
    if (table_is_empty(connection, "cost_centers")) {
        for (const auto& center : DEFAULT_COST_CENTERS)
            connection.execute(
                "INSERT INTO cost_centers (code, name, doc_number, category, status, created_at) "
                "VALUES (?, ?, NULL, ?, 'Open', ?)",
                {center.code, center.name, center.category, now});
    }
}

}  // namespace plovex
