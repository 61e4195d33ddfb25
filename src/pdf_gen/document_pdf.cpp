/*
 * Builds the PDFs of relocation quotations, tax invoices, credit notes and customer account
 * statements, and writes them into one folder per customer. read_facts reads a document record
 * once into DocumentFacts. The block builders turn those facts into a Story of header, panels,
 * items, totals, rate summary and verification QR codes. lay_out flows the story onto A4
 * NumberedCanvas pages, and render_pdf streams the pages through cairo into a byte string. An
 * uploaded terms PDF is appended to the rendered document; if it cannot be opened or merged, the
 * built-in terms are laid out and rendered with the document instead. Layout runs under
 * layout_lock, and write_print places the bytes through a temporary file and a rename under a
 * process-wide mutex.
 */
#include "pdf_gen/document_pdf.hpp"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

#include "common/clock.hpp"
#include "common/field_limits.hpp"
#include "common/files.hpp"
#include "common/gst_rates.hpp"
#include "common/gstin.hpp"
#include "common/installation.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/url_text.hpp"
#include "common/values.hpp"
#include "pdf_gen/amount_words.hpp"
#include "pdf_gen/images.hpp"
#include "pdf_gen/layout.hpp"
#include "pdf_gen/qr_code.hpp"
#include "pdf_gen/terms_pdf.hpp"

namespace plovex {
namespace {

namespace fs = std::filesystem;
using namespace pdf_layout;

// A4 portrait in PDF points (1/72 inch). The body column is 595.28 − 2 × 36 ≈ 523 pt wide, which
// is why every full-width table below adds up to 520.
constexpr double PAGE_WIDTH = 595.28;
constexpr double PAGE_HEIGHT = 841.89;
// 36 pt is half an inch, handed to PageFlow as its margin.
constexpr double MARGIN = 36;
// Body runs are 9 pt on 12 pt lines; table cells default to 10 pt on the same 12 pt leading.
constexpr double BODY_SIZE = 9;
constexpr double BODY_LEADING = 12;
constexpr double CELL_TEXT_SIZE = 10;

// ---------------------------------------------------------------------------------------------
// Field values

bool absent(const Record& value) {
    // Only a null value counts as absent, so an empty string or a zero is present and printed as
    // it stands.
    return value.is_null();
}

// The field's text; the fallback when it is absent or null. Empty text stays empty.
std::string field(const Record& record, const char* key, const std::string& fallback = "") {
    const Record& value = member(record, key);
    return absent(value) ? fallback : plain_text(value);
}

// The field's text; the fallback when it is absent, null or empty.
std::string filled_field(const Record& record, const char* key, const std::string& fallback) {
    std::string text = field(record, key);
    return text.empty() ? fallback : text;
}

// A stored text as printed: cut to its field's limit, so that a text stored before the limits
// were enforced cannot make a cell taller than a page.
std::string printable(const Record& record, const char* key, const std::string& fallback = "") {
    return cut_to_limit(key, field(record, key, fallback));
}

// Anything to_number cannot read is printed as 0.0, just like a missing value.
double number_field(const Record& record, const char* key) {
    std::optional<double> number = to_number(member(record, key));
    return number ? *number : 0.0;
}

// Returns the leading bytes that hold at most `count` code points, so a multi-byte UTF-8 sequence
// is never split. For "₹12" with count 2 the result is the 4 bytes of "₹1". A shorter text is
// returned whole, and count 0 gives an empty string.
std::string first_code_points(std::string_view text, std::size_t count) {
    auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    for (std::size_t i = 0; i < count && offset < length; ++i) {
        UChar32 c;
        // U8_NEXT moves `offset` past one code point, or past one ill-formed sequence, and
        // `offset` is then the byte length kept.
        U8_NEXT(text.data(), offset, length, c);
    }
    return std::string(text.substr(0, static_cast<std::size_t>(offset)));
}

// One decimal, an exact half to the even digit (printf rounds the exact binary value that way).
std::string one_decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Two decimals, the whole rupees grouped in threes ("thousands": 1,234,567.50) or, the Indian
// way, the last three digits and then twos ("indian": 12,34,567.50).
std::string amount_text(double value, const std::string& grouping) {
    // fixed2 supplies the two-decimal text. The sign is split off so that grouping counts digits
    // only: -1234.5 becomes "-1,234.50".
    std::string plain = fixed2(value);
    bool negative = !plain.empty() && plain[0] == '-';
    std::string digits = plain.substr(negative ? 1 : 0);
    // The fraction is copied from the point onward, so fixed2's text must contain a decimal point.
    std::size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string grouped;
    bool indian = grouping == "indian";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::size_t left = whole.size() - i;  // digits from here to the end, this one included
        // Indian: a comma goes before the last three digits and then before every further pair.
        // For "1234567", commas fall where 6 and 3 digits remain... more precisely, where 5 and 3
        // digits remain, giving 12,34,567. Thousands: a comma goes wherever a multiple of three
        // digits remains, giving 1,234,567. No comma is ever put before the first digit.
        bool boundary = indian ? (left == 3 || (left > 3 && (left - 3) % 2 == 0)) : left % 3 == 0;
        if (i > 0 && boundary) grouped += ',';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + digits.substr(dot);
}

// What the layout prints, read once from the record and the print profile.
struct DocumentFacts {
    std::string number;
    std::string title;
    std::string against;  // a credit note's invoice: "Plovex/ABC/001/2026 dated 2026-12-16"
    // Stays true for invoices, credit notes and records without a doc_type; only other types print
    // as quotations.
    bool invoice = true;
    bool draft = false;
    std::string date;
    std::string move_date;
    std::string mode;
    std::string customer_name;
    std::string customer_address;
    std::string customer_state;
    std::string customer_phone;
    std::string customer_gstin;
    std::string customer_pan;
    std::string service;
    std::string origin;
    std::string destination;
    double subtotal = 0;
    double cgst = 0;
    double sgst = 0;
    double igst = 0;
    double total_tax = 0;
    double grand_total = 0;
    // Used for the tax labels when a document has no rate groups, such as a quotation.
    double gst_rate = 18;
    std::vector<RateGroup> rate_groups;  // the taxes rate by rate (invoices and credit notes)
    bool reverse_charge = false;         // the recipient pays the tax
    std::string place_code;              // the place of supply stored at issue, a state code
    std::string signature;
    // The verification payload's ts value: issued_at as stored, else the date part of created_at.
    std::string timestamp;
    // Defaults from the installation; generate_document_pdf replaces both fields with the print
    // profile's values.
    std::string verify_host = installation::VERIFY_HOST;
    std::string grouping = installation::DIGIT_GROUPING;
};

// Every printed value comes from here, with the defaults the layout expects already applied, so
// the block builders never touch the record for these fields.
DocumentFacts read_facts(const Record& doc) {
    DocumentFacts facts;
    // A record without a filled doc_number prints as number "DRAFT", and it is also treated as a
    // draft below.
    facts.number = is_filled(member(doc, "doc_number")) ? plain_text(member(doc, "doc_number")) : "DRAFT";
    const Record& type = member(doc, "doc_type");
    bool credit_note = plain_text(type) == "CREDIT_NOTE";
    // A missing doc_type counts as an invoice; any other text, such as a quotation type, makes the
    // document a quotation.
    facts.invoice = absent(type) || plain_text(type) == "INVOICE" || credit_note;
    facts.title = credit_note ? "CREDIT NOTE" : facts.invoice ? "TAX INVOICE" : "RELOCATION QUOTATION";
    // A credit note names the invoice it is against, by its number and date.
    if (credit_note && is_filled(member(doc, "against_doc_number")))
        facts.against = plain_text(member(doc, "against_doc_number")) + " dated " +
                        plain_text(member(doc, "against_doc_date"));
    // A document is a draft when its status says so or when it has no number, so an issued status
    // without a number still prints as a draft.
    facts.draft = plain_text(member(doc, "status")) == "DRAFT" || !is_filled(member(doc, "doc_number"));

    // issued_at is preferred over created_at. When neither is filled, the date and the stored date
    // are both empty.
    std::string stamp = is_filled(member(doc, "issued_at"))    ? plain_text(member(doc, "issued_at"))
                        : is_filled(member(doc, "created_at")) ? plain_text(member(doc, "created_at"))
                                                               : "";
    // People read the local calendar date; the signed values keep the stored UTC text.
    facts.date = stamp.empty() ? "" : local_date_of(stamp);
    // This is the text before 'T'. When the stamp has no 'T', find gives npos and the whole stamp
    // is kept.
    std::string stored_date = stamp.substr(0, stamp.find('T'));
    facts.move_date = printable(doc, "move_date", "As Agreed");
    facts.mode = unicode_upper(filled_field(doc, "mode", "Road"));

    facts.customer_name = printable(doc, "customer_name");
    facts.customer_address = printable(doc, "customer_address");
    facts.customer_state = printable(doc, "customer_state");
    facts.customer_phone = printable(doc, "customer_phone");
    facts.customer_gstin = printable(doc, "customer_gstin", "N/A");
    facts.customer_pan = printable(doc, "customer_pan", "N/A");
    facts.service = printable(doc, "relocation_type", "Domestic Relocation");
    facts.origin = printable(doc, "origin", "N/A");
    facts.destination = printable(doc, "destination", "N/A");

    facts.subtotal = number_field(doc, "subtotal");
    facts.cgst = number_field(doc, "cgst_amount");
    facts.sgst = number_field(doc, "sgst_amount");
    facts.igst = number_field(doc, "igst_amount");
    facts.total_tax = number_field(doc, "total_tax");
    double total = number_field(doc, "total_amount");
    // A missing or zero total_amount is rebuilt from its parts: subtotal 1000 plus tax 180 gives
    // 1180.
    facts.grand_total = total != 0 ? total : facts.subtotal + facts.total_tax;
    double rate = number_field(doc, "gst_rate");
    // A missing or zero gst_rate reads as 18.
    facts.gst_rate = rate != 0 ? rate : 18;
    const Record& reverse = member(doc, "reverse_charge");
    // Any filled value turns reverse charge on, except the strings "0" and "false".
    facts.reverse_charge =
        is_filled(reverse) && !(reverse.is_string() && (reverse == "0" || reverse == "false"));
    // Quotations get no rate groups, so their totals use gst_rate and they print no rate summary
    // unless reverse charge is set.
    if (facts.invoice) facts.rate_groups = document_rate_groups(doc, facts.reverse_charge);
    facts.place_code = printable(doc, "place_of_supply");

    // An unsigned document carries "PENDING" as its signature in the payload and in the caption
    // under the QR code.
    facts.signature = is_filled(member(doc, "signature")) ? plain_text(member(doc, "signature")) : "PENDING";
    facts.timestamp =
        is_filled(member(doc, "issued_at")) ? plain_text(member(doc, "issued_at")) : stored_date;
    return facts;
}

// The QR text is: base URL, "/verify?doc=", the percent-encoded number, then total (two decimals),
// ts and sig as they stand. verification_payload returns the same string, so a stored payload
// matches the printed QR for the same base URL.
std::string payload_of(const DocumentFacts& facts, const std::string& verify_base_url) {
    return verify_base_url + "/verify?doc=" + percent_encode_number(facts.number) +
           "&total=" + fixed2(facts.grand_total) + "&ts=" + facts.timestamp + "&sig=" + facts.signature;
}

// A line item as printed.
struct ItemRow {
    std::string description;
    std::string sac;
    std::string qty;
    double rate = 0;
    double amount = 0;
};

// Quantity in its own form: 3, 2.5, 2.0, or the text as given.
std::string qty_text(const Record& qty) {
    if (absent(qty)) return "1";
    // Floats go through round_trip_float_text, so 2.0 keeps its ".0" and 2.5 prints as 2.5.
    // Integers and strings print via plain_text.
    if (qty.is_number_float()) return round_trip_float_text(qty.get<double>());
    return plain_text(qty);
}

// Reads one item with its printed defaults: "Relocation Services" as the description and SAC
// 996511.
ItemRow read_item(const Record& item) {
    ItemRow row;
    row.description = printable(item, "description", "Relocation Services");
    row.sac = printable(item, "sac", "996511");
    const Record& qty = member(item, "qty");
    row.qty = qty_text(qty);
    row.rate = number_field(item, "rate");
    row.amount = number_field(item, "amount");
    // The amount is recomputed only when the stored one is missing or zero. It is quantity × rate,
    // with a missing quantity counting as 1 and an unreadable one as 0. For qty 2.5 and rate 4000
    // the amount is 10000.
    if (row.amount == 0) {
        std::optional<double> quantity = absent(qty) ? std::optional<double>(1.0) : to_number(qty);
        row.amount = quantity.value_or(0.0) * row.rate;
    }
    return row;
}

// ---------------------------------------------------------------------------------------------
// The document story

Run body(std::string text, bool bold = false) {
    // Body text: 9 pt, dark, regular unless bold is asked for.
    return Run{std::move(text), BODY_SIZE, bold, TEXT_DARK};
}

Run small(std::string text, double size, Color color, bool bold = false) {
    return Run{std::move(text), size, bold, color};
}

Flowable paragraph(std::vector<Run> runs, double leading = BODY_LEADING, Align align = Align::Left) {
    return Flowable{Paragraph(std::move(runs), leading, align)};
}

// A table text cell: Helvetica 10 pt on 12 pt, black, on one line.
Flowable cell_text(std::string text, Align align, double size = CELL_TEXT_SIZE, bool bold = false,
                   Color color = BLACK) {
    return Flowable{Paragraph({Run{std::move(text), size, bold, color}}, BODY_LEADING, align, true)};
}

Flowable spacer(double height) {
    return Flowable{Spacer{height}};
}

Cell cell(Story content, VAlign valign, Padding padding, std::optional<Color> background = std::nullopt) {
    return Cell{std::move(content), valign, padding, background};
}

// The decoded images shared by the layout blocks. A null pointer means the matching box or row is
// left out. logo, signature, upi and irn are optional; generate_document_pdf always sets qr or
// throws.
struct Images {
    SurfacePtr logo;
    SurfacePtr signature;
    SurfacePtr qr;
    SurfacePtr upi;  // the payment QR, when the invoice has one
    std::string upi_caption;
    SurfacePtr irn;  // the registration portal's signed QR code, when the document is registered
    std::string irn_caption;
};

// "Karnataka (29)" for a state of the list, the text as it stands otherwise.
std::string with_state_code(const std::string& state) {
    const GstState* found = gst_state_of(state);
    return found ? found->name + " (" + found->code + ")" : state;
}

// A two-column table, 330 + 190 = 520 pt, matching the 520-pt bar under it. The logo is scaled to
// fit a 150 × 55 pt box.
Flowable header_block(const DocumentFacts& facts, const CompanyProfile& company, const Images& images) {
    Story left;
    if (images.logo) {
        auto [width, height] = fitted_size(cairo_image_surface_get_width(images.logo.get()),
                                           cairo_image_surface_get_height(images.logo.get()), 150, 55);
        left.push_back(Flowable{ImageBox{images.logo, width, height}});
        left.push_back(spacer(4));
    }
    left.push_back(
        paragraph({body(company.legal_name + "\n", true), small(company.address + "\n", 8, TEXT_MUTED),
                   small("Tel: " + company.phones + " | Email: " + company.email + "\n", 8, TEXT_MUTED),
                   small("Web: " + company.website + " | GSTIN: " + company.gstin + " | PAN: " + company.pan +
                             " | State: " + with_state_code(company.state),
                         8, TEXT_MUTED)}));

    auto label = [](const std::string& text) { return small(text, 8, TEXT_MUTED); };
    auto value = [](const std::string& text) { return small(text, 8, TEXT_MUTED, true); };
    // Without a referenced invoice, the "Against Invoice" label and value are empty runs, so no
    // blank line is printed. The right column is set right-aligned on 14-pt lines.
    Story right{paragraph(
        {small(facts.title + "\n", 16, NAVY, true), small("#" + facts.number + "\n", 10, BLUE, true),
         label("Date: "), value(facts.date + "\n"), label(facts.against.empty() ? "" : "Against Invoice: "),
         value(facts.against.empty() ? "" : facts.against + "\n"), label("Move Date: "),
         value(facts.move_date + "\n"), label("Mode: "), value(facts.mode)},
        14, Align::Right)};

    Padding padding{0, 0, 3, 8};
    Table table;
    table.columns = {330, 190};
    table.rows.push_back(
        {cell(std::move(left), VAlign::Top, padding), cell(std::move(right), VAlign::Top, padding)});
    return Flowable{std::move(table)};
}

// Two shaded panels, 270 + 250 = 520 pt: the customer on the left and the route on the right. The
// address line is left out when it is empty.
Flowable panel_block(const DocumentFacts& facts, const CompanyProfile& company) {
    std::vector<Run> billed{body("BILLED TO / CONVOYEE:\n", true), body(facts.customer_name + "\n", true)};
    if (!facts.customer_address.empty()) billed.push_back(body(facts.customer_address + "\n"));
    billed.push_back(
        body("State: " + with_state_code(facts.customer_state) + " | Phone: " + facts.customer_phone + "\n"));
    billed.push_back(body("GSTIN: " + facts.customer_gstin + " | PAN: " + facts.customer_pan));

    // The place stored at issue; else, as before, the customer's state, and for a document without
    // one the company's own state.
    const GstState* stored_place = gst_state_of(facts.place_code);
    std::string place = stored_place                   ? stored_place->name + " (" + stored_place->code + ")"
                        : facts.customer_state.empty() ? with_state_code(company.state)
                                                       : with_state_code(facts.customer_state);
    std::vector<Run> route{body("RELOCATION & ROUTE DETAILS:\n", true),
                           body("Service: "),
                           body(facts.service + "\n", true),
                           body("Origin: "),
                           body(facts.origin + "\n", true),
                           body("Destination: "),
                           body(facts.destination + "\n", true),
                           body("Place of Supply: "),
                           body(place, true)};

    Padding padding{10, 10, 8, 8};
    Table table;
    table.columns = {270, 250};
    table.rows.push_back({cell({paragraph(std::move(billed))}, VAlign::Top, padding, LIGHT_BG),
                          cell({paragraph(std::move(route))}, VAlign::Top, padding, LIGHT_BG)});
    table.grid = LineStyle{0.5, BORDER_COLOR};
    return Flowable{std::move(table)};
}

// Columns: 24 + 246 + 60 + 50 + 70 + 70 = 520 pt. The header row is bold white 9-pt text on navy.
// Only the description wraps; every other cell stays on one line.
Flowable items_block(const Record& items, const std::string& grouping) {
    Table table;
    table.columns = {24, 246, 60, 50, 70, 70};
    table.grid = LineStyle{0.5, BORDER_COLOR};

    const std::pair<const char*, Align> headers[] = {
        {"#", Align::Left},     {"Service Description", Align::Left}, {"SAC Code", Align::Left},
        {"Qty", Align::Center}, {"Rate (₹)", Align::Right},           {"Amount (₹)", Align::Right}};
    Padding header_padding{6, 6, 6, 6};
    std::vector<Cell> header;
    for (const auto& [text, align] : headers)
        header.push_back(
            cell({cell_text(text, align, BODY_SIZE, true, WHITE)}, VAlign::Middle, header_padding, NAVY));
    table.rows.push_back(std::move(header));

    Padding padding{6, 6, 5, 5};
    std::size_t number = 0;
    // When items is not an array, the table has only its header row. Rows are numbered from 1 in
    // record order.
    if (items.is_array()) {
        for (const Record& item : items) {
            ItemRow row = read_item(item);
            table.rows.push_back({
                cell({cell_text(std::to_string(++number), Align::Center)}, VAlign::Middle, padding),
                cell({paragraph({body(row.description)})}, VAlign::Middle, padding),
                cell({cell_text(row.sac, Align::Center)}, VAlign::Middle, padding),
                cell({cell_text(row.qty, Align::Center)}, VAlign::Middle, padding),
                cell({cell_text(amount_text(row.rate, grouping), Align::Right)}, VAlign::Middle, padding),
                cell({cell_text(amount_text(row.amount, grouping), Align::Right)}, VAlign::Middle, padding),
            });
        }
    }
    return Flowable{std::move(table)};
}

// 130 + 90 = 220 pt, which fills the right column of summary_block. Each row is a label and a
// right-aligned "₹ " amount.
Flowable totals_table(const DocumentFacts& facts) {
    Table table;
    table.columns = {130, 90};
    Padding padding{6, 6, 3, 3};
    auto row = [&](const std::string& label, double amount) {
        table.rows.push_back({cell({paragraph({body(label)})}, VAlign::Bottom, padding),
                              cell({cell_text("₹ " + amount_text(amount, facts.grouping), Align::Right)},
                                   VAlign::Bottom, padding)});
    };
    row("Taxable Subtotal:", facts.subtotal);
    // Tax lines are given rate by rate only when there are several rates and no reverse charge.
    // The per-group amounts are in paise. Example: groups at 5% and 18%, intra-state, print CGST
    // (2.5%), SGST (2.5%), CGST (9.0%) and SGST (9.0%).
    if (facts.rate_groups.size() > 1 && !facts.reverse_charge) {
        for (const RateGroup& group : facts.rate_groups) {
            std::string half_rate = one_decimal(group.rate / 2);
            if (group.cgst > 0) row("CGST (" + half_rate + "%):", from_paise(group.cgst));
            if (group.sgst > 0) row("SGST (" + half_rate + "%):", from_paise(group.sgst));
            if (group.igst > 0) row("IGST (" + one_decimal(group.rate) + "%):", from_paise(group.igst));
        }
    } else {
        // A single rate group supplies the rate; otherwise gst_rate is used. For 18 the halves
        // print as "9.0%". Only taxes above zero get a line.
        double rate = facts.rate_groups.size() == 1 ? facts.rate_groups.front().rate : facts.gst_rate;
        std::string half_rate = one_decimal(rate / 2);
        if (facts.cgst > 0) row("CGST (" + half_rate + "%):", facts.cgst);
        if (facts.sgst > 0) row("SGST (" + half_rate + "%):", facts.sgst);
        if (facts.igst > 0) row("IGST (" + one_decimal(rate) + "%):", facts.igst);
    }
    // A quotation with no tax shows a zero "Estimated GST (18%)" line.
    if (!facts.invoice && facts.total_tax == 0) row("Estimated GST (18%):", 0.0);
    table.rows.push_back(
        {cell({paragraph({small("Total Amount:", 11, NAVY, true)})}, VAlign::Bottom, padding),
         cell(
             {cell_text("₹ " + amount_text(facts.grand_total, facts.grouping), Align::Right, 11, true, NAVY)},
             VAlign::Bottom, padding)});
    // The total row is last, and the table always has at least the subtotal and total rows, so
    // last − 1 is the row above it. That row gets a thin rule under it, and the total a 1.5-pt
    // blue one.
    std::size_t last = table.rows.size() - 1;
    table.below.push_back({last - 1, LineStyle{0.5, BORDER_COLOR}});
    table.below.push_back({last, LineStyle{1.5, BLUE}});
    return Flowable{std::move(table)};
}

// The taxes rate by rate: taxable value and CGST and SGST, or IGST, of each rate. On reverse
// charge, the tax the recipient pays, under the line the law asks for.
Flowable rate_summary_block(const DocumentFacts& facts) {
    // If any group has CGST or SGST, the table has four 130-pt columns (rate, taxable, CGST,
    // SGST); otherwise three columns of 170 + 175 + 175 with IGST.
    bool state_taxes = std::any_of(facts.rate_groups.begin(), facts.rate_groups.end(),
                                   [](const RateGroup& group) { return group.cgst != 0 || group.sgst != 0; });
    Padding padding{6, 6, 2, 2};
    Table table;
    auto text = [&](const std::string& value, Align align, bool bold = false) {
        return cell({cell_text(value, align, 8, bold)}, VAlign::Middle, padding);
    };
    auto money = [&](long long paise, bool bold = false) {
        return text(amount_text(from_paise(paise), facts.grouping), Align::Right, bold);
    };
    std::vector<Cell> head{text("GST rate", Align::Left, true), text("Taxable value", Align::Right, true)};
    if (state_taxes) {
        table.columns = {130, 130, 130, 130};
        head.push_back(text("CGST", Align::Right, true));
        head.push_back(text("SGST", Align::Right, true));
    } else {
        table.columns = {170, 175, 175};
        head.push_back(text("IGST", Align::Right, true));
    }
    table.rows.push_back(std::move(head));
    // Adds up the paise of every group for the bold Total row.
    RateGroup sum;
    for (const RateGroup& group : facts.rate_groups) {
        std::vector<Cell> row{text(one_decimal(group.rate) + "%", Align::Left), money(group.taxable)};
        if (state_taxes) {
            row.push_back(money(group.cgst));
            row.push_back(money(group.sgst));
        } else {
            row.push_back(money(group.igst));
        }
        table.rows.push_back(std::move(row));
        sum.taxable += group.taxable;
        sum.cgst += group.cgst;
        sum.sgst += group.sgst;
        sum.igst += group.igst;
    }
    std::vector<Cell> total_row{text("Total", Align::Left, true), money(sum.taxable, true)};
    if (state_taxes) {
        total_row.push_back(money(sum.cgst, true));
        total_row.push_back(money(sum.sgst, true));
    } else {
        total_row.push_back(money(sum.igst, true));
    }
    table.rows.push_back(std::move(total_row));
    table.grid = LineStyle{0.5, BORDER_COLOR};
    std::string title = "Tax summary by rate";
    if (facts.reverse_charge)
        title =
            "Tax payable on reverse charge: Yes (the recipient pays the tax below; this invoice charges "
            "none)";
    // The title and the table are wrapped together in one KeepTogether.
    return Flowable{KeepTogether{{paragraph({body(title + "\n", true)}), Flowable{std::move(table)}}}};
}

// 300 + 220 pt: the amount in words and the bank details on the left, the totals table on the
// right.
Flowable summary_block(const DocumentFacts& facts, const CompanyProfile& company, const std::string& words) {
    Story left{
        paragraph({body("Amount in Words:\n", true), body(words)}), spacer(6),
        paragraph({body("Bank Remittance Details:\n", true), small(company.bank_details, 8, BANK_TEXT)})};
    Padding padding{0, 0, 3, 3};
    Table table;
    table.columns = {300, 220};
    table.rows.push_back(
        {cell(std::move(left), VAlign::Top, padding), cell({totals_table(facts)}, VAlign::Top, padding)});
    return Flowable{std::move(table)};
}

// A 260 + 260 pt table: stacked QR rows on the left and the signatory on the right, all held in
// one KeepTogether.
Flowable verification_block(const DocumentFacts& facts, const CompanyProfile& company, const Images& images) {
    Padding inner_padding{0, 0, 3, 3};
    Table qr_table;
    qr_table.columns = {85, 175};
    // The caption shows only the first 20 code points of the signature, followed by "...".
    std::string caption = std::string("Scan to verify authenticity via Ed25519 digital signature on ") +
                          facts.verify_host + ".\nDoc ID: " + facts.number +
                          "\nSig: " + first_code_points(facts.signature, 20) + "...";
    // Each QR code is drawn 79.2 pt (1.1 inch) square. The verification row is always present; the
    // e-invoice and payment rows follow only when their images exist.
    qr_table.rows.push_back(
        {cell({Flowable{ImageBox{images.qr, 79.2, 79.2, true}}}, VAlign::Middle, inner_padding),
         cell({paragraph({body("Cryptographic Verification QR\n", true), small(caption, 7, TEXT_MUTED)})},
              VAlign::Middle, inner_padding)});
    if (images.irn)
        qr_table.rows.push_back(
            {cell({Flowable{ImageBox{images.irn, 79.2, 79.2, true}}}, VAlign::Middle, inner_padding),
             cell({paragraph({body("E-invoice (signed QR code)\n", true),
                              small(images.irn_caption, 7, TEXT_MUTED)})},
                  VAlign::Middle, inner_padding)});
    if (images.upi)
        qr_table.rows.push_back(
            {cell({Flowable{ImageBox{images.upi, 79.2, 79.2, true}}}, VAlign::Middle, inner_padding),
             cell({paragraph({body("Scan to pay\n", true), small(images.upi_caption, 7, TEXT_MUTED)})},
                  VAlign::Middle, inner_padding)});

    Story signatory;
    if (images.signature) {
        auto [width, height] = fitted_size(cairo_image_surface_get_width(images.signature.get()),
                                           cairo_image_surface_get_height(images.signature.get()), 110, 45);
        // Above the signatory's name, which is right-aligned.
        signatory.push_back(Flowable{ImageBox{images.signature, width, height, false, Align::Right}});
    } else {
        // With no signature image, 35 pt of blank space stays above the signatory's name.
        signatory.push_back(spacer(35));
    }
    signatory.push_back(paragraph(
        {body("For " + company.legal_name + "\n", true), small("Authorized Signatory", 8, TEXT_MUTED)},
        BODY_LEADING, Align::Right));

    Padding padding{0, 0, 0, 3};
    Table table;
    table.columns = {260, 260};
    table.rows.push_back({cell({Flowable{std::move(qr_table)}}, VAlign::Bottom, padding),
                          cell(std::move(signatory), VAlign::Bottom, padding)});
    return Flowable{KeepTogether{{Flowable{std::move(table)}}}};
}

// What is left to pay on an issued invoice: its balance due when the record carries one, else its
// total.
long long payable_paise(const Record& doc, const DocumentFacts& facts) {
    const Record& balance = member(doc, "balance_due");
    // balance_due is used only when it is a number, so a text or null balance falls back to the
    // grand total.
    return to_paise(balance.is_number() ? balance.get<double>() : facts.grand_total);
}

// An issued, standing tax invoice with something left to pay carries a UPI payment QR for that
// amount; a reprint after a receipt shows the new balance, and nothing else changes.
// The e-invoice registration: the portal's signed QR code and its IRN, acknowledgement number and
// date, printed beside the program's own verification QR.
void add_registration_qr(Images& images, const Record& doc) {
    const Record& registered = member(doc, "einvoice");
    // Needs an einvoice object with a non-empty signed_qr; otherwise there is no e-invoice row.
    if (!registered.is_object() || plain_text(member(registered, "signed_qr")).empty()) return;
    QrImage signed_code = make_qr_image(plain_text(registered["signed_qr"]));
    // The QR code is made as PNG bytes and decoded into a surface. A failure to decode throws and
    // stops the whole print.
    images.irn = decode_png(signed_code.png);
    if (!images.irn) throw std::runtime_error("Cannot read back the e-invoice QR image");
    images.irn_caption = "IRN: " + plain_text(member(registered, "irn")) +
                         "\nAck No: " + plain_text(member(registered, "ack_no")) +
                         "\nAck Date: " + plain_text(member(registered, "ack_date"));
}

void add_payment_qr(Images& images, const Record& doc, const DocumentFacts& facts,
                    const CompanyProfile& company, const std::string& upi_id) {
    // Only a doc_type of exactly "INVOICE" qualifies, so credit notes and records without a type
    // never carry a payment QR, even though read_facts treats them as invoices.
    bool invoice = plain_text(member(doc, "doc_type")) == "INVOICE";
    if (upi_id.empty() || !invoice || facts.draft || plain_text(member(doc, "status")) != "ISSUED") return;
    long long paise = payable_paise(doc, facts);
    // Nothing is owed, as on a settled invoice or a credit balance, so no payment QR is added.
    if (paise <= 0) return;
    QrImage payment =
        make_qr_image(upi_payment_link(upi_id, company.legal_name, paise, "Invoice " + facts.number));
    images.upi = decode_png(payment.png);
    if (!images.upi) throw std::runtime_error("Cannot read back the payment QR image");
    images.upi_caption = "UPI: " + upi_id + "\nAmount: " + rupees_text(paise) + "\nInvoice " + facts.number;
}

// Stacks the blocks top to bottom with fixed gaps; a 520 × 2 pt blue bar separates the header from
// the panels.
Story document_story(const Record& doc, const DocumentFacts& facts, const CompanyProfile& company,
                     const Images& images, const std::string& words) {
    Story story;
    story.push_back(header_block(facts, company, images));
    story.push_back(spacer(8));
    story.push_back(Flowable{Bar{520, 2, BLUE}});
    story.push_back(spacer(10));
    story.push_back(panel_block(facts, company));
    story.push_back(spacer(12));
    story.push_back(items_block(member(doc, "items"), facts.grouping));
    story.push_back(spacer(10));
    story.push_back(summary_block(facts, company, words));
    // Printed where there is tax to show by rate: a document without tax has nothing to add.
    bool taxed = std::any_of(facts.rate_groups.begin(), facts.rate_groups.end(),
                             [](const RateGroup& group) { return group.tax() != 0; });
    // A single untaxed rate with no reverse charge shows no summary, but two untaxed rates still
    // do.
    if (taxed || facts.reverse_charge || facts.rate_groups.size() > 1) {
        story.push_back(spacer(8));
        story.push_back(rate_summary_block(facts));
    }
    story.push_back(spacer(15));
    story.push_back(verification_block(facts, company, images));
    return story;
}

// The terms pages: the given terms, or the program's own when they are not in the expected form.
Story terms_story(const CompanyProfile& company, const std::string& verify_host, const Record& given) {
    // Anything but an object with a string title and a clauses array is replaced whole by
    // builtin_terms().
    bool usable =
        given.is_object() && member(given, "title").is_string() && member(given, "clauses").is_array();
    const Record terms = usable ? given : builtin_terms();
    Story story;
    story.push_back(paragraph({small(plain_text(terms["title"]), 14, NAVY, true)}, 13));
    story.push_back(spacer(4));
    story.push_back(paragraph({small(company.legal_name + "  \u00B7  " + verify_host, 8, TEXT_MUTED)}, 10));
    story.push_back(spacer(10));
    bool first = true;
    for (const Record& clause : terms["clauses"]) {
        // Clauses are separated by 8 pt; there is no gap before the first. A clause without a
        // heading prints its text alone.
        if (!first) story.push_back(spacer(8));
        first = false;
        std::string heading = field(clause, "heading");
        if (heading.empty())
            story.push_back(paragraph({body(field(clause, "text"))}));
        else
            story.push_back(paragraph({body(heading + "\n", true), body(field(clause, "text"))}));
    }
    return story;
}

// ---------------------------------------------------------------------------------------------
// Output

struct Metadata {
    std::string title;
    std::string author;
    std::string created;  // ISO 8601; the moment of writing when empty
};

// The cairo write callback: closure is the std::string in render_pdf, and each chunk is appended
// in order.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One PDF of the canvases' pages, in order, each canvas numbering its own pages.
std::string render_pdf(const std::vector<NumberedCanvas*>& canvases, const Metadata& metadata) {
    std::string bytes;
    // The unique_ptr destroys the surface on every exit, including the throw below.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &bytes, PAGE_WIDTH, PAGE_HEIGHT),
        cairo_surface_destroy);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, metadata.title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, metadata.author.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Plovex Relocation");
    if (!metadata.created.empty())
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                       metadata.created.c_str());
    // All canvases draw onto the one surface, so their pages follow each other in the order given.
    for (NumberedCanvas* canvas : canvases) canvas->save(surface.get());
    // Finishing flushes the last output through append_bytes; only then are `bytes` complete and
    // the status final.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("Cannot write the PDF: ") +
                                 cairo_status_to_string(cairo_surface_status(surface.get())));
    return bytes;
}

// PageFlow draws the story onto the canvas, and finish must run before the canvas is returned.
// Callers hold layout_lock around the layout and the render.
NumberedCanvas lay_out(Story story) {
    NumberedCanvas canvas(PAGE_WIDTH, PAGE_HEIGHT);
    PageFlow flow(canvas, PAGE_WIDTH, PAGE_HEIGHT, MARGIN);
    flow.add_story(std::move(story));
    flow.finish();
    return canvas;
}

void write_console_line(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The flush makes the line appear at once, even when stdout is buffered.
    std::fflush(stdout);
}

void report_terms_failure(const std::string& error) {
    write_console_line("[PDF] Error merging admin terms PDF: " + error);
}

// The uploaded terms, opened; nothing when the file has no pages or cannot be read (reported).
std::shared_ptr<const OpenTermsPdf> open_terms(const fs::path& file) {
    std::string error;
    auto terms = open_terms_pdf(file, error);
    if (!error.empty()) report_terms_failure(error);
    return terms;
}

// The document pages followed by the terms pages, unchanged; nothing when the terms cannot be copied.
std::optional<std::string> append_terms(const std::string& document, const OpenTermsPdf& terms) {
    std::string error;
    auto merged = append_terms_pdf(document, terms, error);
    if (!merged) report_terms_failure(error);
    return merged;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// An unset or empty path is also false.
bool usable_file(const std::optional<fs::path>& path) {
    std::error_code error;
    return path && !path->empty() && fs::is_regular_file(*path, error);
}

// ---------------------------------------------------------------------------------------------
// File and folder names

constexpr std::string_view FORBIDDEN = "<>:\"/\\|?*";
constexpr std::size_t NAME_MAX_BYTES = 255;  // the longest name most file systems accept

// Control characters below U+0020 and the listed ASCII characters are rejected; every other code
// point, non-ASCII included, passes.
bool forbidden(UChar32 c) {
    return c < 0x20 || (c < 0x80 && FORBIDDEN.find(static_cast<char>(c)) != std::string_view::npos);
}

bool is_space(UChar32 c) {
    return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F);
}

// Code points of UTF-8 text; an invalid byte reads as U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
    std::vector<UChar32> points;
    auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(text.data(), offset, length, c);
        // U8_NEXT sets c to a negative value for an ill-formed sequence.
        points.push_back(c < 0 ? 0xFFFD : c);
    }
    return points;
}

// Stops before the first code point that would go past max_bytes, so the result never ends
// mid-sequence; code points U8_APPEND cannot encode are skipped. With max 5, "aé€" gives "aé" (1 +
// 2 bytes, since € would need 3 more).
std::string utf8(const std::vector<UChar32>& points, std::size_t max_bytes = std::string::npos) {
    std::string out;
    for (UChar32 c : points) {
        char buffer[4];
        int32_t length = 0;
        UBool failed = false;
        U8_APPEND(buffer, length, 4, c, failed);
        if (failed) continue;
        if (out.size() + static_cast<std::size_t>(length) > max_bytes) break;
        out.append(buffer, static_cast<std::size_t>(length));
    }
    return out;
}

// Reads the whole file. It throws when the file cannot be opened or the read fails partway.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Cannot read " + file.string());
    return bytes;
}

// The bytes written under a temporary name of its own in the target's folder; the caller renames
// the file. It is created as any document the user writes (0666 less the umask).
fs::path write_pending(const fs::path& target, const std::string& bytes) {
    // The process id plus a counter shared by all threads gives each call its own name, and O_EXCL
    // refuses a name that already exists.
    static std::atomic<unsigned long> serial{0};
    fs::path pending = target.parent_path() / (".printing-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(serial.fetch_add(1)) + ".tmp");
    int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    // Short writes continue from where they stopped, and EINTR retries. A zero write or any other
    // error ends the loop and is reported below.
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    int failure = done == bytes.size() ? 0 : errno;
    // An error from close also fails the write, because buffered data may not have reached the
    // file.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(pending.c_str());
        throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(failure));
    }
    return pending;
}

// "NAME (earlier print N).pdf" beside the target, with the first N not yet taken; the name is
// shortened before its ending when it would be too long for the file system.
fs::path earlier_print_name(const fs::path& target) {
    std::string stem = target.stem().string();
    std::string ending = target.extension().string();
    std::error_code error;
    for (int n = 1;; ++n) {
        // The mark is, for example, " (earlier print 2).pdf"; the first n whose name is free is
        // used.
        std::string mark = " (earlier print " + std::to_string(n) + ")" + ending;
        fs::path candidate =
            target.parent_path() / (utf8(code_points(stem), NAME_MAX_BYTES - mark.size()) + mark);
        bool taken = fs::exists(candidate, error);
        // An error while checking throws instead of being read as "free", which could overwrite a
        // file.
        if (error) throw fs::filesystem_error("Cannot keep the earlier print", candidate, error);
        if (!taken) return candidate;
    }
}

// A function-local static shared by all threads. It serializes the compare, link and rename steps
// of write_print.
std::mutex& print_files_lock() {
    static std::mutex lock;
    return lock;
}

// Puts the bytes in place under the target name. The earlier print of an issued document that
// holds other bytes (printed before, by another program version, or of a document that had the
// number before it) stays beside it under an "earlier print" name; a draft's is replaced.
void write_print(const fs::path& target, const std::string& bytes, bool keep_earlier) {
    // The bytes are written before the lock is taken, so a slow write does not hold up other
    // prints.
    fs::path pending = write_pending(target, bytes);
    try {
        std::lock_guard guard(print_files_lock());
        std::error_code error;
        if (keep_earlier && fs::is_regular_file(target, error)) {
            // Identical bytes leave the existing file alone. Issued documents carry a fixed
            // creation date, so a plain reprint lands here.
            if (file_bytes(target) == bytes) {
                fs::remove(pending, error);
                return;
            }
            fs::path earlier = earlier_print_name(target);
            // A second name for the earlier file, so the target name never stands empty.
            fs::create_hard_link(target, earlier, error);
            // When a hard link cannot be made, the file is copied. A copy failure throws, and the
            // catch below removes the pending file.
            if (error) fs::copy_file(target, earlier);
        }
        // The pending file is in the target's folder, so the rename replaces the target in one
        // step on the same file system.
        fs::rename(pending, target);
    } catch (...) {
        std::error_code error;
        fs::remove(pending, error);
        throw;
    }
}

}  // namespace

// An empty name becomes "Customer". Forbidden characters and white space act as separators: each
// run becomes one space, and runs at either end are dropped. "  A/B  Ltd " becomes "A B Ltd".
std::string sanitize_folder(std::string_view name) {
    if (name.empty()) name = "Customer";
    std::vector<UChar32> collapsed;
    bool pending_space = false;
    for (UChar32 c : code_points(name)) {
        if (forbidden(c) || is_space(c)) {
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) collapsed.push_back(' ');
        pending_space = false;
        collapsed.push_back(c);
    }
    // The name is cut to 80 code points, then to 255 bytes on a code-point boundary.
    if (collapsed.size() > 80) collapsed.resize(80);
    std::string folder = utf8(collapsed, NAME_MAX_BYTES);
    // "." and ".." would name the documents folder itself or its parent.
    if (folder.empty() || folder.find_first_not_of('.') == std::string::npos) return "Customer";
    return folder;
}

// An empty name becomes "document". Forbidden characters become '-', while spaces inside the name
// stay. Spaces and dots are trimmed from both ends. "Plovex/ABC/001" becomes "Plovex-ABC-001.pdf".
std::string sanitize_filename(std::string_view name) {
    if (name.empty()) name = "document";
    std::vector<UChar32> points;
    for (UChar32 c : code_points(name)) points.push_back(forbidden(c) ? '-' : c);
    auto trimmed = [](UChar32 c) { return c == ' ' || c == '.'; };
    while (!points.empty() && trimmed(points.back())) points.pop_back();
    std::size_t start = 0;
    while (start < points.size() && trimmed(points[start])) ++start;
    points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(start));

    std::vector<UChar32> ending{'.', 'p', 'd', 'f'};
    bool has_ending =
        points.size() >= 4 &&
        std::equal(ending.begin(), ending.end(), points.end() - 4, [](UChar32 wanted, UChar32 c) {
            // The ending is matched case-insensitively for the ASCII letters "pdf": the check
            // accepts the lower-case letter or its upper-case form, while the dot must match
            // exactly.
            return c == wanted || (wanted != '.' && c == wanted - 'a' + 'A');
        });
    // An ending that is already there is kept in its own case, such as ".PDF"; otherwise ".pdf" is
    // appended.
    if (has_ending) {
        ending.assign(points.end() - 4, points.end());
        points.resize(points.size() - 4);
    }
    // The cut shortens the name before its ending, so the file stays a .pdf file.
    if (points.size() > 116) points.resize(116);
    // 116 code points, then at most 251 bytes, plus the 4-byte ending keep the name within 255
    // bytes.
    std::string stem = utf8(points, NAME_MAX_BYTES - 4);
    return stem + utf8(ending);
}

// Uses read_facts' own defaults. The payload depends only on number, total, timestamp and
// signature, which the print profile never changes, so the string matches the printed QR code for
// the same base URL.
std::string verification_payload(const Record& doc, const std::string& verify_base_url) {
    return payload_of(read_facts(doc), verify_base_url);
}

fs::path generate_document_pdf(const Record& doc, const PrintProfile& profile, const fs::path& output_dir) {
    DocumentFacts facts = read_facts(doc);
    // The print profile's host and digit grouping replace the installation defaults that
    // read_facts set.
    facts.verify_host = profile.verify_host;
    facts.grouping = profile.digit_grouping;
    CompanyProfile company = read_company(profile.company);

    const Record& name = member(doc, "customer_name");
    // The folder is named from the raw customer name, not from the length-cut printed one; without
    // a name it is "Customer".
    fs::path folder = output_dir / sanitize_folder(absent(name) ? "Customer" : plain_text(name));
    fs::create_directories(folder);
    // The file is named after the document number, so a draft without a number is written as
    // "DRAFT.pdf" in its customer's folder.
    fs::path target = folder / sanitize_filename(facts.number);

    std::string words = number_to_words_inr(facts.grand_total);
    Images images;
    // The built-in logo is WebP; an uploaded one may be PNG (kept files have no extension, so the
    // bytes tell).
    if (usable_file(profile.logo))
        images.logo = file_bytes(*profile.logo).rfind("\x89PNG", 0) == 0 ? load_png(*profile.logo)
                                                                         : load_webp_cached(*profile.logo);
    // A draft binds no one: it is never signed.
    if (!facts.draft && usable_file(profile.signature)) images.signature = load_png(*profile.signature);
    // The verification QR encodes the same payload that verification_payload returns.
    QrImage qr = make_qr_image(payload_of(facts, profile.verify_base_url));
    images.qr = decode_png(qr.png);
    if (!images.qr) throw std::runtime_error("Cannot read back the verification QR image");
    add_payment_qr(images, doc, facts, company, profile.upi_id);
    add_registration_qr(images, doc);

    std::shared_ptr<const OpenTermsPdf> terms;
    // An unreadable or page-less terms file is reported and leaves terms null, which leads to the
    // built-in terms below.
    if (usable_file(profile.terms_pdf)) terms = open_terms(*profile.terms_pdf);

    // The metadata title is, for example, "TAX INVOICE 001", and the author is the company's legal
    // name.
    Metadata metadata{facts.title + " " + facts.number, company.legal_name, ""};
    // An issued document carries its issue time, so that printing it again gives the same bytes.
    if (!facts.draft)
        if (auto issued = parse_utc_timestamp(facts.timestamp))
            metadata.created = utc_timestamp_text(*issued).substr(0, 19) + "Z";
    auto document_pages = [&] {
        NumberedCanvas pages = lay_out(document_story(doc, facts, company, images, words));
        // Drafts get a watermark across their document pages; the terms pages do not.
        if (facts.draft) pages.set_watermark("DRAFT \u2014 not a tax invoice");
        return pages;
    };
    // The document with the built-in terms behind it, each numbering its own pages.
    auto with_builtin_terms = [&] {
        // The lock is held across both layouts and the combined render.
        auto lock = layout_lock();
        NumberedCanvas pages = document_pages();
        NumberedCanvas terms_pages = lay_out(terms_story(company, facts.verify_host, profile.builtin_terms));
        return render_pdf({&pages, &terms_pages}, metadata);
    };
    std::optional<std::string> bytes;
    // With uploaded terms, only the document pages are rendered under the lock; the merge runs
    // after the lock is released.
    if (terms) {
        std::string document;
        {
            auto lock = layout_lock();
            NumberedCanvas pages = document_pages();
            document = render_pdf({&pages}, metadata);
        }
        bytes = append_terms(document, *terms);
    }
    // Runs when there is no uploaded terms file and also when the merge failed, so every print
    // ends up with some terms.
    if (!bytes) bytes = with_builtin_terms();
    // Only issued documents keep a differing earlier print; a draft's file is replaced.
    write_print(target, *bytes, !facts.draft);
    return target;
}

// Builds a profile from the settings and the three paths. Every other profile field keeps
// PrintProfile's defaults, including the verify host, grouping, UPI id and built-in terms.
fs::path generate_document_pdf(const Record& doc, const Record& settings, const fs::path& output_dir,
                               const std::optional<fs::path>& logo_path,
                               const std::optional<fs::path>& terms_pdf_path,
                               const std::optional<fs::path>& signature_path) {
    PrintProfile profile;
    profile.company = company_profile(settings);
    profile.logo = logo_path;
    profile.terms_pdf = terms_pdf_path;
    profile.signature = signature_path;
    return generate_document_pdf(doc, profile, output_dir);
}

namespace {

// A running balance as the office reads it: "12,34,567.00 Dr" (owed to us) or "500.00 Cr".
std::string balance_text(double value, const std::string& grouping) {
    // Zero prints without Dr or Cr. A balance of −500 prints as "500.00 Cr".
    if (value == 0) return "0.00";
    return amount_text(std::fabs(value), grouping) + (value > 0 ? " Dr" : " Cr");
}

// Mirrors header_block in a 300 + 220 pt table. The company line shows only GSTIN and PAN, and the
// right column shows the customer and period taken from the statement's customer_name, from and
// to.
Flowable statement_header(const Record& statement, const CompanyProfile& company, const SurfacePtr& logo) {
    Story left;
    if (logo) {
        auto [width, height] = fitted_size(cairo_image_surface_get_width(logo.get()),
                                           cairo_image_surface_get_height(logo.get()), 150, 55);
        left.push_back(Flowable{ImageBox{logo, width, height}});
        left.push_back(spacer(4));
    }
    left.push_back(
        paragraph({body(company.legal_name + "\n", true), small(company.address + "\n", 8, TEXT_MUTED),
                   small("GSTIN: " + company.gstin + " | PAN: " + company.pan, 8, TEXT_MUTED)}));
    Story right{paragraph(
        {small("STATEMENT OF ACCOUNT\n", 14, NAVY, true),
         small(plain_text(statement["customer_name"]) + "\n", 10, BLUE, true),
         small("Period: ", 8, TEXT_MUTED),
         small(plain_text(statement["from"]) + " to " + plain_text(statement["to"]), 8, TEXT_MUTED, true)},
        14, Align::Right)};
    Table table;
    table.columns = {300, 220};
    Padding padding{0, 0, 3, 8};
    table.rows.push_back(
        {cell(std::move(left), VAlign::Top, padding), cell(std::move(right), VAlign::Top, padding)});
    return Flowable{std::move(table)};
}

// A table with a navy header row and one row per record; `columns` gives each column's heading,
// width and alignment.
struct Column {
    const char* heading;
    double width;
    Align align;
};

// Each row must hold at least as many values as there are columns, since values[i] is read for
// every column. The header is bold white 8-pt text on navy.
Flowable statement_table(const std::vector<Column>& columns,
                         const std::vector<std::vector<std::string>>& rows) {
    Table table;
    table.grid = LineStyle{0.5, BORDER_COLOR};
    std::vector<Cell> header;
    for (const auto& column : columns) {
        table.columns.push_back(column.width);
        header.push_back(cell({cell_text(column.heading, column.align, 8, true, WHITE)}, VAlign::Middle,
                              Padding{4, 4, 5, 5}, NAVY));
    }
    table.rows.push_back(std::move(header));
    for (const auto& values : rows) {
        std::vector<Cell> row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Particulars wrap; figures and numbers keep to one line.
            Flowable content = columns[i].align == Align::Left && columns[i].width > 100
                                   ? paragraph({small(values[i], 8, TEXT_DARK)}, 10)
                                   : cell_text(values[i], columns[i].align, 8);
            row.push_back(cell({std::move(content)}, VAlign::Middle, Padding{4, 4, 4, 4}));
        }
        table.rows.push_back(std::move(row));
    }
    return Flowable{std::move(table)};
}

Story statement_story(const Record& statement, const CompanyProfile& company, const SurfacePtr& logo,
                      const std::string& grouping) {
    // The amounts must be JSON numbers, because get<double> reads them directly.
    auto money = [&](const Record& value) { return amount_text(value.get<double>(), grouping); };
    // A zero debit or credit leaves its cell blank, so each entry shows only the side it moves.
    auto debit_or_credit = [&](const Record& value) { return value.get<double>() == 0 ? "" : money(value); };
    Story story{statement_header(statement, company, logo), spacer(10)};
    std::vector<std::vector<std::string>> rows;
    // The ledger opens with the opening balance dated at the start of the period and closes with
    // the period's total debit and credit and the closing balance. Its columns add up to 520 pt.
    rows.push_back({plain_text(statement["from"]), "", "", "Balance brought forward", "", "",
                    balance_text(statement["opening_balance"].get<double>(), grouping)});
    for (const auto& entry : statement["entries"])
        rows.push_back({plain_text(entry["date"]), plain_text(entry["kind"]), plain_text(entry["number"]),
                        plain_text(entry["particulars"]), debit_or_credit(entry["debit"]),
                        debit_or_credit(entry["credit"]),
                        balance_text(entry["balance"].get<double>(), grouping)});
    rows.push_back({plain_text(statement["to"]), "", "", "Closing balance", money(statement["total_debit"]),
                    money(statement["total_credit"]),
                    balance_text(statement["closing_balance"].get<double>(), grouping)});
    story.push_back(statement_table({{"Date", 58, Align::Left},
                                     {"Type", 58, Align::Left},
                                     {"Number", 96, Align::Left},
                                     {"Particulars", 128, Align::Left},
                                     {"Debit (₹)", 60, Align::Right},
                                     {"Credit (₹)", 60, Align::Right},
                                     {"Balance (₹)", 60, Align::Right}},
                                    rows));
    const Record& bills = statement["outstanding_bills"];
    story.push_back(spacer(14));
    story.push_back(paragraph({body("Bills outstanding on " + plain_text(statement["to"]), true)}));
    story.push_back(spacer(4));
    // With no open bills, a one-line note replaces the table and the story ends here.
    if (bills.empty()) {
        story.push_back(paragraph({small("None: every bill is settled.", 8, TEXT_MUTED)}));
        return story;
    }
    std::vector<std::vector<std::string>> open;
    for (const auto& bill : bills)
        open.push_back({plain_text(bill["doc_number"]), plain_text(bill["date"]),
                        plain_text(bill["due_date"]), std::to_string(bill["days_overdue"].get<long>()),
                        money(bill["total"]), money(bill["balance_due"])});
    // Columns 150 + 70 + 70 + 70 + 80 + 80 = 520 pt. days_overdue must be an integer value.
    story.push_back(statement_table({{"Invoice", 150, Align::Left},
                                     {"Date", 70, Align::Left},
                                     {"Due", 70, Align::Left},
                                     {"Days overdue", 70, Align::Right},
                                     {"Amount (₹)", 80, Align::Right},
                                     {"Balance due (₹)", 80, Align::Right}},
                                    open));
    return story;
}

}  // namespace

// Lays out a statement with the optional logo, under the same folder naming as documents. The file
// is named "Statement <from> to <to>.pdf".
fs::path generate_statement_pdf(const Record& statement, const PrintProfile& profile,
                                const fs::path& output_dir) {
    CompanyProfile company = read_company(profile.company);
    fs::path folder = output_dir / sanitize_folder(plain_text(statement["customer_name"]));
    fs::create_directories(folder);
    fs::path target = folder / sanitize_filename("Statement " + plain_text(statement["from"]) + " to " +
                                                 plain_text(statement["to"]));
    SurfacePtr logo;
    if (usable_file(profile.logo))
        logo = file_bytes(*profile.logo).rfind("\x89PNG", 0) == 0 ? load_png(*profile.logo)
                                                                  : load_webp_cached(*profile.logo);
    std::string bytes;
    {
        // The layout and the render run under layout_lock, as for documents.
        auto lock = layout_lock();
        NumberedCanvas pages = lay_out(statement_story(statement, company, logo, profile.digit_grouping));
        bytes =
            render_pdf({&pages}, Metadata{"Statement of account " + plain_text(statement["customer_name"]),
                                          company.legal_name, ""});
    }
    // Written whole with write_file_whole, not write_print, so an earlier statement with the same
    // name is not kept aside.
    write_file_whole(target, bytes);
    return target;
}

}  // namespace plovex
