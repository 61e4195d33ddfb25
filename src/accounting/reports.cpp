// Receivables and payables aging, the GST summary, and bank reconciliation.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "accounting/accounting_manager.hpp"
#include "accounting/gst_returns.hpp"
#include "common/clock.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/booking.hpp"
#include "database/database.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

double number_or_zero(const Record& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}

Record invoice_entry(const Record& doc, const std::string& gstin) {
    const Record& state = doc["customer_state"];
    bool no_state = !state.is_string() || state.get<std::string>().empty();
    std::string issued =
        doc["issued_at"].is_string() ? local_date_of(doc["issued_at"].get<std::string>()) : "";
    // Built member by member: a year holds thousands of these.
    Record entry = Record::object();
    entry.get_ref<Record::object_t&>().reserve(10);
    append_member(entry, "doc_number", doc["doc_number"]);
    append_member(entry, "date", issued);
    append_member(entry, "customer_name", doc["customer_name"]);
    append_member(entry, "gstin", gstin.empty() ? Record("Unregistered") : Record(gstin));
    append_member(entry, "place_of_supply", no_state ? Record("Delhi") : state);
    append_member(entry, "taxable", number_or_zero(doc["subtotal"]));
    append_member(entry, "cgst", number_or_zero(doc["cgst_amount"]));
    append_member(entry, "sgst", number_or_zero(doc["sgst_amount"]));
    append_member(entry, "igst", number_or_zero(doc["igst_amount"]));
    append_member(entry, "total", number_or_zero(doc["total_amount"]));
    return entry;
}

// Adds an invoice's items to the SAC rows; an unreadable list or item ends the invoice's part.
void add_sac_items(Record& rows, std::map<std::string, std::size_t>& row_of, const Record& items_json) {
    for (const SacLine& line : sac_lines(items_json)) {
        std::string key = to_json_text(line.sac);
        auto found = row_of.find(key);
        if (found == row_of.end()) {
            row_of[key] = rows.size();
            rows.push_back(
                Record{{"sac", line.sac}, {"desc", line.description}, {"taxable", 0.0}, {"count", 0}});
            found = row_of.find(key);
        }
        Record& row = rows[found->second];
        row["taxable"] = row["taxable"].get<double>() + line.amount;
        row["count"] = row["count"].get<std::int64_t>() + 1;
    }
}

// The GST ledgers' movements of a period, in paise. A posting belongs to the period of its
// voucher's date (a back-dated purchase counts where it is dated), or, with no voucher, of the local
// date of its moment.
struct GstPostings {
    long long input[3] = {0, 0, 0};   // debits − credits of the input ledgers (CGST, SGST, IGST)
    long long output[3] = {0, 0, 0};  // credits − debits of the output ledgers
    // Output tax by the document (or voucher) number the postings carry.
    std::map<std::string, long long> output_by_document;
};

bool within(const std::string& date, const std::string& start, const std::string& end) {
    return (start.empty() || date >= start) && (end.empty() || date <= end);
}

// Text keys looked up by string_view, without making a string of each.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The earliest date of a transaction's vouchers as SQL's MIN would give it: a number sorts before
// any text, so a transaction with a numbered date has no date to go by.
struct VoucherDate {
    bool numbered = false;
    std::optional<std::string> earliest_text;
    const std::string* date() const { return !numbered && earliest_text ? &*earliest_text : nullptr; }

    void note(const SQLite::Column& date) {
        if (date.isInteger() || date.isFloat()) numbered = true;
        if (!date.isText()) return;
        std::string_view text(date.getText(), static_cast<std::size_t>(date.getBytes()));
        if (!earliest_text || text < *earliest_text) earliest_text = std::string(text);
    }
    void note(const VoucherDate& other) {
        numbered = numbered || other.numbered;
        if (other.earliest_text && (!earliest_text || *other.earliest_text < *earliest_text))
            earliest_text = other.earliest_text;
    }
};
using VoucherDates = std::unordered_map<std::string, VoucherDate, TextHash, std::equal_to<>>;

// A column's number as a record of it would give it to number_or_zero.
double column_number(const SQLite::Column& column) {
    if (column.isFloat()) return column.getDouble();
    if (column.isInteger()) return static_cast<double>(column.getInt64());
    return 0.0;
}

// A column's text (a blob's bytes read as text, as a record of it holds them); nothing for a
// number or NULL.
std::optional<std::string_view> column_text(const SQLite::Column& column) {
    if (!column.isText() && !column.isBlob()) return std::nullopt;
    const char* bytes = static_cast<const char*>(column.getBlob());
    return std::string_view(bytes, static_cast<std::size_t>(column.getBytes()));
}

// A transaction named by a posting or a voucher, placed as SQLite sorts it in an index: NULL, then
// numbers, then text, then blobs, each kind in the order of its bytes.
struct TransactionKey {
    int kind = 0;  // 0 NULL, 1 number, 2 text, 3 blob
    std::string_view bytes;

    static TransactionKey of(const SQLite::Column& column) {
        switch (column.getType()) {
            case SQLITE_NULL:
                return {};
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const char* bytes = static_cast<const char*>(column.getBlob());
                return {column.getType() == SQLITE_TEXT ? 2 : 3,
                        std::string_view(bytes, static_cast<std::size_t>(column.getBytes()))};
            }
            default:
                return {1, {}};
        }
    }
    auto operator<=>(const TransactionKey& other) const {
        if (kind != other.kind) return kind <=> other.kind;
        return bytes.compare(other.bytes) <=> 0;
    }
    bool operator==(const TransactionKey& other) const = default;
    bool names_transaction() const { return kind >= 2; }
};

// Vouchers kept before they recorded their transaction, whose transaction is worked out from their
// number: few, and none in books made since.
VoucherDates older_voucher_dates(Connection& c) {
    VoucherDates dates;
    c.for_each_row(
        std::string("SELECT ") + VOUCHER_TX_SQL + ", v.date FROM vouchers v WHERE v.ledger_tx_id IS NULL", {},
        [&](SQLite::Statement& row) {
            const SQLite::Column tx = row.getColumn(0), date = row.getColumn(1);
            if (tx.isNull() || date.isNull()) return;
            dates[tx.getString()].note(date);
        });
    return dates;
}

// The vouchers that record their transaction, walked once in the order of their transaction (its
// index's order) beside the postings walked in the same order: no voucher is looked up or kept.
class VoucherWalk {
  public:
    explicit VoucherWalk(Connection& c)
        : rows_(c.native(),
                "SELECT ledger_tx_id, date FROM vouchers WHERE ledger_tx_id IS NOT NULL ORDER BY "
                "ledger_tx_id") {
        step();
    }

    // The earliest date of the vouchers of `transaction`, which is never before the last one asked.
    VoucherDate dates_of(const TransactionKey& transaction) {
        VoucherDate found;
        while (live_ && TransactionKey::of(rows_.getColumn(0)) < transaction) step();
        while (live_ && TransactionKey::of(rows_.getColumn(0)) == transaction) {
            if (!rows_.getColumn(1).isNull()) found.note(rows_.getColumn(1));
            step();
        }
        return found;
    }

  private:
    void step() { live_ = rows_.executeStep(); }
    SQLite::Statement rows_;
    bool live_ = false;
};

// One GST ledger's postings in the order of their transaction, read from the ledgers' partial
// index alone (its condition is written the same here) in that index's order.
class LedgerPostings {
  public:
    LedgerPostings(Connection& c, std::size_t ledger)
        : ledger_(ledger),
          rows_(c.native(),
                "SELECT transaction_id, debit, credit, timestamp, doc_number FROM ledger_entries "
                "WHERE " +
                    gst_ledgers_condition() + " AND account = ? ORDER BY transaction_id") {
        rows_.bind(1, GST_LEDGERS[ledger]);
        step();
    }
    bool live() const { return live_; }
    std::size_t ledger() const { return ledger_; }
    const TransactionKey& transaction() const { return transaction_; }
    const SQLite::Statement& row() const { return rows_; }
    void step() {
        live_ = rows_.executeStep();
        if (live_) transaction_ = TransactionKey::of(rows_.getColumn(0));
    }

  private:
    std::size_t ledger_;
    SQLite::Statement rows_;
    bool live_ = false;
    TransactionKey transaction_;
};

// A posting belongs to the period of its voucher's date (the earliest where several vouchers share
// its transaction), or, with none, of the local date of its moment. The six ledgers' postings are
// merged in transaction order and met by the vouchers in the same order.
GstPostings gst_postings_in_period(Connection& c, const std::string& start, const std::string& end) {
    VoucherDates older = older_voucher_dates(c);
    VoucherWalk vouchers(c);
    std::vector<std::unique_ptr<LedgerPostings>> ledgers;
    for (std::size_t ledger = 0; ledger < GST_LEDGERS.size(); ++ledger)
        ledgers.push_back(std::make_unique<LedgerPostings>(c, ledger));
    GstPostings sums;
    LocalDates local_dates;
    std::optional<TransactionKey> current;
    std::string current_bytes;  // the current transaction's bytes, kept past the step of its row
    VoucherDate current_dates;
    while (true) {
        LedgerPostings* next = nullptr;
        for (auto& ledger : ledgers)
            if (ledger->live() && (!next || ledger->transaction() < next->transaction())) next = ledger.get();
        if (!next) break;
        const TransactionKey& transaction = next->transaction();
        if (transaction.names_transaction() && (!current || !(*current == transaction))) {
            current_bytes = std::string(transaction.bytes);
            current = TransactionKey{transaction.kind, current_bytes};
            current_dates = vouchers.dates_of(*current);
            if (auto found = older.find(current_bytes); found != older.end())
                current_dates.note(found->second);
        }
        const SQLite::Statement& row = next->row();
        const std::string* voucher_date = transaction.names_transaction() ? current_dates.date() : nullptr;
        std::string date;
        if (voucher_date) {
            date = voucher_date->substr(0, 10);
        } else {
            const SQLite::Column timestamp = row.getColumn(3);
            auto stamp = column_text(timestamp);
            date = local_dates.of(stamp ? std::string(*stamp) : plain_text(column_record(timestamp)));
        }
        if (within(date, start, end)) {
            long long net_debit =
                to_paise(column_number(row.getColumn(1))) - to_paise(column_number(row.getColumn(2)));
            std::size_t ledger = next->ledger(), index = ledger % 3;  // CGST, SGST, IGST
            if (ledger < 3) {
                sums.input[index] += net_debit;
            } else {
                sums.output[index] -= net_debit;
                auto number = column_text(row.getColumn(4));
                sums.output_by_document[number ? std::string(*number) : std::string()] -= net_debit;
            }
        }
        next->step();
    }
    return sums;
}

Record tax_split(const long long (&paise)[3]) {
    return Record{{"cgst", from_paise(paise[0])},
                  {"sgst", from_paise(paise[1])},
                  {"igst", from_paise(paise[2])},
                  {"total", from_paise(paise[0] + paise[1] + paise[2])}};
}

// What the books say of a number whose output tax in the ledgers differs from the invoices'.
Record explained_document(Connection& c, const std::string& number, long long by_ledgers,
                          long long by_invoices) {
    auto doc = c.query_one(
        "SELECT doc_type, status, issued_at, cancelled_at FROM documents WHERE doc_number = ? "
        "ORDER BY id DESC LIMIT 1",
        {number});
    std::string note;
    Record status;
    if (!doc) {
        note = "Posted by a voucher, not by an invoice";
    } else {
        status = (*doc)["status"];
        if (status == "CANCELLED" && (*doc)["cancelled_at"].is_string())
            note = "Invoice cancelled on " + local_date_of((*doc)["cancelled_at"].get<std::string>());
        else if ((*doc)["issued_at"].is_string())
            note = "Invoice " + plain_text(status) + ", issued on " +
                   local_date_of((*doc)["issued_at"].get<std::string>());
        else
            note = "Invoice " + plain_text(status);
    }
    return Record{{"doc_number", number},
                  {"status", status},
                  {"output_by_ledgers", from_paise(by_ledgers)},
                  {"output_by_invoices", from_paise(by_invoices)},
                  {"difference", from_paise(by_ledgers - by_invoices)},
                  {"note", note}};
}

// Output tax of the period by the ledgers beside the invoices' figure, and the numbers that make
// up any difference (an invoice of the period cancelled in a later one, a voucher to an output
// ledger, a cancellation of an earlier period's invoice), so nothing is hidden.
// The output tax the ledgers hold against what the invoices charge less what their credit notes
// take back, in total and by document.
Record output_reconciliation(Connection& c, const GstPostings& postings, const std::vector<Record>& invoices,
                             const std::vector<Record>& credit_notes) {
    long long by_invoices[3] = {0, 0, 0};
    std::map<std::string, long long> invoice_tax;
    auto count = [&](const std::vector<Record>& documents, int sign) {
        for (const auto& doc : documents) {
            long long taxes[3] = {sign * to_paise(number_or_zero(doc["cgst_amount"])),
                                  sign * to_paise(number_or_zero(doc["sgst_amount"])),
                                  sign * to_paise(number_or_zero(doc["igst_amount"]))};
            for (int i = 0; i < 3; ++i) by_invoices[i] += taxes[i];
            invoice_tax[plain_text(doc["doc_number"])] += taxes[0] + taxes[1] + taxes[2];
        }
    };
    count(invoices, 1);
    count(credit_notes, -1);
    std::map<std::string, std::pair<long long, long long>> by_number;  // ledgers, invoices
    for (const auto& [number, paise] : postings.output_by_document) by_number[number].first += paise;
    for (const auto& [number, paise] : invoice_tax) by_number[number].second += paise;
    Record documents = Record::array();
    for (const auto& [number, figures] : by_number)
        if (figures.first != figures.second)
            documents.push_back(explained_document(c, number, figures.first, figures.second));
    long long ledger_total = postings.output[0] + postings.output[1] + postings.output[2];
    long long invoice_total = by_invoices[0] + by_invoices[1] + by_invoices[2];
    return Record{{"output_by_ledgers", tax_split(postings.output)},
                  {"output_by_invoices", tax_split(by_invoices)},
                  {"difference", from_paise(ledger_total - invoice_total)},
                  {"documents", documents}};
}

}  // namespace

Record AccountingManager::get_aging_report(const std::string& report_type) {
    bool receivables = unicode_lower(report_type) == "receivables";
    long today = *day_number(local_date_text(now_utc()));
    auto sources = db_.run([&](Connection& c) {
        if (receivables)
            return c.query(
                "SELECT customer_name AS party, total_amount AS amount, issued_at AS date FROM documents "
                "WHERE doc_type = 'INVOICE' AND status = 'ISSUED' ORDER BY id ASC");
        return c.query(
            "SELECT l.ledger_name AS party, l.amount AS amount, v.date AS date FROM voucher_lines l "
            "JOIN vouchers v ON v.id = l.voucher_id WHERE v.voucher_type = 'PURCHASE' AND l.type = 'CR' "
            "ORDER BY l.id ASC");
    });
    Record parties = Record::array();
    std::map<std::string, std::size_t> row_of;
    LocalDates local_dates;
    for (const auto& source : sources) {
        std::string party = plain_text(source["party"]);
        double amount = number_or_zero(source["amount"]);
        // Invoices carry their UTC moment of issue, vouchers a local date: both age from the local date.
        std::string date =
            source["date"].is_string() ? local_dates.of(source["date"].get<std::string>()) : "";
        auto day = day_number(date);
        long age = day ? today - *day : 0;
        auto found = row_of.find(party);
        if (found == row_of.end()) {
            row_of[party] = parties.size();
            parties.push_back(Record{{"party", source["party"]},
                                     {"total", 0.0},
                                     {"b0_30", 0.0},
                                     {"b31_60", 0.0},
                                     {"b61_90", 0.0},
                                     {"b90_plus", 0.0}});
            found = row_of.find(party);
        }
        Record& row = parties[found->second];
        row["total"] = row["total"].get<double>() + amount;
        row[age_bucket(age)] = row[age_bucket(age)].get<double>() + amount;
    }
    NeumaierSum outstanding;
    for (const auto& row : parties) outstanding.add(row["total"].get<double>());
    return Record{{"type", receivables ? "Receivables Aging" : "Payables Aging"},
                  {"parties", parties},
                  {"total_outstanding", round2(outstanding.result())}};
}

namespace {

// What the GST summary reads of a period, at one moment of the books.
struct PeriodFigures {
    std::vector<Record> invoices;
    std::vector<Record> credit_notes;  // with the number of the invoice each is against
    GstPostings postings;
    Record reconciliation;
};

PeriodFigures read_period_figures(Connection& c, const std::string& start_date, const std::string& end_date) {
    std::string sql =
        "SELECT doc_number, issued_at, customer_name, customer_gstin, customer_state, relocation_type, "
        "items_json, "
        "subtotal, cgst_amount, sgst_amount, igst_amount, total_amount, against_doc_id FROM documents "
        "WHERE doc_type = ? AND status = 'ISSUED'";
    Params params = {"INVOICE"};
    // Invoices are stored at UTC moments; the period is of local calendar dates.
    if (!start_date.empty()) {
        sql += " AND issued_at >= ?";
        params.push_back(local_day_start(start_date).value_or(start_date));
    }
    if (!end_date.empty()) {
        auto next_day = local_day_start(end_date, 1);
        sql += next_day ? " AND issued_at < ?" : " AND issued_at <= ?";
        params.push_back(next_day.value_or(end_date + "T23:59:59"));
    }
    sql += " ORDER BY id ASC";
    PeriodFigures read;
    read.invoices = c.query(sql, params);
    Params note_params = params;
    note_params[0] = "CREDIT_NOTE";
    read.credit_notes = c.query(sql, note_params);
    for (auto& note : read.credit_notes)
        note["against_doc_number"] =
            c.scalar("SELECT doc_number FROM documents WHERE id = ?", {note["against_doc_id"]});
    read.postings = gst_postings_in_period(c, start_date, end_date);
    read.reconciliation = output_reconciliation(c, read.postings, read.invoices, read.credit_notes);
    return read;
}

std::string trimmed_gstin(const Record& doc) {
    return doc["customer_gstin"].is_string() ? trim(doc["customer_gstin"].get<std::string>()) : "";
}

// The period's invoices by GSTR-1 section (registered, unregistered, export) and by SAC, with
// their totals.
struct OutwardSupplies {
    Record b2b = Record::array(), b2c = Record::array(), exports = Record::array(),
           sac_rows = Record::array();
    double taxable = 0.0, cgst = 0.0, sgst = 0.0, igst = 0.0;
    double tax() const { return cgst + sgst + igst; }
};

OutwardSupplies outward_supplies(const std::vector<Record>& invoices) {
    OutwardSupplies supplies;
    std::map<std::string, std::size_t> sac_row_of;
    for (const auto& doc : invoices) {
        supplies.taxable += number_or_zero(doc["subtotal"]);
        supplies.cgst += number_or_zero(doc["cgst_amount"]);
        supplies.sgst += number_or_zero(doc["sgst_amount"]);
        supplies.igst += number_or_zero(doc["igst_amount"]);
        std::string gstin = trimmed_gstin(doc);
        Record entry = invoice_entry(doc, gstin);
        const Record& kind = doc["relocation_type"];
        bool international =
            kind.is_string() && kind.get<std::string>().find("International") != std::string::npos;
        (international   ? supplies.exports
         : gstin.empty() ? supplies.b2c
                         : supplies.b2b)
            .push_back(std::move(entry));
        add_sac_items(supplies.sac_rows, sac_row_of, doc["items_json"]);
    }
    return supplies;
}

// Credit notes of the period take back tax: registered customers' (CDNR) and others' (CDNUR).
struct CreditedSupplies {
    Record cdnr = Record::array(), cdnur = Record::array();
    long long paise[4] = {0, 0, 0, 0};  // taxable, CGST, SGST, IGST
    double tax() const { return from_paise(paise[1] + paise[2] + paise[3]); }
};

CreditedSupplies credited_supplies(const std::vector<Record>& credit_notes) {
    CreditedSupplies credited;
    for (const auto& note : credit_notes) {
        credited.paise[0] += to_paise(number_or_zero(note["subtotal"]));
        credited.paise[1] += to_paise(number_or_zero(note["cgst_amount"]));
        credited.paise[2] += to_paise(number_or_zero(note["sgst_amount"]));
        credited.paise[3] += to_paise(number_or_zero(note["igst_amount"]));
        std::string gstin = trimmed_gstin(note);
        Record entry = invoice_entry(note, gstin);
        entry["against_doc_number"] = note["against_doc_number"];
        (gstin.empty() ? credited.cdnur : credited.cdnr).push_back(std::move(entry));
    }
    return credited;
}

Record credit_notes_member(const CreditedSupplies& credited) {
    return Record{{"cdnr", credited.cdnr},
                  {"cdnur", credited.cdnur},
                  {"taxable_value", from_paise(credited.paise[0])},
                  {"cgst", from_paise(credited.paise[1])},
                  {"sgst", from_paise(credited.paise[2])},
                  {"igst", from_paise(credited.paise[3])},
                  {"total_gst", credited.tax()}};
}

// The GSTR-1 view: the sections, then the output totals.
Record gstr1_member(OutwardSupplies& supplies, CreditedSupplies& credited) {
    Record gstr1 = Record::object();
    gstr1.get_ref<Record::object_t&>().reserve(10);
    append_member(gstr1, "b2b", std::move(supplies.b2b));
    append_member(gstr1, "b2c", std::move(supplies.b2c));
    append_member(gstr1, "export", std::move(supplies.exports));
    append_member(gstr1, "cdnr", std::move(credited.cdnr));
    append_member(gstr1, "cdnur", std::move(credited.cdnur));
    append_member(gstr1, "total_taxable", round2(supplies.taxable));
    append_member(gstr1, "output_cgst", round2(supplies.cgst));
    append_member(gstr1, "output_sgst", round2(supplies.sgst));
    append_member(gstr1, "output_igst", round2(supplies.igst));
    append_member(gstr1, "total_output_gst", round2(supplies.tax()));
    return gstr1;
}

}  // namespace

Record AccountingManager::get_gst_summary(const std::string& start_date, const std::string& end_date) {
    PeriodFigures figures =
        db_.run([&](Connection& c) { return read_period_figures(c, start_date, end_date); });
    OutwardSupplies supplies = outward_supplies(figures.invoices);
    CreditedSupplies credited = credited_supplies(figures.credit_notes);
    const GstPostings& tax_postings = figures.postings;
    double input[3] = {from_paise(tax_postings.input[0]), from_paise(tax_postings.input[1]),
                       from_paise(tax_postings.input[2])};
    double output_total = supplies.tax();
    double input_total = input[0] + input[1] + input[2];
    double net = output_total - credited.tax() - input_total;
    Record summary = Record::object();
    // Room for every member first: an object that outgrows its room copies its members, the
    // period's invoices among them.
    summary.get_ref<Record::object_t&>().reserve(20);
    summary["outward_b2b"] = supplies.b2b;
    summary["outward_b2c"] = supplies.b2c;
    summary["outward_export"] = supplies.exports;
    summary["sac_summary"] = std::move(supplies.sac_rows);
    summary["total_taxable_value"] = round2(supplies.taxable);
    summary["output_cgst"] = round2(supplies.cgst);
    summary["output_sgst"] = round2(supplies.sgst);
    summary["output_igst"] = round2(supplies.igst);
    summary["total_output_gst"] = round2(output_total);
    summary["input_cgst"] = round2(input[0]);
    summary["input_sgst"] = round2(input[1]);
    summary["input_igst"] = round2(input[2]);
    summary["total_input_itc"] = round2(input_total);
    // The output figures above are the invoices'; what the credit notes take back is shown apart
    // and comes off the net.
    summary["credit_notes"] = credit_notes_member(credited);
    summary["net_gst_payable"] = round2(net);
    summary["gstr1"] = gstr1_member(supplies, credited);
    summary["gstr2"] = Record{{"input_cgst", round2(input[0])},
                              {"input_sgst", round2(input[1])},
                              {"input_igst", round2(input[2])},
                              {"total_input_itc", round2(input_total)}};
    summary["net_liability"] = round2(net);
    summary["reconciliation"] = std::move(figures.reconciliation);
    return summary;
}

Record AccountingManager::reconcile_voucher(std::int64_t voucher_id, const Record& bank_ledger,
                                            const std::string& clearance_date, const Record& ref_no,
                                            const Record& notes) {
    std::string now = utc_timestamp_text();
    db_.run([&](Connection& c) {
        c.execute("UPDATE vouchers SET is_reconciled = 1, reconciliation_date = ? WHERE id = ?",
                  {clearance_date, voucher_id});
        c.execute(
            "INSERT INTO bank_reconciliations (voucher_id, bank_ledger, cheque_or_ref_no, "
            "bank_clearance_date, notes, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(voucher_id) DO UPDATE SET "
            "bank_ledger = excluded.bank_ledger, cheque_or_ref_no = excluded.cheque_or_ref_no, "
            "bank_clearance_date = excluded.bank_clearance_date, notes = excluded.notes",
            {voucher_id, bank_ledger, ref_no, clearance_date, notes, now});
    });
    return Record{{"voucher_id", voucher_id}, {"clearance_date", clearance_date}, {"reconciled", true}};
}

Record AccountingManager::get_bank_reconciliation(const std::string& bank_ledger) {
    Record statement = get_ledger_statement(Record(bank_ledger));
    // A name that is no ledger has no book balance: it is reported as zero.
    double book = number_or_zero(statement["closing_balance"]);
    if (statement.contains("closing_balance_type") && statement["closing_balance_type"] == "Cr") book = -book;
    auto rows = db_.run([&](Connection& c) {
        return c.query(
            "SELECT v.id AS voucher_id, l.id AS line_id, v.id AS id, v.voucher_number, v.voucher_type, "
            "v.date, "
            "v.reference_no, v.narration, l.amount, l.type, v.is_reconciled, v.reconciliation_date AS "
            "cleared_date, "
            "v.reconciliation_date FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
            "WHERE l.ledger_name = ? ORDER BY v.date ASC, v.id ASC, l.id ASC",
            {bank_ledger});
    });
    Record unpresented = Record::array(), uncleared = Record::array(), all = Record::array();
    double payments = 0.0, deposits = 0.0;
    for (const auto& row : rows) {
        if (!is_filled(row["is_reconciled"])) {
            bool deposit = row["type"] == "DR";
            (deposit ? uncleared : unpresented).push_back(row);
            (deposit ? deposits : payments) += number_or_zero(row["amount"]);
        }
        all.push_back(row);
    }
    Record brs = Record::object();
    brs["bank_ledger"] = bank_ledger;
    brs["balance_as_per_company_books"] = round2(book);
    brs["unpresented_cheques"] = unpresented;
    brs["total_unpresented_payments"] = round2(payments);
    brs["uncleared_deposits"] = uncleared;
    brs["total_uncleared_receipts"] = round2(deposits);
    brs["balance_as_per_bank_statement"] = round2(book + payments - deposits);
    brs["all_vouchers"] = all;
    return brs;
}

}  // namespace plovex
