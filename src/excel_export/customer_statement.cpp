/*
 * Lays out a customer's statement of account on one sheet: a title and period, then a ledger that
 * starts with the balance brought forward, has one row per entry and ends with a closing row, then
 * a table of the bills still outstanding. Sheet rows are numbered as in the formulas, so the
 * opening balance sits in row 5 and cell G5. Columns count from 0, so column 6 is G. Each formula
 * is written with the figure the statement already gives, so the sheet shows numbers before it is
 * recalculated. One running `row` counter places the sections one after another, and save comes
 * last.
 */
#include "excel_export/customer_statement.hpp"

#include <string>

#include "common/values.hpp"
#include "excel_export/xlsx_writer.hpp"

namespace plovex {

void write_statement_xlsx(const Record& statement, const std::filesystem::path& target,
                          xlsx::Grouping grouping) {
    using namespace xlsx;
    Workbook book(target, grouping);
    Sheet sheet = book.add_sheet("Statement");
    const Style title{14, true, false, NAVY};
    const Style muted{0, false, true, TEXT_MUTED};
    const Style header{0, true, false, WHITE, NAVY, Border::cell};
    const Style text{0, false, false, {}, {}, Border::cell};
    const Style money = text.with_format(CURRENCY_FORMAT).with_align(Align::right, false);
    const Style total{0, true, false, {}, TOTAL_BG, Border::total, CURRENCY_FORMAT};
    const Style total_text{0, true, false, {}, TOTAL_BG, Border::total};

    sheet.text(1, 0, "Statement of account: " + plain_text(statement["customer_name"]), &title);
    sheet.text(2, 0, "Period " + plain_text(statement["from"]) + " to " + plain_text(statement["to"]),
               &muted);
    const char* headings[] = {"Date",      "Type",       "Number",     "Particulars",
                              "Debit (₹)", "Credit (₹)", "Balance (₹)"};
    for (int col = 0; col < 7; ++col) sheet.text(4, col, headings[col], &header);

    int row = 5;
    sheet.text(row, 0, plain_text(statement["from"]), &text);
    sheet.text(row, 3, "Balance brought forward", &text);
    // Blank but bordered cells keep the grid of the table across the brought-forward row.
    for (int col : {1, 2, 4, 5}) sheet.blank(row, col, text);
    sheet.number(row, 6, statement["opening_balance"].get<double>(), &money);
    for (const auto& entry : statement["entries"]) {
        ++row;
        sheet.text(row, 0, plain_text(entry["date"]), &text);
        sheet.text(row, 1, plain_text(entry["kind"]), &text);
        sheet.text(row, 2, plain_text(entry["number"]), &text);
        sheet.text(row, 3, plain_text(entry["particulars"]), &text);
        sheet.number(row, 4, entry["debit"].get<double>(), &money);
        sheet.number(row, 5, entry["credit"].get<double>(), &money);
        // Each balance is the row above plus the debit less the credit. With 1000 brought forward
        // in G5 and a debit of 500 in row 6, G6 holds =G5+E6-F6, which is 1500. The statement's
        // own balance is stored as the cached value.
        std::string r = std::to_string(row), above = std::to_string(row - 1);
        sheet.formula(row, 6, "=G" + above + "+E" + r + "-F" + r, entry["balance"].get<double>(), &money);
    }
    ++row;
    sheet.text(row, 3, "Closing balance", &total_text);
    for (int col : {0, 1, 2}) sheet.blank(row, col, total_text);
    // The totals sum only the entry rows, from row 6 to the last entry. The closing balance is
    // reckoned from the opening balance and these totals, not from the last running balance.
    sheet.formula(row, 4, "=SUM(E6:E" + std::to_string(row - 1) + ")", statement["total_debit"].get<double>(),
                  &total);
    sheet.formula(row, 5, "=SUM(F6:F" + std::to_string(row - 1) + ")",
                  statement["total_credit"].get<double>(), &total);
    // G5 is the fixed opening-balance cell, so the closing row always refers back to row 5
    // whatever the number of entries.
    sheet.formula(row, 6, "=G5+E" + std::to_string(row) + "-F" + std::to_string(row),
                  statement["closing_balance"].get<double>(), &total);

    row += 2;
    sheet.text(row, 0, "Bills outstanding on " + plain_text(statement["to"]), &title);
    ++row;
    const char* bill_headings[] = {"Invoice", "Date", "Due", "Days overdue", "Amount (₹)", "Balance due (₹)"};
    for (int col = 0; col < 6; ++col) sheet.text(row, col, bill_headings[col], &header);
    for (const auto& bill : statement["outstanding_bills"]) {
        ++row;
        sheet.text(row, 0, plain_text(bill["doc_number"]), &text);
        sheet.text(row, 1, plain_text(bill["date"]), &text);
        sheet.text(row, 2, plain_text(bill["due_date"]), &text);
        // Days overdue is a plain number in the text style, with no currency format.
        sheet.number(row, 3, bill["days_overdue"].get<double>(), &text);
        sheet.number(row, 4, bill["total"].get<double>(), &money);
        sheet.number(row, 5, bill["balance_due"].get<double>(), &money);
    }
    sheet.column_width(0, 2, 16);
    sheet.column_width(3, 3, 44);
    sheet.column_width(4, 6, 15);
    book.save();
}

}  // namespace plovex
