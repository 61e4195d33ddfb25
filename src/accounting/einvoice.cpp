/*
 * Builds the registration portal's JSON for one issued invoice or credit note, and stores the
 * portal's reply against that document. einvoice_json checks its gates in order and throws at the
 * first one that fails: the setting, then the document's type and status, then the supply type.
 * After that, seller_details, buyer_details, item_list and the number check all add to one shared
 * Problems list, which is raised as a single error before any JSON is built.
 * record_einvoice_registration checks the reply first and then writes the registration row and the
 * filed-number row in one write. einvoice_registration reads that row back.
 */
#include "accounting/einvoice.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace plovex {
namespace {

// Written as the JSON's "Version".
constexpr const char* SCHEMA_VERSION = "1.1";
// Used as HsnCd for any line whose sac is missing, not text, or blank after trimming.
constexpr const char* DEFAULT_SAC = "996511";
// The portal's stand-ins for a buyer abroad: no GSTIN ("unregistered person"), the code of a place
// outside India and a PIN of nines.
constexpr const char* UNREGISTERED_BUYER = "URP";
constexpr const char* ABROAD_STATE_CODE = "96";
constexpr std::int64_t ABROAD_PIN = 999999;

// Collects what the portal would refuse, so that the user sees every fault at once.
struct Problems {
    // Entries are kept in the order they were added, each written as "field: what".
    std::vector<std::string> found;
    void add(const std::string& field, const std::string& what) { found.push_back(field + ": " + what); }
    // Does nothing when no problem was found, so callers can call it without checking first;
    // otherwise it throws one ValidationError with each problem on its own line.
    void raise() const {
        if (found.empty()) return;
        std::string message = "The e-invoice cannot be made yet:";
        for (const auto& problem : found) message += "\n- " + problem;
        throw ValidationError(message);
    }
};

// Turns CR and LF into spaces before trimming, so an address typed over several lines becomes one
// line.
std::string one_line(const std::string& text) {
    std::string flat;
    for (char c : text) flat += (c == '\n' || c == '\r') ? ' ' : c;
    return trim(flat);
}

// The first `limit` bytes of a text, cut at a character boundary.
std::string cut(const std::string& text, std::size_t limit) {
    // If the byte at `limit` is a UTF-8 continuation byte (10xxxxxx), the loop steps back to that
    // character's lead byte and drops the whole character. Example: limit 100 with a two-byte "é"
    // at bytes 99–100 gives end 99.
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Accepts exactly six ASCII digits with a first digit from 1 to 9: "411001" gives 411001, while
// "011001" and "41100" give nullopt. Because only digits reach std::stoll, it cannot throw here.
std::optional<std::int64_t> pin_of(const std::string& text) {
    if (text.size() != 6 || text[0] < '1' || text[0] > '9' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(text);
}

// DD/MM/YYYY of a local date written YYYY-MM-DD.
std::string portal_date(const std::string& date) {
    // Reads fixed positions (characters 8–9, then 5–6, then 0–3), so it depends on the input being
    // in the YYYY-MM-DD form.
    return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
}

// Each money field in the JSON is made from paise through this call, so the amounts match the
// paise totals that the document check compares.
Record money(long long paise) {
    return from_paise(paise);
}

// An empty GSTIN gives only the "set … GSTIN" problem and skips the format warnings; otherwise
// each warning from gstin_warnings becomes its own problem under `field`.
void check_gstin(Problems& problems, const char* field, const std::string& gstin, const std::string& whose) {
    if (gstin.empty()) {
        problems.add(field, "set " + whose + " GSTIN");
        return;
    }
    for (const auto& warning : gstin_warnings(gstin, "")) problems.add(field, warning);
}

void check_length(Problems& problems, const char* field, const std::string& value, std::size_t least,
                  std::size_t most, const std::string& what) {
    // Lengths are std::string sizes, so they count bytes: a name in a non-Latin script reaches the
    // 100 limit with fewer characters.
    if (value.size() < least || value.size() > most)
        problems.add(field, what + " must have " + std::to_string(least) + " to " + std::to_string(most) +
                                " characters");
}

// Each missing piece is recorded as a problem, but the record is still built with blanks or a 0
// PIN, so the remaining checks also run and the user sees every fault at once.
Record seller_details(const Record& settings, const std::string& company_code, Problems& problems) {
    std::string gstin = stored_text(settings, "company_gstin");
    check_gstin(problems, "SellerDtls.Gstin", gstin, "the company's");
    std::string name = one_line(stored_text(settings, "company_legal_name"));
    check_length(problems, "SellerDtls.LglNm", name, 3, 100, "The company's name");
    std::string address = cut(one_line(stored_text(settings, "company_address")), 100);
    if (address.empty()) problems.add("SellerDtls.Addr1", "set the company's address in Settings");
    // Settings read back numeric text as a number.
    const Record& pin_value = member(settings, "company_pin");
    // A stored integer such as 411001 is turned back into "411001" so that pin_of's six-digit
    // check applies to it as it does to text.
    std::optional<std::int64_t> pin =
        pin_of(pin_value.is_number_integer() ? std::to_string(pin_value.get<std::int64_t>())
                                             : stored_text(settings, "company_pin"));
    if (!pin) problems.add("SellerDtls.Pin", "set the company's PIN code (6 digits) in Settings");
    // The state's name goes into Loc; when no state is found, Loc is left empty and the problem is
    // reported.
    const GstState* state = gst_state_of(company_code);
    if (!state) problems.add("SellerDtls.Stcd", "set the company's state in Settings");
    Record seller{{"Gstin", gstin},         {"LglNm", name},
                  {"Addr1", address},       {"Loc", state ? state->name : ""},
                  {"Pin", pin.value_or(0)}, {"Stcd", company_code}};
    // The email is optional: it is added only when it has 6 to 100 bytes, and any other length
    // leaves Em out without raising a problem.
    if (std::string email = stored_text(settings, "company_email"); email.size() >= 6 && email.size() <= 100)
        seller["Em"] = email;
    return seller;
}

// For a buyer abroad, the GSTIN check is skipped and the portal's fixed values are used (URP,
// state 96, PIN 999999). For any other buyer, the state code is taken from the buyer's GSTIN.
Record buyer_details(const Record& doc, const std::string& customer_pin, bool abroad, Problems& problems) {
    std::string gstin = stored_text(doc, "customer_gstin");
    std::string place = stored_text(doc, "place_of_supply");
    if (!abroad) check_gstin(problems, "BuyerDtls.Gstin", gstin, "the customer's");
    std::string name = one_line(stored_text(doc, "customer_name"));
    check_length(problems, "BuyerDtls.LglNm", name, 3, 100, "The customer's name");
    std::string address = cut(one_line(stored_text(doc, "customer_address")), 100);
    if (address.empty()) problems.add("BuyerDtls.Addr1", "the invoice has no customer address");
    std::optional<std::int64_t> pin = abroad ? std::optional<std::int64_t>(ABROAD_PIN) : pin_of(customer_pin);
    if (!pin) problems.add("BuyerDtls.Pin", "set the customer's PIN code (6 digits) on the customer");
    std::string state_code = abroad ? ABROAD_STATE_CODE : gstin_state_code(gstin);
    // When no state matches the code, Loc becomes "Abroad". This also happens for a domestic buyer
    // whose GSTIN gives no known state code.
    const GstState* state = gst_state_of(state_code);
    return Record{{"Gstin", abroad ? UNREGISTERED_BUYER : gstin},
                  {"LglNm", name},
                  {"Pos", place},
                  {"Addr1", address},
                  {"Loc", state ? state->name : "Abroad"},
                  {"Pin", pin.value_or(0)},
                  {"Stcd", state_code}};
}

// Pairs stored items with the per-line tax groups by position and stops at the shorter list. Each
// line is marked as a service, and its paise amounts are added into `totals`, which the caller
// uses for ValDtls and for the total check.
Record item_list(const Record& doc, bool reverse_charge, RateGroup& totals) {
    Record items = stored_items(doc);
    std::vector<RateGroup> taxes = document_line_taxes(doc, reverse_charge);
    Record list = Record::array();
    for (std::size_t i = 0; i < items.size() && i < taxes.size(); ++i) {
        const Record& item = items[i];
        const RateGroup& line = taxes[i];
        std::string sac =
            item.is_object() && member(item, "sac").is_string() ? trim(item["sac"].get<std::string>()) : "";
        // A missing or non-finite qty becomes 1. A missing rate makes UnitPrice the line's taxable
        // amount, so 150000 paise gives 1500.00.
        auto qty = to_number(member(item, "qty"));
        auto rate = to_number(member(item, "rate"));
        list.push_back(
            Record{{"SlNo", std::to_string(i + 1)},
                   {"PrdDesc", cut(one_line(plain_text(member(item, "description"))), 300)},
                   {"IsServc", "Y"},
                   {"HsnCd", sac.empty() ? DEFAULT_SAC : sac},
                   {"Qty", qty && std::isfinite(*qty) ? *qty : 1.0},
                   {"UnitPrice", rate && std::isfinite(*rate) ? round2(*rate) : from_paise(line.taxable)},
                   {"TotAmt", money(line.taxable)},
                   {"Discount", 0.0},
                   {"AssAmt", money(line.taxable)},
                   {"GstRt", line.rate},
                   {"IgstAmt", money(line.igst)},
                   {"CgstAmt", money(line.cgst)},
                   {"SgstAmt", money(line.sgst)},
                   {"CesRt", 0.0},
                   {"CesAmt", 0.0},
                   {"TotItemVal", money(line.taxable + line.tax())}});
        // The totals stay in paise, so adding lines together never builds up rounding error.
        totals.taxable += line.taxable;
        totals.cgst += line.cgst;
        totals.sgst += line.sgst;
        totals.igst += line.igst;
    }
    return list;
}

bool enabled(const Record& settings) {
    // Settings keep a boolean as the text "True"; the screens may send "true" or 1.
    const Record& flag = member(settings, "einvoice_enabled");
    if (flag.is_boolean()) return flag.get<bool>();
    if (flag.is_number()) return flag.get<double>() != 0;
    // Text is compared after lowercasing, so "True", "TRUE" and "true" all turn e-invoicing on,
    // while "false" or "0" leave it off.
    std::string text = unicode_lower(plain_text(flag));
    return text == "true" || text == "1" || text == "yes" || text == "on";
}

// What the e-invoice takes from outside the document: the customer's PIN and, for a credit note,
// the invoice it is against, whose supply type the note shares.
struct Linked {
    // supply_type starts as the document's own value and is replaced by the linked invoice's value
    // for a credit note.
    std::string customer_pin, invoice_number, invoice_date, supply_type;
};

// Finds the customer by id. Only when customer_id is null does it match by name, ignoring case and
// surrounding spaces; the lowest id wins. For a credit note whose against_doc_id finds no
// document, invoice_number stays empty and RefDtls is later left out.
Linked linked_details(Database& db, const Record& doc, const std::string& type) {
    return db.run([&](Connection& c) {
        Linked l;
        auto customer = c.query_one(
            "SELECT pin FROM customers WHERE id = ? OR (? IS NULL AND lower(trim(name)) = lower(trim(?))) "
            "ORDER BY id "
            "LIMIT 1",
            {doc["customer_id"], doc["customer_id"], doc["customer_name"]});
        if (customer) l.customer_pin = stored_text(*customer, "pin");
        l.supply_type = stored_text(doc, "supply_type");
        if (type == "CREDIT_NOTE")
            if (auto invoice =
                    c.query_one("SELECT doc_number, issued_at, supply_type FROM documents WHERE id = ?",
                                {doc["against_doc_id"]})) {
                l.invoice_number = stored_text(*invoice, "doc_number");
                l.invoice_date = local_date_of(stored_text(*invoice, "issued_at"));
                l.supply_type = stored_text(*invoice, "supply_type");
            }
        return l;
    });
}

// The portal takes a document number of up to 16 letters, digits, "/" and "-".
void check_document_number(Problems& problems, const std::string& number) {
    if (!gst_compliant_number(number))
        problems.add("DocDtls.No",
                     "the number " + number +
                         " is longer than 16 characters or holds characters other than letters, "
                         "digits, \"/\" and \"-\": choose a shorter number pattern in Settings");
}

// Takes the summed paise, with TotInvVal = taxable + tax. Cess, discount, other charges and
// round-off are always sent as 0.
Record value_details(const RateGroup& totals) {
    return Record{{"AssVal", money(totals.taxable)},
                  {"CgstVal", money(totals.cgst)},
                  {"SgstVal", money(totals.sgst)},
                  {"IgstVal", money(totals.igst)},
                  {"CesVal", 0.0},
                  {"StCesVal", 0.0},
                  {"Discount", 0.0},
                  {"OthChrg", 0.0},
                  {"RndOffAmt", 0.0},
                  {"TotInvVal", money(totals.taxable + totals.tax())}};
}

// The invoice a credit note is against.
Record preceding_document(const Linked& linked) {
    // Holds exactly one preceding document, the invoice found by linked_details.
    return Record{{"PrecDocDtls", Record::array({Record{{"InvNo", linked.invoice_number},
                                                        {"InvDt", portal_date(linked.invoice_date)}}})}};
}

}  // namespace

// Gives nullopt when the document has no registration; record_einvoice_registration uses this to
// refuse a second one.
std::optional<Record> einvoice_registration(Connection& c, std::int64_t doc_id) {
    auto row = c.query_one(
        "SELECT irn, ack_no, ack_date, signed_qr FROM einvoice_registrations WHERE doc_id = ?", {doc_id});
    return row;
}

// The gate checks throw straight away, each as its own error. Only after they pass are field
// problems collected.
Record einvoice_json(Database& db, std::int64_t doc_id) {
    Record settings = db.get_settings();
    if (!enabled(settings))
        throw ValidationError(
            "E-invoicing is off: turn it on in Settings when the business must register its "
            "invoices");
    std::optional<Record> found = db.get_document_by_id(doc_id);
    if (!found) throw NotFoundError("Document not found");
    const Record& doc = *found;
    std::string type = stored_text(doc, "doc_type");
    if ((type != "INVOICE" && type != "CREDIT_NOTE") || stored_text(doc, "status") != "ISSUED")
        throw ValidationError("An e-invoice is made for an issued invoice or credit note");
    Linked linked = linked_details(db, doc, type);
    // EXPWP/EXPWOP count as abroad and SEZWP/SEZWOP as SEZ. Any supply type other than these or
    // B2B is refused before field checks run.
    bool abroad = linked.supply_type == "EXPWP" || linked.supply_type == "EXPWOP";
    bool sez = linked.supply_type == "SEZWP" || linked.supply_type == "SEZWOP";
    if (linked.supply_type != "B2B" && !abroad && !sez)
        throw ValidationError("An e-invoice is made for a supply to a registered customer or an export; " +
                              stored_text(doc, "doc_number") + " is to an unregistered customer");
    Problems problems;
    std::string number = stored_text(doc, "doc_number");
    check_document_number(problems, number);
    bool reverse_charge = reverse_charge_of(doc);
    std::string company_code = company_state_code(settings);
    Record seller = seller_details(settings, company_code, problems);
    Record buyer = buyer_details(doc, linked.customer_pin, abroad, problems);
    RateGroup totals;
    Record items = item_list(doc, reverse_charge, totals);
    if (items.empty()) problems.add("ItemList", "the document has no lines");
    // The check is skipped under reverse charge. Otherwise it compares paise exactly: taxable
    // 100000 + tax 18000 must equal to_paise(total_amount), where 1180.00 gives 118000.
    if (!reverse_charge && totals.taxable + totals.tax() != to_paise(number_of(doc, "total_amount")))
        problems.add("ValDtls.TotInvVal", "the lines and taxes do not add up to the document's total");
    // Raised before the JSON is built, so a caller never gets a partial e-invoice.
    problems.raise();

    Record einvoice{{"Version", SCHEMA_VERSION},
                    {"TranDtls", Record{{"TaxSch", "GST"},
                                        {"SupTyp", linked.supply_type},
                                        {"RegRev", reverse_charge ? "Y" : "N"},
                                        {"IgstOnIntra", "N"}}},
                    {"DocDtls", Record{{"Typ", type == "CREDIT_NOTE" ? "CRN" : "INV"},
                                       {"No", number},
                                       {"Dt", portal_date(local_date_of(stored_text(doc, "issued_at")))}}},
                    {"SellerDtls", std::move(seller)},
                    {"BuyerDtls", std::move(buyer)},
                    {"ItemList", std::move(items)},
                    {"ValDtls", value_details(totals)}};
    // RefDtls is added only when the original invoice was found.
    if (type == "CREDIT_NOTE" && !linked.invoice_number.empty())
        einvoice["RefDtls"] = preceding_document(linked);
    return einvoice;
}

// The whole reply is checked before the store is touched, so a bad reply writes nothing and logs
// nothing.
Record record_einvoice_registration(Database& db, std::int64_t doc_id, const Record& answer,
                                    const std::string& username) {
    // Strings are trimmed, and numbers become text (an AckNo can arrive as a number). Any other
    // value becomes empty and so fails the checks below.
    auto text = [&](const char* key) {
        const Record& value = member(answer, key);
        return value.is_string()   ? trim(value.get<std::string>())
               : value.is_number() ? plain_text(value)
                                   : "";
    };
    std::string irn = text("Irn"), ack_no = text("AckNo"), ack_date = text("AckDt"),
                signed_qr = text("SignedQRCode");
    Problems problems;
    // Needs exactly 64 hexadecimal characters; std::isxdigit accepts either letter case.
    if (irn.size() != 64 || !std::all_of(irn.begin(), irn.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        problems.add("Irn", "the invoice reference number is 64 hexadecimal characters");
    if (ack_no.empty() ||
        !std::all_of(ack_no.begin(), ack_no.end(), [](char c) { return c >= '0' && c <= '9'; }))
        problems.add("AckNo", "the acknowledgement number is made of digits");
    // Only the length is checked, and the date is kept as the portal wrote it.
    if (ack_date.size() < 10) problems.add("AckDt", "give the acknowledgement date as the portal wrote it");
    if (signed_qr.empty()) problems.add("SignedQRCode", "give the signed QR code the portal answered");
    // Builds the same list as Problems::raise but under its own heading, so it cannot reuse raise.
    if (!problems.found.empty()) {
        std::string message = "The portal's answer was not recorded:";
        for (const auto& problem : problems.found) message += "\n- " + problem;
        throw ValidationError(message);
    }
    std::string timestamp = utc_timestamp_text();
    db.run([&](Connection& c) {
        // The write begins before the status and duplicate checks, so both checks and the two
        // inserts happen under that write.
        c.begin_write();
        auto doc = c.query_one("SELECT doc_type, doc_number, status FROM documents WHERE id = ?", {doc_id});
        if (!doc) throw NotFoundError("Document not found");
        if (stored_text(*doc, "status") != "ISSUED")
            throw ValidationError("Only an issued document is registered");
        // A second registration for the same document is refused, even when it comes with a
        // different IRN.
        if (einvoice_registration(c, doc_id))
            throw ValidationError("Document " + stored_text(*doc, "doc_number") + " already has an IRN");
        c.execute(
            "INSERT INTO einvoice_registrations (doc_id, irn, ack_no, ack_date, signed_qr, recorded_by, "
            "recorded_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {doc_id, irn, ack_no, ack_date, signed_qr, username, timestamp});
        // A registered number is never given again.
        c.execute(
            "INSERT OR IGNORE INTO filed_numbers (doc_id, doc_number, filed_in, filed_at) VALUES (?, ?, ?, "
            "?)",
            {doc_id, (*doc)["doc_number"], "IRN " + irn, timestamp});
    });
    // Runs only after the write returns, so a refused or failed write leaves no activity entry.
    db.log_activity(username, "admin", "record_irn",
                    "Recorded the IRN of document #" + std::to_string(doc_id));
    // Returns the trimmed values exactly as they were stored.
    return Record{{"irn", irn}, {"ack_no", ack_no}, {"ack_date", ack_date}, {"signed_qr", signed_qr}};
}

}  // namespace plovex
