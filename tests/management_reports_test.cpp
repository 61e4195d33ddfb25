// Management workbooks: the annual statement, the job profitability ledger and the GST schedule,
// read back cell by cell, the results stored with their formulas, and those formulas computed by
// LibreOffice.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/money.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "excel_export/accounting_statements.hpp"
#include "excel_export/management_reports.hpp"
#include "support.hpp"
#include "xlsx_reader.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// One expected header cell: its text, the width as passed to the writer (compared through
// stored_width), and its horizontal alignment.
struct HeaderCase {
    std::string header;
    double width;
    std::string align;
};

// Each test gets its own temporary directory holding the config home, the database, the key vault
// and the Documents folder that reports write under.
class ManagementReport : public ::testing::Test {
  protected:
    TempDir dir;
    // XDG_CONFIG_HOME points inside the temporary directory for as long as the fixture lives.
    EnvOverride env{{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}}};
    Database db{(dir.path() / "plovex.db").string(),
                [](const std::string&) { return std::string("password1"); }};
    KeyVault vault{dir.path() / "keys"};
    fs::path docs = dir.path() / "Documents" / "Plovex Relocation";
    // Every report path is expected in this Exports folder below docs.
    fs::path exports = docs / "Exports";

    // Clears the clock set by at(), so a pinned moment does not carry into the next test.
    void TearDown() override { set_clock({}); }

    // Pins the clock at one moment. Documents issued after it take it as their issue time, which
    // decides their month and year in every report.
    void at(TimePoint moment) {
        set_clock([moment] { return moment; });
    }
    // Issues an invoice at the given moment and answers its number. The seeded figures include some
    // that issuing refuses today (a zero taxable value, tax at a 0 % rate, CGST without SGST), as
    // invoices issued before the figures were checked hold them in older books: each is issued as
    // one zero-rated line of one rupee and then given its seeded figures as stored.
    std::string invoice(TimePoint moment, Record fields) {
        at(moment);
        if (!fields.contains("customer_name")) fields["customer_name"] = "Meera Nair";
        // The seeded figures are read before the update below overwrites them. An absent amount
        // counts as 0 and an absent rate as 18.
        double subtotal = fields.value("subtotal", 0.0), cgst = fields.value("cgst_amount", 0.0),
               sgst = fields.value("sgst_amount", 0.0), igst = fields.value("igst_amount", 0.0);
        double rate = fields.value("gst_rate", 18.0);
        // customer_state stays null when the seed gives none.
        Record state = fields.value("customer_state", Record());
        // update replaces only these keys, so the name, move date, mode and other seeded fields
        // reach the draft unchanged.
        fields.update(Record{{"subtotal", 1.0},
                             {"cgst_amount", 0.0},
                             {"sgst_amount", 0.0},
                             {"igst_amount", 0.0},
                             {"total_tax", 0.0},
                             {"total_amount", 1.0},
                             {"gst_rate", 0.0},
                             {"customer_state", nullptr},
                             {"items", Record::array({Record{{"qty", 1}, {"rate", 1.0}}})}});
        // The draft is saved, then issued with the vault, and the issued number is kept.
        std::int64_t id = (*db.save_draft(fields, "admin"))["id"];
        std::string number = db.issue_document(id, vault, "admin")["doc_number"];
        // Writes the seeded figures straight into the row, with the totals derived from them. For
        // example, 10000 with CGST 900 and SGST 900 stores total_tax 1800 and total_amount 11800.
        db.run([&](Connection& c) {
            c.execute(
                "UPDATE documents SET subtotal = ?, cgst_amount = ?, sgst_amount = ?, igst_amount = ?, "
                "total_tax = ?, total_amount = ?, gst_rate = ?, customer_state = ? WHERE id = ?",
                {subtotal, cgst, sgst, igst, cgst + sgst + igst, subtotal + cgst + sgst + igst, rate, state,
                 id});
        });
        return number;
    }
    void expense(const std::string& date, double amount, const std::string& doc_number = "") {
        // An empty doc_number records a general expense, linked to no invoice.
        db.record_expense({{"date", date}, {"amount", amount}, {"doc_number", doc_number}}, "admin");
    }

    // Two invoices of 2025 (one in the last half hour of the year), one of 2026, a draft, a
    // quotation, and expenses in both years.
    void seed_annual() {
        // Issued at 23:30 UTC on 31 December. The annual statement must count it in December 2025.
        std::string december =
            invoice(utc_time(2025, 12, 31, 23, 30),
                    {{"subtotal", 10000.0}, {"cgst_amount", 900.0}, {"sgst_amount", 900.0}});
        invoice(utc_time(2025, 3, 5, 10), {{"subtotal", 5000.0}, {"igst_amount", 900.0}});
        // CGST without SGST, one of the figures that issuing would refuse.
        invoice(utc_time(2026, 1, 1, 0, 10), {{"subtotal", 7000.0}, {"cgst_amount", 630.0}});
        // A draft that is never issued, and below it an issued quotation. Neither may appear among
        // the invoices.
        db.save_draft({{"customer_name", "Draft Only"}, {"subtotal", 999.0}}, "admin");
        auto quote = db.save_draft({{"customer_name", "Quote"},
                                    {"doc_type", "QUOTATION"},
                                    {"subtotal", 444.0},
                                    {"total_amount", 444.0}},
                                   "admin");
        db.issue_document((*quote)["id"], vault, "admin");
        // Linked to the December invoice, and still counted as a direct expense of December.
        expense("2025-12-15", 2000, december);
        expense("2025-03-20", 1500);
        expense("2026-01-05", 999);
    }

    // Moves of February 2026 and one of April, issued in this order:
    //   j1  move 2026-02-20, linked expenses 3000 + 1200 and a cost_amount of 5000
    //   j2  no move date (issued 2026-02-11), cost_amount 2500 and nothing linked, lower-case "international"
    //   j3  move 2026-02-15, international, air
    //   j4  move 2026-04-01, outside the range
    //   j5  move 2026-02-15 like j3, issued later
    std::vector<std::string> seed_moves() {
        std::vector<std::string> numbers;
        // j1 has a cost_amount of 5000 but is reported at 4200, the 3000 + 1200 of its linked
        // expenses. Once expenses are linked, their sum is the direct cost.
        numbers.push_back(invoice(utc_time(2026, 2, 10, 9), {{"customer_name", "Arun Rao"},
                                                             {"move_date", "2026-02-20"},
                                                             {"relocation_type", "Domestic Household"},
                                                             {"mode", "road"},
                                                             {"origin", "Delhi"},
                                                             {"destination", "Mumbai"},
                                                             {"subtotal", 20000.0},
                                                             {"cost_amount", 5000.0}}));
        // j2 has no move date and nothing linked. It sorts by its issue date, 2026-02-11, and is
        // costed at its cost_amount of 2500. Its lower-case "international" type still shows as
        // Domestic.
        numbers.push_back(invoice(utc_time(2026, 2, 11, 9), {{"customer_name", "Bina Shah"},
                                                             {"relocation_type", "international shifting"},
                                                             {"subtotal", 8000.0},
                                                             {"cost_amount", 2500.0}}));
        // The mode 'AIR freight' shows as 'Air Freight', and the type as International.
        numbers.push_back(invoice(utc_time(2026, 2, 12, 9), {{"customer_name", "Chen Li"},
                                                             {"move_date", "2026-02-15"},
                                                             {"relocation_type", "International Relocation"},
                                                             {"mode", "AIR freight"},
                                                             {"subtotal", 50000.0}}));
        // Falls outside a February range and takes the default customer name.
        numbers.push_back(
            invoice(utc_time(2026, 2, 13, 9), {{"move_date", "2026-04-01"}, {"subtotal", 1.0}}));
        numbers.push_back(invoice(utc_time(2026, 2, 14, 9), {{"customer_name", "Dev Patel"},
                                                             {"move_date", "2026-02-15"},
                                                             {"mode", "rail"},
                                                             {"subtotal", 0.0}}));
        // Only expenses linked to a move count as job cost. The 700 general expense is left out,
        // so the total cost is 2500 + 4200 = 6700.
        expense("2026-02-21", 3000, numbers[0]);
        expense("2026-02-22", 1200, numbers[0]);
        expense("2026-02-22", 700);  // general, linked to no move
        return numbers;
    }

    // i1 of 2025 (CGST and SGST at 18), i2 of 2026 (IGST only), i3 of 2026 (5 %, no state, no GSTIN),
    // i4 of 2026 (0.5 %: halves of 0.25 round to even), i5 of 2026 (rate 0 falls back to 18).
    std::vector<std::string> seed_gst() {
        // The company state becomes the place of supply for any invoice without a customer state.
        db.update_settings({{"company_state", "Karnataka"}});
        // i1 is the only invoice of 2025 and the only one with a GSTIN and a stored customer state
        // besides i2. All the others fall in January 2026.
        return {invoice(utc_time(2025, 6, 1, 9), {{"customer_name", "Firm One"},
                                                  {"customer_gstin", "27AAACF1234A1Z5"},
                                                  {"customer_state", "Maharashtra"},
                                                  {"subtotal", 10000.0},
                                                  {"gst_rate", 18.0},
                                                  {"cgst_amount", 900.0},
                                                  {"sgst_amount", 900.0}}),
                invoice(utc_time(2026, 1, 2, 9), {{"customer_name", "Export Co"},
                                                  {"customer_state", "Kerala"},
                                                  {"subtotal", 20000.0},
                                                  {"gst_rate", 18.0},
                                                  {"igst_amount", 3600.0}}),
                invoice(utc_time(2026, 1, 3, 9), {{"customer_name", "Small Move"},
                                                  {"subtotal", 2000.0},
                                                  {"gst_rate", 5.0},
                                                  {"cgst_amount", 50.0},
                                                  {"sgst_amount", 50.0}}),
                invoice(utc_time(2026, 1, 4, 9), {{"customer_name", "Tiny Rate"},
                                                  {"subtotal", 400.0},
                                                  {"gst_rate", 0.5},
                                                  {"cgst_amount", 1.0},
                                                  {"sgst_amount", 1.0}}),
                invoice(utc_time(2026, 1, 5, 9), {{"customer_name", "No Rate"},
                                                  {"subtotal", 100.0},
                                                  {"gst_rate", 0.0},
                                                  {"igst_amount", 18.0}})};
    }
};

// Builds an A1-style reference from one column letter, so ref('C', 7) gives "C7". Only columns A
// to Z can be named.
std::string ref(char col, int row) {
    return col + std::to_string(row);
}

// Checks the layout every report shares: a title in row 1 and a subtitle in row 2, each merged
// from A to the last column, an empty row 3, and styled headers in row 4.
void expect_frame(const XlsxSheet& sheet, char last_col, const std::string& title,
                  const std::string& subtitle, const std::vector<HeaderCase>& headers, bool title_vcenter,
                  bool wrap) {
    std::string last(1, last_col);
    EXPECT_TRUE(sheet.gridlines_shown);
    EXPECT_EQ(sheet.text("A1"), title);
    EXPECT_TRUE(sheet.merged("A1:" + last + "1"));
    auto t = sheet.style("A1");
    EXPECT_EQ(t.font_name, "Calibri");
    EXPECT_EQ(t.font_size, 16);
    EXPECT_TRUE(t.bold);
    EXPECT_EQ(t.font_color, "0E1A2B");
    // Only reports asked for a centred title set a vertical alignment on it; otherwise it stays
    // empty.
    EXPECT_EQ(t.vertical, title_vcenter ? "center" : "");
    EXPECT_EQ(sheet.text("A2"), subtitle);
    EXPECT_TRUE(sheet.merged("A2:" + last + "2"));
    auto s = sheet.style("A2");
    EXPECT_EQ(s.font_size, 10);
    EXPECT_TRUE(s.italic);
    EXPECT_EQ(s.font_color, "64748B");
    EXPECT_EQ(sheet.row_heights.at(1), 28);
    EXPECT_EQ(sheet.row_heights.at(2), 18);
    EXPECT_EQ(sheet.row_heights.at(4), 26);
    EXPECT_FALSE(sheet.has("A3"));
    // The last column letter must match the header count; for example, 'K' means 11 headers.
    ASSERT_EQ(static_cast<std::size_t>(last_col - 'A' + 1), headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        std::string r = ref(static_cast<char>('A' + i), 4);
        SCOPED_TRACE(r);
        EXPECT_EQ(sheet.text(r), headers[i].header);
        // Widths are keyed by 1-based column number. stored_width turns the width as passed into
        // what the file holds.
        EXPECT_EQ(sheet.column_widths.at(static_cast<int>(i) + 1), stored_width(headers[i].width));
        auto h = sheet.style(r);
        EXPECT_EQ(h.fill, "0E1A2B");
        EXPECT_EQ(h.font_color, "FFFFFF");
        EXPECT_EQ(h.font_size, 11);
        EXPECT_TRUE(h.bold);
        // Joining the four border styles checks every side in one comparison.
        EXPECT_EQ(h.left + h.right + h.top + h.bottom, "thinthinthinthin");
        EXPECT_EQ(h.left_color, "CBD5E1");
        EXPECT_EQ(h.horizontal, headers[i].align);
        EXPECT_EQ(h.vertical, "center");
        EXPECT_EQ(h.wrap, wrap);
    }
}

// DATA_FONT and CELL_BORDER with the given alignment and number format.
void expect_data(const XlsxSheet& sheet, const std::string& r, const std::string& align,
                 const std::string& vertical, const std::string& format = "General") {
    SCOPED_TRACE(r);
    auto s = sheet.style(r);
    EXPECT_EQ(s.font_size, 10);
    EXPECT_FALSE(s.bold);
    EXPECT_EQ(s.left + s.right + s.top + s.bottom, "thinthinthinthin");
    EXPECT_EQ(s.bottom_color, "CBD5E1");
    EXPECT_EQ(s.horizontal, align);
    EXPECT_EQ(s.vertical, vertical);
    EXPECT_EQ(s.num_format, format);
}

// TOTAL_FONT, TOTAL_FILL and TOTAL_BORDER.
void expect_total(const XlsxSheet& sheet, const std::string& r, const std::string& format = "General") {
    SCOPED_TRACE(r);
    auto s = sheet.style(r);
    EXPECT_EQ(s.font_size, 11);
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(s.font_color, "0E1A2B");
    EXPECT_EQ(s.fill, "F1F5F9");
    // Left, right and top are thin, while the bottom is a double rule in the title colour.
    EXPECT_EQ(s.left + s.right + s.top, "thinthinthin");
    EXPECT_EQ(s.top_color, "CBD5E1");
    EXPECT_EQ(s.bottom, "double");
    EXPECT_EQ(s.bottom_color, "0E1A2B");
    EXPECT_EQ(s.num_format, format);
}

}  // namespace

TEST_F(ManagementReport, AnnualStatementMonthByMonth) {
    db.update_settings({{"company_legal_name", "Acme Movers"}});
    seed_annual();
    // Set after seeding, so the generation time in the subtitle is this moment.
    at(utc_time(2026, 2, 1, 8, 5, 9));
    std::string path = create_annual_report(2025, db, docs);
    EXPECT_EQ(path, (exports / "Plovex_Annual_Financial_Report_2025.xlsx").string());

    XlsxSheet sheet(path);
    EXPECT_EQ(sheet.sheet_name, "Annual Report 2025");
    // A legal name, once set, replaces the company name in the title.
    expect_frame(sheet, 'K', "Acme Movers \u2014 Annual Financial Statement (2025)",
                 "Generated on 2026-02-01 08:05:09 UTC",
                 {{"Month", 16, "center"},
                  {"Invoices", 12, "center"},
                  {"Turnover (Excl Tax)", 22, "right"},
                  {"Direct Expenses", 20, "right"},
                  {"Gross Profit", 20, "right"},
                  {"Margin %", 14, "right"},
                  {"CGST", 16, "right"},
                  {"SGST", 16, "right"},
                  {"IGST", 16, "right"},
                  {"Total GST", 18, "right"},
                  {"Gross Invoiced", 22, "right"}},
                 true, true);

    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    for (int m = 0; m < 12; ++m) {
        // Months fill rows 5 to 16. Every row carries the same derived formulas, whether or not it
        // has data.
        int r = 5 + m;
        std::string n = std::to_string(r);
        SCOPED_TRACE(months[m]);
        EXPECT_EQ(sheet.text(ref('A', r)), months[m]);
        EXPECT_EQ(sheet.row_heights.at(r), 20);
        EXPECT_EQ(sheet.formula(ref('E', r)), "=C" + n + "-D" + n);
        // The margin formula guards against dividing by zero turnover.
        EXPECT_EQ(sheet.formula(ref('F', r)), "=IF(C" + n + ">0, E" + n + "/C" + n + ", 0)");
        EXPECT_EQ(sheet.formula(ref('J', r)), "=SUM(G" + n + ":I" + n + ")");
        EXPECT_EQ(sheet.formula(ref('K', r)), "=C" + n + "+J" + n);
        // March (m = 2) and December (m = 11) hold data and are checked below. Every other month
        // is all zeros.
        if (m == 2 || m == 11) continue;
        for (char col : std::string("BCDGHI")) EXPECT_EQ(sheet.number(ref(col, r)), 0.0) << col;
    }
    // March: the IGST invoice and the general expense of that month.
    EXPECT_EQ(sheet.number("B7"), 1.0);
    EXPECT_EQ(sheet.number("C7"), 5000.0);
    EXPECT_EQ(sheet.number("D7"), 1500.0);
    EXPECT_EQ(sheet.number("I7"), 900.0);
    // December: the invoice of 31 December 23:30 UTC, not January of the next year.
    EXPECT_EQ(sheet.number("B16"), 1.0);
    EXPECT_EQ(sheet.number("C16"), 10000.0);
    EXPECT_EQ(sheet.number("D16"), 2000.0);
    EXPECT_EQ(sheet.number("G16"), 900.0);
    EXPECT_EQ(sheet.number("H16"), 900.0);
    EXPECT_EQ(sheet.number("I16"), 0.0);

    expect_data(sheet, "A9", "left", "center");
    expect_data(sheet, "B9", "center", "center");
    for (char col : std::string("CDEGHIJK")) expect_data(sheet, ref(col, 9), "right", "center", "#,##0.00");
    expect_data(sheet, "F9", "right", "center", "0.0%");

    // Row 17 totals rows 5 to 16 and is the last row written.
    EXPECT_EQ(sheet.last_row(), 17);
    EXPECT_EQ(sheet.row_heights.at(17), 24);
    EXPECT_EQ(sheet.text("A17"), "ANNUAL TOTAL");
    expect_total(sheet, "A17");
    EXPECT_EQ(sheet.style("A17").horizontal, "left");
    EXPECT_EQ(sheet.formula("B17"), "=SUM(B5:B16)");
    expect_total(sheet, "B17");
    EXPECT_EQ(sheet.style("B17").horizontal, "center");
    for (char col : std::string("CDEGHIJK")) {
        EXPECT_EQ(sheet.formula(ref(col, 17)), std::string("=SUM(") + col + "5:" + col + "16)");
        expect_total(sheet, ref(col, 17), "#,##0.00");
        EXPECT_EQ(sheet.style(ref(col, 17)).horizontal, "right");
        EXPECT_EQ(sheet.style(ref(col, 17)).vertical, "center");
    }
    // The total margin is worked out from the total row, not summed from the monthly margins.
    EXPECT_EQ(sheet.formula("F17"), "=IF(C17>0, E17/C17, 0)");
    expect_total(sheet, "F17", "0.0%");

    // The next year holds the invoice of 1 January 00:10 UTC and the January expense.
    XlsxSheet next(create_annual_report(2026, db, docs));
    EXPECT_EQ(next.number("B5"), 1.0);
    EXPECT_EQ(next.number("C5"), 7000.0);
    EXPECT_EQ(next.number("D5"), 999.0);
    EXPECT_EQ(next.number("B16"), 0.0);
}

// The Indian financial year, April to March: December 2025 and January 2026 fall in 2025-26, March
// 2025 does not; the months run April first.
TEST_F(ManagementReport, AnnualStatementAndGstScheduleOfAFinancialYear) {
    seed_annual();
    at(utc_time(2026, 2, 1, 8));
    // The fourth argument asks for the financial year that starts in April 2025, so the file name
    // and title say FY2025-26. With no legal name set, the default company name heads the title.
    std::string path = create_annual_report(2025, db, docs, true);
    EXPECT_EQ(path, (exports / "Plovex_Annual_Financial_Report_FY2025-26.xlsx").string());
    XlsxSheet sheet(path);
    EXPECT_EQ(sheet.text("A1"),
              "Plovex Relocation Services Pvt. Ltd. \u2014 Annual Financial Statement (FY 2025-26)");
    // Rows run from April (5) to March (16): December is row 13 and January 2026 is row 14. March
    // 2025 lies outside, and March 2026 is empty.
    const std::tuple<int, const char*, double, double, double> months[] = {{5, "April", 0, 0, 0},
                                                                           {13, "December", 1, 10000, 2000},
                                                                           {14, "January", 1, 7000, 999},
                                                                           {16, "March", 0, 0, 0}};
    for (const auto& [row, name, count, turnover, spent] : months) {
        EXPECT_EQ(sheet.text(ref('A', row)), name);
        EXPECT_EQ(sheet.number(ref('B', row)), count) << name;
        EXPECT_EQ(sheet.number(ref('C', row)), turnover) << name;
        EXPECT_EQ(sheet.number(ref('D', row)), spent) << name;
    }
    // Two invoices, 10000 + 7000.
    EXPECT_EQ(sheet.number("B17"), 2.0);
    EXPECT_EQ(sheet.number("C17"), 17000.0);

    // The schedule for the same financial year holds only those two invoices, so its total is in
    // row 7.
    XlsxSheet schedule(create_gst_schedule_report("FY2025-26", db, docs));
    EXPECT_EQ(schedule.number("G5"), 7000.0);  // newest first, as for a calendar year
    EXPECT_EQ(schedule.number("G6"), 10000.0);
    EXPECT_EQ(schedule.text("A7"), "TOTAL STATUTORY TAXES");

    // The FY prefix ignores case and allows a space. The second year must be the next one in two
    // digits, wrapping 2099 to 00. A two-digit first year is refused, and so is a bare range
    // unless the second argument allows it.
    const std::pair<const char*, std::optional<int>> written[] = {{"FY2025-26", 2025},
                                                                  {"fy 2099-00", 2099},
                                                                  {"FY2025-27", std::nullopt},
                                                                  {"2025-26", std::nullopt},
                                                                  {"FY25-26", std::nullopt}};
    for (const auto& [text, start] : written) EXPECT_EQ(financial_year_start(text), start) << text;
    EXPECT_EQ(financial_year_start("2025-26", true), 2025);
}

TEST_F(ManagementReport, AnnualStatementOfAnEmptyYearKeepsTwelveMonthsAndTotals) {
    // No seeding at all: the file is still written, with all twelve months and the total row.
    XlsxSheet sheet(create_annual_report(2031, db, docs));
    EXPECT_EQ(sheet.text("A1"),
              "Plovex Relocation Services Pvt. Ltd. \u2014 Annual Financial Statement (2031)");
    EXPECT_EQ(sheet.text("A16"), "December");
    for (int r = 5; r <= 16; ++r) EXPECT_EQ(sheet.number(ref('C', r)), 0.0);
    EXPECT_EQ(sheet.text("A17"), "ANNUAL TOTAL");
    EXPECT_EQ(sheet.formula("F17"), "=IF(C17>0, E17/C17, 0)");
    EXPECT_TRUE(fs::exists(exports / "Plovex_Annual_Financial_Report_2031.xlsx"));
}

TEST_F(ManagementReport, JobProfitabilityLedger) {
    auto numbers = seed_moves();
    // The February 2026 range appears in both the file name and the subtitle.
    std::string path = create_job_profitability_report("2026-02-01", "2026-02-28", db, docs);
    EXPECT_EQ(path, (exports / "Plovex_Job_Profitability_2026-02-01_to_2026-02-28.xlsx").string());

    XlsxSheet sheet(path);
    EXPECT_EQ(sheet.sheet_name, "Move Profitability");
    expect_frame(sheet, 'L', "Plovex Relocation Services Pvt. Ltd. \u2014 Per-Move Job Profitability Ledger",
                 "Period: 2026-02-01 to 2026-02-28",
                 {{"S.No", 6, "center"},
                  {"Move Date", 12, "center"},
                  {"Invoice No", 20, "center"},
                  {"Customer Name", 24, "center"},
                  {"Category", 14, "center"},
                  {"Mode", 10, "center"},
                  {"Origin", 16, "center"},
                  {"Destination", 16, "center"},
                  {"Gross Billed", 18, "right"},
                  {"Direct Cost", 18, "right"},
                  {"Gross Profit", 18, "right"},
                  {"Margin %", 12, "right"}},
                 false, false);

    // Sorted by move date (the issue time when there is none); equal dates keep newest first.
    struct Row {
        std::size_t move;
        std::string date, customer, category, mode, origin;
        double billed, cost;
    };
    // Expected order: j2 by its issue date; then j5 and j3 on the same 15 February, with the
    // later-issued j5 first; then j1. j4 lies outside the range. move indexes the numbers from
    // seed_moves.
    std::vector<Row> rows = {
        {1, "2026-02-11", "Bina Shah", "Domestic", "Road", "", 8000, 2500},
        {4, "2026-02-15", "Dev Patel", "Domestic", "Rail", "", 0, 0},
        {2, "2026-02-15", "Chen Li", "International", "Air Freight", "", 50000, 0},
        {0, "2026-02-20", "Arun Rao", "Domestic", "Road", "Delhi", 20000, 4200},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int r = 5 + static_cast<int>(i);
        std::string n = std::to_string(r);
        SCOPED_TRACE(rows[i].customer);
        // Serial numbers start at 1 in sort order.
        EXPECT_EQ(sheet.number(ref('A', r)), static_cast<double>(i + 1));
        EXPECT_EQ(sheet.text(ref('B', r)), rows[i].date);
        EXPECT_EQ(sheet.text(ref('C', r)), numbers[rows[i].move]);
        EXPECT_EQ(sheet.text(ref('D', r)), rows[i].customer);
        EXPECT_EQ(sheet.text(ref('E', r)), rows[i].category);
        EXPECT_EQ(sheet.text(ref('F', r)), rows[i].mode);
        EXPECT_EQ(sheet.text(ref('G', r)), rows[i].origin);
        EXPECT_EQ(sheet.number(ref('I', r)), rows[i].billed);
        EXPECT_EQ(sheet.number(ref('J', r)), rows[i].cost);
        EXPECT_EQ(sheet.formula(ref('K', r)), "=I" + n + "-J" + n);
        EXPECT_EQ(sheet.formula(ref('L', r)), "=IF(I" + n + ">0, K" + n + "/I" + n + ", 0)");
        EXPECT_EQ(sheet.row_heights.at(r), 20);
    }
    // Row 6 (Dev Patel) stands for the data style of each column.
    for (char col : std::string("ABCEF")) expect_data(sheet, ref(col, 6), "center", "center");
    for (char col : std::string("DGH")) expect_data(sheet, ref(col, 6), "left", "center");
    for (char col : std::string("IJK")) expect_data(sheet, ref(col, 6), "right", "center", "#,##0.00");
    expect_data(sheet, "L6", "right", "center", "0.0%");

    // With four data rows, the totals land in row 9 and sum rows 5 to 8.
    EXPECT_EQ(sheet.last_row(), 9);
    EXPECT_EQ(sheet.text("A9"), "TOTALS");
    // The totals label spans A to H, the text columns.
    EXPECT_TRUE(sheet.merged("A9:H9"));
    EXPECT_EQ(sheet.row_heights.at(9), 24);
    for (char col : std::string("ABCDEFGH")) expect_total(sheet, ref(col, 9));
    EXPECT_EQ(sheet.style("A9").horizontal, "left");
    EXPECT_EQ(sheet.style("A9").vertical, "center");
    for (char col : std::string("IJK")) {
        EXPECT_EQ(sheet.formula(ref(col, 9)), std::string("=SUM(") + col + "5:" + col + "8)");
        expect_total(sheet, ref(col, 9), "#,##0.00");
        EXPECT_EQ(sheet.style(ref(col, 9)).horizontal, "right");
    }
    EXPECT_EQ(sheet.formula("L9"), "=IF(I9>0, K9/I9, 0)");
    expect_total(sheet, "L9", "0.0%");
}

TEST_F(ManagementReport, JobRangeWithoutMovesGivesTheMessageRowOnly) {
    seed_moves();
    XlsxSheet sheet(create_job_profitability_report("2027-01-01", "2027-12-31", db, docs));
    // With no move in range, row 5 holds only a message merged across all twelve columns. It has
    // no border, no set height and no totals row after it.
    EXPECT_EQ(sheet.text("A5"), "No moves found in selected date range.");
    EXPECT_TRUE(sheet.merged("A5:L5"));
    auto s = sheet.style("A5");
    EXPECT_EQ(s.font_size, 11);
    EXPECT_EQ(s.left + s.bottom, "");
    EXPECT_FALSE(sheet.row_heights.count(5));
    EXPECT_EQ(sheet.last_row(), 5);
}

TEST_F(ManagementReport, GstScheduleByYearAndForAnyOtherPeriod) {
    auto numbers = seed_gst();
    // Only the date of this moment appears in the subtitle.
    at(utc_time(2026, 2, 3, 23, 59));
    std::string path = create_gst_schedule_report("2026", db, docs);
    EXPECT_EQ(path, (exports / "Plovex_GST_Schedule_2026.xlsx").string());
    XlsxSheet sheet(path);
    EXPECT_EQ(sheet.sheet_name, "GST Outward Schedule");
    expect_frame(
        sheet, 'N',
        "Plovex Relocation Services Pvt. Ltd. \u2014 GST Outward Supplies Schedule (Internal Tax Schedule)",
        "Tax Period: 2026 | Generated: 2026-02-03",
        {{"S.No", 6, "center"},
         {"Invoice No", 20, "center"},
         {"Date", 12, "center"},
         {"Customer Name", 24, "center"},
         {"Customer GSTIN", 18, "center"},
         {"Place of Supply", 16, "center"},
         {"Taxable Value", 18, "right"},
         {"CGST Rate", 10, "right"},
         {"CGST Amt", 16, "right"},
         {"SGST Rate", 10, "right"},
         {"SGST Amt", 16, "right"},
         {"IGST Rate", 10, "right"},
         {"IGST Amt", 16, "right"},
         {"Total Invoice Value", 20, "right"}},
        false, false);

    // Newest first; only the invoices of 2026.
    struct Row {
        std::size_t invoice;
        std::string date, gstin, place, cgst_rate, sgst_rate, igst_rate;
    };
    // Only 2026 invoices, newest first. A used rate shows one decimal and an unused one shows 0%.
    // i3's 5% splits into 2.5% each; i4's 0.5% splits into 0.25, shown as 0.2%; i5's stored rate 0
    // shows its IGST at 18.0%. Without a GSTIN the customer reads Unregistered, and without a
    // state the place is the company's.
    std::vector<Row> rows = {
        {4, "2026-01-05", "Unregistered", "Karnataka", "0%", "0%", "18.0%"},
        {3, "2026-01-04", "Unregistered", "Karnataka", "0.2%", "0.2%", "0%"},
        {2, "2026-01-03", "Unregistered", "Karnataka", "2.5%", "2.5%", "0%"},
        {1, "2026-01-02", "Unregistered", "Kerala", "0%", "0%", "18.0%"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int r = 5 + static_cast<int>(i);
        std::string n = std::to_string(r);
        SCOPED_TRACE(n);
        EXPECT_EQ(sheet.number(ref('A', r)), static_cast<double>(i + 1));
        EXPECT_EQ(sheet.text(ref('B', r)), numbers[rows[i].invoice]);
        EXPECT_EQ(sheet.text(ref('C', r)), rows[i].date);
        EXPECT_EQ(sheet.text(ref('E', r)), rows[i].gstin);
        EXPECT_EQ(sheet.text(ref('F', r)), rows[i].place);
        EXPECT_EQ(sheet.text(ref('H', r)), rows[i].cgst_rate);
        EXPECT_EQ(sheet.text(ref('J', r)), rows[i].sgst_rate);
        EXPECT_EQ(sheet.text(ref('L', r)), rows[i].igst_rate);
        // The total invoice value adds the taxable value and the three tax amounts.
        EXPECT_EQ(sheet.formula(ref('N', r)), "=G" + n + "+I" + n + "+K" + n + "+M" + n);
    }
    // Row 8 is i2, the oldest 2026 invoice: 20000 taxable and IGST 3600.
    EXPECT_EQ(sheet.number("G8"), 20000.0);
    EXPECT_EQ(sheet.number("M8"), 3600.0);
    for (char col : std::string("ABCE")) expect_data(sheet, ref(col, 5), "center", "center");
    for (char col : std::string("DF")) expect_data(sheet, ref(col, 5), "left", "center");
    for (char col : std::string("GIKMN")) expect_data(sheet, ref(col, 5), "right", "center", "#,##0.00");
    // Rate cells are centred text with no vertical alignment and General format.
    for (char col : std::string("HJL")) expect_data(sheet, ref(col, 5), "center", "");

    EXPECT_EQ(sheet.last_row(), 9);
    EXPECT_EQ(sheet.text("A9"), "TOTAL STATUTORY TAXES");
    EXPECT_TRUE(sheet.merged("A9:F9"));
    for (char col : std::string("GIKMN")) {
        EXPECT_EQ(sheet.formula(ref(col, 9)), std::string("=SUM(") + col + "5:" + col + "8)");
        expect_total(sheet, ref(col, 9), "#,##0.00");
    }
    // Text and rate columns carry the total style but no sum, and the rate cells stay empty.
    for (char col : std::string("ABCDEFHJL")) expect_total(sheet, ref(col, 9));
    EXPECT_EQ(sheet.text("H9"), "");

    // "2025-26" is not all digits: every issued invoice, GSTIN and state as stored.
    XlsxSheet all(create_gst_schedule_report("2025-26", db, docs));
    EXPECT_TRUE(fs::exists(exports / "Plovex_GST_Schedule_2025-26.xlsx"));
    EXPECT_EQ(all.text("A2"), "Tax Period: 2025-26 | Generated: 2026-02-03");
    EXPECT_EQ(all.text("B9"), numbers[0]);
    EXPECT_EQ(all.text("E9"), "27AAACF1234A1Z5");
    EXPECT_EQ(all.text("F9"), "Maharashtra");
    // i1's 18% splits into 9.0% for CGST.
    EXPECT_EQ(all.text("H9"), "9.0%");
    EXPECT_EQ(all.text("L9"), "0%");
    EXPECT_EQ(all.text("A10"), "TOTAL STATUTORY TAXES");

    // A year with no invoices gives the message row merged across all fourteen columns.
    XlsxSheet none(create_gst_schedule_report("2019", db, docs));
    EXPECT_EQ(none.text("A5"), "No issued invoices found for the period.");
    EXPECT_TRUE(none.merged("A5:N5"));
    EXPECT_EQ(none.last_row(), 5);
}

TEST_F(ManagementReport, RequestTextCannotLeaveTheExportsFolder) {
    struct Case {
        std::string written;
        std::string expected;
    };
    // Path separators and '|', '<', '>', ':', '"', '*', '?' and control characters each become
    // '-', while dots stay. So "../../etc/x" becomes "..-..-etc-x", which names no parent folder.
    std::vector<Case> cases = {
        {create_gst_schedule_report("../../etc/x", db, docs), "Plovex_GST_Schedule_..-..-etc-x.xlsx"},
        {create_gst_schedule_report("FY\\26|<q>:\"*?\x01", db, docs),
         "Plovex_GST_Schedule_FY-26--q------.xlsx"},
        {create_job_profitability_report("2026/01/01", "..\\..", db, docs),
         "Plovex_Job_Profitability_2026-01-01_to_..-...xlsx"},
    };
    for (const auto& c : cases) {
        // Every file lands directly in the Exports folder.
        EXPECT_EQ(fs::path(c.written).parent_path(), exports);
        EXPECT_EQ(fs::path(c.written).filename(), c.expected);
        EXPECT_TRUE(fs::is_regular_file(c.written));
    }
    // Texts inside the sheet stay as given.
    EXPECT_EQ(XlsxSheet(cases[0].written).text("A2").substr(0, 25), "Tax Period: ../../etc/x |");
    EXPECT_EQ(XlsxSheet(cases[2].written).text("A2"), "Period: 2026/01/01 to ..\\..");
}

TEST_F(ManagementReport, FormulasComputeInLibreOffice) {
    // find_libreoffice answers an empty string when no soffice is found, and the test is then
    // skipped.
    std::string libreoffice = find_libreoffice();
    if (libreoffice.empty())
        GTEST_SKIP()
            << "LibreOffice (soffice) is not installed; scripts/setup installs libreoffice-calc-nogui";

    seed_annual();
    seed_moves();
    std::vector<fs::path> files = {
        create_annual_report(2025, db, docs),
        create_annual_report(2031, db, docs),
        create_job_profitability_report("2026-02-01", "2026-02-28", db, docs),
        create_gst_schedule_report("2026", db, docs),
    };
    // The trial balance is written through the accounting statement exporter and checked alongside
    // the reports.
    auto trial_balance = exports / "Plovex_trial_balance.xlsx";
    AccountingManager books(db);
    export_excel_accounting_statement(books, "trial_balance", trial_balance.string());
    files.push_back(trial_balance);
    auto wrong_result = dir.path() / "wrong_result.xlsx";
    {
        // A workbook whose single formula, =2+2, stores the wrong result 5. It tells a
        // recalculated value apart from a stored one.
        lxw_workbook* book = workbook_new(wrong_result.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        worksheet_write_formula_num(sheet, 0, 0, "=2+2", nullptr, 5);
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    std::vector<fs::path> converted = files;
    converted.push_back(wrong_result);
    // sheets holds, for each converted file in this order, the rows of text LibreOffice shows;
    // index 5 is wrong_result.
    auto sheets = libreoffice_sheets(libreoffice, converted, dir.path());
    // Reads a shown cell by an A1 reference with one column letter. A cell past the shown rows or
    // columns reads as an empty string.
    auto value = [&](std::size_t file, const std::string& cell) {
        int row = std::stoi(cell.substr(1));
        int col = cell[0] - 'A';
        const auto& rows = sheets.at(file);
        if (row > static_cast<int>(rows.size()) || col >= static_cast<int>(rows[row - 1].size()))
            return std::string();
        return rows[row - 1][col];
    };

    // Annual 2025: December 10000 billed, 2000 spent; the year 15000 and 3500.
    EXPECT_EQ(value(0, "E16"), "8,000.00");
    // E16 = 10000 - 2000 = 8000, F16 = 8000 / 10000 = 80.0%, and K16 = 10000 + 900 + 900 = 11800.
    EXPECT_EQ(value(0, "F16"), "80.0%");
    EXPECT_EQ(value(0, "K16"), "11,800.00");
    EXPECT_EQ(value(0, "F5"), "0.0%");
    EXPECT_EQ(value(0, "B17"), "2");
    EXPECT_EQ(value(0, "C17"), "15,000.00");
    EXPECT_EQ(value(0, "E17"), "11,500.00");
    // The margin is 11500 / 15000 = 76.67%, shown as 76.7%. Tax is 900 three times, so J17 = 2700
    // and K17 = 15000 + 2700.
    EXPECT_EQ(value(0, "F17"), "76.7%");
    EXPECT_EQ(value(0, "J17"), "2,700.00");
    EXPECT_EQ(value(0, "K17"), "17,700.00");
    // An empty year: the IF guards give 0.
    EXPECT_EQ(value(1, "F17"), "0.0%");
    EXPECT_EQ(value(1, "K17"), "0.00");

    // Job profitability: 78000 billed, 6700 direct cost.
    EXPECT_EQ(value(2, "K5"), "5,500.00");
    // K5 is j2 at 8000 - 2500 = 5500. L6 is j5, with nothing billed, so its margin is 0. L9 =
    // 71300 / 78000, shown as 91.4%.
    EXPECT_EQ(value(2, "L6"), "0.0%");
    EXPECT_EQ(value(2, "I9"), "78,000.00");
    EXPECT_EQ(value(2, "J9"), "6,700.00");
    EXPECT_EQ(value(2, "K9"), "71,300.00");
    EXPECT_EQ(value(2, "L9"), "91.4%");

    // GST schedule of 2026: the 2026 invoices of the annual data and the moves.
    auto invoices = db.list_documents("INVOICE", "ISSUED");
    // The expected totals come from the stored 2026 invoices: 7000 + 630 from seed_annual, plus
    // the five moves billing 78001 with no tax, for 85631 in all.
    double taxable = 0, total = 0;
    int rows = 0;
    for (const auto& doc : invoices)
        if (doc["year"] == 2026) {
            ++rows;
            taxable += doc["subtotal"].get<double>();
            total += doc["subtotal"].get<double>() + doc["cgst_amount"].get<double>() +
                     doc["sgst_amount"].get<double>() + doc["igst_amount"].get<double>();
        }
    // The totals row follows the data rows that start at row 5.
    std::string t = std::to_string(5 + rows);
    EXPECT_EQ(value(3, "A" + t), "TOTAL STATUTORY TAXES");
    EXPECT_DOUBLE_EQ(shown_number(value(3, "G" + t)), taxable);
    EXPECT_DOUBLE_EQ(shown_number(value(3, "N" + t)), total);
    EXPECT_EQ(value(3, "N" + t), "85,631.00");

    // Trial balance: the grand totals equal the statement's own.
    auto balance = AccountingManager(db).get_trial_balance();
    const auto& tb = sheets.at(4);
    const auto& last = tb.back();
    ASSERT_EQ(last.at(0), "GRAND TOTAL");
    // Columns F and G of the last row hold the grand debit and credit totals.
    EXPECT_DOUBLE_EQ(shown_number(last.at(5)), balance["grand_total_debit"].get<double>());
    EXPECT_DOUBLE_EQ(shown_number(last.at(6)), balance["grand_total_credit"].get<double>());

    // Every formula cell stores a result, and it is what LibreOffice computes, to the shown precision.
    for (std::size_t file = 0; file < files.size(); ++file) {
        // Only the generated files are checked here, not wrong_result. Money compares in paise;
        // percentages are scaled by 1000 and rounded, so 0.7667 becomes 767 on both sides;
        // anything else compares exactly.
        XlsxSheet sheet(files[file]);
        ASSERT_FALSE(sheet.formula_cells().empty()) << files[file];
        for (const auto& cell : sheet.formula_cells()) {
            SCOPED_TRACE(files[file].filename().string() + " " + cell);
            // cached_number reads the result stored with the formula in the file.
            std::optional<double> cached = sheet.cached_number(cell);
            ASSERT_TRUE(cached) << sheet.formula(cell);
            std::string shown = value(file, cell);
            ASSERT_FALSE(shown.empty());
            std::string format = sheet.style(cell).num_format;
            if (format == "#,##0.00")
                EXPECT_EQ(to_paise(shown_number(shown)), to_paise(*cached)) << shown;
            else if (format == "0.0%")
                EXPECT_EQ(std::llround(shown_number(shown) * 1000), std::llround(*cached * 1000)) << shown;
            else
                EXPECT_EQ(shown_number(shown), *cached) << shown;
        }
    }
    // LibreOffice recomputed rather than showing what the files store: a stored result that is
    // wrong on purpose does not survive.
    EXPECT_EQ(value(5, "A1"), "4");
}

namespace {

// Three invoices and three expenses of February 2026, all through the API:
//   A  move 2026-02-20, 999.99 + CGST 90.00 + SGST 90.00; expenses 3000.33 and 1200.20 linked to it
//   B  move 2026-02-15, inter-state, 59501.00 + IGST 10710.18
//   C  no move date (issued 2026-02-10), 10.10 + CGST 0.91 + SGST 0.91
// and a general expense of 700.10.
class ManagementReportApi : public ::testing::Test {
  protected:
    // Each test gets a server and an admin token, sent with every request.
    TestServer server;
    std::string admin = server.admin_token();

    void TearDown() override { set_clock({}); }

    // Posts with the admin token, expects status 200, and answers the JSON body.
    Record post(const std::string& path, const Record& body) {
        auto reply = server.post(path, body, {bearer(admin)});
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    std::string invoice(int minute, Record fields) {
        // The three invoices are issued on 10 February 2026 at 09:00, 09:05 and 09:10, so the
        // minute orders them.
        set_clock([minute] { return utc_time(2026, 2, 10, 9, minute); });
        // The total tax sums whichever of the three amounts are present, and the single line item
        // bills the whole subtotal.
        double subtotal = fields["subtotal"], tax = 0;
        for (const char* key : {"cgst_amount", "sgst_amount", "igst_amount"})
            if (fields.contains(key)) tax += fields[key].get<double>();
        fields["doc_type"] = "invoice";
        fields["gst_rate"] = 18;
        fields["total_tax"] = tax;
        fields["total_amount"] = subtotal + tax;
        fields["items"] = Record::array({Record{
            {"description", "Household shifting"}, {"qty", 1}, {"rate", subtotal}, {"amount", subtotal}}});
        // The document is saved as a draft and issued through the API, and its issued number is
        // answered.
        Record id = post("/api/documents/draft", fields)["document"]["id"];
        return post("/api/documents/issue", Record{{"doc_id", id}})["document"]["doc_number"];
    }
    void seed() {
        // A's number links the first two expenses below to it.
        std::string a = invoice(0, {{"customer_name", "Arun Rao"},
                                    {"customer_state", "Delhi"},
                                    {"move_date", "2026-02-20"},
                                    {"subtotal", 999.99},
                                    {"cgst_amount", 90.0},
                                    {"sgst_amount", 90.0}});
        invoice(5, {{"customer_name", "Bina Shah"},
                    {"customer_state", "Maharashtra"},
                    {"tax_type", "IGST"},
                    {"move_date", "2026-02-15"},
                    {"subtotal", 59501.0},
                    {"igst_amount", 10710.18}});
        invoice(10, {{"customer_name", "Chen Li"},
                     {"customer_state", "Delhi"},
                     {"subtotal", 10.10},
                     {"cgst_amount", 0.91},
                     {"sgst_amount", 0.91}});
        post("/api/expenses", {{"date", "2026-02-21"}, {"amount", 3000.33}, {"doc_number", a}});
        post("/api/expenses", {{"date", "2026-02-22"}, {"amount", 1200.20}, {"doc_number", a}});
        post("/api/expenses", {{"date", "2026-02-22"}, {"amount", 700.10}});
    }
};

// A formula cell's expected result: a money figure in rupees, or a ratio of two figures (margins).
struct Expected {
    // With divisor 0, value is a money figure compared in paise. Otherwise the cell must hold
    // value / divisor.
    std::string cell;
    double value;
    double divisor = 0;
};

}  // namespace

// Viewers that do not recalculate show the result stored with each formula: every formula cell of
// every workbook carries one, and it is the figure of the books, to the paisa.
TEST_F(ManagementReportApi, FormulaCellsCarryTheirFigures) {
    seed();
    // One export request: its route, its body, and the formula cells with their expected results.
    struct Export {
        std::string route;
        Record body;
        std::vector<Expected> cells;
    };
    // Annual 2026 puts February in row 6: turnover 999.99 + 59501 + 10.10 = 60511.09, expenses
    // 4900.63 including the general one, profit 55610.46, tax 10892.00. In the job ledger, C sorts
    // first by its issue date; A's cost is its linked 4200.53, so K7 = -3200.54. The GST schedule
    // runs newest first: C 11.92, B 70211.18, A 1179.99.
    std::vector<Export> exports = {
        {"/api/reports/export",
         {{"type", "Annual"}, {"year", 2026}},
         {{"E5", 0},
          {"F5", 0},
          {"J5", 0},
          {"K5", 0},
          {"E6", 55610.46},
          {"F6", 55610.46, 60511.09},
          {"J6", 10892.00},
          {"K6", 71403.09},
          {"B17", 3},
          {"C17", 60511.09},
          {"D17", 4900.63},
          {"E17", 55610.46},
          {"F17", 55610.46, 60511.09},
          {"G17", 90.91},
          {"H17", 90.91},
          {"I17", 10710.18},
          {"J17", 10892.00},
          {"K17", 71403.09}}},
        {"/api/reports/export",
         {{"type", "JobProfitability"}, {"start_date", "2026-02-01"}, {"end_date", "2026-02-28"}},
         {{"K5", 10.10},
          {"L5", 10.10, 10.10},
          {"K6", 59501.00},
          {"L6", 59501.00, 59501.00},
          {"K7", -3200.54},
          {"L7", -3200.54, 999.99},
          {"I8", 60511.09},
          {"J8", 4200.53},
          {"K8", 56310.56},
          {"L8", 56310.56, 60511.09}}},
        {"/api/reports/export",
         {{"type", "GSTSchedule"}, {"period", "2026"}},
         {{"N5", 11.92},
          {"N6", 70211.18},
          {"N7", 1179.99},
          {"G8", 60511.09},
          {"I8", 90.91},
          {"K8", 90.91},
          {"M8", 10710.18},
          {"N8", 71403.09}}},
    };
    // The trial balance's grand totals, read through the API, are the expected results of its F
    // and G totals.
    Record trial_balance =
        server.get("/api/accounting/trial-balance", {bearer(admin)}).json()["trial_balance"];
    exports.push_back({"/api/accounting/export/excel",
                       {{"type", "trial_balance"}},
                       {{"F", trial_balance["grand_total_debit"].get<double>()},
                        {"G", trial_balance["grand_total_credit"].get<double>()}}});

    for (const auto& e : exports) {
        SCOPED_TRACE(e.body.dump());
        // Each export reply names the file it wrote.
        XlsxSheet sheet(post(e.route, e.body)["file_path"].get<std::string>());
        std::vector<std::string> formulas = sheet.formula_cells();
        ASSERT_FALSE(formulas.empty());
        // Every formula cell, not only the listed ones, must carry a stored result.
        for (const auto& cell : formulas)
            EXPECT_TRUE(sheet.cached_number(cell)) << cell << " " << sheet.formula(cell);
        // The trial balance's totals stand in its last row.
        std::string total_row = std::to_string(sheet.last_row());
        for (const auto& c : e.cells) {
            // A one-letter name such as "F" means that column in the last row.
            std::string cell = c.cell.size() == 1 ? c.cell + total_row : c.cell;
            SCOPED_TRACE(cell);
            ASSERT_FALSE(sheet.formula(cell).empty());
            std::optional<double> cached = sheet.cached_number(cell);
            ASSERT_TRUE(cached);
            // Margins compare as the exact quotient in doubles, and money figures compare in whole
            // paise.
            if (c.divisor != 0)
                EXPECT_DOUBLE_EQ(*cached, c.value / c.divisor);
            else
                EXPECT_EQ(to_paise(*cached), to_paise(c.value)) << *cached;
        }
        if (e.route == "/api/accounting/export/excel") {
            // Books balance: the period's debits equal its credits.
            ASSERT_TRUE(sheet.cached_number("D" + total_row) && sheet.cached_number("E" + total_row));
            // The period's debit and credit totals, in columns D and E, must agree to the paisa.
            EXPECT_EQ(to_paise(*sheet.cached_number("D" + total_row)),
                      to_paise(*sheet.cached_number("E" + total_row)));
        }
    }
}
