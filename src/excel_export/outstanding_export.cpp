/*
 * Turns an outstanding report record into rows shared by two writers. lines_of flattens the
 * parties into Line values of seven texts and four figures. write_outstanding_csv prints those
 * lines as text fields with two decimals, and write_outstanding_xlsx writes them as styled cells.
 * Both writers then add a Total row taken from report["totals"]["total"] and a Ledger balance row,
 * so the CSV and the workbook show the same lines in the same order.
 */
#include "excel_export/outstanding_export.hpp"

#include <string>
#include <vector>

#include "common/csv.hpp"
#include "common/money.hpp"
#include "common/values.hpp"
#include "excel_export/xlsx_writer.hpp"

namespace plovex {
namespace {

// The first seven headings match Line::texts and the last four match Line::figures; the workbook's
// SUM over column K (index 10) relies on Balance being the last column.
const std::vector<std::string> HEADINGS = {"Party",    "Line",         "Number",     "Date",
                                           "Due date", "Days overdue", "Age (days)", "Amount",
                                           "Paid",     "Credited",     "Balance"};

// Any other key, including an empty or missing bucket, falls through to "over 90".
const char* bucket_label(const std::string& bucket) {
    if (bucket == "b0_30") return "0-30";
    if (bucket == "b31_60") return "31-60";
    if (bucket == "b61_90") return "61-90";
    return "over 90";
}

// One text or number per column; an empty text leaves the cell blank.
struct Line {
    std::vector<std::string> texts;  // Party .. Age
    std::vector<Record> figures;     // Amount, Paid, Credited, Balance (null: blank)
};

// Each party gives its bills first, then either its itemised advances or one "Advances paid"
// total, then its own on-account entries. Report-level on-account entries come last under the
// party name "On account". Advances are negated so they reduce the Balance column, while
// on-account amounts go into Balance unchanged.
std::vector<Line> lines_of(const Record& report) {
    std::vector<Line> lines;
    auto on_account = [&](const std::string& party, const Record& entries) {
        for (const auto& entry : entries)
            lines.push_back({{party, "On account", plain_text(entry["voucher_number"]),
                              plain_text(entry["date"]), "", "", ""},
                             {nullptr, nullptr, nullptr, entry["amount"]}});
    };
    for (const auto& party : report["parties"]) {
        std::string name = plain_text(party["party"]);
        for (const auto& bill : party["bills"]) {
            // A bill's doc_number is used when present, otherwise its voucher_number.
            std::string number =
                plain_text(bill.contains("doc_number") ? bill["doc_number"] : bill["voucher_number"]);
            lines.push_back(
                {{name, "Bill", number, plain_text(bill["date"]), plain_text(bill["due_date"]),
                  std::to_string(bill["days_overdue"].get<long>()), bucket_label(plain_text(bill["bucket"]))},
                 {bill["total"], bill["paid"], bill.contains("credited") ? bill["credited"] : Record(),
                  bill["balance_due"]}});
        }
        // The itemised advances array takes precedence; the single total line is written only when
        // there is no such array and advances_total is a nonzero number.
        if (party.contains("advances") && party["advances"].is_array()) {
            for (const auto& advance : party["advances"])
                lines.push_back({{name, "Advance", plain_text(advance["receipt_number"]),
                                  plain_text(advance["date"]), "", "", ""},
                                 {nullptr, nullptr, nullptr, -advance["unallocated"].get<double>()}});
        } else if (party["advances_total"].is_number() && party["advances_total"].get<double>() != 0) {
            lines.push_back({{name, "Advances paid", "", "", "", "", ""},
                             {nullptr, nullptr, nullptr, -party["advances_total"].get<double>()}});
        }
        if (party.contains("on_account") && party["on_account"].is_array())
            on_account(name, party["on_account"]);
    }
    if (report.contains("on_account") && report["on_account"].is_array())
        on_account("On account", report["on_account"]);
    return lines;
}

// A null or any other non-number prints as an empty field rather than 0.00.
std::string money(const Record& value) {
    return value.is_number() ? fixed2(value.get<double>()) : "";
}

}  // namespace

void write_outstanding_csv(const Record& report, const std::filesystem::path& target) {
    CsvWriter csv(target);
    csv.record({"Outstanding as of " + plain_text(report["as_of"])});
    csv.record(HEADINGS);
    for (const auto& line : lines_of(report)) {
        std::vector<std::string> fields = line.texts;
        for (const auto& figure : line.figures) fields.push_back(money(figure));
        csv.record(fields);
    }
    const Record& totals = report["totals"];
    // "Total" plus nine empty fields puts the amount in the eleventh column, under Balance.
    csv.record({"Total", "", "", "", "", "", "", "", "", "", money(totals["total"])});
    csv.record({"Ledger balance", "", "", "", "", "", "", "", "", "", money(report["ledger_balance"])});
    csv.finish();
}

void write_outstanding_xlsx(const Record& report, const std::filesystem::path& target,
                            xlsx::Grouping grouping) {
    using namespace xlsx;
    Workbook book(target, grouping);
    Sheet sheet = book.add_sheet("Outstanding");
    const Style title{14, true, false, NAVY};
    const Style header{0, true, false, WHITE, NAVY, Border::cell};
    const Style text{0, false, false, {}, {}, Border::cell};
    const Style amount = text.with_format(CURRENCY_FORMAT).with_align(Align::right, false);
    const Style total{0, true, false, {}, TOTAL_BG, Border::total, CURRENCY_FORMAT};
    const Style total_text{0, true, false, {}, TOTAL_BG, Border::total};
    // The title is in row 1, row 2 stays empty and the headings are in row 3, so data starts in
    // row 4, which the K4 in the SUM below depends on.
    sheet.text(1, 0, "Outstanding as of " + plain_text(report["as_of"]), &title);
    for (int col = 0; col < static_cast<int>(HEADINGS.size()); ++col)
        sheet.text(3, col, HEADINGS[col], &header);
    int row = 3;
    for (const auto& line : lines_of(report)) {
        ++row;
        for (int col = 0; col < static_cast<int>(line.texts.size()); ++col)
            sheet.text(row, col, line.texts[col], &text);
        for (int i = 0; i < static_cast<int>(line.figures.size()); ++i) {
            int col = static_cast<int>(line.texts.size()) + i;
            // A null figure becomes a bordered blank cell, so the grid has no gaps.
            if (line.figures[i].is_number())
                sheet.number(row, col, line.figures[i].get<double>(), &amount);
            else
                sheet.blank(row, col, text);
        }
    }
    ++row;
    sheet.text(row, 0, "Total", &total_text);
    for (int col = 1; col < 10; ++col) sheet.blank(row, col, total_text);
    // The stored result is the report's own total rather than a sum made here, so a viewer that
    // does not recalculate shows report["totals"]["total"]. For example, three lines in rows 4 to
    // 6 put Total in row 7 with "=SUM(K4:K6)".
    sheet.formula(row, 10, "=SUM(K4:K" + std::to_string(row - 1) + ")",
                  report["totals"]["total"].get<double>(), &total);
    ++row;
    sheet.text(row, 0, "Ledger balance", &total_text);
    for (int col = 1; col < 10; ++col) sheet.blank(row, col, total_text);
    // The ledger balance comes from the report as a plain number, not a formula over the rows.
    sheet.number(row, 10, report["ledger_balance"].get<double>(), &total);
    // Widths are in character units: A is 30, B to G are 13, C is 24, and H to K are 15.
    sheet.column_width(0, 0, 30);
    sheet.column_width(1, 6, 13);
    sheet.column_width(2, 2, 24);
    sheet.column_width(7, 10, 15);
    book.save();
}

}  // namespace plovex
