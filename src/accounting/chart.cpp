// Construction of the books, the chart of accounts and cost centres.
#include <cmath>

#include "accounting/accounting_manager.hpp"
#include "accounting/booking.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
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

bool is_missing(const Record& data, const char* key) {
    return member(data, key).is_null();
}

// Trimmed text of a member; missing counts as empty.
std::string trimmed(const Record& data, const char* key) {
    const Record& value = member(data, key);
    return value.is_null() ? "" : trim(plain_text(value));
}

std::optional<std::int64_t> given_id(const Record& data) {
    const Record& id = member(data, "id");
    if (!is_filled(id)) return std::nullopt;
    std::int64_t value = to_int_id(id);
    if (value == 0) return std::nullopt;
    return value;
}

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

AccountingManager::AccountingManager(Database& db) : db_(db) {
    prepare_books();
}

void AccountingManager::prepare_books() {
    _ensure_schema();
    _seed_initial_data();
}

void AccountingManager::_ensure_schema() {
    db_.run([](Connection& connection) {
        for (const char* table : ACCOUNTING_TABLES) connection.execute_script(table);
        for (const char* index : ACCOUNTING_INDEXES) connection.execute_script(index);
        // The ledger transaction a voucher's postings went under; NULL on vouchers written before
        // it was kept, whose transaction follows from their number (VOUCHER_TX_SQL).
        connection.add_column_if_missing("vouchers", "ledger_tx_id", "ledger_tx_id TEXT");
        connection.execute_script(GST_VOUCHER_DATE_INDEX);
        connection.execute_script(GST_POSTINGS_INDEX + gst_ledgers_condition());
    });
}

void AccountingManager::_seed_initial_data() {
    db_.run([](Connection& connection) {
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
                    {ledger.name, ledger.group_name, group_category(ledger.group_name),
                     ledger.opening_balance, ledger.side, signed_opening, ledger.gstin, ledger.state,
                     ledger.bank_account_no, ledger.bank_ifsc, ledger.bank_name, now});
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
    });
}

std::string AccountingManager::resolve_ledger_name(const Record& name) const {
    std::string text = name.is_null() ? "" : trim(plain_text(name));
    for (const auto& alias : LEDGER_ALIASES)
        if (text == alias.alias) return alias.canonical;
    return text;
}

std::vector<Record> AccountingManager::get_account_groups() {
    return db_.run([](Connection& connection) {
        return connection.query("SELECT * FROM account_groups ORDER BY category ASC, name ASC");
    });
}

Record AccountingManager::create_account_group(const Record& data) {
    std::string name = trimmed(data, "name");
    std::string category = trimmed(data, "category");
    if (category.empty()) category = "Asset";
    const Record& parent_value = member(data, "parent_group");
    Record parent = is_filled(parent_value) ? parent_value : Record();
    if (name.empty()) throw ValidationError("Group name is required");
    if (category != "Asset" && category != "Liability" && category != "Income" && category != "Expense")
        throw ValidationError("Invalid group category");
    return db_.run([&](Connection& connection) {
        connection.execute(
            "INSERT INTO account_groups (name, category, parent_group, is_system) VALUES (?, ?, ?, 0)",
            {name, category, parent});
        return Record{{"id", connection.last_insert_id()},
                      {"name", name},
                      {"category", category},
                      {"parent_group", parent}};
    });
}

std::vector<Record> AccountingManager::get_ledgers(const std::string& group_name, const std::string& search) {
    return db_.run([&](Connection& connection) {
        std::string sql =
            "SELECT c.*, COALESCE(t.debits, 0.0) AS posted_debits, COALESCE(t.credits, 0.0) AS "
            "posted_credits "
            "FROM chart_of_accounts c LEFT JOIN (SELECT account, SUM(debit) AS debits, SUM(credit) AS "
            "credits "
            "FROM ledger_entries GROUP BY account) t ON t.account = c.name WHERE c.is_active = 1";
        Params params;
        if (!group_name.empty()) {
            sql += " AND c.group_name = ?";
            params.push_back(group_name);
        }
        if (!search.empty()) {
            sql += " AND (c.name LIKE ? OR c.gstin LIKE ? OR c.group_name LIKE ?)";
            std::string pattern = "%" + search + "%";
            params.insert(params.end(), {pattern, pattern, pattern});
        }
        sql += " ORDER BY c.category ASC, c.name ASC";
        std::vector<Record> ledgers = connection.query(sql, params);
        for (auto& ledger : ledgers) {
            double opening =
                ledger["opening_balance"].is_number() ? ledger["opening_balance"].get<double>() : 0.0;
            if (ledger["opening_balance_type"] == "Cr") opening = -opening;
            double net =
                opening + (ledger["posted_debits"].get<double>() - ledger["posted_credits"].get<double>());
            ledger.erase("posted_debits");
            ledger.erase("posted_credits");
            ledger["current_balance"] = std::fabs(net);
            ledger["current_balance_type"] = net >= 0 ? "Dr" : "Cr";
        }
        return ledgers;
    });
}

Record AccountingManager::save_ledger(const Record& data) {
    std::string name = trimmed(data, "name");
    std::string group = trimmed(data, "group_name");
    if (group.empty()) group = "Direct Expenses";
    const Record& opening_value = member(data, "opening_balance");
    double opening = is_filled(opening_value) ? to_float(opening_value) : 0.0;
    std::string side =
        is_missing(data, "opening_balance_type") ? "Dr" : trimmed(data, "opening_balance_type");
    std::string now = utc_timestamp_text();
    if (name.empty()) throw ValidationError("Ledger name is required");
    auto id = given_id(data);
    Params party;
    for (const char* key :
         {"gstin", "pan", "address", "state", "phone", "email", "bank_account_no", "bank_ifsc", "bank_name"})
        party.push_back(data.is_object() && data.contains(key) ? data[key] : Record(""));
    return db_.run([&](Connection& connection) {
        auto group_row = connection.query_one("SELECT category FROM account_groups WHERE name = ?", {group});
        Record category = group_row ? (*group_row)["category"] : Record("Asset");
        Params values = {name, group, category, opening, side};
        values.insert(values.end(), party.begin(), party.end());
        std::int64_t row_id;
        if (id) {
            values.push_back(*id);
            connection.execute(
                "UPDATE chart_of_accounts SET name = ?, group_name = ?, category = ?, opening_balance = ?, "
                "opening_balance_type = ?, gstin = ?, pan = ?, address = ?, state = ?, phone = ?, email = ?, "
                "bank_account_no = ?, bank_ifsc = ?, bank_name = ? WHERE id = ?",
                values);
            row_id = *id;
        } else {
            values.push_back(side == "Dr" ? opening : -opening);
            values.push_back(now);
            connection.execute(
                "INSERT INTO chart_of_accounts (name, group_name, category, opening_balance, "
                "opening_balance_type, "
                "gstin, pan, address, state, phone, email, bank_account_no, bank_ifsc, bank_name, "
                "current_balance, "
                "is_active, is_system, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, "
                "0, ?)",
                values);
            row_id = connection.last_insert_id();
        }
        auto saved = connection.query_one("SELECT * FROM chart_of_accounts WHERE id = ?", {row_id});
        if (!saved) throw ValidationError("No ledger has id " + std::to_string(row_id));
        return *saved;
    });
}

std::vector<Record> AccountingManager::get_cost_centers() {
    return db_.run([](Connection& connection) {
        return connection.query("SELECT * FROM cost_centers ORDER BY id DESC");
    });
}

Record AccountingManager::save_cost_center(const Record& data) {
    std::string code = unicode_upper(trimmed(data, "code"));
    std::string name = trimmed(data, "name");
    bool has_category = data.is_object() && data.contains("category");
    Record category = has_category ? data["category"] : Record("Domestic");
    if (code.empty() || name.empty()) throw ValidationError("Cost center code and name are required");
    Record doc_number = member(data, "doc_number");
    auto id = given_id(data);
    return db_.run([&](Connection& connection) {
        std::int64_t row_id;
        if (id) {
            bool has_status = data.contains("status");
            connection.execute(
                "UPDATE cost_centers SET code = ?, name = ?, doc_number = ?, category = ?, status = ? WHERE "
                "id = ?",
                {code, name, doc_number, category, has_status ? data["status"] : Record("Open"), *id});
            row_id = *id;
        } else {
            connection.execute(
                "INSERT INTO cost_centers (code, name, doc_number, category, status, created_at) "
                "VALUES (?, ?, ?, ?, 'Open', ?)",
                {code, name, doc_number, category, utc_timestamp_text()});
            row_id = connection.last_insert_id();
        }
        auto saved = connection.query_one("SELECT * FROM cost_centers WHERE id = ?", {row_id});
        if (!saved) throw ValidationError("No cost center has id " + std::to_string(row_id));
        return *saved;
    });
}

}  // namespace plovex
