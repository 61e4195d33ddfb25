/*
 * Lays out a period's GSTR-3B figures on one sheet in the order of the return: table 3.1 of
 * supplies, table 3.2 of inter-state supplies to unregistered persons, table 4 of input tax
 * credit, then the tax payable per head. `made` carries the return under "gstr3b", the period's
 * dates under "period" and the per-head payable figures under "tax_payable". Two lambdas share the
 * `row` counter, and each moves it down one row. headers writes a header row, and figures_row
 * writes a label with its amounts. So the sections follow each other in the order the calls are
 * made.
 */
#include "excel_export/gst_returns_export.hpp"

#include <string>
#include <vector>

#include "common/values.hpp"
#include "excel_export/xlsx_writer.hpp"

namespace plovex {
namespace {

// Any missing piece reads as 0: a head that is not an object, a missing key or a non-numeric
// value. A return that lacks a table still gives a full grid of zeros.
double figure(const Record& heads, const char* key) {
    return heads.is_object() && heads.contains(key) && heads[key].is_number() ? heads[key].get<double>()
                                                                              : 0.0;
}

}  // namespace

void write_gstr3b_xlsx(const Record& made, const std::filesystem::path& target, xlsx::Grouping grouping) {
    using namespace xlsx;
    Workbook book(target, grouping);
    Sheet sheet = book.add_sheet("GSTR-3B");
    const Style title{14, true, false, NAVY};
    const Style heading{11, true, false, NAVY};
    const Style header{0, true, false, WHITE, NAVY, Border::cell};
    const Style text{0, false, false, {}, {}, Border::cell};
    const Style amount = text.with_format(CURRENCY_FORMAT).with_align(Align::right, false);
    const Record& returned = made["gstr3b"];
    const Record& period = made["period"];
    sheet.column_width(0, 0, 62);
    sheet.column_width(1, 5, 16);
    // Title and subtitle take rows 1 and 2, and the tables start at row 4.
    sheet.text(1, 0, "GSTR-3B summary, " + plain_text(period["from"]) + " to " + plain_text(period["to"]),
               &title);
    sheet.text(
        2, 0,
        "GSTIN " + plain_text(returned["gstin"]) + ", return period " + plain_text(returned["ret_period"]));

    int row = 4;
    auto headers = [&](const std::vector<std::string>& names) {
        for (int col = 0; col < static_cast<int>(names.size()); ++col)
            sheet.text(row, col, names[col], &header);
        ++row;
    };
    // Amounts go into column 1 onward in the order of `keys`, so each key list must follow the
    // headings written above it.
    auto figures_row = [&](const std::string& label, const Record& heads,
                           const std::vector<const char*>& keys) {
        sheet.text(row, 0, label, &text);
        for (int i = 0; i < static_cast<int>(keys.size()); ++i)
            sheet.number(row, i + 1, figure(heads, keys[i]), &amount);
        ++row;
    };
    const std::vector<const char*> all_heads = {"txval", "iamt", "camt", "samt", "csamt"};

    // `row++` writes the section heading and moves on, so the header row comes straight under it.
    sheet.text(row++, 0, "3.1 Outward supplies and inward supplies liable to reverse charge", &heading);
    headers({"Nature of supplies", "Taxable value", "Integrated tax", "Central tax", "State/UT tax", "Cess"});
    const Record& supplies = returned["sup_details"];
    figures_row("(a) Outward taxable supplies (other than zero rated, nil rated and exempted)",
                supplies["osup_det"], all_heads);
    figures_row("(b) Outward taxable supplies (zero rated)", supplies["osup_zero"], all_heads);
    figures_row("(c) Other outward supplies (nil rated, exempted)", supplies["osup_nil_exmp"], all_heads);
    figures_row("(d) Inward supplies (liable to reverse charge)", supplies["isup_rev"], all_heads);
    figures_row("(e) Non-GST outward supplies", supplies["osup_nongst"], all_heads);

    ++row;
    sheet.text(row++, 0, "3.2 Inter-state supplies to unregistered persons", &heading);
    headers({"Place of supply (state code)", "Taxable value", "Integrated tax"});
    // One row per place of supply, labelled with its state code. Only the taxable value and the
    // integrated tax are read here.
    for (const auto& place : returned["inter_sup"]["unreg_details"])
        figures_row(plain_text(place["pos"]), place, {"txval", "iamt"});

    ++row;
    sheet.text(row++, 0, "4 Eligible input tax credit", &heading);
    // The second heading is left empty. all_heads still puts txval in column 1 under it, which
    // keeps the tax columns where they are in table 3.1.
    headers({"Details", "", "Integrated tax", "Central tax", "State/UT tax", "Cess"});
    const Record& credit = returned["itc_elg"];
    for (const auto& available : credit["itc_avl"])
        figures_row(available["ty"] == "ISRC" ? "(A)(3) Inward supplies liable to reverse charge"
                                              : "(A)(5) All other ITC",
                    available, all_heads);
    figures_row("(C) Net ITC available", credit["itc_net"], all_heads);

    ++row;
    sheet.text(row++, 0, "Tax payable", &heading);
    headers({"Tax", "Output tax", "Reverse charge", "Input credit", "Payable (credit when negative)"});
    const std::pair<const char*, const char*> heads[] = {
        {"igst", "Integrated tax"}, {"cgst", "Central tax"}, {"sgst", "State/UT tax"}};
    // The rows come in the order integrated, central, then state tax. Each row reads the same four
    // figures from its head under tax_payable.
    for (const auto& [key, label] : heads)
        figures_row(label, made["tax_payable"][key], {"output", "reverse_charge", "input_credit", "payable"});
    book.save();
}

}  // namespace plovex
