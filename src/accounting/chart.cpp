// The chart of accounts (groups and ledgers) and cost centres.
#include <cmath>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/chart_data.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// A member that is absent and one set to null both count as missing.
bool is_missing(const Record& data, const char* key) {
    return member(data, key).is_null();
}

// Trimmed text of a member; missing counts as empty.
std::string trimmed(const Record& data, const char* key) {
    const Record& value = member(data, key);
    return value.is_null() ? "" : trim(plain_text(value));
}

// An absent, unfilled or zero id gives nullopt, which makes the save functions insert a new row
// instead of updating.
std::optional<std::int64_t> given_id(const Record& data) {
    const Record& id = member(data, "id");
    if (!is_filled(id)) return std::nullopt;
    std::int64_t value = to_int_id(id);
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace

// Holds only the reference, so it never outlives the Database it was given.
AccountingManager::AccountingManager(Database& db) : db_(db) {}

std::string AccountingManager::resolve_ledger_name(const Record& name) const {
    return canonical_ledger_name(name);
}

std::vector<Record> AccountingManager::get_account_groups() {
    // Sorted by category and then name, so groups come out grouped by category.
    return db_.run([](Connection& connection) {
        return connection.query("SELECT * FROM account_groups ORDER BY category ASC, name ASC");
    });
}

// Every check runs before db_.run, so a refused group never reaches the store. A missing category
// defaults to "Asset".
Record AccountingManager::create_account_group(const Record& data) {
    std::string name = trimmed(data, "name");
    std::string category = trimmed(data, "category");
    if (category.empty()) category = "Asset";
    const Record& parent_value = member(data, "parent_group");
    // An unfilled parent_group is stored as null, not as empty text.
    Record parent = is_filled(parent_value) ? parent_value : Record();
    if (name.empty()) throw ValidationError("Group name is required");
    if (category != "Asset" && category != "Liability" && category != "Income" && category != "Expense")
        throw ValidationError("Invalid group category");
    return db_.run([&](Connection& connection) {
        connection.execute(
            "INSERT INTO account_groups (name, category, parent_group, is_system) VALUES (?, ?, ?, 0)",
            {name, category, parent});
        // The returned record is built from the inputs, not read back, so it leaves out is_system
        // and any column defaults.
        return Record{{"id", connection.last_insert_id()},
                      {"name", name},
                      {"category", category},
                      {"parent_group", parent}};
    });
}

std::vector<Record> AccountingManager::get_ledgers(const std::string& group_name, const std::string& search) {
    return db_.run([&](Connection& connection) {
        // The derived table sums each account's debits and credits once. COALESCE turns a ledger
        // with no entries into 0.0 on both sides.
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
        // Example: an opening of 1000 Cr becomes -1000; with 300 debited and nothing credited, net
        // is -700, giving current_balance 700 and type Cr.
        for (auto& ledger : ledgers) {
            // A non-numeric opening_balance counts as 0.
            double opening =
                ledger["opening_balance"].is_number() ? ledger["opening_balance"].get<double>() : 0.0;
            if (ledger["opening_balance_type"] == "Cr") opening = -opening;
            double net =
                opening + (ledger["posted_debits"].get<double>() - ledger["posted_credits"].get<double>());
            // The posted sums are removed, so only the derived balance and its side are returned.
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
    // A missing side becomes "Dr", while a given value is kept after trimming without any check.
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
        // The category follows the group's row, and falls back to "Asset" when no group has that
        // name.
        Record category = group_row ? (*group_row)["category"] : Record("Asset");
        Params values = {name, group, category, opening, side};
        values.insert(values.end(), party.begin(), party.end());
        std::int64_t row_id;
        // The update leaves current_balance and created_at unchanged; only the fields in the
        // statement change.
        if (id) {
            values.push_back(*id);
            connection.execute(
                "UPDATE chart_of_accounts SET name = ?, group_name = ?, category = ?, opening_balance = ?, "
                "opening_balance_type = ?, gstin = ?, pan = ?, address = ?, state = ?, phone = ?, email = ?, "
                "bank_account_no = ?, bank_ifsc = ?, bank_name = ? WHERE id = ?",
                values);
            row_id = *id;
        } else {
            // A new ledger starts with a signed current_balance: 500 Dr stores 500, while any side
            // other than "Dr" (such as 500 Cr) stores -500.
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
        // Reading the row back returns stored defaults too. An update to an id no row has changes
        // nothing, so the read finds nothing and ValidationError is thrown.
        auto saved = connection.query_one("SELECT * FROM chart_of_accounts WHERE id = ?", {row_id});
        if (!saved) throw ValidationError("No ledger has id " + std::to_string(row_id));
        return *saved;
    });
}

std::vector<Record> AccountingManager::get_cost_centers() {
    return db_.run([](Connection& connection) {
        // Newest first, by id.
        return connection.query("SELECT * FROM cost_centers ORDER BY id DESC");
    });
}

Record AccountingManager::save_cost_center(const Record& data) {
    // The code is upper-cased, so "ab-1" is saved as "AB-1".
    std::string code = unicode_upper(trimmed(data, "code"));
    std::string name = trimmed(data, "name");
    bool has_category = data.is_object() && data.contains("category");
    // A category key that is present is used as given, even when null; only an absent key becomes
    // "Domestic".
    Record category = has_category ? data["category"] : Record("Domestic");
    if (code.empty() || name.empty()) throw ValidationError("Cost center code and name are required");
    Record doc_number = member(data, "doc_number");
    auto id = given_id(data);
    return db_.run([&](Connection& connection) {
        std::int64_t row_id;
        if (id) {
            // On update, a status that is not given resets to "Open" rather than keeping the
            // stored one.
            bool has_status = data.contains("status");
            connection.execute(
                "UPDATE cost_centers SET code = ?, name = ?, doc_number = ?, category = ?, status = ? WHERE "
                "id = ?",
                {code, name, doc_number, category, has_status ? data["status"] : Record("Open"), *id});
            row_id = *id;
        } else {
            // A new cost centre always starts as 'Open', whatever status the data carries.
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
