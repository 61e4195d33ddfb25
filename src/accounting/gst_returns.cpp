// The GSTR-1 file: outward supplies of a period by the sections of the return, built from the
// issued invoices and credit notes as the GST summary reads them, so that the two agree.
#include "accounting/gst_returns.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/gst_rates.hpp"
#include "common/gstin.hpp"
#include "common/money.hpp"
#include "common/number_pattern.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "database/invoice_checks.hpp"
#include "database/invoice_postings.hpp"
#include "database/reverse_charge.hpp"

namespace plovex {
namespace {

constexpr const char* DEFAULT_SAC = "996511";
// An invoice to an unregistered person in another state goes to B2CL above this value: ₹1,00,000
// for invoices from 1 August 2024, ₹2,50,000 before.
constexpr const char* B2CL_LIMIT_CHANGED_ON = "2024-08-01";
constexpr long long B2CL_LIMIT_PAISE = 100000LL * 100;
constexpr long long B2CL_LIMIT_BEFORE_PAISE = 250000LL * 100;
// The portal's numbers for the kinds of document in the documents-issued table.
constexpr int INVOICES_FOR_OUTWARD_SUPPLY = 1;
constexpr int CREDIT_NOTES = 5;

constexpr const char* DOCUMENTS_SQL = R"(
SELECT d.id, d.doc_type, d.doc_number, d.issued_at, d.customer_name, d.customer_gstin, d.customer_state,
       d.place_of_supply, d.supply_type, d.items_json, d.subtotal, d.gst_rate, d.tax_type, d.cgst_amount,
       d.sgst_amount, d.igst_amount, d.total_amount, d.reverse_charge,
       i.doc_number AS invoice_number, i.customer_gstin AS invoice_gstin, i.customer_state AS invoice_state,
       i.place_of_supply AS invoice_place, i.supply_type AS invoice_supply_type, i.total_amount AS invoice_total,
       i.issued_at AS invoice_issued_at, i.igst_amount AS invoice_igst
FROM documents d LEFT JOIN documents i ON i.id = d.against_doc_id
WHERE d.doc_type IN ('INVOICE', 'CREDIT_NOTE') AND d.status = 'ISSUED' AND d.issued_at >= ? AND d.issued_at < ?
ORDER BY d.id)";

// Every number given in the period, whatever became of it, for the documents-issued table.
constexpr const char* SERIES_SQL = R"(
SELECT id, doc_type, doc_number, prefix, year, seq, status, series FROM documents
WHERE doc_type IN ('INVOICE', 'CREDIT_NOTE') AND status IN ('ISSUED', 'CANCELLED') AND issued_at >= ?
  AND issued_at < ? ORDER BY id)";

// Receipts of the period with what of them stood unallocated at its end (advances received), and
// the allocations made in the period of receipts from before it (advances adjusted), each with the
// customer's state and GSTIN for the place of supply. ?1 is the first day, ?2 the last.
constexpr const char* ADVANCES_RECEIVED_SQL = R"(
SELECT r.customer_name, c.state, c.gstin,
       r.amount_paise + r.tds_paise
         - COALESCE((SELECT SUM(a.amount_paise) FROM receipt_allocations a WHERE a.receipt_id = r.id AND a.date <= ?2), 0)
         + COALESCE((SELECT SUM(x.amount_paise) FROM receipt_allocation_releases x
                     WHERE x.receipt_id = r.id AND x.date <= ?2), 0) AS paise
FROM receipts r LEFT JOIN customers c ON lower(trim(c.name)) = lower(trim(r.customer_name))
WHERE r.date >= ?1 AND r.date <= ?2 AND (r.cancelled_on IS NULL OR r.cancelled_on > ?2))";
constexpr const char* ADVANCES_ADJUSTED_SQL = R"(
SELECT r.customer_name, c.state, c.gstin, a.amount_paise AS paise
FROM receipt_allocations a JOIN receipts r ON r.id = a.receipt_id
LEFT JOIN customers c ON lower(trim(c.name)) = lower(trim(r.customer_name))
WHERE a.date >= ?1 AND a.date <= ?2 AND r.date < ?1)";

// Paise of a document's figures.
struct Figures {
    long long txval = 0, iamt = 0, camt = 0, samt = 0;
    Figures& operator+=(const Figures& other) {
        txval += other.txval;
        iamt += other.iamt;
        camt += other.camt;
        samt += other.samt;
        return *this;
    }
    Figures negated() const { return {-txval, -iamt, -camt, -samt}; }
};

Figures figures_of(const Record& doc) {
    return {to_paise(number_of(doc, "subtotal")), to_paise(number_of(doc, "igst_amount")),
            to_paise(number_of(doc, "cgst_amount")), to_paise(number_of(doc, "sgst_amount"))};
}

Record money_of(long long paise) {
    return from_paise(paise);
}

// DD-MM-YYYY, as the portal writes dates.
std::string portal_date(const std::string& local_date) {
    return local_date.substr(8, 2) + "-" + local_date.substr(5, 2) + "-" + local_date.substr(0, 4);
}

Record item_detail(const Figures& f, double rate, bool with_state_taxes) {
    Record detail{{"txval", money_of(f.txval)}, {"rt", rate}, {"iamt", money_of(f.iamt)}};
    if (with_state_taxes) {
        detail["camt"] = money_of(f.camt);
        detail["samt"] = money_of(f.samt);
    }
    detail["csamt"] = 0.0;
    return detail;
}

// The invoice type of the b2b and cdnr sections: regular, or to an SEZ with or without IGST.
const char* invoice_type(const std::string& supply_type) {
    if (supply_type == "SEZWP") return "SEWP";
    if (supply_type == "SEZWOP") return "SEWOP";
    return "R";
}

// A document's figures rate by rate.
using RatedFigures = std::vector<std::pair<double, Figures>>;

RatedFigures figures_by_rate(const Record& doc, bool reverse_charge) {
    RatedFigures rated;
    for (const RateGroup& group : document_rate_groups(doc, reverse_charge))
        rated.emplace_back(group.rate, Figures{group.taxable, group.igst, group.cgst, group.sgst});
    return rated;
}

// The items (one per rate) of an invoice or note in the b2b, b2cl and note sections.
Record numbered_items(const RatedFigures& rated, bool with_state_taxes) {
    Record items = Record::array();
    for (const auto& [rate, figures] : rated)
        items.push_back(Record{{"num", static_cast<long long>(items.size()) + 1},
                               {"itm_det", item_detail(figures, rate, with_state_taxes)}});
    return items;
}

// The lines of a document at one rate, as the items_json text the SAC summary reads.
std::string lines_at_rate(const Record& doc, double rate, std::size_t rates) {
    if (rates <= 1) return stored_text(doc, "items_json");
    double document_rate = number_of(doc, "gst_rate");
    Record lines = Record::array();
    for (const auto& item : stored_items(doc))
        if (line_gst_rate(item, document_rate) == rate) lines.push_back(item);
    return to_json_text(lines);
}

enum class Section { B2B, B2CL, B2CS, EXP };

struct Classified {
    Section section;
    std::string place;        // state code
    std::string supply_type;  // B2B, B2C, EXPWP, EXPWOP
};

// Where an invoice goes in the return, from what issuing stored or, for invoices issued before
// that was stored, from the customer's GSTIN and state as issuing decides them now.
Classified classify(const Record& invoice, const std::string& company_code, const std::string& issued_on,
                    long long total_paise) {
    Classified c;
    std::string stored_place = stored_text(invoice, "place_of_supply");
    std::string stored_type = stored_text(invoice, "supply_type");
    if (stored_place.empty() || stored_type.empty()) {
        Record row = invoice;
        row["place_of_supply"] = nullptr;
        SupplyPlace place = supply_place(row, company_code);
        stored_place = place.code;
        stored_type = place.supply_type;
    }
    c.place = stored_place;
    c.supply_type = stored_type;
    if (stored_type == "EXPWP" || stored_type == "EXPWOP")
        c.section = Section::EXP;
    else if (stored_type == "B2B" || stored_type == "SEZWP" || stored_type == "SEZWOP")
        c.section = Section::B2B;
    else {
        long long limit = issued_on < B2CL_LIMIT_CHANGED_ON ? B2CL_LIMIT_BEFORE_PAISE : B2CL_LIMIT_PAISE;
        c.section = stored_place != company_code && total_paise > limit ? Section::B2CL : Section::B2CS;
    }
    return c;
}

// Spreads a document's figures over its lines by their amounts, the last line taking what the
// rounding leaves, so that the SAC rows add up to the documents to the paisa.
std::vector<std::pair<SacLine, Figures>> spread_over_lines(const Record& items_json, const Figures& whole) {
    std::vector<SacLine> lines = sac_lines(items_json);
    long long line_total = 0;
    for (const auto& line : lines) line_total += to_paise(line.amount);
    if (lines.empty() || line_total == 0) return {{SacLine{DEFAULT_SAC, "Relocation", 0.0}, whole}};
    std::vector<std::pair<SacLine, Figures>> spread;
    Figures given;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Figures share;
        if (i + 1 == lines.size()) {
            share = {whole.txval - given.txval, whole.iamt - given.iamt, whole.camt - given.camt,
                     whole.samt - given.samt};
        } else {
            long long weight = to_paise(lines[i].amount);
            auto part = [&](long long amount) {
                return static_cast<long long>(std::floor(static_cast<long double>(amount) * weight /
                                                         static_cast<long double>(line_total)));
            };
            share = {part(whole.txval), part(whole.iamt), part(whole.camt), part(whole.samt)};
        }
        given += share;
        spread.emplace_back(lines[i], share);
    }
    return spread;
}

struct HsnRow {
    Record description;
    Figures figures;
};
using HsnRows = std::map<std::tuple<std::string, double>, HsnRow>;  // by SAC and rate

void add_to_hsn(HsnRows& rows, const Record& items_json, const Figures& figures, double rate) {
    for (auto& [line, share] : spread_over_lines(items_json, figures)) {
        std::string sac = line.sac.is_string() ? line.sac.get<std::string>() : to_json_text(line.sac);
        HsnRow& row = rows[{sac, rate}];
        if (row.description.is_null()) row.description = line.description;
        row.figures += share;
    }
}

Record hsn_list(const HsnRows& rows) {
    Record list = Record::array();
    int number = 0;
    for (const auto& [key, row] : rows)
        list.push_back(Record{{"num", ++number},
                              {"hsn_sc", std::get<0>(key)},
                              {"desc", row.description.is_string() ? row.description : Record("")},
                              {"uqc", "NA"},
                              {"qty", 0},
                              {"rt", std::get<1>(key)},
                              {"txval", money_of(row.figures.txval)},
                              {"iamt", money_of(row.figures.iamt)},
                              {"camt", money_of(row.figures.camt)},
                              {"samt", money_of(row.figures.samt)},
                              {"csamt", 0.0}});
    return list;
}

// The documents-issued table: per number series, the lowest and highest number of the period,
// how many numbers were given, how many of them stand cancelled and how many were issued net. A
// number given again after a cancellation counts once, as its latest document stands.
Record documents_issued(const std::vector<Record>& given) {
    struct Series {
        std::map<std::string, std::pair<std::int64_t, bool>> numbers;  // number: latest id, cancelled
        std::int64_t low = 0, high = 0;
        std::string from, to;
    };
    std::map<std::tuple<int, std::string, std::int64_t>, Series> series;
    for (const auto& doc : given) {
        int kind = doc["doc_type"] == "CREDIT_NOTE" ? CREDIT_NOTES : INVOICES_FOR_OUTWARD_SUPPLY;
        // A series named by the number pattern, else (numbers of the first form) prefix and year.
        std::string named = stored_text(doc, "series");
        Series& s =
            series[{kind, named.empty() ? stored_text(doc, "prefix") : named,
                    !named.empty() || !doc["year"].is_number() ? 0 : doc["year"].get<std::int64_t>()}];
        std::string number = stored_text(doc, "doc_number");
        std::int64_t seq = doc["seq"].is_number() ? doc["seq"].get<std::int64_t>() : 0;
        s.numbers[number] = {doc["id"].get<std::int64_t>(), doc["status"] == "CANCELLED"};
        if (s.from.empty() || seq < s.low) s.low = seq, s.from = number;
        if (s.to.empty() || seq > s.high) s.high = seq, s.to = number;
    }
    std::map<int, Record> by_kind;
    for (const auto& [key, s] : series) {
        long long cancelled = std::count_if(s.numbers.begin(), s.numbers.end(),
                                            [](const auto& entry) { return entry.second.second; });
        Record& docs = by_kind[std::get<0>(key)];
        if (docs.is_null()) docs = Record::array();
        long long total = static_cast<long long>(s.numbers.size());
        docs.push_back(Record{{"num", static_cast<long long>(docs.size()) + 1},
                              {"from", s.from},
                              {"to", s.to},
                              {"totnum", total},
                              {"cancel", cancelled},
                              {"net_issue", total - cancelled}});
    }
    Record details = Record::array();
    for (auto& [kind, docs] : by_kind)
        details.push_back(Record{{"doc_num", kind}, {"docs", std::move(docs)}});
    return Record{{"doc_det", std::move(details)}};
}

// Tax on advances for services is due when the money is received, at the rate the supply will
// bear (the default GST rate, the supply not being invoiced yet) and where the customer is; an
// advance holds its tax, so the value is the amount × 100 / (100 + rate).
using AdvanceRows = std::map<std::tuple<std::string, std::string>, long long>;  // by kind and place: paise

void add_advance(AdvanceRows& rows, const Record& row, const std::string& company_code) {
    long long paise = row["paise"].is_number() ? row["paise"].get<long long>() : 0;
    if (paise <= 0) return;
    Record customer{{"customer_gstin", row["gstin"]}, {"customer_state", row["state"]}};
    std::string place = company_code;
    try {
        place = supply_place(customer, company_code).code;
    } catch (const ValidationError&) {
        // A state outside the list: the company's own, as for a customer without a state.
    }
    rows[{place == company_code ? "INTRA" : "INTER", place}] += paise;
}

Record advance_table(const AdvanceRows& rows, double rate) {
    Record table = Record::array();
    for (const auto& [key, gross] : rows) {
        const auto& [kind, place] = key;
        long long value = std::llround(static_cast<double>(gross) * 100.0 / (100.0 + rate));
        long long tax = gross - value;
        Record item{{"rt", rate}, {"ad_amt", money_of(value)}};
        if (kind == "INTRA") {
            item["iamt"] = 0.0;
            item["camt"] = money_of(tax / 2);
            item["samt"] = money_of(tax - tax / 2);
        } else {
            item["iamt"] = money_of(tax);
            item["camt"] = 0.0;
            item["samt"] = 0.0;
        }
        item["csamt"] = 0.0;
        table.push_back(
            Record{{"pos", place}, {"sply_ty", kind}, {"itms", Record::array({std::move(item)})}});
    }
    return table;
}

std::optional<std::string> valid_date(const std::string& text) {
    std::string date = trim(text);
    if (date.size() != 10 || !day_number(date)) return std::nullopt;
    return date;
}

}  // namespace

std::vector<SacLine> sac_lines(const Record& items_json) {
    std::vector<SacLine> lines;
    if (!items_json.is_string() || items_json.get<std::string>().empty()) return lines;
    auto items = parse_json_text(items_json.get<std::string>());
    if (!items || !items->is_array()) return lines;
    for (const auto& item : *items) {
        if (!item.is_object()) break;
        const Record& amount_value = item.contains("amount") ? item["amount"] : Record();
        std::optional<double> amount;
        if (is_filled(amount_value)) {
            amount = to_number(amount_value);
        } else {
            // No amount: quantity × rate as the invoice prints it (no quantity: 1).
            const Record& qty = item.contains("qty") ? item["qty"] : Record();
            std::optional<double> quantity = is_filled(qty) ? to_number(qty) : std::optional<double>(1.0);
            std::optional<double> rate = item.contains("rate") ? to_number(item["rate"]) : std::nullopt;
            amount = quantity && rate ? round2(*quantity * *rate) : 0.0;
        }
        if (!amount) break;
        lines.push_back({item.contains("sac") ? item["sac"] : Record(DEFAULT_SAC),
                         item.contains("description") ? item["description"] : Record("Relocation"), *amount});
    }
    return lines;
}

ReturnPeriod return_period(const std::string& period, const std::string& from, const std::string& to) {
    ReturnPeriod result;
    std::string month = trim(period);
    if (!month.empty()) {
        auto first =
            valid_date(month.size() == 6 ? month.substr(2, 4) + "-" + month.substr(0, 2) + "-01" : "");
        if (!first)
            throw ValidationError(
                "period must be a month written MMYYYY, for example 112026 for November 2026");
        result.from = *first;
        long next_month = *day_number(*first) + 31;
        std::string next = date_of_day_number(next_month).substr(0, 8) + "01";
        result.to = date_of_day_number(*day_number(next) - 1);
    } else {
        auto start = valid_date(from), end = valid_date(to);
        if (!start || !end)
            throw ValidationError(
                "Give the period as period=MMYYYY, or as from and to dates written YYYY-MM-DD (a quarter)");
        if (*start > *end) throw ValidationError("The period must start on or before its last day");
        result.from = *start;
        result.to = *end;
    }
    result.fp = result.to.substr(5, 2) + result.to.substr(0, 4);
    return result;
}

namespace {

// What every section's entry for one document is made from.
struct FiledDocument {
    std::string number, issued_on, gstin, charged_by_recipient;
    Record value;
    RatedFigures rated;
    Classified placed;
    bool state_taxes = false;
};

// The sections of a GSTR-1 file, filled document by document.
struct Gstr1Sections {
    explicit Gstr1Sections(std::string company) : company_code(std::move(company)) {}

    void add(const Record& doc);
    Record small_supplies() const;
    Record exports() const;

    std::string company_code;
    std::map<std::string, Record> b2b, cdnr;                               // by recipient GSTIN
    std::map<std::string, Record> b2cl;                                    // by place of supply
    std::map<std::tuple<std::string, std::string, double>, Figures> b2cs;  // by kind, place, rate
    Record exports_with_tax = Record::array(), exports_without_tax = Record::array(), cdnur = Record::array();
    HsnRows hsn_b2b, hsn_b2c;
    Figures totals;
    Record problems = Record::array();
    Record long_numbers = Record::array();
    LocalDates local_dates;

  private:
    void file_note(const FiledDocument& filed);
    void file_invoice(const FiledDocument& filed);
};

// A note is placed where its invoice went.
Record placing_basis(const Record& doc, bool note) {
    Record basis = doc;
    if (note) {
        basis["customer_gstin"] = doc["invoice_gstin"];
        basis["customer_state"] = doc["invoice_state"];
        basis["place_of_supply"] = doc["invoice_place"];
        basis["supply_type"] = doc["invoice_supply_type"];
        basis["igst_amount"] = doc["invoice_igst"];
    }
    return basis;
}

void Gstr1Sections::add(const Record& doc) {
    bool note = doc["doc_type"] == "CREDIT_NOTE";
    FiledDocument filed;
    filed.number = stored_text(doc, "doc_number");
    if (!gst_compliant_number(filed.number)) long_numbers.push_back(filed.number);
    filed.issued_on = local_dates.of(stored_text(doc, "issued_at"));
    bool reverse_charge = reverse_charge_of(doc);
    Figures figures = figures_of(doc);
    // On reverse charge the invoice charges no tax; the return shows the tax the recipient pays.
    filed.rated = figures_by_rate(doc, reverse_charge);
    Record basis = placing_basis(doc, note);
    try {
        std::string basis_date =
            note ? local_dates.of(stored_text(doc, "invoice_issued_at")) : filed.issued_on;
        filed.placed = classify(basis, company_code, basis_date,
                                to_paise(number_of(doc, note ? "invoice_total" : "total_amount")));
    } catch (const ValidationError& unknown_place) {
        problems.push_back((note ? "Credit note " : "Invoice ") + filed.number + ": " + unknown_place.what());
        return;
    }
    filed.state_taxes = filed.placed.place == company_code;
    totals += note ? figures.negated() : figures;
    // The SAC summary holds what the document charges: on reverse charge, the value alone.
    for (const auto& [rate, part] : filed.rated) {
        Figures charged = reverse_charge ? Figures{part.txval, 0, 0, 0} : part;
        add_to_hsn(filed.placed.section == Section::B2B ? hsn_b2b : hsn_b2c,
                   Record(lines_at_rate(doc, rate, filed.rated.size())), note ? charged.negated() : charged,
                   rate);
    }
    filed.charged_by_recipient = reverse_charge ? "Y" : "N";
    filed.gstin = stored_text(basis, "customer_gstin");
    filed.value = money_of(to_paise(number_of(doc, "total_amount")));
    if (note)
        file_note(filed);
    else
        file_invoice(filed);
}

void Gstr1Sections::file_note(const FiledDocument& filed) {
    const Classified& placed = filed.placed;
    if (placed.section == Section::B2CS) {
        for (const auto& [rate, part] : filed.rated)
            b2cs[{filed.state_taxes ? "INTRA" : "INTER", placed.place, rate}] += part.negated();
    } else if (placed.section == Section::B2B) {
        Record& party = cdnr[filed.gstin];
        if (party.is_null()) party = Record{{"ctin", filed.gstin}, {"nt", Record::array()}};
        party["nt"].push_back(Record{{"ntty", "C"},
                                     {"nt_num", filed.number},
                                     {"nt_dt", portal_date(filed.issued_on)},
                                     {"val", filed.value},
                                     {"pos", placed.place},
                                     {"rchrg", filed.charged_by_recipient},
                                     {"inv_typ", invoice_type(placed.supply_type)},
                                     {"itms", numbered_items(filed.rated, filed.state_taxes)}});
    } else {
        Record entry{{"typ", placed.section == Section::B2CL ? "B2CL" : placed.supply_type},
                     {"ntty", "C"},
                     {"nt_num", filed.number},
                     {"nt_dt", portal_date(filed.issued_on)},
                     {"val", filed.value}};
        if (placed.section == Section::B2CL) entry["pos"] = placed.place;
        entry["itms"] = numbered_items(filed.rated, false);
        cdnur.push_back(std::move(entry));
    }
}

void Gstr1Sections::file_invoice(const FiledDocument& filed) {
    const Classified& placed = filed.placed;
    if (placed.section == Section::B2B) {
        Record& party = b2b[filed.gstin];
        if (party.is_null()) party = Record{{"ctin", filed.gstin}, {"inv", Record::array()}};
        party["inv"].push_back(Record{{"inum", filed.number},
                                      {"idt", portal_date(filed.issued_on)},
                                      {"val", filed.value},
                                      {"pos", placed.place},
                                      {"rchrg", filed.charged_by_recipient},
                                      {"inv_typ", invoice_type(placed.supply_type)},
                                      {"itms", numbered_items(filed.rated, filed.state_taxes)}});
    } else if (placed.section == Section::B2CL) {
        Record& place = b2cl[placed.place];
        if (place.is_null()) place = Record{{"pos", placed.place}, {"inv", Record::array()}};
        place["inv"].push_back(Record{{"inum", filed.number},
                                      {"idt", portal_date(filed.issued_on)},
                                      {"val", filed.value},
                                      {"itms", numbered_items(filed.rated, false)}});
    } else if (placed.section == Section::EXP) {
        Record details = Record::array();
        for (const auto& [rate, part] : filed.rated) details.push_back(item_detail(part, rate, false));
        (placed.supply_type == "EXPWP" ? exports_with_tax : exports_without_tax)
            .push_back(Record{{"inum", filed.number},
                              {"idt", portal_date(filed.issued_on)},
                              {"val", filed.value},
                              {"itms", std::move(details)}});
    } else {
        for (const auto& [rate, part] : filed.rated)
            b2cs[{filed.state_taxes ? "INTRA" : "INTER", placed.place, rate}] += part;
    }
}

Record Gstr1Sections::small_supplies() const {
    Record small = Record::array();
    for (const auto& [key, f] : b2cs) {
        const auto& [kind, place, rate] = key;
        Record row{
            {"sply_ty", kind}, {"pos", place}, {"typ", "OE"}, {"rt", rate}, {"txval", money_of(f.txval)}};
        row["iamt"] = money_of(f.iamt);
        row["camt"] = money_of(f.camt);
        row["samt"] = money_of(f.samt);
        row["csamt"] = 0.0;
        small.push_back(std::move(row));
    }
    return small;
}

Record Gstr1Sections::exports() const {
    Record exports = Record::array();
    if (!exports_with_tax.empty()) exports.push_back(Record{{"exp_typ", "WPAY"}, {"inv", exports_with_tax}});
    if (!exports_without_tax.empty())
        exports.push_back(Record{{"exp_typ", "WOPAY"}, {"inv", exports_without_tax}});
    return exports;
}

Record values_of(std::map<std::string, Record>& grouped) {
    Record list = Record::array();
    for (auto& [key, value] : grouped) list.push_back(std::move(value));
    return list;
}

// The problem the return has with numbers it does not take, with up to three of them.
std::string long_numbers_problem(const Record& long_numbers) {
    std::string examples;
    for (std::size_t i = 0; i < long_numbers.size() && i < 3; ++i)
        examples += (i ? ", " : "") + long_numbers[i].get<std::string>();
    bool one = long_numbers.size() == 1;
    return std::to_string(long_numbers.size()) + (one ? " document number is" : " document numbers are") +
           " longer than 16 characters or hold characters other than letters, digits, \"/\" and "
           "\"-\", which the return does not take (" +
           (one ? "" : "for example ") + examples + ")";
}

}  // namespace

Record gstr1_return(Database& db, const ReturnPeriod& period) {
    Record settings = db.get_settings();
    std::string start = *local_day_start(period.from);
    std::string end = *local_day_start(period.to, 1);
    struct Read {
        std::vector<Record> documents, given, received, adjusted;
    };
    Read read = db.run([&](Connection& c) {
        return Read{c.query(DOCUMENTS_SQL, {start, end}), c.query(SERIES_SQL, {start, end}),
                    c.query(ADVANCES_RECEIVED_SQL, {period.from, period.to}),
                    c.query(ADVANCES_ADJUSTED_SQL, {period.from, period.to})};
    });
    Gstr1Sections sections(company_state_code(settings));
    for (const auto& doc : read.documents) sections.add(doc);

    Record file{{"gstin", stored_text(settings, "company_gstin")}, {"fp", period.fp}};
    file["b2b"] = values_of(sections.b2b);
    file["b2cl"] = values_of(sections.b2cl);
    file["b2cs"] = sections.small_supplies();
    file["exp"] = sections.exports();
    file["cdnr"] = values_of(sections.cdnr);
    file["cdnur"] = std::move(sections.cdnur);
    double advance_rate = to_number(settings["default_gst_rate"]).value_or(18.0);
    AdvanceRows received, adjusted;
    for (const auto& row : read.received) add_advance(received, row, sections.company_code);
    for (const auto& row : read.adjusted) add_advance(adjusted, row, sections.company_code);
    file["at"] = advance_table(received, advance_rate);
    file["atadj"] = advance_table(adjusted, advance_rate);
    file["hsn"] = Record{{"hsn_b2b", hsn_list(sections.hsn_b2b)}, {"hsn_b2c", hsn_list(sections.hsn_b2c)}};
    file["doc_issue"] = documents_issued(read.given);

    Record& problems = sections.problems;
    if (stored_text(settings, "company_gstin").empty())
        problems.push_back("The company's GSTIN is not set in Settings: the return is filed under it");
    if (!sections.long_numbers.empty()) problems.push_back(long_numbers_problem(sections.long_numbers));
    const Figures& totals = sections.totals;
    return Record{{"gstr1", std::move(file)},
                  {"problems", std::move(problems)},
                  {"noncompliant_numbers", std::move(sections.long_numbers)},
                  {"period", Record{{"from", period.from}, {"to", period.to}, {"fp", period.fp}}},
                  {"totals", Record{{"taxable", money_of(totals.txval)},
                                    {"cgst", money_of(totals.camt)},
                                    {"sgst", money_of(totals.samt)},
                                    {"igst", money_of(totals.iamt)}}}};
}

namespace {

// Tax heads in paise, as GSTR-3B's tables hold them.
struct Heads {
    long long txval = 0, iamt = 0, camt = 0, samt = 0;
    void add(const Record& detail, int sign) {
        auto paise = [&](const char* key) {
            return detail.contains(key) && detail[key].is_number() ? to_paise(detail[key].get<double>()) : 0;
        };
        txval += sign * (detail.contains("ad_amt") ? paise("ad_amt") : paise("txval"));
        iamt += sign * paise("iamt");
        camt += sign * paise("camt");
        samt += sign * paise("samt");
    }
    Record record(bool state_taxes = true) const {
        Record out{{"txval", money_of(txval)}, {"iamt", money_of(iamt)}};
        if (state_taxes) {
            out["camt"] = money_of(camt);
            out["samt"] = money_of(samt);
        }
        out["csamt"] = 0.0;
        return out;
    }
};

double rate_of(const Record& detail) {
    return detail.contains("rt") && detail["rt"].is_number() ? detail["rt"].get<double>() : 0.0;
}

// The item details of an invoice or note in the b2b, b2cl and note sections.
template <class Each>
void each_detail(const Record& items, Each&& each) {
    for (const auto& item : items) each(item.contains("itm_det") ? item["itm_det"] : item);
}

// The outward supplies of a GSTR-1 file as GSTR-3B totals them: tables 3.1 and 3.2.
struct OutwardSupplies {
    Heads taxable, zero_rated, nil_rated;
    std::map<std::string, Heads> unregistered_across;  // by place of supply

    void add(const Record& detail, int sign) {
        (rate_of(detail) > 0 ? taxable : nil_rated).add(detail, sign);
    }

    // A supply on reverse charge carries no tax of ours: its value goes with the supplies that
    // carry none (3.1(c)), its tax is the recipient's to pay.
    void add_registered(const Record& document, const Record& detail, int sign) {
        if (document["inv_typ"] == "SEWP" || document["inv_typ"] == "SEWOP")
            zero_rated.add(detail, sign);  // supplies to an SEZ are zero rated, as exports
        else if (document["rchrg"] == "Y")
            nil_rated.add(Record{{"txval", detail["txval"]}}, sign);
        else
            add(detail, sign);
    }

    // A supply to an unregistered person in another state also goes to table 3.2.
    void add_unregistered_across(const Record& place, const Record& detail, int sign) {
        unregistered_across[place.get<std::string>()].add(detail, sign);
    }
};

OutwardSupplies outward_supplies(const Record& file) {
    OutwardSupplies out;
    for (const auto& party : file["b2b"])
        for (const auto& invoice : party["inv"])
            each_detail(invoice["itms"], [&](const Record& d) { out.add_registered(invoice, d, 1); });
    for (const auto& place : file["b2cl"])
        for (const auto& invoice : place["inv"])
            each_detail(invoice["itms"], [&](const Record& d) {
                out.add(d, 1);
                out.add_unregistered_across(place["pos"], d, 1);
            });
    for (const auto& row : file["b2cs"]) {
        out.add(row, 1);
        if (row["sply_ty"] == "INTER") out.add_unregistered_across(row["pos"], row, 1);
    }
    for (const auto& kind : file["exp"])
        for (const auto& invoice : kind["inv"])
            each_detail(invoice["itms"], [&](const Record& d) { out.zero_rated.add(d, 1); });
    for (const auto& party : file["cdnr"])
        for (const auto& note : party["nt"])
            each_detail(note["itms"], [&](const Record& d) { out.add_registered(note, d, -1); });
    for (const auto& note : file["cdnur"])
        each_detail(note["itms"], [&](const Record& d) {
            if (note["typ"] == "B2CL") {
                out.add(d, -1);
                out.add_unregistered_across(note["pos"], d, -1);
            } else {
                out.zero_rated.add(d, -1);
            }
        });
    // Tax on advances is paid in the month the money comes and set off in the month it is invoiced.
    for (const auto& row : file["at"])
        each_detail(row["itms"], [&](const Record& d) { out.taxable.add(d, 1); });
    for (const auto& row : file["atadj"])
        each_detail(row["itms"], [&](const Record& d) { out.taxable.add(d, -1); });
    return out;
}

// Purchases on reverse charge: their value and the tax we pay on them in cash (3.1(d)), whose
// credit is claimed apart from the rest of the input credit (4(A)(3)).
struct InwardSupplies {
    Heads reverse_charged;
    Heads input;  // all the input credit of the period, that on reverse charge included
};

InwardSupplies inward_supplies(Database& db, const ReturnPeriod& period) {
    Record summary = AccountingManager(db).get_gst_summary(period.from, period.to);
    ReverseCharge inward =
        db.run([&](Connection& c) { return reverse_charge_totals(c, period.from, period.to); });
    InwardSupplies in;
    in.reverse_charged.txval = inward.taxable;
    in.reverse_charged.iamt = inward.igst;
    in.reverse_charged.camt = inward.cgst;
    in.reverse_charged.samt = inward.sgst;
    in.input.iamt = to_paise(summary["input_igst"].get<double>());
    in.input.camt = to_paise(summary["input_cgst"].get<double>());
    in.input.samt = to_paise(summary["input_sgst"].get<double>());
    return in;
}

// Table 4: the credit on reverse charge and the other input credit, then the net credit.
Record input_credit_table(const InwardSupplies& in) {
    Record input_credit = in.input.record();
    input_credit.erase("txval");
    Heads other_input = in.input;
    other_input.iamt -= in.reverse_charged.iamt;
    other_input.camt -= in.reverse_charged.camt;
    other_input.samt -= in.reverse_charged.samt;
    auto credit_row = [](const Heads& heads, const char* type) {
        Record row = heads.record();
        row.erase("txval");
        row["ty"] = type;
        return row;
    };
    Record available =
        Record::array({credit_row(in.reverse_charged, "ISRC"), credit_row(other_input, "OTH")});
    return Record{{"itc_avl", std::move(available)},
                  {"itc_rev", Record::array()},
                  {"itc_net", input_credit},
                  {"itc_inelg", Record::array()}};
}

Record gstr3b_file(const Record& file, const OutwardSupplies& out, const InwardSupplies& in) {
    Record across = Record::array();
    for (const auto& [place, heads] : out.unregistered_across)
        across.push_back(
            Record{{"pos", place}, {"txval", money_of(heads.txval)}, {"iamt", money_of(heads.iamt)}});
    Record nil{{"txval", money_of(out.nil_rated.txval)}};
    return Record{{"gstin", file["gstin"]},
                  {"ret_period", file["fp"]},
                  {"sup_details", Record{{"osup_det", out.taxable.record()},
                                         {"osup_zero", out.zero_rated.record(false)},
                                         {"osup_nil_exmp", nil},
                                         {"isup_rev", in.reverse_charged.record()},
                                         {"osup_nongst", Record{{"txval", 0.0}}}}},
                  {"inter_sup", Record{{"unreg_details", std::move(across)},
                                       {"comp_details", Record::array()},
                                       {"uin_details", Record::array()}}},
                  {"itc_elg", input_credit_table(in)}};
}

// Per head: the output tax of the period, the tax on reverse charge (paid in cash), the input
// credit, and what is left to pay (a credit when negative; the order in which credit is set off
// across heads is left to the return's own screen).
Record tax_payable(const OutwardSupplies& out, const InwardSupplies& in) {
    Record payable = Record::object();
    struct HeadFigures {
        const char* head;
        long long output, reverse_charge, input;
    };
    const HeadFigures heads[] = {
        {"igst", out.taxable.iamt + out.zero_rated.iamt, in.reverse_charged.iamt, in.input.iamt},
        {"cgst", out.taxable.camt, in.reverse_charged.camt, in.input.camt},
        {"sgst", out.taxable.samt, in.reverse_charged.samt, in.input.samt}};
    for (const auto& figures : heads)
        payable[figures.head] =
            Record{{"output", money_of(figures.output)},
                   {"reverse_charge", money_of(figures.reverse_charge)},
                   {"input_credit", money_of(figures.input)},
                   {"payable", money_of(figures.output + figures.reverse_charge - figures.input)}};
    return payable;
}

}  // namespace

Record gstr3b_return(Database& db, const ReturnPeriod& period) {
    Record made = gstr1_return(db, period);
    const Record& file = made["gstr1"];
    OutwardSupplies outward = outward_supplies(file);
    InwardSupplies inward = inward_supplies(db, period);
    return Record{{"gstr3b", gstr3b_file(file, outward, inward)},
                  {"tax_payable", tax_payable(outward, inward)},
                  {"problems", made["problems"]},
                  {"period", made["period"]}};
}

}  // namespace plovex

namespace plovex {

void mark_documents_filed(Database& db, const ReturnPeriod& period, const std::string& filed_in) {
    std::string start = *local_day_start(period.from);
    std::string end = *local_day_start(period.to, 1);
    db.run([&](Connection& c) {
        c.execute(
            "INSERT OR IGNORE INTO filed_numbers (doc_id, doc_number, filed_in, filed_at) SELECT id, "
            "doc_number, ?, ? "
            "FROM documents WHERE doc_type IN ('INVOICE', 'CREDIT_NOTE') AND status = 'ISSUED' AND issued_at "
            ">= ? "
            "AND issued_at < ?",
            {filed_in, utc_timestamp_text(), start, end});
    });
}

}  // namespace plovex
