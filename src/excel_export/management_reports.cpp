/*
 * Builds three workbook reports under the documents directory's Exports folder and answers each
 * file's path. The first is an annual statement of monthly turnover, expenses, profit and GST. The
 * second is a per-move profitability ledger for a date range. The third is a schedule of GST on
 * issued invoices. Each report reads settings and documents from the Database, writes its title,
 * subtitle and headers through sheet_frame, fills rows from row 5 and ends with a totals row of
 * SUM formulas. Money is summed in whole paise, and each formula carries its cached result, so the
 * figures show before recalculation.
 */
#include "excel_export/management_reports.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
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

// Fallbacks for setting_text. The company name heads every title, and the state is used as a
// schedule row's place of supply when the row has none.
constexpr const char* DEFAULT_COMPANY = "Plovex Relocation Services Pvt. Ltd.";
constexpr const char* DEFAULT_STATE = "Delhi";

// Base styles. The reports derive their variants with with_align and with_format, which return
// changed copies and leave these constants as they are.
const Style TITLE_FONT{.font_size = 16, .bold = true, .font_color = xlsx::NAVY};
const Style SUBTITLE_FONT{.font_size = 10, .italic = true, .font_color = xlsx::TEXT_MUTED};
const Style HEADER{
    .font_size = 11, .bold = true, .font_color = xlsx::WHITE, .fill = xlsx::NAVY, .border = Border::cell};
const Style DATA{.font_size = 10, .border = Border::cell};
const Style TOTAL{
    .font_size = 11, .bold = true, .font_color = xlsx::NAVY, .fill = xlsx::TOTAL_BG, .border = Border::total};

// Row heights, passed to row_height. Rows count from 1 as in cell references, so row
// FIRST_DATA_ROW 5 is what the formulas call row 5. Columns count from 0, so column 2 is C.
constexpr double TITLE_HEIGHT = 28, SUBTITLE_HEIGHT = 18, HEADER_HEIGHT = 26, DATA_HEIGHT = 20,
                 TOTAL_HEIGHT = 24;
constexpr int HEADER_ROW = 4, FIRST_DATA_ROW = 5;

// A report column: its header text, the width given to column_width, and the alignment of its
// header.
struct Column {
    const char* header;
    double width;
    Align header_align;
};

// Number fields that are absent or null count as 0.
double number(const Record& record, const char* key) {
    const Record& value = member(record, key);
    // A non-numeric value also reads 0, including text such as "12".
    return value.is_number() ? value.get<double>() : 0.0;
}

// Money fields in whole paise. Sums and differences of money are made in paise, so that the
// results stored with the formulas are exactly the figures of the cells they refer to.
long long paise(const Record& record, const char* key) {
    return to_paise(number(record, key));
}

// A margin: profit over billing, 0 when nothing was billed (the formulas' IF guard).
double margin(long long profit, long long billed) {
    // For example, a profit of 2500000 paise over billing of 10000000 paise gives 0.25. Billing of
    // 0 or below gives 0.
    return billed > 0 ? static_cast<double>(profit) / static_cast<double>(billed) : 0.0;
}

// Text fields that are absent or null read as empty text.
std::string text(const Record& record, const char* key) {
    const Record& value = member(record, key);
    if (value.is_null()) return "";
    return plain_text(value);
}

// A setting's text; the fallback when it is missing, null, or empty (white space only).
std::string setting_text(const Record& settings, const char* key, const char* fallback) {
    const Record& value = member(settings, key);
    if (value.is_null()) return fallback;
    std::string text = plain_text(value);
    // A non-blank value comes back as given, surrounding spaces included. Only the emptiness test
    // uses the trimmed text.
    return trim(text).empty() ? fallback : text;
}

// The first n characters (code points) of a text.
std::string first_chars(const std::string& value, std::size_t n) {
    std::int32_t offset = 0, length = static_cast<std::int32_t>(value.size());
    // Each U8_NEXT step moves `offset` past one code point, and a malformed byte counts as one, so
    // the cut never splits a character. For example, "2026-04-15T10:00" with n 7 gives "2026-04".
    // A shorter text comes back whole.
    for (std::size_t count = 0; count < n && offset < length; ++count) {
        UChar32 c;
        U8_NEXT(value.data(), offset, length, c);
    }
    return value.substr(0, static_cast<std::size_t>(offset));
}

bool starts_with(const std::string& value, const std::string& prefix) {
    // A value shorter than the prefix fails the compare, and an empty prefix matches any value.
    return value.compare(0, prefix.size(), prefix) == 0;
}

// The issue time of a document, or its creation time when it has none.
std::string issued_or_created(const Record& doc) {
    std::string issued = text(doc, "issued_at");
    return issued.empty() ? text(doc, "created_at") : issued;
}

// Each run of letters gets an upper-case (title-case) first letter and lower-case others.
std::string title_case(const std::string& value) {
    std::string result;
    std::int32_t offset = 0, length = static_cast<std::int32_t>(value.size());
    bool in_word = false;
    while (offset < length) {
        std::int32_t start = offset;
        UChar32 c;
        U8_NEXT(value.data(), offset, length, c);
        // Malformed bytes are copied unchanged and end the current word.
        if (c < 0) {
            result.append(value, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
            in_word = false;
            continue;
        }
        bool letter = u_isalpha(c);
        // The first letter after any non-letter is title-cased, so "AIR freight" gives "Air
        // Freight" and "3pl" gives "3Pl".
        UChar32 mapped = letter ? (in_word ? u_tolower(c) : u_totitle(c)) : c;
        in_word = letter;
        // The buffer holds U8_MAX_LENGTH bytes, which is room for any one code point.
        char buffer[U8_MAX_LENGTH];
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(buffer, size, mapped);
        result.append(buffer, static_cast<std::size_t>(size));
    }
    return result;
}

bool all_digits(const std::string& value) {
    // Empty text gives false, and so does a malformed byte.
    if (value.empty()) return false;
    std::int32_t offset = 0, length = static_cast<std::int32_t>(value.size());
    while (offset < length) {
        UChar32 c;
        U8_NEXT(value.data(), offset, length, c);
        if (c < 0 || !u_isdigit(c)) return false;
    }
    return true;
}

std::string one_decimal(double value) {
    char buffer[64];
    // Rounds to one decimal place, so 18 gives "18.0" and 9 gives "9.0", as shown in the
    // schedule's rate columns.
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string cell(char column, int row) {
    // For example, cell('C', 5) gives "C5".
    return column + std::to_string(row);
}

// Rows 1 to 4 and the column widths: the merged title and subtitle, the empty row, the headers.
void sheet_frame(xlsx::Sheet& sheet, const std::string& title, bool title_vcenter,
                 const std::string& subtitle, const std::vector<Column>& columns, bool wrap_headers) {
    // The title and subtitle are merged over columns 0 to last, so `columns` sets the width of the
    // whole frame.
    int last = static_cast<int>(columns.size()) - 1;
    Style title_style = TITLE_FONT;
    title_style.vcenter = title_vcenter;
    sheet.merge(1, 0, last, title, &title_style);
    sheet.row_height(1, TITLE_HEIGHT);
    sheet.merge(2, 0, last, subtitle, &SUBTITLE_FONT);
    sheet.row_height(2, SUBTITLE_HEIGHT);

    sheet.row_height(HEADER_ROW, HEADER_HEIGHT);
    for (int col = 0; col <= last; ++col) {
        // Each header takes its column's alignment. Wrapping is set separately because only the
        // annual statement passes true for it.
        Style style = HEADER.with_align(columns[col].header_align, true);
        style.wrap = wrap_headers;
        sheet.text(HEADER_ROW, col, columns[col].header, &style);
        sheet.column_width(col, col, columns[col].width);
    }
}

// Saves the workbook directly inside the exports folder and answers its path.
std::string save(xlsx::Workbook& book, const fs::path& target) {
    book.save();
    return target.string();
}

fs::path export_path(const fs::path& docs_dir, const std::string& file_name) {
    return docs_dir / "Exports" / file_name;
}

// "{company legal name} — {report title}"
std::string full_title(const Record& settings, const std::string& report_title) {
    return setting_text(settings, "company_legal_name", DEFAULT_COMPANY) + " \u2014 " + report_title;
}

}  // namespace

// Replaces control characters and the characters <>:"/\|?* with '-', byte by byte. For example,
// "2026/04/01" gives "2026-04-01". Bytes of 0x80 and above are left alone, so UTF-8 letters
// survive.
std::string file_name_part(const std::string& value) {
    std::string result = value;
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '-';
    return result;
}

// Reads "FY 2026-27" or "fy2026-27" and answers the start year, 2026. When bare_allowed, it also
// reads "2026-27". Any other text gives nullopt.
std::optional<int> financial_year_start(const std::string& given, bool bare_allowed) {
    std::string value = trim(given);
    if (value.size() >= 2 && (value[0] == 'F' || value[0] == 'f') && (value[1] == 'Y' || value[1] == 'y')) {
        value = trim(value.substr(2));
    } else if (!bare_allowed) {
        return std::nullopt;
    }
    // The rest must be exactly four digits, a dash and two digits.
    if (value.size() != 7 || value[4] != '-' || !all_digits(value.substr(0, 4)) ||
        !all_digits(value.substr(5)))
        return std::nullopt;
    int start = std::stoi(value.substr(0, 4));
    // The two digits must be the last two of the following year. 2026 needs 27 and 2099 needs 00,
    // so "2026-28" is refused.
    if (std::stoi(value.substr(5)) != (start + 1) % 100) return std::nullopt;
    return start;
}

namespace {

// "2026-27"
std::string financial_year_label(int start) {
    char label[16];
    // The second year wraps at the century, so 2099 gives "2099-00".
    std::snprintf(label, sizeof label, "%d-%02d", start, (start + 1) % 100);
    return label;
}

// "2026-04": the year and month a row of the annual statement covers.
std::string month_prefix(int year, int month) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%d-%02d", year, month);
    return prefix;
}

// The twelve months of the statement, in order, as YYYY-MM.
std::vector<std::string> statement_months(int year, bool financial_year) {
    std::vector<std::string> months;
    for (int i = 0; i < 12; ++i) {
        // A financial year runs from April to March. i 0 gives month 4 and i 9 wraps to month 1,
        // so for 2026 the months are 2026-04 to 2026-12, then 2027-01 to 2027-03. A calendar year
        // gives 2026-01 to 2026-12.
        int month = financial_year ? (i + 3) % 12 + 1 : i + 1;
        months.push_back(month_prefix(financial_year && month < 4 ? year + 1 : year, month));
    }
    return months;
}

// The issued invoices and the expenses the annual statement covers.
struct AnnualBooks {
    std::vector<Record> invoices, expenses;
};

// A calendar year selects the invoices of that number-series year, a financial year those issued
// in its months; expenses go by their date either way.
AnnualBooks annual_books(Database& db, const std::vector<std::string>& months, const std::string& year_text,
                         bool financial_year) {
    AnnualBooks books;
    // For a financial year, the first seven characters of the issue time (or the creation time)
    // are compared as text with the first and last months. For a calendar year, year_text holds
    // just the digits, such as "2026".
    for (auto& doc : db.list_documents("INVOICE", "ISSUED"))
        if (financial_year ? months.front() <= first_chars(issued_or_created(doc), 7) &&
                                 first_chars(issued_or_created(doc), 7) <= months.back()
                           : text(doc, "year") == year_text)
            books.invoices.push_back(std::move(doc));
    for (auto& expense : db.get_expenses()) {
        // Expenses are chosen by date in both modes. An expense without a date gives empty text,
        // which falls before the first month, so it is left out.
        std::string month = first_chars(text(expense, "date"), 7);
        if (months.front() <= month && month <= months.back()) books.expenses.push_back(std::move(expense));
    }
    return books;
}

// One month of the statement in paise.
struct MonthFigures {
    int count = 0;
    long long turnover = 0, cgst = 0, sgst = 0, igst = 0, spent = 0;

    // The derived figures are computed from the stored paise sums. So the cached results equal
    // what the formulas work out from the written cells.
    long long profit() const { return turnover - spent; }
    long long gst() const { return cgst + sgst + igst; }
    long long gross() const { return turnover + gst(); }
    // The money columns C to K (index 0 is C); F, the margin, is no sum and stays 0.
    std::array<long long, 9> columns() const {
        return {turnover, spent, profit(), 0, cgst, sgst, igst, gst(), gross()};
    }
};

MonthFigures month_figures(const AnnualBooks& books, const std::string& prefix) {
    MonthFigures f;
    // Both lists are scanned again for each month. The month prefix is matched against an
    // invoice's issue (or creation) time and against an expense's date.
    for (const auto& doc : books.invoices) {
        if (!starts_with(issued_or_created(doc), prefix)) continue;
        ++f.count;
        f.turnover += paise(doc, "subtotal");
        f.cgst += paise(doc, "cgst_amount");
        f.sgst += paise(doc, "sgst_amount");
        f.igst += paise(doc, "igst_amount");
    }
    for (const auto& expense : books.expenses)
        if (starts_with(text(expense, "date"), prefix)) f.spent += paise(expense, "amount");
    return f;
}

// Eleven columns, A to K. write_month_row and write_annual_totals address them by index in this
// order.
const std::vector<Column> ANNUAL_COLUMNS{{"Month", 16, Align::center},
                                         {"Invoices", 12, Align::center},
                                         {"Turnover (Excl Tax)", 22, Align::right},
                                         {"Direct Expenses", 20, Align::right},
                                         {"Gross Profit", 20, Align::right},
                                         {"Margin %", 14, Align::right},
                                         {"CGST", 16, Align::right},
                                         {"SGST", 16, Align::right},
                                         {"IGST", 16, Align::right},
                                         {"Total GST", 18, Align::right},
                                         {"Gross Invoiced", 22, Align::right}};

struct AnnualStyles {
    // Wrapping data styles, built once per report and shared by all twelve month rows.
    Style month = DATA.with_align(Align::left, true);
    Style count = DATA.with_align(Align::center, true);
    Style money = DATA.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
    Style percent = DATA.with_format(xlsx::PERCENT_FORMAT).with_align(Align::right, true);
};

void write_month_row(xlsx::Sheet& sheet, int r, const std::string& prefix, const MonthFigures& f,
                     const AnnualStyles& style) {
    static const std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};
    std::string n = std::to_string(r);
    sheet.row_height(r, DATA_HEIGHT);
    // The month name comes from the prefix's month digits, so "2026-04" gives 4, which is April.
    sheet.text(r, 0, MONTHS[std::stoi(prefix.substr(5)) - 1], &style.month);
    sheet.number(r, 1, f.count, &style.count);
    sheet.number(r, 2, from_paise(f.turnover), &style.money);
    sheet.number(r, 3, from_paise(f.spent), &style.money);
    // E, F, J and K are formulas over the row's own cells. With a turnover of 100000.00 and
    // expenses of 60000.00, E is 40000.00 and F is 0.4.
    sheet.formula(r, 4, "=C" + n + "-D" + n, from_paise(f.profit()), &style.money);
    sheet.formula(r, 5, "=IF(C" + n + ">0, E" + n + "/C" + n + ", 0)", margin(f.profit(), f.turnover),
                  &style.percent);
    sheet.number(r, 6, from_paise(f.cgst), &style.money);
    sheet.number(r, 7, from_paise(f.sgst), &style.money);
    sheet.number(r, 8, from_paise(f.igst), &style.money);
    sheet.formula(r, 9, "=SUM(G" + n + ":I" + n + ")", from_paise(f.gst()), &style.money);
    sheet.formula(r, 10, "=C" + n + "+J" + n, from_paise(f.gross()), &style.money);
}

// The row under the twelve months: `year_paise` holds the money columns C to K summed.
void write_annual_totals(xlsx::Sheet& sheet, int year_count, const std::array<long long, 9>& year_paise) {
    // The totals row is row 17, straight under the months in rows 5 to 16, and the fixed ranges
    // B5:B16 and C17 depend on that.
    const int t = FIRST_DATA_ROW + 12;
    const Style total_label = TOTAL.with_align(Align::left, true);
    const Style total_count = TOTAL.with_align(Align::center, true);
    const Style total_money = TOTAL.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
    const Style total_percent = TOTAL.with_format(xlsx::PERCENT_FORMAT).with_align(Align::right, true);
    sheet.row_height(t, TOTAL_HEIGHT);
    sheet.text(t, 0, "ANNUAL TOTAL", &total_label);
    sheet.formula(t, 1, "=SUM(B5:B16)", year_count, &total_count);
    // F, the margin, is skipped. C maps to index 0 of year_paise and K to index 8.
    for (char col : std::string("CDEGHIJK"))
        sheet.formula(t, col - 'A', "=SUM(" + cell(col, 5) + ":" + cell(col, 16) + ")",
                      from_paise(year_paise[col - 'C']), &total_money);
    // The year's margin is total profit over total turnover, not an average of the monthly
    // margins.
    sheet.formula(t, 5, "=IF(C17>0, E17/C17, 0)", margin(year_paise[2], year_paise[0]), &total_percent);
}

}  // namespace

std::string create_annual_report(int year, Database& db, const fs::path& docs_dir, bool financial_year) {
    Record settings = db.get_settings();
    // For a financial year the title reads "FY 2026-27". The text is then changed to "FY2026-27",
    // without the space, for the file and sheet names. annual_books gets the earlier text but
    // reads it only for a calendar year, where both forms are "2026".
    std::string year_text = financial_year ? "FY " + financial_year_label(year) : std::to_string(year);
    std::string title = full_title(settings, "Annual Financial Statement (" + year_text + ")");
    std::vector<std::string> months = statement_months(year, financial_year);
    AnnualBooks books = annual_books(db, months, year_text, financial_year);
    if (financial_year) year_text = "FY" + financial_year_label(year);

    fs::path target = export_path(docs_dir, "Plovex_Annual_Financial_Report_" + year_text + ".xlsx");
    xlsx::Workbook book(target, xlsx::grouping_of(setting_text(settings, "digit_grouping", "thousands")));
    auto sheet = book.add_sheet("Annual Report " + year_text);
    std::string now = utc_timestamp_text(now_utc());
    // Takes characters 0 to 9 and 11 to 18 of the UTC stamp, the date and time parts, and joins
    // them with a space.
    std::string generated = now.substr(0, 10) + " " + now.substr(11, 8);
    sheet_frame(sheet, title, true, "Generated on " + generated + " UTC", ANNUAL_COLUMNS, true);

    const AnnualStyles styles;
    std::array<long long, 9> year_paise{};  // the money columns C to K summed over the year
    int year_count = 0;
    // Month m goes to row 4 + m. Its paise columns are added to the year's sums, so the totals row
    // caches exactly the sum of the monthly figures.
    for (int m = 1; m <= 12; ++m) {
        const std::string& prefix = months[m - 1];
        MonthFigures month = month_figures(books, prefix);
        write_month_row(sheet, FIRST_DATA_ROW + m - 1, prefix, month, styles);
        year_count += month.count;
        const std::array<long long, 9> month_paise = month.columns();
        for (std::size_t i = 0; i < year_paise.size(); ++i) year_paise[i] += month_paise[i];
    }
    write_annual_totals(sheet, year_count, year_paise);
    return save(book, target);
}

namespace {

struct Move {
    // An invoice with the text it is ordered by: its move date or, without one, its full issue
    // time.
    Record doc;
    std::string order_key;
};

// The issued invoices whose move date (else issue date) falls in the range, ordered by it.
std::vector<Move> moves_in_range(Database& db, const std::string& start_date, const std::string& end_date) {
    std::vector<Move> moves;
    for (auto& doc : db.list_documents("INVOICE", "ISSUED")) {
        std::string move_date = text(doc, "move_date");
        std::string key = move_date.empty() ? text(doc, "issued_at") : move_date;
        // The range test uses the first ten characters, inclusive at both ends. The sort key keeps
        // the whole text, so a bare move date sorts before an issue time on the same day.
        std::string range_date = first_chars(key, 10);
        if (start_date <= range_date && range_date <= end_date) moves.push_back({std::move(doc), key});
    }
    // stable_sort keeps the listed order among equal keys.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const Move& a, const Move& b) { return a.order_key < b.order_key; });
    return moves;
}

// Twelve columns, A to L. Billing, cost, profit and margin fall in I, J, K and L, the letters the
// formulas use.
const std::vector<Column> JOB_COLUMNS{
    {"S.No", 6, Align::center},         {"Move Date", 12, Align::center},
    {"Invoice No", 20, Align::center},  {"Customer Name", 24, Align::center},
    {"Category", 14, Align::center},    {"Mode", 10, Align::center},
    {"Origin", 16, Align::center},      {"Destination", 16, Align::center},
    {"Gross Billed", 18, Align::right}, {"Direct Cost", 18, Align::right},
    {"Gross Profit", 18, Align::right}, {"Margin %", 12, Align::right}};

// The expenses linked to the invoice by its number; without any, the cost entered on the invoice.
long long direct_cost_of(Database& db, const Record& doc, const std::string& doc_number) {
    long long linked = 0;
    // An invoice without a number has no linked expenses (an empty number would select them all).
    if (!doc_number.empty())
        for (const auto& expense : db.get_expenses(doc_number)) linked += paise(expense, "amount");
    long long cost_amount = paise(doc, "cost_amount");
    // Linked expenses are used whenever they sum to non-zero, so linked expenses of 3000.00 give
    // 3000.00 whatever cost the invoice holds. With no linked amount and a cost of 5000.00 on the
    // invoice, the result is 5000.00.
    return (linked == 0 && cost_amount != 0) ? cost_amount : linked;
}

struct JobStyles {
    Style centre = DATA.with_align(Align::center, true);
    Style left = DATA.with_align(Align::left, true);
    Style money = DATA.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
    Style percent = DATA.with_format(xlsx::PERCENT_FORMAT).with_align(Align::right, true);
};

void write_move_row(xlsx::Sheet& sheet, int r, const Record& doc, const std::string& doc_number,
                    long long billed, long long direct_cost, const JobStyles& style) {
    std::string move_date = text(doc, "move_date");
    std::string mode = text(doc, "mode");

    std::string n = std::to_string(r);
    sheet.row_height(r, DATA_HEIGHT);
    // The serial number comes from the row, so row 5 is 1.
    sheet.number(r, 0, r - FIRST_DATA_ROW + 1, &style.centre);
    sheet.text(r, 1, move_date.empty() ? first_chars(text(doc, "issued_at"), 10) : move_date, &style.centre);
    sheet.text(r, 2, doc_number, &style.centre);
    sheet.text(r, 3, text(doc, "customer_name"), &style.left);
    // Any relocation type that contains "International", with that case, counts as international.
    // All others, including empty text, are Domestic.
    sheet.text(r, 4,
               text(doc, "relocation_type").find("International") != std::string::npos ? "International"
                                                                                       : "Domestic",
               &style.centre);
    // An empty mode shows as Road. Any other mode is title-cased, so "sea" gives "Sea".
    sheet.text(r, 5, mode.empty() ? "Road" : title_case(mode), &style.centre);
    sheet.text(r, 6, text(doc, "origin"), &style.left);
    sheet.text(r, 7, text(doc, "destination"), &style.left);
    sheet.number(r, 8, from_paise(billed), &style.money);
    sheet.number(r, 9, from_paise(direct_cost), &style.money);
    sheet.formula(r, 10, "=I" + n + "-J" + n, from_paise(billed - direct_cost), &style.money);
    sheet.formula(r, 11, "=IF(I" + n + ">0, K" + n + "/I" + n + ", 0)", margin(billed - direct_cost, billed),
                  &style.percent);
}

// The totals row t, under the moves in rows FIRST_DATA_ROW to t - 1.
void write_job_totals(xlsx::Sheet& sheet, int t, long long total_billed, long long total_cost) {
    const int last = t - 1;
    const std::string ts = std::to_string(t);
    const Style total_label = TOTAL.with_align(Align::left, true);
    const Style total_money = TOTAL.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
    const Style total_percent = TOTAL.with_format(xlsx::PERCENT_FORMAT).with_align(Align::right, true);
    sheet.row_height(t, TOTAL_HEIGHT);
    // The label spans the text columns A to H.
    sheet.merge(t, 0, 7, "TOTALS", &total_label);
    const long long totals[] = {total_billed, total_cost, total_billed - total_cost};
    // I, J and K are summed over rows 5 to t - 1. totals[] holds billed, cost and profit in that
    // order, indexed by col - 'I'.
    for (char col : std::string("IJK"))
        sheet.formula(t, col - 'A', "=SUM(" + cell(col, FIRST_DATA_ROW) + ":" + cell(col, last) + ")",
                      from_paise(totals[col - 'I']), &total_money);
    sheet.formula(t, 11, "=IF(I" + ts + ">0, K" + ts + "/I" + ts + ", 0)",
                  margin(total_billed - total_cost, total_billed), &total_percent);
}

}  // namespace

std::string create_job_profitability_report(const std::string& start_date, const std::string& end_date,
                                            Database& db, const fs::path& docs_dir) {
    Record settings = db.get_settings();
    std::string title = full_title(settings, "Per-Move Job Profitability Ledger");
    std::vector<Move> moves = moves_in_range(db, start_date, end_date);

    fs::path target = export_path(docs_dir, "Plovex_Job_Profitability_" + file_name_part(start_date) +
                                                "_to_" + file_name_part(end_date) + ".xlsx");
    xlsx::Workbook book(target, xlsx::grouping_of(setting_text(settings, "digit_grouping", "thousands")));
    auto sheet = book.add_sheet("Move Profitability");
    sheet_frame(sheet, title, false, "Period: " + start_date + " to " + end_date, JOB_COLUMNS, false);

    // Without moves, the sheet gets one merged message row across all twelve columns and no totals
    // row.
    if (moves.empty()) {
        sheet.merge(FIRST_DATA_ROW, 0, 11, "No moves found in selected date range.");
        return save(book, target);
    }

    const JobStyles styles;
    int r = FIRST_DATA_ROW;
    long long total_billed = 0, total_cost = 0;
    for (const auto& move : moves) {
        const Record& doc = move.doc;
        std::string doc_number = text(doc, "doc_number");
        // Each invoice queries its own linked expenses.
        long long direct_cost = direct_cost_of(db, doc, doc_number);
        long long billed = paise(doc, "subtotal");
        total_billed += billed;
        total_cost += direct_cost;
        write_move_row(sheet, r, doc, doc_number, billed, direct_cost, styles);
        ++r;
    }
    write_job_totals(sheet, r, total_billed, total_cost);
    return save(book, target);
}

namespace {

// A period of digits only selects the invoices of that number-series year, a financial year
// those issued in its months, any other text every issued invoice.
std::vector<Record> schedule_invoices(Database& db, const std::string& year_or_period) {
    // The financial-year reading is tested first in in_period. Digits alone, such as "2026",
    // cannot parse as a financial year, which needs a dash. Text that is neither form, such as
    // "All", keeps every issued invoice.
    bool by_year = all_digits(year_or_period);
    std::optional<int> financial_year = financial_year_start(year_or_period);
    // For start year 2026 the range is "2026-04" to "2027-03".
    std::string first_month = financial_year ? month_prefix(*financial_year, 4) : "";
    std::string last_month = financial_year ? month_prefix(*financial_year + 1, 3) : "";
    auto in_period = [&](const Record& doc) {
        if (financial_year) {
            std::string month = first_chars(issued_or_created(doc), 7);
            return first_month <= month && month <= last_month;
        }
        return !by_year || text(doc, "year") == year_or_period;
    };
    std::vector<Record> invoices;
    for (auto& doc : db.list_documents("INVOICE", "ISSUED"))
        if (in_period(doc)) invoices.push_back(std::move(doc));
    return invoices;
}

// Fourteen columns, A to N. G, I, K, M and N carry the money the totals row sums.
const std::vector<Column> SCHEDULE_COLUMNS{{"S.No", 6, Align::center},
                                           {"Invoice No", 20, Align::center},
                                           {"Date", 12, Align::center},
                                           {"Customer Name", 24, Align::center},
                                           {"Customer GSTIN", 18, Align::center},
                                           {"Place of Supply", 16, Align::center},
                                           {"Taxable Value", 18, Align::right},
                                           {"CGST Rate", 10, Align::right},
                                           {"CGST Amt", 16, Align::right},
                                           {"SGST Rate", 10, Align::right},
                                           {"SGST Amt", 16, Align::right},
                                           {"IGST Rate", 10, Align::right},
                                           {"IGST Amt", 16, Align::right},
                                           {"Total Invoice Value", 20, Align::right}};

struct ScheduleStyles {
    Style centre = DATA.with_align(Align::center, true);
    Style left = DATA.with_align(Align::left, true);
    Style rate = DATA.with_align(Align::center, false);
    Style money = DATA.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
};

// Columns G, I, K, M and N (taxable value, the three taxes, the invoice value) in paise.
using ScheduleTotals = std::array<long long, 5>;

// Writes an invoice's row and adds its money to the totals.
void write_schedule_row(xlsx::Sheet& sheet, int r, const Record& doc, const std::string& company_state,
                        const ScheduleStyles& style, ScheduleTotals& totals) {
    double gst_rate = number(doc, "gst_rate");
    // A missing or zero rate counts as 18. CGST and SGST show half the rate and IGST the whole
    // rate, so 18 gives "9.0%" and "18.0%".
    if (gst_rate == 0) gst_rate = 18;
    std::string full = one_decimal(gst_rate) + "%", half = one_decimal(gst_rate / 2) + "%";
    long long taxable = paise(doc, "subtotal"), cgst = paise(doc, "cgst_amount"),
              sgst = paise(doc, "sgst_amount"), igst = paise(doc, "igst_amount");
    long long value = taxable + cgst + sgst + igst;
    const long long row_paise[] = {taxable, cgst, sgst, igst, value};
    // The row's paise go into the totals in column order G, I, K, M, N, which
    // write_schedule_totals relies on.
    for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += row_paise[i];
    std::string gstin = text(doc, "customer_gstin"), state = text(doc, "customer_state");

    std::string n = std::to_string(r);
    sheet.row_height(r, DATA_HEIGHT);
    sheet.number(r, 0, r - FIRST_DATA_ROW + 1, &style.centre);
    sheet.text(r, 1, text(doc, "doc_number"), &style.centre);
    sheet.text(r, 2, first_chars(issued_or_created(doc), 10), &style.centre);
    sheet.text(r, 3, text(doc, "customer_name"), &style.left);
    sheet.text(r, 4, gstin.empty() ? "Unregistered" : gstin, &style.centre);
    // A row without a customer state takes the company state as its place of supply.
    sheet.text(r, 5, state.empty() ? company_state : state, &style.left);
    sheet.number(r, 6, from_paise(taxable), &style.money);
    // A tax with no amount shows "0%" instead of the rate.
    sheet.text(r, 7, cgst > 0 ? half : "0%", &style.rate);
    sheet.number(r, 8, from_paise(cgst), &style.money);
    sheet.text(r, 9, sgst > 0 ? half : "0%", &style.rate);
    sheet.number(r, 10, from_paise(sgst), &style.money);
    sheet.text(r, 11, igst > 0 ? full : "0%", &style.rate);
    sheet.number(r, 12, from_paise(igst), &style.money);
    sheet.formula(r, 13, "=G" + n + "+I" + n + "+K" + n + "+M" + n, from_paise(value), &style.money);
}

// The totals row t, under the invoices in rows FIRST_DATA_ROW to t - 1.
void write_schedule_totals(xlsx::Sheet& sheet, int t, const ScheduleTotals& totals) {
    const int last = t - 1;
    const Style total_label = TOTAL.with_align(Align::left, true);
    const Style total_money = TOTAL.with_format(xlsx::CURRENCY_FORMAT).with_align(Align::right, true);
    sheet.row_height(t, TOTAL_HEIGHT);
    // The label spans A to F.
    sheet.merge(t, 0, 5, "TOTAL STATUTORY TAXES", &total_label);
    const std::string total_columns = "GIKMN";
    for (std::size_t i = 0; i < total_columns.size(); ++i) {
        char col = total_columns[i];
        sheet.formula(t, col - 'A', "=SUM(" + cell(col, FIRST_DATA_ROW) + ":" + cell(col, last) + ")",
                      from_paise(totals[i]), &total_money);
    }
    // The rate columns H, J and L get the totals style but no value.
    for (int col : {7, 9, 11}) sheet.blank(t, col, TOTAL);
}

}  // namespace

std::string create_gst_schedule_report(const std::string& year_or_period, Database& db,
                                       const fs::path& docs_dir) {
    Record settings = db.get_settings();
    std::string title = full_title(settings, "GST Outward Supplies Schedule (Internal Tax Schedule)");
    std::string company_state = setting_text(settings, "company_state", DEFAULT_STATE);
    std::vector<Record> invoices = schedule_invoices(db, year_or_period);

    // Only the file name passes through file_name_part, so the subtitle shows the period exactly
    // as given.
    fs::path target =
        export_path(docs_dir, "Plovex_GST_Schedule_" + file_name_part(year_or_period) + ".xlsx");
    xlsx::Workbook book(target, xlsx::grouping_of(setting_text(settings, "digit_grouping", "thousands")));
    auto sheet = book.add_sheet("GST Outward Schedule");
    sheet_frame(sheet, title, false,
                "Tax Period: " + year_or_period + " | Generated: " + local_date_text(now_utc()),
                SCHEDULE_COLUMNS, false);

    // With no invoices, the sheet gets one merged message row across all fourteen columns and no
    // totals row.
    if (invoices.empty()) {
        sheet.merge(FIRST_DATA_ROW, 0, 13, "No issued invoices found for the period.");
        return save(book, target);
    }

    const ScheduleStyles styles;
    int r = FIRST_DATA_ROW;
    ScheduleTotals totals{};
    // After the loop, r is one past the last invoice row, which is where the totals go.
    for (const auto& doc : invoices) write_schedule_row(sheet, r++, doc, company_state, styles, totals);
    write_schedule_totals(sheet, r, totals);
    return save(book, target);
}

}  // namespace plovex
