// Tax invoices and quotations: drafts, gapless numbering per series, signatures, postings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/gstin.hpp"
#include "common/money.hpp"
#include "common/number_pattern.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/activity.hpp"
#include "database/booking.hpp"
#include "database/database.hpp"
#include "database/document_list.hpp"
#include "database/invoice_checks.hpp"
#include "database/invoice_postings.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

constexpr const char* TEXT_FIELDS[] = {"customer_address", "customer_state", "customer_gstin",
                                       "customer_pan",     "customer_phone", "customer_email",
                                       "relocation_type",  "mode",           "origin",
                                       "destination",      "move_date"};
constexpr const char* AMOUNT_FIELDS[] = {"subtotal",  "cgst_amount",  "sgst_amount", "igst_amount",
                                         "total_tax", "total_amount", "cost_amount"};

bool has(const Record& data, const char* key) {
    return data.is_object() && data.contains(key);
}

// A money or rate field: a double, or the default when the value is false-like.
double amount_field(const Record& data, const char* key, double fallback) {
    const Record& value = member(data, key);
    return is_filled(value) ? to_float(value) : fallback;
}

std::string number_text(const std::string& doc_type, const std::string& prefix, std::int64_t seq, int year) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(seq));
    return std::string(doc_type == "INVOICE" ? "Plovex/" : "Plovex-Q/") + prefix + "/" + digits + "/" +
           std::to_string(year);
}

std::string setting_text(Connection& c, const char* key) {
    Record value = c.scalar("SELECT value FROM settings WHERE key = ?", {key});
    return value.is_string() ? trim(value.get<std::string>()) : "";
}

// The series a new number is taken from. Invoices follow the number pattern of the settings, a
// series being what the pattern makes distinct (with the year as the year form writes it);
// quotations keep their form. Documents numbered in the program's first form carry no series
// name: the form's own series (by customer prefix and calendar year) includes them.
struct NumberSeries {
    Record key;  // the series' name, null for the first form
    std::string pool_sql, highest_sql;
    Params params;
    std::function<std::string(std::int64_t)> number;
};

NumberSeries number_series(Connection& c, const std::string& doc_type, const std::string& prefix, int year,
                           const std::string& local_date) {
    NumberSeries series;
    std::string pattern_text = doc_type == "INVOICE" ? setting_text(c, "invoice_number_pattern") : "";
    std::string year_form = doc_type == "INVOICE" ? setting_text(c, "number_year_form") : "";
    bool first_form = (pattern_text.empty() || pattern_text == DEFAULT_INVOICE_NUMBER_PATTERN) &&
                      year_form != FINANCIAL_YEAR_FORM;
    if (first_form) {
        std::string name = doc_type == "INVOICE" ? NumberPattern(DEFAULT_INVOICE_NUMBER_PATTERN)
                                                       .render(prefix, std::nullopt, std::to_string(year))
                                                 : "";
        if (!name.empty()) series.key = name;
        series.pool_sql =
            "SELECT id, seq, cancelled_doc_number, series FROM recycled_numbers WHERE doc_type = ?1 AND "
            "prefix = ?2 "
            "AND year = ?3 AND (series IS NULL OR series = ?4) ORDER BY id ASC LIMIT 1";
        series.highest_sql =
            "SELECT MAX(seq) FROM documents WHERE doc_type = ?1 AND prefix = ?2 AND year = ?3 AND (series IS "
            "NULL "
            "OR series = ?4)";
        series.params = {doc_type, prefix, year, series.key};
        series.number = [doc_type, prefix, year](std::int64_t seq) {
            return number_text(doc_type, prefix, seq, year);
        };
        return series;
    }
    NumberPattern pattern(pattern_text);
    std::string year_text = number_year_text(local_date, year_form);
    series.key = pattern.render(prefix, std::nullopt, year_text);
    series.pool_sql =
        "SELECT id, seq, cancelled_doc_number, series FROM recycled_numbers WHERE doc_type = ?1 AND series = "
        "?2 "
        "ORDER BY id ASC LIMIT 1";
    series.highest_sql = "SELECT MAX(seq) FROM documents WHERE doc_type = ?1 AND series = ?2";
    series.params = {doc_type, series.key};
    series.number = [pattern, prefix, year_text](std::int64_t seq) {
        return pattern.render(prefix, seq, year_text);
    };
    return series;
}

// The members added to a stored row: its items here, then its balances and its conversion
// (attach_balances) and an e-invoice registration.
constexpr std::size_t ADDED_DOCUMENT_MEMBERS = 13;

Record document_record(Record stored_row) {
    if (!stored_row.is_object()) return stored_row;
    // Moved into an object with the room (a member's key is const, so growing the stored row in
    // place would copy every value, the stored items among them).
    Record row = Record::object();
    auto& members = row.get_ref<Record::object_t&>();
    members.reserve(stored_row.size() + ADDED_DOCUMENT_MEMBERS);
    for (auto& [key, value] : stored_row.get_ref<Record::object_t&>())
        members.emplace_back(key, std::move(value));
    const Record& stored = row["items_json"];
    std::optional<Record> items =
        stored.is_string() ? parse_json_text(stored.get<std::string>()) : std::nullopt;
    row["items"] = items ? std::move(*items) : Record::array();
    return row;
}

// A number taken for a document being issued, and its place in its series.
struct TakenNumber {
    std::string number;
    std::int64_t seq = 0;
};

TakenNumber taken_from_pool(Connection& c, const Record& entry) {
    c.execute("DELETE FROM recycled_numbers WHERE id = ?", {entry["id"]});
    return {entry["cancelled_doc_number"].get<std::string>(), entry["seq"].get<std::int64_t>()};
}

// The cancelled number an administrator asked to give again, taken out of the pool.
TakenNumber reassigned_number(Connection& c, const std::string& recycled, const std::string& doc_type) {
    auto entry = c.query_one(
        "SELECT id, seq, cancelled_doc_number, series FROM recycled_numbers WHERE cancelled_doc_number = ? "
        "AND doc_type = ? ORDER BY id ASC LIMIT 1",
        {recycled, doc_type});
    if (!entry) throw ValidationError("Recycled number " + recycled + " not found in pool");
    return taken_from_pool(c, *entry);
}

// The series' next number: its oldest cancelled one first, else one past the highest given.
TakenNumber next_number(Connection& c, const NumberSeries& series, const std::string& doc_type) {
    if (auto entry = c.query_one(series.pool_sql, series.params)) return taken_from_pool(c, *entry);
    Record highest = c.scalar(series.highest_sql, series.params);
    TakenNumber taken;
    taken.seq = (highest.is_number() ? highest.get<std::int64_t>() : 0) + 1;
    taken.number = series.number(taken.seq);
    // A pattern changed back and forth could meet a number given before: never give it twice.
    while (c.query_one("SELECT 1 FROM documents WHERE doc_type = ? AND doc_number = ?",
                       {doc_type, taken.number}))
        taken.number = series.number(++taken.seq);
    return taken;
}

std::string company_code(Connection& c) {
    Record settings = Record::object();
    for (auto& row :
         c.query("SELECT key, value FROM settings WHERE key IN ('company_state', 'company_gstin')"))
        settings[row["key"].get<std::string>()] = row["value"];
    return company_state_code(settings);
}

}  // namespace

namespace {

// A draft's content as stored, in the order of the documents table's columns: the customer, the
// move, the items and the amounts.
Params draft_content(const Record& doc_data, const std::string& customer_name) {
    std::string items_json = has(doc_data, "items") ? to_json_text(doc_data["items"]) : "[]";
    Params content = {has(doc_data, "customer_id") ? doc_data["customer_id"] : Record(), customer_name};
    for (const char* key : TEXT_FIELDS) content.push_back(has(doc_data, key) ? doc_data[key] : Record(""));
    content.push_back(items_json);
    for (const char* key : AMOUNT_FIELDS) content.push_back(amount_field(doc_data, key, 0.0));
    // An explicit rate of 0 (a zero-rated export) is kept; only a missing or empty rate means 18.
    const Record& rate = member(doc_data, "gst_rate");
    content.push_back(rate.is_number() ? rate.get<double>() : amount_field(doc_data, "gst_rate", 18.0));
    content.push_back(has(doc_data, "tax_type") ? doc_data["tax_type"] : Record("CGST_SGST"));
    return content;
}

// The place of supply an administrator chose, as a state code; empty goes back to the default.
// Cleared ("" or null) it is stored as null, as on a draft that never had one. Nothing when the
// draft does not name one.
std::optional<Record> chosen_place_of_supply(const Record& doc_data) {
    if (!has(doc_data, "place_of_supply")) return std::nullopt;
    const Record& value = doc_data["place_of_supply"];
    std::string chosen = value.is_string() ? trim(value.get<std::string>()) : "";
    const GstState* state = gst_state_of(chosen);
    if (!chosen.empty() && !state)
        throw ValidationError("The place of supply \"" + chosen +
                              "\" is not a state or union territory of the list");
    return state ? Record(state->code) : Record();
}

void update_draft_row(Connection& c, Params values, std::int64_t id) {
    values.push_back(id);
    c.execute(
        "UPDATE documents SET customer_id = ?, customer_name = ?, customer_address = ?, customer_state = ?, "
        "customer_gstin = ?, customer_pan = ?, customer_phone = ?, customer_email = ?, relocation_type = ?, "
        "mode = ?, origin = ?, destination = ?, move_date = ?, items_json = ?, subtotal = ?, cgst_amount = "
        "?, "
        "sgst_amount = ?, igst_amount = ?, total_tax = ?, total_amount = ?, cost_amount = ?, gst_rate = ?, "
        "tax_type = ?, updated_at = ? WHERE id = ? AND status = 'DRAFT'",
        values);
}

std::int64_t insert_draft_row(Connection& c, const Params& values) {
    c.execute(
        "INSERT INTO documents (customer_id, customer_name, customer_address, customer_state, "
        "customer_gstin, "
        "customer_pan, customer_phone, customer_email, relocation_type, mode, origin, destination, "
        "move_date, "
        "items_json, subtotal, cgst_amount, sgst_amount, igst_amount, total_tax, total_amount, cost_amount, "
        "gst_rate, tax_type, updated_at, doc_type, prefix, year, created_by, created_at, seq, status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, "
        "'DRAFT')",
        values);
    return c.last_insert_id();
}

}  // namespace

std::optional<Record> Database::save_draft(const Record& doc_data, const std::string& username) {
    TimePoint now = now_utc();
    std::string timestamp = utc_timestamp_text(now);
    const Record& type_value = member(doc_data, "doc_type");
    std::string doc_type = unicode_upper(type_value.is_null() ? "INVOICE" : plain_text(type_value));
    if (doc_type == "CREDIT_NOTE")
        throw ValidationError("A credit note is made from its issued invoice (Credit note), not as a draft");
    const Record& name_value = member(doc_data, "customer_name");
    std::string customer_name = name_value.is_null() ? "Valued Customer" : trim(plain_text(name_value));
    Params values = draft_content(doc_data, customer_name);
    values.push_back(timestamp);
    const Record& id_value = member(doc_data, "id");
    std::int64_t id = id_value.is_null() ? 0 : to_int_id(id_value);
    std::optional<Record> place_of_supply = chosen_place_of_supply(doc_data);

    // The row, its flags and its place of supply are written in one transaction: all or none.
    std::int64_t saved_id = run([&](Connection& c) {
        std::int64_t saved = id;
        if (id != 0) {
            update_draft_row(c, values, id);
        } else {
            Params row = values;
            row.insert(row.end(),
                       {doc_type, sanitize_prefix(customer_name), local_year(now), username, timestamp});
            saved = insert_draft_row(c, row);
        }
        // Reverse charge is set on the draft and kept until changed; the checks at issue decide
        // whether it may stand.
        for (const char* flag : {"reverse_charge", "sez"})
            if (has(doc_data, flag))
                c.execute(
                    "UPDATE documents SET " + std::string(flag) + " = ? WHERE id = ? AND status = 'DRAFT'",
                    {is_filled(doc_data[flag]) ? 1 : 0, saved});
        if (place_of_supply)
            c.execute("UPDATE documents SET place_of_supply = ? WHERE id = ? AND status = 'DRAFT'",
                      {*place_of_supply, saved});
        return saved;
    });
    return get_document_by_id(saved_id);
}

Record Database::issue_document(std::int64_t doc_id, const KeyVault& key_vault, const std::string& username,
                                const std::optional<std::string>& reassign_recycled_num, bool is_admin) {
    TimePoint now = now_utc();
    std::string timestamp = utc_timestamp_text(now);
    // The series is the year of the local calendar: at 03:00 IST on 1 January the new one is used.
    int year = local_year(now);
    run([&](Connection& c) {
        // The status, the pool and the highest number are read under the write lock, so that a
        // second process working on the same file waits and then sees this one's result.
        c.begin_write();
        auto doc = c.query_one("SELECT * FROM documents WHERE id = ?", {doc_id});
        if (!doc) throw ValidationError("Document not found");
        if ((*doc)["status"] == "ISSUED")
            throw ValidationError("Document " + plain_text((*doc)["doc_number"]) +
                                  " has already been issued");
        std::string doc_type = (*doc)["doc_type"];
        std::optional<SupplyPlace> place;
        if (doc_type == "INVOICE")
            place = check_invoice_for_issue(*doc, company_code(c), local_date_of(timestamp));
        std::string prefix = (*doc)["prefix"];
        if (prefix.empty()) prefix = sanitize_prefix(plain_text((*doc)["customer_name"]));

        NumberSeries series = number_series(c, doc_type, prefix, year, local_date_of(timestamp));
        bool reassigning = reassign_recycled_num && !reassign_recycled_num->empty();
        if (reassigning && !is_admin)
            throw PermissionError("Only an administrator may reassign a recycled document number");
        TakenNumber taken = reassigning ? reassigned_number(c, *reassign_recycled_num, doc_type)
                                        : next_number(c, series, doc_type);
        const std::string& number = taken.number;
        std::int64_t seq = taken.seq;

        std::string signature = key_vault.sign_document(number, number_of(*doc, "total_amount"), timestamp);
        c.execute(
            "UPDATE documents SET doc_number = ?, seq = ?, year = ?, status = 'ISSUED', signature = ?, "
            "issued_at = ?, "
            "updated_at = ?, series = ? WHERE id = ?",
            {number, seq, year, signature, timestamp, timestamp, series.key, doc_id});
        // What every later print of this document shows from outside it.
        snapshot_issued_document(c, doc_id);
        (*doc)["doc_number"] = number;
        if (doc_type == "INVOICE") {
            c.execute(
                "UPDATE documents SET due_date = ?, place_of_supply = ?, supply_type = ? WHERE id = ?",
                {due_date_for(c, *doc, local_date_of(timestamp)), place->code, place->supply_type, doc_id});
            std::string key = number + "-" + std::to_string(doc_id);
            book_invoice_event(*this, c,
                               {"SALES", "VCH-SAL-" + key, "TX-ISSUE-" + key, "Sales Invoice " + number,
                                "Invoice " + number, "Issued invoice " + number, false},
                               *doc, timestamp, username);
        }
        // Its activity line in the same transaction: one commit, and no issue without its line.
        record_activity(c, username, is_admin ? "admin" : "employee", "issue_document",
                        "Issued " + doc_type + " " + number +
                            " (Total: " + fixed2(number_of(*doc, "total_amount")) + ")");
    });
    return *get_document_by_id(doc_id);
}

Record Database::cancel_document(std::int64_t doc_id, const std::string& username, const std::string& role) {
    std::string timestamp = utc_timestamp_text();
    run([&](Connection& c) {
        c.begin_write();  // as for issuing: the status is read under the write lock
        auto doc = c.query_one("SELECT * FROM documents WHERE id = ?", {doc_id});
        if (!doc) throw ValidationError("Document not found");
        if ((*doc)["status"] != "ISSUED")
            throw ValidationError("Only ISSUED documents can be cancelled (current status: " +
                                  plain_text((*doc)["status"]) + ")");
        std::string number = plain_text((*doc)["doc_number"]);
        if ((*doc)["doc_type"] == "INVOICE") refuse_cancelling_settled_invoice(c, doc_id);
        c.execute("UPDATE documents SET status = 'CANCELLED', cancelled_at = ?, updated_at = ? WHERE id = ?",
                  {timestamp, timestamp, doc_id});
        // A number filed with the tax authorities stays with its cancelled document.
        if (!c.query_one("SELECT 1 FROM filed_numbers WHERE doc_id = ?", {doc_id}))
            c.execute(
                "INSERT INTO recycled_numbers (doc_type, prefix, seq, year, cancelled_doc_number, "
                "created_at, series) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {(*doc)["doc_type"], (*doc)["prefix"], (*doc)["seq"], (*doc)["year"], number, timestamp,
                 (*doc)["series"]});
        if ((*doc)["doc_type"] == "INVOICE") {
            std::string key = number + "-" + std::to_string(doc_id);
            book_invoice_event(*this, c,
                               {"CREDIT_NOTE", "VCH-REV-" + key, "TX-CANCEL-" + key,
                                "Reversal for cancelled invoice " + number, "Reversal for " + number,
                                "Reversal for cancelled invoice " + number, true},
                               *doc, timestamp, username);
        }
        if ((*doc)["doc_type"] == "CREDIT_NOTE") {
            std::string key = number + "-" + std::to_string(doc_id);
            book_invoice_event(
                *this, c,
                {"JOURNAL", "VCH-CNX-" + key, "TX-CNX-" + key, "Reversal for cancelled credit note " + number,
                 "Reversal for " + number, "Reversal for cancelled credit note " + number, false},
                *doc, timestamp, username);
        }
        record_activity(c, username, role, "cancel_document",
                        "Cancelled " + plain_text((*doc)["doc_type"]) + " " + number +
                            ", returned to pool, posted reversals");
    });
    return *get_document_by_id(doc_id);
}

Record Database::reissue_document(std::int64_t doc_id, const KeyVault& key_vault, const std::string& username,
                                  bool is_admin) {
    auto source = get_document_by_id(doc_id);
    if (!source) throw ValidationError("Source document not found");
    if ((*source)["doc_type"] == "CREDIT_NOTE")
        throw ValidationError("A credit note is not reissued: record a new credit note against its invoice");
    Record draft = Record::object();
    for (const char* key :
         {"doc_type",       "customer_id",  "customer_name",  "customer_address", "customer_state",
          "customer_gstin", "customer_pan", "customer_phone", "customer_email",   "relocation_type",
          "mode",           "origin",       "destination",    "move_date",        "items",
          "subtotal",       "gst_rate",     "tax_type",       "cgst_amount",      "sgst_amount",
          "igst_amount",    "total_tax",    "total_amount",   "cost_amount"})
        draft[key] = (*source)[key];
    // Reissued as it was taxed: on reverse charge, and in the place of supply chosen for it.
    draft["reverse_charge"] = reverse_charge_of(*source);
    draft["sez"] = sez_supply_of(*source);
    if (!stored_text(*source, "place_of_supply").empty())
        draft["place_of_supply"] = (*source)["place_of_supply"];
    auto saved = save_draft(draft, username);
    Record issued =
        issue_document((*saved)["id"].get<std::int64_t>(), key_vault, username, std::nullopt, is_admin);
    std::string source_number =
        (*source)["doc_number"].is_null() ? "None" : plain_text((*source)["doc_number"]);
    log_activity(username, is_admin ? "admin" : "employee", "reissue_document",
                 "Reissued from #" + source_number + " to #" + issued["doc_number"].get<std::string>());
    return issued;
}

std::optional<Record> Database::get_document_by_id(std::int64_t doc_id) {
    return run([&](Connection& c) -> std::optional<Record> {
        auto row = c.query_one("SELECT * FROM documents WHERE id = ?", {doc_id});
        if (!row) return std::nullopt;
        std::vector<Record> rows = {document_record(std::move(*row))};
        attach_balances(c, rows);
        // An e-invoice registration is printed on the document.
        if (auto registered = c.query_one(
                "SELECT irn, ack_no, ack_date, signed_qr FROM einvoice_registrations WHERE doc_id = ?",
                {doc_id}))
            rows.front()["einvoice"] = std::move(*registered);
        return std::move(rows.front());
    });
}

std::optional<Record> Database::get_document_by_number(const std::string& doc_number) {
    return run([&](Connection& c) -> std::optional<Record> {
        auto row =
            c.query_one("SELECT * FROM documents WHERE doc_number = ? ORDER BY id ASC LIMIT 1", {doc_number});
        if (!row) return std::nullopt;
        std::vector<Record> rows = {document_record(std::move(*row))};
        attach_balances(c, rows);
        return std::move(rows.front());
    });
}

std::vector<Record> Database::list_documents(const std::string& doc_type, const std::string& status,
                                             const std::string& search) {
    return list_documents(doc_type, status, search, Page{}).rows;
}

PagedRows Database::list_documents(const std::string& doc_type, const std::string& status,
                                   const std::string& search, const Page& page,
                                   const std::string& payment_status) {
    ListFilter filter = document_filter(doc_type, status, search);
    return run([&](Connection& c) {
        if (!payment_status.empty())
            filter.select += " AND " + payment_status_condition(c, payment_status, filter.params);
        PagedRows listed = query_page(c, filter.select, filter.params, "id DESC", page);
        for (auto& row : listed.rows) row = document_record(std::move(row));
        attach_balances(c, listed.rows);
        return listed;
    });
}

PagedText Database::list_documents_text(const std::string& doc_type, const std::string& status,
                                        const std::string& search, const Page& page,
                                        const std::string& payment_status, bool with_items) {
    ListFilter filter = document_filter(doc_type, status, search);
    return run([&](Connection& c) {
        if (!payment_status.empty())
            filter.select += " AND " + payment_status_condition(c, payment_status, filter.params);
        return document_page_text(c, page_statements(filter.select, filter.params, "id DESC", page),
                                  with_items);
    });
}

namespace {

// Sums in paise by local month ("2026-04") from rows of (month, paise).
std::map<std::string, std::int64_t> by_month(const std::vector<Record>& rows) {
    std::map<std::string, std::int64_t> sums;
    for (const auto& row : rows)
        if (row["month"].is_string() && row["paise"].is_number_integer())
            sums[row["month"].get<std::string>()] += row["paise"].get<std::int64_t>();
    return sums;
}

// Twelve monthly sums in rupees from the month `first_month` of `first_year` on; what is missing
// counts as nothing.
Record twelve_months(const std::map<std::string, std::int64_t>& sums, int first_year, int first_month) {
    Record months = Record::array();
    for (int i = 0; i < 12; ++i) {
        int month = (first_month - 1 + i) % 12 + 1;
        int year = first_year + (first_month - 1 + i) / 12;
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02d", year, month);
        auto found = sums.find(key);
        months.push_back(from_paise(found == sums.end() ? 0 : found->second));
    }
    return months;
}

}  // namespace

Record Database::dashboard_summary(int year, bool with_money) {
    return run([&](Connection& c) {
        std::vector<Record> recent = c.query("SELECT * FROM documents ORDER BY id DESC LIMIT 8");
        for (auto& row : recent) row = document_record(std::move(row));
        attach_balances(c, recent);
        Record recent_list = Record::array();
        for (auto& row : recent) recent_list.push_back(std::move(row));
        Record summary{{"recent", std::move(recent_list)},
                       {"drafts", c.scalar("SELECT COUNT(*) FROM documents WHERE status = 'DRAFT'")},
                       {"year", year}};
        if (!with_money) return summary;
        summary.update(collection_summary(c));
        // The calendar year and the financial year (April to March) of today, read in one pass over
        // the months they span. Issue times are stored in UTC; the month is the local one, as
        // people read the date.
        std::string today = local_date_text(now_utc());
        int fy_start = std::stoi(today.substr(0, 4)) - (std::stoi(today.substr(5, 2)) >= 4 ? 0 : 1);
        std::string from = std::min(std::to_string(year) + "-01-01", std::to_string(fy_start) + "-04-01");
        std::string to =
            std::max(std::to_string(year + 1) + "-01-01", std::to_string(fy_start + 1) + "-04-01");
        auto turnover = by_month(c.query(
            "SELECT strftime('%Y-%m', issued_at, 'localtime') AS month, SUM(CAST(ROUND(subtotal * 100) AS "
            "INTEGER)) "
            "AS paise FROM documents WHERE doc_type = 'INVOICE' AND status = 'ISSUED' AND issued_at >= ? AND "
            "issued_at < ? GROUP BY month",
            {*local_day_start(from), *local_day_start(to)}));
        auto spent = by_month(c.query(
            "SELECT substr(date, 1, 7) AS month, SUM(CAST(ROUND(amount * 100) AS INTEGER)) AS paise FROM "
            "expenses WHERE date >= ? AND date < ? GROUP BY month",
            {from, to}));
        summary["turnover"] = twelve_months(turnover, year, 1);
        summary["expenses"] = twelve_months(spent, year, 1);
        char label[16];
        std::snprintf(label, sizeof label, "%d-%02d", fy_start, (fy_start + 1) % 100);
        summary["financial_year"] = label;
        summary["fy_turnover"] = twelve_months(turnover, fy_start, 4);
        summary["fy_expenses"] = twelve_months(spent, fy_start, 4);
        return summary;
    });
}

std::vector<Record> Database::get_recycled_pool() {
    return run([](Connection& c) { return c.query("SELECT * FROM recycled_numbers ORDER BY id ASC"); });
}

}  // namespace plovex
