// Receipts against invoices, credit notes and the outstanding bills of each customer.
#include "database/receivables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/booking.hpp"
#include "database/chart_data.hpp"
#include "database/database.hpp"
#include "database/groups.hpp"
#include "database/invoice_postings.hpp"
#include "database/ledger_heads.hpp"

namespace plovex {
namespace {

// Money is held in integer paise. A receipt is first inserted with an empty receipt_number, and
// record_receipt then sets RCT-<id> and voucher_id once the id and voucher exist. The cancellation
// columns are added later by create_receivable_tables.
constexpr const char* RECEIPTS_TABLE = R"(
CREATE TABLE IF NOT EXISTS receipts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    receipt_number TEXT NOT NULL,
    customer_name TEXT NOT NULL,
    date TEXT NOT NULL,
    amount_paise INTEGER NOT NULL,
    tds_paise INTEGER NOT NULL DEFAULT 0,
    paid_into TEXT NOT NULL,
    reference TEXT,
    voucher_id INTEGER,
    created_by TEXT,
    created_at TEXT NOT NULL
))";

// `date` is when the allocation takes effect: never before its receipt or its invoice.
constexpr const char* ALLOCATIONS_TABLE = R"(
CREATE TABLE IF NOT EXISTS receipt_allocations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    receipt_id INTEGER NOT NULL REFERENCES receipts(id),
    doc_id INTEGER NOT NULL,
    amount_paise INTEGER NOT NULL CHECK (amount_paise > 0),
    date TEXT NOT NULL,
    created_at TEXT NOT NULL
))";

// A release undoes one allocation from its `date` on (the invoice owes it again, the receipt has
// it to allocate again). Allocations are never deleted, so the books at any earlier day still
// show what was allocated then.
constexpr const char* RELEASES_TABLE = R"(
CREATE TABLE IF NOT EXISTS receipt_allocation_releases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    allocation_id INTEGER NOT NULL UNIQUE REFERENCES receipt_allocations(id),
    receipt_id INTEGER NOT NULL,
    doc_id INTEGER NOT NULL,
    amount_paise INTEGER NOT NULL,
    date TEXT NOT NULL,
    reason TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_receipt_allocation_releases_doc ON receipt_allocation_releases(doc_id, date, amount_paise);
CREATE INDEX IF NOT EXISTS idx_receipt_allocation_releases_receipt ON receipt_allocation_releases(receipt_id, date, amount_paise);
CREATE VIEW IF NOT EXISTS receipt_allocations_in_force AS
    SELECT * FROM receipt_allocations a
    WHERE NOT EXISTS (SELECT 1 FROM receipt_allocation_releases r WHERE r.allocation_id = a.id);
)";

// These indexes cover the doc_id/receipt_id and date lookups, the customer-name match, and partial
// indexes on the linking columns of documents. They refer to documents columns that
// create_receivable_tables adds first, which is why this script runs after those columns are
// added.
constexpr const char* INDEXES = R"(
CREATE INDEX IF NOT EXISTS idx_receipt_allocations_doc_date ON receipt_allocations(doc_id, date, amount_paise);
CREATE INDEX IF NOT EXISTS idx_receipt_allocations_receipt_date ON receipt_allocations(receipt_id, date, amount_paise);
CREATE INDEX IF NOT EXISTS idx_receipts_customer ON receipts(customer_name);
CREATE INDEX IF NOT EXISTS idx_documents_against ON documents(against_doc_id) WHERE against_doc_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_documents_balances ON documents(doc_type, status, issued_at, cancelled_at,
    total_amount, customer_name, doc_number, due_date);
CREATE INDEX IF NOT EXISTS idx_documents_source ON documents(source_doc_id) WHERE source_doc_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_documents_drafts ON documents(id) WHERE status = 'DRAFT';
)";

// Upper bound of any one amount, as for expenses: ₹1,000 crore.
constexpr long long MAX_AMOUNT_PAISE = 1000LL * 10000000LL * 100LL;

// Rounds the stored rupee total to integer paise, so comparisons against the integer sums below
// are exact. For example 11800.5 becomes 1180050.
constexpr const char* TOTAL_PAISE_SQL = "CAST(ROUND(documents.total_amount * 100) AS INTEGER)";
// Reads the in-force view, so a released allocation stops counting from then on. COALESCE turns an
// invoice with no allocations into 0. Like the next fragment it refers to the outer documents row,
// so it only works inside a query over documents.
constexpr const char* PAID_SQL =
    "COALESCE((SELECT SUM(a.amount_paise) FROM receipt_allocations_in_force a WHERE a.doc_id = "
    "documents.id), "
    "0)";
// Only issued credit notes against the invoice count. PAID_SQL plus this must match settled_paise
// and attach_balances, or the list filter, the summary and the per-invoice balances would
// disagree.
constexpr const char* CREDITED_SQL =
    "COALESCE((SELECT SUM(CAST(ROUND(n.total_amount * 100) AS INTEGER)) FROM documents n "
    "WHERE n.against_doc_id = documents.id AND n.doc_type = 'CREDIT_NOTE' AND n.status = 'ISSUED'), 0)";

// Receipts and invoices are tied by customer name text, not by id. Names are compared trimmed and
// lower-cased, so " Acme " and "acme" match.
std::string same_name(const std::string& name) {
    return unicode_lower(trim(name));
}

// A money member in paise: absent or empty is `fallback`; anything else must be a number of at
// most two decimals' worth, not negative and below the limit.
long long paise_member(const Record& body, const char* key, const char* label, long long fallback = 0) {
    // A missing member, a null, or a string that trims to empty all give the fallback. A zero is a
    // real value and is returned as 0.
    const Record& value = member(body, key);
    if (value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty())) return fallback;
    auto number = to_number(value);
    if (!number || !std::isfinite(*number))
        throw ValidationError(std::string(label) + " must be an amount in rupees, such as 11800 or 11800.50");
    if (*number < 0) throw ValidationError(std::string(label) + " cannot be negative");
    long long paise = to_paise(*number);
    // The limit itself is refused; only amounts strictly below ₹1,000 crore pass.
    if (paise >= MAX_AMOUNT_PAISE) throw ValidationError(std::string(label) + " must be below ₹1,000 crore");
    return paise;
}

// An empty or missing date means today's local date. Anything else must be exactly 10 characters
// and parse as a calendar day, so "2026-1-5" is refused by its length.
std::string date_member(const Record& body, const char* key) {
    const Record& value = member(body, key);
    std::string date = value.is_null() ? "" : trim(plain_text(value));
    if (date.empty()) return local_date_text(now_utc());
    if (date.size() != 10 || !day_number(date))
        throw ValidationError("The date must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");
    return date;
}

// One requested share of a receipt: the invoice id and its amount in paise.
struct Allocation {
    std::int64_t doc_id = 0;
    long long paise = 0;
};

// A missing list means no allocations. An amount must be given through paise_member, so it is
// never negative. The same invoice may appear in several rows.
std::vector<Allocation> allocations_member(const Record& body) {
    const Record& list = member(body, "allocations");
    std::vector<Allocation> allocations;
    if (list.is_null()) return allocations;
    if (!list.is_array())
        throw ValidationError(
            "allocations must be a list of {doc_id, amount} against the customer's invoices");
    for (const auto& item : list) {
        if (!item.is_object() || !item.contains("doc_id"))
            throw ValidationError("Each allocation needs the invoice (doc_id) and the amount");
        Allocation allocation{to_int_id(item["doc_id"]), paise_member(item, "amount", "An allocation")};
        // Zero rows are dropped here, so a form with every row at zero yields an empty list.
        // allocate_receipt refuses that list, while record_receipt accepts it.
        if (allocation.paise == 0) continue;  // a row left at zero in the form allocates nothing
        allocations.push_back(allocation);
    }
    return allocations;
}

// Checks and stores allocations of one receipt of `customer`: each to an issued invoice of that
// customer, none above what is left of its invoice, together no more than `available`.
void store_allocations(Connection& c, std::int64_t receipt_id, const std::string& customer,
                       const std::string& receipt_date, long long available,
                       const std::vector<Allocation>& allocations, const std::string& created_at) {
    // Paise already allocated per invoice by earlier rows of this same request.
    std::map<std::int64_t, long long> in_this_request;
    long long total = 0;
    for (const auto& allocation : allocations) {
        auto doc = c.query_one(
            "SELECT id, doc_type, status, doc_number, customer_name, total_amount, issued_at FROM documents "
            "WHERE id = ?",
            {allocation.doc_id});
        // Each row is checked in turn, and the first failing row throws with that invoice's number
        // or id.
        if (!doc) throw ValidationError("Invoice " + std::to_string(allocation.doc_id) + " was not found");
        std::string number = plain_text((*doc)["doc_number"]);
        if ((*doc)["doc_type"] != "INVOICE")
            throw ValidationError("Document " + number +
                                  " is not an invoice: receipts are allocated to invoices");
        if ((*doc)["status"] != "ISSUED")
            throw ValidationError("Invoice " + (number.empty() ? std::to_string(allocation.doc_id) : number) +
                                  " is " + unicode_lower(plain_text((*doc)["status"])) +
                                  ": receipts are allocated to issued invoices only");
        // The invoice must belong to the receipt's customer under same_name's trimmed, lower-cased
        // comparison.
        if (same_name(plain_text((*doc)["customer_name"])) != same_name(customer))
            throw ValidationError("Invoice " + number + " belongs to " + plain_text((*doc)["customer_name"]) +
                                  ", not to " + customer);
        // What is left on the invoice: its total in paise less settled_paise (allocations in force
        // plus issued credit notes) and less this request's earlier rows for it.
        long long due = to_paise(number_of(*doc, "total_amount")) - settled_paise(c, allocation.doc_id) -
                        in_this_request[allocation.doc_id];
        // The message shows at least ₹0, even when the worked-out remainder is negative.
        if (allocation.paise > due)
            throw ValidationError("Invoice " + number + " has only " + rupees_text(std::max(due, 0LL)) +
                                  " left to pay; " + rupees_text(allocation.paise) +
                                  " cannot be allocated to it");
        in_this_request[allocation.doc_id] += allocation.paise;
        total += allocation.paise;
        // The allocation takes effect on the later of the receipt date and the invoice's local
        // issue date. Both are YYYY-MM-DD, so std::max on the text picks the later day. For
        // example, a receipt of 2026-03-01 against an invoice issued 2026-03-05 is dated
        // 2026-03-05.
        std::string invoice_date = local_date_of(plain_text((*doc)["issued_at"]));
        c.execute(
            "INSERT INTO receipt_allocations (receipt_id, doc_id, amount_paise, date, created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            {receipt_id, allocation.doc_id, allocation.paise, std::max(receipt_date, invoice_date),
             created_at});
    }
    // The total is checked only after every row has been counted and written. `available` is
    // amount + TDS for a new receipt, or the unallocated remainder when allocating an existing
    // one.
    if (total > available)
        throw ValidationError("The allocations add up to " + rupees_text(total) + ", more than the " +
                              rupees_text(available) + " this receipt has to allocate");
}

// A cash or bank ledger the chart holds and uses; refuses any other.
void check_paid_into(Connection& c, const std::string& name) {
    // The ledger is looked up by its exact name. It must exist, be active, and sit under a cash or
    // bank group in the group tree that load_group_parents loads.
    auto ledger = c.query_one("SELECT group_name, is_active FROM chart_of_accounts WHERE name = ?", {name});
    if (!ledger) throw ValidationError("The ledger '" + name + "' does not exist in the chart of accounts");
    if (!is_filled((*ledger)["is_active"])) throw ValidationError("The ledger '" + name + "' is inactive");
    if (!is_cash_or_bank_group(load_group_parents(c), plain_text((*ledger)["group_name"])))
        throw ValidationError("'" + name +
                              "' is not a cash or bank ledger: money is received into Cash or a bank");
}

// Builds the receipt as callers see it, with rupee amounts, a status and every allocation ever
// made. Released allocations stay in the list with their released_on date.
Record receipt_record(Connection& c, std::int64_t receipt_id) {
    auto row = c.query_one("SELECT * FROM receipts WHERE id = ?", {receipt_id});
    if (!row) throw ValidationError("Receipt " + std::to_string(receipt_id) + " was not found");
    Record receipt = *row;
    long long allocated = 0;
    Record allocations = Record::array();
    for (auto& line :
         c.query("SELECT a.id, a.doc_id, a.amount_paise, a.date, d.doc_number, r.date AS released_on "
                 "FROM receipt_allocations a JOIN documents d ON d.id = a.doc_id "
                 "LEFT JOIN receipt_allocation_releases r ON r.allocation_id = a.id "
                 "WHERE a.receipt_id = ? ORDER BY a.id",
                 {receipt_id})) {
        long long paise = line["amount_paise"];
        // Only allocations with no release count toward `allocated`.
        if (line["released_on"].is_null()) allocated += paise;
        allocations.push_back(Record{{"allocation_id", line["id"]},
                                     {"doc_id", line["doc_id"]},
                                     {"doc_number", line["doc_number"]},
                                     {"amount", from_paise(paise)},
                                     {"date", line["date"]},
                                     {"released_on", line["released_on"]}});
    }
    long long amount = receipt["amount_paise"];
    long long tds = receipt["tds_paise"];
    bool cancelled = receipt["cancelled_on"].is_string();
    receipt["status"] = cancelled ? "CANCELLED" : "ACTIVE";
    receipt["amount"] = from_paise(amount);
    receipt["tds_amount"] = from_paise(tds);
    receipt["allocated"] = from_paise(allocated);
    // TDS settles invoices as money does. For example, amount ₹10,000 plus TDS ₹1,000 with ₹11,000
    // allocated leaves 0. A cancelled receipt always shows 0, since cancelling releases
    // everything.
    receipt["unallocated"] = from_paise(cancelled ? 0 : amount + tds - allocated);
    receipt["allocations"] = std::move(allocations);
    // The raw paise columns are removed, so callers see only the rupee fields built above.
    receipt.erase("amount_paise");
    receipt.erase("tds_paise");
    return receipt;
}

// Releases the allocations in force of a receipt (those to one invoice when `doc_id` is given)
// from `day` on, or from an allocation's own date when that is later. Answers the rupees released.
long long release_in_force(Connection& c, std::int64_t receipt_id, std::optional<std::int64_t> doc_id,
                           const std::string& day, const std::string& reason, const std::string& username,
                           const std::string& created_at) {
    // Reads the in-force view, so allocations already released are skipped. Each allocation is
    // released at most once, which the UNIQUE allocation_id also enforces.
    std::string sql =
        "SELECT id, doc_id, amount_paise, date FROM receipt_allocations_in_force WHERE receipt_id = ?";
    Params params{receipt_id};
    if (doc_id) {
        sql += " AND doc_id = ?";
        params.push_back(*doc_id);
    }
    long long released = 0;
    // Answers the total paise released, or 0 when nothing was in force (release_receipt turns that
    // into an error).
    for (auto& allocation : c.query(sql + " ORDER BY id", params)) {
        c.execute(
            "INSERT INTO receipt_allocation_releases (allocation_id, receipt_id, doc_id, amount_paise, date, "
            "reason, "
            "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {allocation["id"], receipt_id, allocation["doc_id"], allocation["amount_paise"],
             std::max(day, plain_text(allocation["date"])), reason, username, created_at});
        released += allocation["amount_paise"].get<long long>();
    }
    return released;
}

// The receipt to change, refused when it was cancelled.
Record active_receipt(Connection& c, const Record& body) {
    // The receipt id comes from the body. receipt_record throws when the id is unknown, and a
    // cancelled receipt is refused here, so callers only ever change active receipts.
    const Record& id_value = member(body, "receipt_id");
    if (id_value.is_null()) throw ValidationError("Choose the receipt");
    Record receipt = receipt_record(c, to_int_id(id_value));
    if (receipt["status"] == "CANCELLED")
        throw ValidationError("Receipt " + plain_text(receipt["receipt_number"]) + " was cancelled on " +
                              plain_text(receipt["cancelled_on"]));
    return receipt;
}

// A converted quotation names its invoice, and the invoice its quotation.
void attach_conversions(Connection& c, std::vector<Record>& documents) {
    // The ids are gathered into JSON arrays and sent as one parameter, which json_each unpacks.
    // This avoids one placeholder per id.
    Record quotation_ids = Record::array();
    Record source_ids = Record::array();
    for (const auto& doc : documents) {
        if (doc["doc_type"] == "QUOTATION") quotation_ids.push_back(doc["id"]);
        if (doc.contains("source_doc_id") && doc["source_doc_id"].is_number())
            source_ids.push_back(doc["source_doc_id"]);
    }
    // Nothing to link saves both queries.
    if (quotation_ids.empty() && source_ids.empty()) return;
    std::map<std::int64_t, Record> invoice_of, number_of_source;
    // Cancelled invoices sort first, then by id, and later rows overwrite earlier ones in the map.
    // A live invoice therefore wins over cancelled ones, and the highest id wins among equals. For
    // example, a quotation converted to invoice 7 (cancelled) and then to 9 shows 9.
    // convert_quotation relies on converted_status to allow a new conversion after a cancellation.
    for (auto& row :
         c.query("SELECT id, doc_number, status, source_doc_id FROM documents WHERE source_doc_id IN "
                 "(SELECT value FROM json_each(?)) ORDER BY status = 'CANCELLED' DESC, id",
                 {to_json_text(quotation_ids)}))
        invoice_of[row["source_doc_id"]] = row;
    for (auto& row :
         c.query("SELECT id, doc_number FROM documents WHERE id IN (SELECT value FROM json_each(?))",
                 {to_json_text(source_ids)}))
        number_of_source[row["id"]] = row["doc_number"];
    // A quotation gets its invoice's id, number and status; any document with a numeric
    // source_doc_id gets its source's number.
    for (auto& doc : documents) {
        if (doc["doc_type"] == "QUOTATION") {
            auto found = invoice_of.find(doc["id"]);
            if (found == invoice_of.end()) continue;
            doc["converted_doc_id"] = found->second["id"];
            doc["converted_doc_number"] = found->second["doc_number"];
            doc["converted_status"] = found->second["status"];
        }
        if (doc.contains("source_doc_id") && doc["source_doc_id"].is_number()) {
            auto found = number_of_source.find(doc["source_doc_id"]);
            if (found != number_of_source.end()) doc["source_doc_number"] = found->second;
        }
    }
}

}  // namespace

// The order matters. Columns on documents and customers come first, then the receipts and
// allocations tables. The receipts cancellation columns follow once that table exists. The
// releases table and its in-force view come after the allocations they refer to, and the indexes
// come last, since they name the added columns. Every step is IF NOT EXISTS or
// add_column_if_missing, so the whole sequence can run again on an existing store.
void create_receivable_tables(Connection& c) {
    c.add_column_if_missing("documents", "due_date", "due_date TEXT");
    c.add_column_if_missing("documents", "against_doc_id", "against_doc_id INTEGER");
    c.add_column_if_missing("documents", "credit_reason", "credit_reason TEXT");
    c.add_column_if_missing("customers", "credit_days", "credit_days INTEGER");
    c.add_column_if_missing("documents", "source_doc_id", "source_doc_id INTEGER");
    c.execute_script(RECEIPTS_TABLE);
    c.execute_script(ALLOCATIONS_TABLE);
    c.add_column_if_missing("receipts", "cancelled_on", "cancelled_on TEXT");
    c.add_column_if_missing("receipts", "cancel_reason", "cancel_reason TEXT");
    c.add_column_if_missing("receipts", "cancel_voucher_id", "cancel_voucher_id INTEGER");
    c.execute_script(RELEASES_TABLE);
    c.execute_script(INDEXES);
    create_payable_tables(c);
}

// Only the two known TDS heads are created on demand; any other name does nothing.
void ensure_tds_ledger(Connection& c, const std::string& name) {
    if (name == TDS_RECEIVABLE_HEAD.name) ensure_ledger(c, TDS_RECEIVABLE_HEAD);
    if (name == TDS_PAYABLE_HEAD.name) ensure_ledger(c, TDS_PAYABLE_HEAD);
}

// Paise settled on an invoice: allocations in force plus issued credit notes against it.
// CREDITED_SQL works this out the same way in SQL.
long long settled_paise(Connection& c, std::int64_t doc_id) {
    Record paid = c.scalar(
        "SELECT COALESCE(SUM(amount_paise), 0) FROM receipt_allocations_in_force WHERE doc_id = ?", {doc_id});
    Record credited = c.scalar(
        "SELECT COALESCE(SUM(CAST(ROUND(total_amount * 100) AS INTEGER)), 0) FROM documents "
        "WHERE against_doc_id = ? AND doc_type = 'CREDIT_NOTE' AND status = 'ISSUED'",
        {doc_id});
    return paid.get<long long>() + credited.get<long long>();
}

// The setting is stored as encoded text. A value outside 0 to 3650 days, or one that is not a
// number, gives DEFAULT_CREDIT_DAYS. A fraction is cut off by the cast, so 30.7 gives 30.
int default_credit_days(Connection& c) {
    Record stored = c.scalar("SELECT value FROM settings WHERE key = 'default_credit_days'");
    if (!stored.is_string()) return DEFAULT_CREDIT_DAYS;
    auto days = to_number(decode_setting_text(stored.get<std::string>()));
    return days && *days >= 0 && *days <= 3650 ? static_cast<int>(*days) : DEFAULT_CREDIT_DAYS;
}

// The customer is found first by id. If that fails, or the customer has no credit_days, the first
// customer with the same trimmed, lower-cased name that has credit days is used. Failing both, the
// store default applies. For example, an issue on 2026-03-01 with 30 days gives 2026-03-31. If
// date_plus_days gives nothing, the issue date itself is used.
std::string due_date_for(Connection& c, const Record& doc, const std::string& issue_date) {
    std::optional<Record> customer;
    if (member(doc, "customer_id").is_number_integer())
        customer = c.query_one("SELECT credit_days FROM customers WHERE id = ?", {doc["customer_id"]});
    if (!customer || !(*customer)["credit_days"].is_number())
        customer = c.query_one(
            "SELECT credit_days FROM customers WHERE lower(trim(name)) = ? AND credit_days IS NOT NULL LIMIT "
            "1",
            {same_name(plain_text(member(doc, "customer_name")))});
    long days = customer && (*customer)["credit_days"].is_number() ? (*customer)["credit_days"].get<long>()
                                                                   : default_credit_days(c);
    return date_plus_days(issue_date, days).value_or(issue_date);
}

// Adds payment fields to issued and cancelled invoices, and the target invoice's number and date
// to credit notes. It uses three grouped queries for the whole list rather than one per document.
void attach_balances(Connection& c, std::vector<Record>& documents) {
    Record invoice_ids = Record::array();
    Record note_targets = Record::array();
    // The conversion links are added first, whatever the document types.
    attach_conversions(c, documents);
    for (const auto& doc : documents) {
        if (doc["doc_type"] == "INVOICE" && doc["status"] != "DRAFT") invoice_ids.push_back(doc["id"]);
        if (doc["doc_type"] == "CREDIT_NOTE" && doc["against_doc_id"].is_number())
            note_targets.push_back(doc["against_doc_id"]);
    }
    if (invoice_ids.empty() && note_targets.empty()) return;
    std::map<std::int64_t, long long> paid, credited;
    // The same id list serves both the paid and the credited sums.
    std::string ids = to_json_text(invoice_ids);
    for (auto& row : c.query("SELECT doc_id, SUM(amount_paise) AS paise FROM receipt_allocations_in_force "
                             "WHERE doc_id IN (SELECT value FROM json_each(?)) GROUP BY doc_id",
                             {ids}))
        paid[row["doc_id"]] = row["paise"];
    for (auto& row :
         c.query("SELECT against_doc_id, SUM(CAST(ROUND(total_amount * 100) AS INTEGER)) AS paise "
                 "FROM documents WHERE against_doc_id IN (SELECT value FROM json_each(?)) "
                 "AND doc_type = 'CREDIT_NOTE' AND status = 'ISSUED' GROUP BY against_doc_id",
                 {ids}))
        credited[row["against_doc_id"]] = row["paise"];
    std::map<std::int64_t, Record> targets;
    for (auto& row : c.query("SELECT id, doc_number, issued_at FROM documents WHERE id IN "
                             "(SELECT value FROM json_each(?))",
                             {to_json_text(note_targets)}))
        targets[row["id"]] = row;
    // Read once for the whole list.
    int default_days = default_credit_days(c);
    std::string today = local_date_text(now_utc());
    for (auto& doc : documents) {
        if (doc["doc_type"] == "CREDIT_NOTE" && doc["against_doc_id"].is_number()) {
            auto found = targets.find(doc["against_doc_id"]);
            if (found == targets.end()) continue;
            doc["against_doc_number"] = found->second["doc_number"];
            doc["against_doc_date"] = local_date_of(plain_text(found->second["issued_at"]));
            continue;
        }
        if (doc["doc_type"] != "INVOICE" || doc["status"] == "DRAFT") continue;
        std::int64_t id = doc["id"];
        long long total = to_paise(number_of(doc, "total_amount"));
        // operator[] gives 0 for an invoice with no allocations or notes.
        long long paid_paise = paid[id], credited_paise = credited[id];
        long long balance = total - paid_paise - credited_paise;
        // A stored due date wins. Otherwise the due date is the local issue date plus the store
        // default days; a customer's own credit days are not used here. If the date cannot be
        // worked out, the due date is empty.
        std::string due =
            doc["due_date"].is_string()
                ? doc["due_date"].get<std::string>()
                : date_plus_days(local_date_of(plain_text(doc["issued_at"])), default_days).value_or("");
        doc["amount_paid"] = from_paise(paid_paise);
        doc["amount_credited"] = from_paise(credited_paise);
        // A cancelled invoice shows no balance due.
        doc["balance_due"] = from_paise(doc["status"] == "ISSUED" ? balance : 0);
        doc["due_date"] = due;
        // The order decides ties. A fully settled or overpaid invoice is PAID even after its due
        // date, and OVERDUE comes before PART_PAID. Dates compare as YYYY-MM-DD text, so an
        // invoice is overdue only from the day after its due date.
        if (doc["status"] != "ISSUED")
            doc["payment_status"] = nullptr;
        else if (balance <= 0)
            doc["payment_status"] = "PAID";
        else if (!due.empty() && today > due)
            doc["payment_status"] = "OVERDUE";
        else
            doc["payment_status"] = paid_paise + credited_paise > 0 ? "PART_PAID" : "UNPAID";
    }
}

// Builds the same status rule as attach_balances as an SQL condition, with the same CASE order, so
// a list filter agrees with the statuses shown. An unknown status is refused before any SQL is
// built.
std::string payment_status_condition(Connection& c, const std::string& status, Params& params) {
    static const char* const STATUSES[] = {"UNPAID", "PART_PAID", "PAID", "OVERDUE"};
    if (std::find(std::begin(STATUSES), std::end(STATUSES), status) == std::end(STATUSES))
        throw ValidationError("payment_status must be UNPAID, PART_PAID, PAID or OVERDUE");
    std::string total = TOTAL_PAISE_SQL;
    std::string settled = std::string("(") + PAID_SQL + " + " + CREDITED_SQL + ")";
    std::string due =
        "COALESCE(documents.due_date, date(documents.issued_at, 'localtime', '+' || ? || ' days'))";
    // In the order the placeholders appear: today, the default days within `due`, the status.
    params.push_back(local_date_text(now_utc()));
    params.push_back(default_credit_days(c));
    params.push_back(status);
    return "(documents.doc_type = 'INVOICE' AND documents.status = 'ISSUED' AND (CASE WHEN " + total + " - " +
           settled + " <= 0 THEN 'PAID' WHEN ? > " + due + " THEN 'OVERDUE' WHEN " + settled +
           " > 0 THEN 'PART_PAID' ELSE 'UNPAID' END) = ?)";
}

// Sums outstanding issued invoices. Only invoices with a positive balance count, so overpaid ones
// do not reduce the total. ?1 is the default credit days and ?2 is today. An invoice is overdue
// when its due date is before today, which matches attach_balances.
Record collection_summary(Connection& c) {
    std::string sql =
        std::string(
            "SELECT COUNT(*) AS count, COALESCE(SUM(balance), 0) AS paise, "
            "COALESCE(SUM(CASE WHEN due < ?2 THEN 1 ELSE 0 END), 0) AS overdue_count, "
            "COALESCE(SUM(CASE WHEN due < ?2 THEN balance ELSE 0 END), 0) AS overdue_paise "
            "FROM (SELECT ") +
        TOTAL_PAISE_SQL + " - " + PAID_SQL + " - " + CREDITED_SQL +
        " AS balance, COALESCE(documents.due_date, date(documents.issued_at, 'localtime', '+' || ?1 "
        "|| ' days')) AS due FROM documents WHERE documents.doc_type = 'INVOICE' AND "
        "documents.status = 'ISSUED') WHERE balance > 0";
    // An aggregate query always returns one row, so the dereference below holds even with no
    // invoices.
    auto row = c.query_one(sql, {default_credit_days(c), local_date_text(now_utc())});
    return Record{
        {"to_collect", {{"amount", from_paise((*row)["paise"])}, {"count", (*row)["count"]}}},
        {"overdue", {{"amount", from_paise((*row)["overdue_paise"])}, {"count", (*row)["overdue_count"]}}}};
}

// Refuses while any allocation is in force, naming the amount. Releasing it first lifts the
// refusal. Issued credit notes refuse as well, with no such way out.
void refuse_cancelling_settled_invoice(Connection& c, std::int64_t doc_id) {
    Record paid = c.scalar(
        "SELECT COALESCE(SUM(amount_paise), 0) FROM receipt_allocations_in_force WHERE doc_id = ?", {doc_id});
    if (paid.get<long long>() > 0)
        throw ValidationError("This invoice has " + rupees_text(paid.get<long long>()) +
                              " of receipts allocated to it. Release its " +
                              rupees_text(paid.get<long long>()) +
                              " of receipts first, or record a credit note instead.");
    Record notes = c.scalar(
        "SELECT COUNT(*) FROM documents WHERE against_doc_id = ? AND doc_type = 'CREDIT_NOTE' AND status = "
        "'ISSUED'",
        {doc_id});
    if (notes.get<long long>() > 0)
        throw ValidationError("This invoice has credit notes against it. Record a credit note instead.");
}

// Records a receipt in one write: it checks the input, stores the receipt, allocates, books the
// voucher, then logs and re-reads it.
Record record_receipt(Database& db, const Record& body, const std::string& username) {
    std::string customer = trim(plain_text(member(body, "customer_name")));
    if (customer.empty()) throw ValidationError("Choose the customer who paid");
    std::string date = date_member(body, "date");
    long long amount = paise_member(body, "amount", "The amount received");
    long long tds = paise_member(body, "tds_amount", "The TDS deducted");
    // TDS alone, with nothing received, is accepted; only both at zero is refused.
    if (amount + tds == 0) throw ValidationError("Enter the amount received");
    const Record& into_value = member(body, "paid_into");
    // An empty or missing ledger means "Cash". The name is passed through canonical_ledger_name
    // before check_paid_into looks it up.
    std::string paid_into = canonical_ledger_name(
        into_value.is_null() || trim(plain_text(into_value)).empty() ? Record("Cash") : into_value);
    Record reference =
        member(body, "reference").is_null() ? Record("") : Record(plain_text(body["reference"]));
    std::vector<Allocation> allocations = allocations_member(body);
    std::string created_at = utc_timestamp_text();

    std::int64_t receipt_id = db.run([&](Connection& c) {
        c.begin_write();  // the balances are read under the write lock: two receipts never over-allocate
        check_paid_into(c, paid_into);
        // Inserted with an empty number first, since RCT-<id> needs the id this insert assigns.
        c.execute(
            "INSERT INTO receipts (receipt_number, customer_name, date, amount_paise, tds_paise, paid_into, "
            "reference, created_by, created_at) VALUES ('', ?, ?, ?, ?, ?, ?, ?, ?)",
            {customer, date, amount, tds, paid_into, reference, username, created_at});
        std::int64_t id = c.last_insert_id();
        std::string number = "RCT-" + std::to_string(id);
        // Allocations may use the whole receipt including TDS, and their dates are not before the
        // receipt date.
        store_allocations(c, id, customer, date, amount + tds, allocations, created_at);

        Booking booking;
        booking.voucher_type = "RECEIPT";
        booking.voucher_number = "VCH-RCT-" + std::to_string(id);
        booking.date = date;
        booking.reference_no = reference;
        booking.narration = "Receipt " + number + " from " + customer;
        booking.created_by = username;
        booking.timestamp = created_at;
        booking.tx_id = "TX-RCT-" + std::to_string(id);
        booking.ledger_doc_number = number;
        booking.ledger_description = booking.narration;
        // The received money and any TDS go on the one side, each for its own amount, and Accounts
        // Receivable goes on the other for the sum. For example, ₹10,000 into Cash plus ₹1,000 TDS
        // balances ₹11,000 against Accounts Receivable.
        if (amount > 0) booking.lines.push_back({paid_into, true, amount, Record(), customer, std::nullopt});
        if (tds > 0) {
            // Creates the TDS Receivable ledger if the chart lacks it, before a line posts to it.
            ensure_tds_ledger(c, "TDS Receivable");
            booking.lines.push_back(
                {"TDS Receivable", true, tds, Record(), "TDS deducted by " + customer, std::nullopt});
        }
        booking.lines.push_back(
            {"Accounts Receivable", false, amount + tds, Record(), customer, std::nullopt});
        Booked booked = book(db, c, booking);
        // The number and voucher are stored only once both exist, inside the same write as the
        // insert.
        c.execute("UPDATE receipts SET receipt_number = ?, voucher_id = ? WHERE id = ?",
                  {number, booked.voucher_id, id});
        return id;
    });
    db.log_activity(username, "admin", "record_receipt",
                    "Recorded receipt RCT-" + std::to_string(receipt_id) + " of " + rupees_text(amount) +
                        (tds > 0 ? " and TDS " + rupees_text(tds) : "") + " from " + customer);
    // Read back in a new run, so the answer shows what was stored.
    return db.run([&](Connection& c) { return receipt_record(c, receipt_id); });
}

// Allocates more of an existing, active receipt. Only its unallocated remainder can be used, and
// rows left at zero are ignored.
Record allocate_receipt(Database& db, const Record& body, const std::string& username) {
    const Record& id_value = member(body, "receipt_id");
    if (id_value.is_null()) throw ValidationError("Choose the receipt to allocate");
    std::int64_t receipt_id = to_int_id(id_value);
    std::vector<Allocation> allocations = allocations_member(body);
    if (allocations.empty()) throw ValidationError("Enter at least one amount to allocate");
    std::string created_at = utc_timestamp_text();
    std::string today = local_date_text(now_utc());
    Record receipt = db.run([&](Connection& c) {
        c.begin_write();
        Record current = active_receipt(c, body);
        // `unallocated` is already net of allocations in force, and it is read inside the write
        // lock.
        long long available = to_paise(current["unallocated"].get<double>());
        // A later allocation takes effect no earlier than today, so it does not change the books
        // for past days.
        std::string date = std::max(today, plain_text(current["date"]));
        store_allocations(c, receipt_id, plain_text(current["customer_name"]), date, available, allocations,
                          created_at);
        return receipt_record(c, receipt_id);
    });
    db.log_activity(username, "admin", "allocate_receipt",
                    "Allocated receipt " + plain_text(receipt["receipt_number"]) + " to " +
                        std::to_string(allocations.size()) + " invoice(s)");
    return receipt;
}

// Releases the allocations in force, either all of them or only those to doc_id when one is given.
// A missing or empty reason is stored as an empty text.
Record release_receipt(Database& db, const Record& body, const std::string& username) {
    std::optional<std::int64_t> doc_id;
    if (!member(body, "doc_id").is_null()) doc_id = to_int_id(body["doc_id"]);
    std::string reason = trim(plain_text(member(body, "reason")));
    std::string created_at = utc_timestamp_text();
    std::string today = local_date_text(now_utc());
    long long released = 0;
    Record receipt = db.run([&](Connection& c) {
        c.begin_write();
        Record current = active_receipt(c, body);
        std::int64_t receipt_id = current["id"];
        released = release_in_force(c, receipt_id, doc_id, today, reason, username, created_at);
        // Nothing in force is an error, so the log never records a release of ₹0.
        if (released == 0)
            throw ValidationError("Receipt " + plain_text(current["receipt_number"]) +
                                  " has nothing allocated" + (doc_id ? " to that invoice" : "") +
                                  " to release");
        return receipt_record(c, receipt_id);
    });
    db.log_activity(username, "admin", "release_receipt",
                    "Released " + rupees_text(released) + " of receipt " +
                        plain_text(receipt["receipt_number"]) + (reason.empty() ? "" : ": " + reason));
    return receipt;
}

// Cancelling needs a reason. It releases every allocation, books a reversing journal, and marks
// the receipt cancelled on the later of today and the receipt date.
Record cancel_receipt(Database& db, const Record& body, const std::string& username) {
    std::string reason = trim(plain_text(member(body, "reason")));
    if (member(body, "reason").is_null() || reason.empty())
        throw ValidationError(
            "Give the reason for cancelling the receipt, such as \"Cheque returned unpaid\"");
    std::string created_at = utc_timestamp_text();
    std::string today = local_date_text(now_utc());
    Record receipt = db.run([&](Connection& c) {
        c.begin_write();
        Record current = active_receipt(c, body);
        std::int64_t id = current["id"];
        std::string number = plain_text(current["receipt_number"]);
        std::string customer = plain_text(current["customer_name"]);
        std::string day = std::max(today, plain_text(current["date"]));
        // The releases are dated on the cancellation day or later, so on earlier days the books
        // still show the allocations.
        release_in_force(c, id, std::nullopt, day, reason, username, created_at);
        // The amounts are read back from receipt_record's rupee fields and turned into paise for
        // the reversal.
        long long amount = to_paise(current["amount"].get<double>());
        long long tds = to_paise(current["tds_amount"].get<double>());

        // The receipt's voucher turned round: Accounts Receivable owes again what the receipt settled.
        Booking booking;
        booking.voucher_type = "JOURNAL";
        booking.voucher_number = "VCH-RCX-" + std::to_string(id);
        booking.date = day;
        booking.reference_no = current["reference"].is_null() ? Record("") : current["reference"];
        booking.narration = "Cancelled receipt " + number + " from " + customer + ": " + reason;
        booking.created_by = username;
        booking.timestamp = created_at;
        booking.tx_id = "TX-RCX-" + std::to_string(id);
        booking.ledger_doc_number = number;
        booking.ledger_description = booking.narration;
        // The receipt's lines with the flag turned over. Accounts Receivable takes back amount +
        // TDS, while the ledger the money went into and TDS Receivable give up their own amounts.
        booking.lines.push_back(
            {"Accounts Receivable", true, amount + tds, Record(), customer, std::nullopt});
        if (amount > 0)
            booking.lines.push_back(
                {plain_text(current["paid_into"]), false, amount, Record(), customer, std::nullopt});
        if (tds > 0)
            booking.lines.push_back(
                {"TDS Receivable", false, tds, Record(), "TDS deducted by " + customer, std::nullopt});
        Booked booked = book(db, c, booking);
        // Once cancelled_on is set, receipt_record reports CANCELLED with 0 unallocated, and
        // active_receipt refuses any further change.
        c.execute(
            "UPDATE receipts SET cancelled_on = ?, cancel_reason = ?, cancel_voucher_id = ? WHERE id = ?",
            {day, reason, booked.voucher_id, id});
        return receipt_record(c, id);
    });
    db.log_activity(username, "admin", "cancel_receipt",
                    "Cancelled receipt " + plain_text(receipt["receipt_number"]) + ": " + reason);
    return receipt;
}

// An empty name lists every receipt, newest date first (then newest id). Otherwise only receipts
// whose trimmed, lower-cased customer name matches are listed. Each receipt is rebuilt by
// receipt_record, which costs one set of queries per receipt.
std::vector<Record> list_receipts(Database& db, const std::string& customer_name) {
    return db.run([&](Connection& c) {
        std::vector<Record> ids = customer_name.empty()
                                      ? c.query("SELECT id FROM receipts ORDER BY date DESC, id DESC")
                                      : c.query(
                                            "SELECT id FROM receipts WHERE lower(trim(customer_name)) = ? "
                                            "ORDER BY date DESC, id DESC",
                                            {same_name(customer_name)});
        std::vector<Record> receipts;
        for (const auto& row : ids) receipts.push_back(receipt_record(c, row["id"]));
        return receipts;
    });
}

}  // namespace plovex
