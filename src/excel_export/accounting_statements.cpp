// Statement exports: the trial balance, profit and loss account and balance sheet as styled
// workbooks, and the day book, trial balance and aging analyses as CSV files.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "excel_export/accounting_statements.hpp"

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/csv.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "excel_export/xlsx_writer.hpp"

namespace plovex {
namespace {

namespace fs = std::filesystem;
using xlsx::Align;
using xlsx::Border;
using xlsx::Style;

// The company named in the titles when the settings hold no legal name.
constexpr const char* DEFAULT_COMPANY = "Plovex Relocation Services Pvt. Ltd.";

// Shared styles. The sheets copy these and adjust the copies (border, with_align, with_format), so
// one sheet's changes never reach another.
const Style TITLE{.font_size = 15, .bold = true, .font_color = xlsx::NAVY};
const Style SUBTITLE{.font_size = 10, .italic = true, .font_color = xlsx::TEXT_MUTED};
const Style HEADER{.font_size = 11, .bold = true, .font_color = xlsx::WHITE, .fill = xlsx::NAVY};
const Style TOTAL{.font_size = 11, .bold = true, .font_color = xlsx::NAVY, .fill = xlsx::TOTAL_BG};
const Style TOTAL_FONT_ONLY{.font_size = 11, .bold = true, .font_color = xlsx::NAVY};

// Missing or non-numeric fields count as zero. A ledger without a period figure still gets a 0
// cell and adds nothing to the totals.
double number_or_zero(const Record& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}

// Null gives an empty cell rather than whatever plain_text makes of null.
std::string text_of(const Record& value) {
    if (value.is_null()) return "";
    return plain_text(value);
}

// The opening amount split by side: Dr holds it only for "Dr", Cr only for "Cr".
std::pair<double, double> opening_columns(const Record& ledger) {
    // Any side other than exactly "Dr" or "Cr" (null, or "dr") puts zero in both columns, so the
    // amount drops out of the row and the totals.
    double amount = number_or_zero(ledger["opening_balance"]);
    const Record& side = ledger["opening_type"];
    bool dr = side.is_string() && side.get<std::string>() == "Dr";
    bool cr = side.is_string() && side.get<std::string>() == "Cr";
    return {dr ? amount : 0.0, cr ? amount : 0.0};
}

// The statements end on the local calendar date, the one the office reads.
std::string today_local() {
    return local_date_text(now_utc());
}

// The company's legal name from the settings; the built-in name when it is missing or empty.
std::string company_name(const Record& settings) {
    // The name is returned untrimmed; only the emptiness test trims it.
    const Record& value = member(settings, "company_legal_name");
    if (value.is_null()) return DEFAULT_COMPANY;
    std::string name = plain_text(value);
    return trim(name).empty() ? DEFAULT_COMPANY : name;
}

void frame(xlsx::Sheet& sheet, const std::string& company, const std::string& title,
           const std::string& subtitle) {
    // Title on row 1, subtitle on row 2. The sheets put their headers on row 4 and data from row
    // 5, leaving row 3 empty.
    sheet.text(1, 0, company + " \u2014 " + title, &TITLE);
    sheet.text(2, 0, subtitle, &SUBTITLE);
}

void trial_balance_sheet(xlsx::Workbook& book, const std::string& company, const Record& balance) {
    auto sheet = book.add_sheet("Trial Balance");
    frame(sheet, company, "Trial Balance Statement", "As on " + today_local() + " | Currency: INR (\u20B9)");

    const char* headers[] = {"Account Group / Ledger Name", "Opening Dr (\u20B9)", "Opening Cr (\u20B9)",
                             "Period Dr (\u20B9)",          "Period Cr (\u20B9)",  "Closing Dr (\u20B9)",
                             "Closing Cr (\u20B9)"};
    const double widths[] = {35, 16, 16, 16, 16, 18, 18};
    Style header = HEADER;
    header.border = Border::cell;
    // The first header is left-aligned over the ledger names; the six amount headers are centred.
    const Style header_first = header.with_align(Align::left, true);
    const Style header_rest = header.with_align(Align::center, true);
    sheet.row_height(4, 24);
    for (int col = 0; col < 7; ++col) {
        sheet.text(4, col, headers[col], col == 0 ? &header_first : &header_rest);
        sheet.column_width(col, col, widths[col]);
    }

    const Style group_line{.font_size = 10, .bold = true, .font_color = xlsx::BLUE};
    const Style ledger_name{.border = Border::cell};
    const Style amount{.border = Border::cell, .num_format = xlsx::CURRENCY_FORMAT, .align = Align::right};
    // Each amount column's total in paise, the result stored with its SUM formula.
    long long totals[6] = {};
    // Data starts on row 5 because the grand total's SUM ranges start at "5". Moving the first row
    // means changing both.
    int row = 5;
    for (const auto& group : balance["groups"]) {
        // A group line holds text in column 0 only, so the SUM over the amount columns is not
        // disturbed by it.
        sheet.text(row, 0, "GROUP: " + text_of(group["group_name"]) + " (" + text_of(group["category"]) + ")",
                   &group_line);
        sheet.row_height(row, 20);
        ++row;
        for (const auto& ledger : group["ledgers"]) {
            auto [opening_dr, opening_cr] = opening_columns(ledger);
            sheet.text(row, 0, "   " + text_of(ledger["name"]), &ledger_name);
            const double values[] = {opening_dr,
                                     opening_cr,
                                     number_or_zero(ledger["period_dr"]),
                                     number_or_zero(ledger["period_cr"]),
                                     number_or_zero(ledger["closing_dr"]),
                                     number_or_zero(ledger["closing_cr"])};
            for (int col = 1; col <= 6; ++col) {
                sheet.number(row, col, values[col - 1], &amount);
                // Each cell's amount is also added as whole paise into a long long, so the stored
                // totals avoid the drift of adding doubles row after row.
                totals[col - 1] += to_paise(values[col - 1]);
            }
            ++row;
        }
    }

    Style total = TOTAL;
    total.border = Border::total;
    const Style total_amount = total.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, false);
    sheet.text(row, 0, "GRAND TOTAL", &total);
    // Each column's formula spans from row 5 to the row above GRAND TOTAL, so the spreadsheet can
    // recompute it. The paise total is stored as the cell's value alongside the formula.
    for (int col = 1; col <= 6; ++col) {
        std::string letter = xlsx::column_name(col);
        sheet.formula(row, col, "=SUM(" + letter + "5:" + letter + std::to_string(row - 1) + ")",
                      from_paise(totals[col - 1]), &total_amount);
    }
}

void profit_and_loss_sheet(xlsx::Workbook& book, const std::string& company, const Record& pnl) {
    auto sheet = book.add_sheet("Profit and Loss");
    frame(sheet, company, "Profit & Loss Account",
          "For Period Ended " + today_local() + " | Currency: INR (\u20B9)");

    const Style header_right = HEADER.with_align(Align::right, false);
    sheet.text(4, 0, "Particulars (Direct Revenue & Cost)", &HEADER);
    sheet.text(4, 1, "Amount (\u20B9)", &header_right);
    sheet.column_width(0, 0, 45);
    sheet.column_width(1, 1, 22);

    const Style revenue_heading{.bold = true, .font_color = xlsx::BLUE};
    const Style cost_heading{.bold = true, .font_color = xlsx::RED};
    const Style money{.num_format = xlsx::CURRENCY_FORMAT};
    const Style gross_amount = TOTAL_FONT_ONLY.with_format(xlsx::CURRENCY_FORMAT);
    const Style net_amount = TOTAL.with_format(xlsx::CURRENCY_FORMAT);

    int row = 5;
    // Each call appends its items at the shared row counter, so each section continues directly
    // below the previous heading.
    auto items = [&](const Record& list) {
        for (const auto& item : list) {
            sheet.text(row, 0, "   " + text_of(item["name"]));
            sheet.number(row, 1, number_or_zero(item["amount"]), &money);
            ++row;
        }
    };
    sheet.text(row++, 0, "A. DIRECT OPERATING REVENUE", &revenue_heading);
    items(pnl["direct_incomes"]);
    sheet.text(row++, 0, "B. DIRECT MOVE & TRANSIT COSTS (COGS)", &cost_heading);
    items(pnl["direct_expenses"]);
    // Gross and net profit are taken from the record as given, not summed from the rows above, and
    // are written as plain numbers with no formula.
    sheet.text(row, 0, "GROSS PROFIT / (LOSS)", &TOTAL_FONT_ONLY);
    sheet.number(row, 1, number_or_zero(pnl["gross_profit"]), &gross_amount);
    row += 2;  // one empty row
    sheet.text(row++, 0, "C. INDIRECT ADMINISTRATIVE EXPENSES", &cost_heading);
    items(pnl["indirect_expenses"]);
    sheet.text(row, 0, "NET OPERATING PROFIT / (LOSS)", &TOTAL);
    sheet.number(row, 1, number_or_zero(pnl["net_profit"]), &net_amount);
}

void balance_sheet_sheet(xlsx::Workbook& book, const std::string& company, const Record& balance) {
    auto sheet = book.add_sheet("Balance Sheet");
    frame(sheet, company, "Balance Sheet Statement", "As on " + today_local() + " | Currency: INR (\u20B9)");

    const Style header_left = HEADER.with_align(Align::left, false);
    const Style header_right = HEADER.with_align(Align::right, false);
    sheet.text(4, 0, "Capital & Liabilities", &header_left);
    sheet.text(4, 1, "Amount (\u20B9)", &header_right);
    sheet.text(4, 2, "Property & Assets", &header_left);
    sheet.text(4, 3, "Amount (\u20B9)", &header_right);
    const double widths[] = {38, 20, 38, 20};
    for (int col = 0; col < 4; ++col) sheet.column_width(col, col, widths[col]);

    const Style money{.num_format = xlsx::CURRENCY_FORMAT};
    // Each side starts at row 5 on its own and answers the row after its last item.
    auto side = [&](const Record& list, int col) {
        int row = 5;
        for (const auto& item : list) {
            sheet.text(row, col, text_of(item["name"]) + " (" + text_of(item["group"]) + ")");
            sheet.number(row, col + 1, number_or_zero(item["amount"]), &money);
            ++row;
        }
        return row;
    };
    // The totals share one row below the longer side. With 3 liabilities (rows 5 to 7, answer 8)
    // and 5 assets (rows 5 to 9, answer 10), both totals go on row 10.
    int end = std::max(side(balance["liabilities"], 0), side(balance["assets"], 2));

    const Style total_amount = TOTAL.with_format(xlsx::CURRENCY_FORMAT);
    sheet.text(end, 0, "TOTAL LIABILITIES", &TOTAL);
    sheet.number(end, 1, number_or_zero(balance["total_liabilities"]), &total_amount);
    sheet.text(end, 2, "TOTAL ASSETS", &TOTAL);
    sheet.number(end, 3, number_or_zero(balance["total_assets"]), &total_amount);
}

// Null gives an empty field, so missing differs from zero; a non-null value that is not a number
// is written as fixed2 of 0.
std::string money_field(const Record& value) {
    if (value.is_null()) return "";
    return fixed2(number_or_zero(value));
}

}  // namespace

std::string export_excel_accounting_statement(AccountingManager& books, const std::string& report_type,
                                              const std::string& target_file) {
    Database& db = books.database();
    Record settings = db.get_settings();
    // When the setting is not text, an empty grouping name is passed to grouping_of.
    const Record& grouping = member(settings, "digit_grouping");
    xlsx::Workbook book(target_file,
                        xlsx::grouping_of(grouping.is_string() ? grouping.get<std::string>() : ""));
    // An unknown report_type still gets one default empty sheet, and the workbook is saved; the
    // caller gets the path either way.
    if (report_type == "trial_balance")
        trial_balance_sheet(book, company_name(db.get_settings()), books.get_trial_balance());
    else if (report_type == "pnl")
        profit_and_loss_sheet(book, company_name(db.get_settings()), books.get_profit_and_loss());
    else if (report_type == "balance_sheet")
        balance_sheet_sheet(book, company_name(db.get_settings()), books.get_balance_sheet());
    else
        book.add_sheet();
    book.save();
    return target_file;
}

std::string export_csv_report(AccountingManager& books, const std::string& report_type,
                              const std::string& target_file) {
    // An unknown report_type writes no records, but finish still runs, and the caller gets the
    // path.
    CsvWriter csv(target_file);
    if (report_type == "daybook") {
        csv.record(
            {"Voucher Number", "Type", "Date", "Reference", "Narration", "Total Amount", "Cost Center"});
        for (const auto& v : books.get_daybook())
            csv.record({text_of(v["voucher_number"]), text_of(v["voucher_type"]), text_of(v["date"]),
                        text_of(v["reference_no"]), text_of(v["narration"]), money_field(v["total_amount"]),
                        text_of(v["cost_center_code"])});
    } else if (report_type == "trial_balance") {
        csv.record({"Group", "Ledger Name", "Opening Dr", "Opening Cr", "Period Dr", "Period Cr",
                    "Closing Dr", "Closing Cr"});
        Record balance = books.get_trial_balance();
        for (const auto& group : balance["groups"])
            for (const auto& ledger : group["ledgers"]) {
                auto [opening_dr, opening_cr] = opening_columns(ledger);
                // The opening columns are always numbers, since opening_columns never answers
                // null; the period and closing columns are empty when absent.
                csv.record({text_of(group["group_name"]), text_of(ledger["name"]), fixed2(opening_dr),
                            fixed2(opening_cr), money_field(ledger["period_dr"]),
                            money_field(ledger["period_cr"]), money_field(ledger["closing_dr"]),
                            money_field(ledger["closing_cr"])});
            }
    } else if (report_type == "receivables_aging" || report_type == "payables_aging") {
        // One branch serves both aging reports. Only the exact name "receivables_aging" picks
        // customers and the receivables query; "payables_aging" picks vendors and payables.
        bool receivables = report_type == "receivables_aging";
        csv.record({receivables ? "Customer Name" : "Vendor Name", "Total Outstanding", "0-30 Days",
                    "31-60 Days", "61-90 Days", ">90 Days"});
        Record aging = books.get_aging_report(receivables ? "receivables" : "payables");
        for (const auto& party : aging["parties"])
            csv.record({text_of(party["party"]), money_field(party["total"]), money_field(party["b0_30"]),
                        money_field(party["b31_60"]), money_field(party["b61_90"]),
                        money_field(party["b90_plus"])});
    }
    // Runs after the last record, whichever branch was taken.
    csv.finish();
    return target_file;
}

}  // namespace plovex
