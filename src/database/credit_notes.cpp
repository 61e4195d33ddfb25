// Credit notes: signed documents of their own gapless series per financial year, each against an
// issued invoice, posting the reverse of the invoice for the amount credited.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/gst_rates.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "database/invoice_postings.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

// The financial year (April to March) of a calendar date, by the year it starts in.
int financial_year_of(const std::string& date) {
    int year = std::stoi(date.substr(0, 4));
    int month = std::stoi(date.substr(5, 2));
    return month >= 4 ? year : year - 1;
}

// CN/2026-27/0001
std::string credit_note_number(int financial_year, std::int64_t seq) {
    char text[32];
    std::snprintf(text, sizeof text, "CN/%d-%02d/%04lld", financial_year, (financial_year + 1) % 100,
                  static_cast<long long>(seq));
    return text;
}

// Rounds a * b / c to the nearest paisa, halves away from zero (all values not negative).
long long share_of(long long a, long long b, long long c) {
    if (c == 0) return 0;
    return static_cast<long long>(std::llround(static_cast<long double>(a) * b / c));
}

struct CreditedFigures {
    long long taxable = 0;
    long long cgst = 0;
    long long sgst = 0;
    long long igst = 0;
    long long total() const { return taxable + cgst + sgst + igst; }
};

// An invoice's figures, and its lines' GST rates when it has several.
struct InvoiceFigures {
    explicit InvoiceFigures(const Record& invoice)
        : whole{to_paise(number_of(invoice, "subtotal")), to_paise(number_of(invoice, "cgst_amount")),
                to_paise(number_of(invoice, "sgst_amount")), to_paise(number_of(invoice, "igst_amount"))},
          rates(document_rate_groups(invoice, false)) {}
    bool several_rates() const { return rates.size() > 1; }
    // The rate group a credited line names with its `gst_rate`, on an invoice of several rates.
    const RateGroup* rate_group(const Record& line) const {
        auto rate = to_number(member(line, "gst_rate"));
        if (!several_rates() || !rate) return nullptr;
        for (const auto& group : rates)
            if (group.rate == *rate) return &group;
        throw ValidationError("The invoice has no lines at " + rate_percent_text(*rate) + " GST");
    }

    CreditedFigures whole;
    std::vector<RateGroup> rates;
};

// The taxes on `taxable` in the proportion of tax to value of `cgst`, `sgst` and `igst` over `base`.
void add_taxes(CreditedFigures& credited, long long taxable, long long cgst, long long sgst, long long igst,
               long long base) {
    credited.cgst += share_of(taxable, cgst, base);
    credited.sgst += share_of(taxable, sgst, base);
    credited.igst += share_of(taxable, igst, base);
}

// Credited by lines: each line's taxable value, taxed as its rate (or the whole invoice) is.
CreditedFigures credited_lines(const Record& lines, const InvoiceFigures& invoice, bool with_tax,
                               Record& items) {
    CreditedFigures credited;
    for (const auto& line : lines) {
        auto amount = to_number(member(line, "amount"));
        if (!amount || !std::isfinite(*amount) || *amount <= 0)
            throw ValidationError("Each credited line needs an amount above zero");
        long long taxable = to_paise(*amount);
        credited.taxable += taxable;
        Record item{{"description", plain_text(member(line, "description"))},
                    {"sac", member(line, "sac").is_null() ? Record("998540") : line["sac"]},
                    {"qty", 1},
                    {"rate", from_paise(taxable)},
                    {"amount", from_paise(taxable)}};
        if (const RateGroup* group = invoice.rate_group(line)) {
            item["gst_rate"] = group->rate;
            if (with_tax) add_taxes(credited, taxable, group->cgst, group->sgst, group->igst, group->taxable);
        } else if (with_tax) {
            const CreditedFigures& whole = invoice.whole;
            add_taxes(credited, taxable, whole.cgst, whole.sgst, whole.igst, whole.taxable);
        }
        items.push_back(std::move(item));
    }
    return credited;
}

// Credited by an amount (GST included) on an invoice of several rates: each rate's share of the
// amount in the invoice's proportions, the last rate taking what rounding leaves.
CreditedFigures credited_by_rate(long long gross, const InvoiceFigures& invoice, bool with_tax,
                                 const std::string& description, Record& items) {
    CreditedFigures credited;
    long long invoice_total = invoice.whole.total();
    long long given = 0;
    for (std::size_t i = 0; i < invoice.rates.size(); ++i) {
        const RateGroup& group = invoice.rates[i];
        long long part = i + 1 == invoice.rates.size()
                             ? gross - given
                             : share_of(gross, with_tax ? group.taxable + group.tax() : group.taxable,
                                        with_tax ? invoice_total : invoice.whole.taxable);
        given += part;
        CreditedFigures share;
        if (with_tax) add_taxes(share, part, group.cgst, group.sgst, group.igst, group.taxable + group.tax());
        share.taxable = part - share.cgst - share.sgst - share.igst;
        credited.taxable += share.taxable;
        credited.cgst += share.cgst;
        credited.sgst += share.sgst;
        credited.igst += share.igst;
        items.push_back(Record{{"description", description + " (" + rate_percent_text(group.rate) + " GST)"},
                               {"sac", "998540"},
                               {"qty", 1},
                               {"rate", from_paise(share.taxable)},
                               {"amount", from_paise(share.taxable)},
                               {"gst_rate", group.rate}});
    }
    return credited;
}

// The figures credited: from `amount` (the sum credited, GST included) or from `lines` (their
// taxable values), with each tax in the invoice's own proportion; without tax when asked. On an
// invoice of several GST rates an amount is credited rate by rate in the invoice's proportions,
// and a line that names its `gst_rate` takes the taxes of that rate; each note line carries its
// rate, so the note is filed rate by rate as its invoice was.
CreditedFigures credited_figures(const Record& body, const Record& invoice_record, bool with_tax,
                                 Record& items) {
    InvoiceFigures invoice(invoice_record);
    const Record& lines = member(body, "lines");
    if (lines.is_array() && !lines.empty()) return credited_lines(lines, invoice, with_tax, items);
    auto amount = to_number(member(body, "amount"));
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        throw ValidationError("Enter the amount credited (GST included) or the lines credited");
    long long gross = to_paise(*amount);
    std::string description = "Credit against invoice " + plain_text(invoice_record["doc_number"]);
    if (invoice.several_rates()) return credited_by_rate(gross, invoice, with_tax, description, items);
    CreditedFigures credited;
    if (with_tax) {
        const CreditedFigures& whole = invoice.whole;
        add_taxes(credited, gross, whole.cgst, whole.sgst, whole.igst, whole.total());
    }
    credited.taxable = gross - credited.cgst - credited.sgst - credited.igst;
    items.push_back(Record{{"description", description},
                           {"sac", "998540"},
                           {"qty", 1},
                           {"rate", from_paise(credited.taxable)},
                           {"amount", from_paise(credited.taxable)}});
    return credited;
}

// Tax may be reduced by a credit note only up to 30 November after the end of the invoice's
// financial year.
std::string last_day_for_tax(const std::string& invoice_date) {
    return std::to_string(financial_year_of(invoice_date) + 1) + "-11-30";
}

// What a request for a credit note asks: the invoice, why, and whether the tax is credited too.
struct CreditRequest {
    std::int64_t invoice_id = 0;
    std::string reason;
    bool with_tax = true;
};

CreditRequest credit_request(const Record& body) {
    CreditRequest request;
    const Record& id_value = member(body, "doc_id");
    if (id_value.is_null()) throw ValidationError("Choose the invoice the credit note is against");
    request.invoice_id = to_int_id(id_value);
    request.reason = trim(plain_text(member(body, "reason")));
    if (request.reason.empty()) throw ValidationError("Give the reason for the credit note");
    const Record& tax_value = member(body, "with_tax");
    request.with_tax = tax_value.is_null() || is_filled(tax_value);
    return request;
}

struct CreditedInvoice {
    Record row;
    std::string number;
};

// The invoice a note is made against, read in the note's write: only an issued invoice takes one.
CreditedInvoice invoice_to_credit(Connection& c, std::int64_t invoice_id) {
    auto invoice = c.query_one("SELECT * FROM documents WHERE id = ?", {invoice_id});
    if (!invoice) throw ValidationError("Invoice not found");
    std::string invoice_number = plain_text((*invoice)["doc_number"]);
    if ((*invoice)["doc_type"] != "INVOICE" || (*invoice)["status"] != "ISSUED")
        throw ValidationError("A credit note is made against an issued invoice; " +
                              (invoice_number.empty() ? std::string("this document") : invoice_number) +
                              " is not one");
    return {std::move(*invoice), std::move(invoice_number)};
}

// A note reduces tax only until the invoice's last day for that, and credits no more than is left
// unsettled on the invoice.
void check_credit_allowed(Connection& c, CreditedInvoice& invoice, std::int64_t invoice_id,
                          const CreditedFigures& credited, const std::string& today) {
    long long tax = credited.cgst + credited.sgst + credited.igst;
    std::string invoice_date = local_date_of(plain_text(invoice.row["issued_at"]));
    if (tax > 0 && today > last_day_for_tax(invoice_date))
        throw ValidationError("Invoice " + invoice.number +
                              " is from a financial year whose last day for "
                              "reducing tax was " +
                              last_day_for_tax(invoice_date) +
                              ": only a credit note without tax is allowed this late");
    long long left = to_paise(number_of(invoice.row, "total_amount")) - settled_paise(c, invoice_id);
    if (credited.total() > left)
        throw ValidationError("The credit note's " + rupees_text(credited.total()) + " is more than the " +
                              rupees_text(std::max(left, 0LL)) + " left on invoice " + invoice.number);
}

struct NoteNumber {
    std::int64_t seq = 0;
    std::string number;
};

// The number of the year's series that a cancelled note freed, the oldest first, else the next one.
NoteNumber take_note_number(Connection& c, int financial_year) {
    NoteNumber taken;
    if (auto recycled = c.query_one("SELECT id, seq, cancelled_doc_number FROM recycled_numbers WHERE "
                                    "doc_type = 'CREDIT_NOTE' AND year = ? ORDER BY id ASC LIMIT 1",
                                    {financial_year})) {
        taken.seq = (*recycled)["seq"];
        taken.number = plain_text((*recycled)["cancelled_doc_number"]);
        c.execute("DELETE FROM recycled_numbers WHERE id = ?", {(*recycled)["id"]});
    } else {
        Record highest = c.scalar(
            "SELECT MAX(seq) FROM documents WHERE doc_type = 'CREDIT_NOTE' AND year = ?", {financial_year});
        taken.seq = (highest.is_number() ? highest.get<std::int64_t>() : 0) + 1;
        taken.number = credit_note_number(financial_year, taken.seq);
    }
    if (taken.number.size() > MAX_CREDIT_NOTE_NUMBER_LENGTH)
        throw ValidationError("The credit note series of this year is full");
    return taken;
}

// The figures and lines a note credits, under the number it takes.
struct NoteContent {
    const NoteNumber& numbered;
    int financial_year;
    const Record& items;
    const CreditedFigures& credited;
};

// Writes the signed note, its customer and move copied from the invoice; answers its id.
std::int64_t insert_credit_note(Connection& c, const KeyVault& key_vault, const CreditRequest& request,
                                const NoteContent& note, const std::string& timestamp,
                                const std::string& username) {
    const CreditedFigures& credited = note.credited;
    long long tax = credited.cgst + credited.sgst + credited.igst;
    double total = from_paise(credited.total());
    std::string signature = key_vault.sign_document(note.numbered.number, total, timestamp);
    c.execute(
        "INSERT INTO documents (doc_type, doc_number, prefix, seq, year, status, customer_id, "
        "customer_name, "
        "customer_address, customer_state, customer_gstin, customer_pan, customer_phone, customer_email, "
        "relocation_type, mode, origin, destination, move_date, items_json, subtotal, gst_rate, "
        "tax_type, "
        "cgst_amount, sgst_amount, igst_amount, total_tax, total_amount, cost_amount, signature, "
        "issued_at, "
        "created_by, created_at, updated_at, against_doc_id, credit_reason, reverse_charge) "
        "SELECT 'CREDIT_NOTE', ?, 'CN', ?, ?, 'ISSUED', customer_id, customer_name, customer_address, "
        "customer_state, customer_gstin, customer_pan, customer_phone, customer_email, relocation_type, "
        "mode, "
        "origin, destination, move_date, ?, ?, gst_rate, tax_type, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, id, "
        "?, reverse_charge "
        "FROM documents WHERE id = ?",
        {note.numbered.number, note.numbered.seq, note.financial_year, to_json_text(note.items),
         from_paise(credited.taxable), from_paise(credited.cgst), from_paise(credited.sgst),
         from_paise(credited.igst), from_paise(tax), total, signature, timestamp, username, timestamp,
         timestamp, request.reason, request.invoice_id});
    return c.last_insert_id();
}

// Books the note as the reverse of its invoice, for the amount credited.
void book_credit_note(Database& db, Connection& c, std::int64_t id, const std::string& number,
                      const std::string& invoice_number, const std::string& reason,
                      const std::string& timestamp, const std::string& username) {
    Record note = *c.query_one("SELECT * FROM documents WHERE id = ?", {id});
    std::string key = number + "-" + std::to_string(id);
    book_invoice_event(
        db, c,
        {"CREDIT_NOTE", "VCH-CN-" + key, "TX-CN-" + key,
         "Credit note " + number + " against invoice " + invoice_number + ": " + reason,
         "Credit note " + number, "Credit note " + number + " against " + invoice_number, true},
        note, timestamp, username);
}

}  // namespace

Record issue_credit_note(Database& db, const KeyVault& key_vault, const Record& body,
                         const std::string& username) {
    CreditRequest request = credit_request(body);
    TimePoint now = now_utc();
    std::string timestamp = utc_timestamp_text(now);
    std::string today = local_date_text(now);

    std::int64_t note_id = db.run([&](Connection& c) {
        c.begin_write();
        CreditedInvoice invoice = invoice_to_credit(c, request.invoice_id);
        Record items = Record::array();
        CreditedFigures credited = credited_figures(body, invoice.row, request.with_tax, items);
        check_credit_allowed(c, invoice, request.invoice_id, credited, today);
        int financial_year = financial_year_of(today);
        NoteNumber numbered = take_note_number(c, financial_year);
        std::int64_t id = insert_credit_note(
            c, key_vault, request, {numbered, financial_year, items, credited}, timestamp, username);
        db.snapshot_issued_document(c, id);
        book_credit_note(db, c, id, numbered.number, invoice.number, request.reason, timestamp, username);
        return id;
    });
    auto note = db.get_document_by_id(note_id);
    db.log_activity(username, "admin", "issue_credit_note",
                    "Issued credit note " + plain_text((*note)["doc_number"]) + " of " +
                        rupees_text(to_paise(number_of(*note, "total_amount"))) + " against " +
                        plain_text((*note)["against_doc_number"]));
    return *note;
}

}  // namespace plovex
