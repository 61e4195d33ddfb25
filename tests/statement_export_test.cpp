// Statement exports: the three workbook layouts read back cell by cell, and the CSV files byte by byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "excel_export/accounting_statements.hpp"
#include "support.hpp"
#include "xlsx_reader.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// The file is read in binary mode, so CRLF pairs reach the comparison unchanged.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every test gets a fresh temporary folder for the database, keys and exports. Members are
// initialized in declaration order, so dir exists before env, db and vault use its path, and books
// is built after db.
class StatementExport : public ::testing::Test {
  protected:
    TempDir dir;
    // XDG_CONFIG_HOME points into the temporary folder, so anything written under the config
    // folder stays inside the test's folder.
    EnvOverride env{{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}}};
    // The Database gets a callback that returns the same string for any argument.
    Database db{(dir.path() / "plovex.db").string(),
                [](const std::string&) { return std::string("password1"); }};
    KeyVault vault{dir.path() / "keys"};
    AccountingManager books{db};
    std::filesystem::path exports = dir.path() / "Documents" / "Exports";

    // The clock is fixed at 2026-03-14 09:30 UTC, so the "As on" and "Ended" dates in the headers
    // are known in advance. TearDown installs an empty function, so the fixed clock does not
    // outlive the test.
    void SetUp() override {
        TimePoint moment = utc_time(2026, 3, 14, 9, 30);
        set_clock([moment] { return moment; });
    }
    void TearDown() override { set_clock({}); }

    // post creates a two-line voucher dated 2026-03-10 that debits dr and credits cr with the same
    // amount, so it balances. Keys in extra are copied over the base fields, so extra can add a
    // narration or reference or replace any base field.
    void post(const std::string& type, const std::string& dr, const std::string& cr, double amount,
              Record extra = Record::object()) {
        Record data{{"voucher_type", type},
                    {"date", "2026-03-10"},
                    {"lines",
                     {{{"ledger_name", dr}, {"type", "DR"}, {"amount", amount}},
                      {{"ledger_name", cr}, {"type", "CR"}, {"amount", amount}}}}};
        for (auto& [key, value] : extra.items()) data[key] = value;
        books.create_voucher(data, "admin");
    }
    // where is joined into the SQL text as it stands, so it must be a complete condition.
    void deactivate(const std::string& where) {
        db.run([&](Connection& c) {
            c.execute("UPDATE chart_of_accounts SET is_active = 0 WHERE " + where, {});
        });
    }
    // The export goes to a file named after type. The function must return the same path, and the
    // workbook is then parsed for cell-by-cell checks.
    XlsxSheet excel(const std::string& type) {
        auto target = exports / ("Plovex_" + type + ".xlsx");
        EXPECT_EQ(export_excel_accounting_statement(books, type, target.string()), target.string());
        return XlsxSheet(target);
    }
    // Same as excel, but for the CSV export, whose result is returned as raw bytes.
    std::string csv(const std::string& type) {
        auto target = exports / ("Plovex_" + type + ".csv");
        EXPECT_EQ(export_csv_report(books, type, target.string()), target.string());
        return file_bytes(target);
    }
};

// Every total cell is bold, 11 pt, with dark text on a light fill. Bordered totals have thin left,
// right and top borders with a light top colour and a double bottom border in the text colour.
// Unbordered totals have no border on any side, which the four border names joined into an empty
// string confirm.
void expect_total_style(const XlsxSheet& sheet, const std::string& ref, bool bordered) {
    SCOPED_TRACE(ref);
    auto s = sheet.style(ref);
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(s.font_size, 11);
    EXPECT_EQ(s.font_color, "0E1A2B");
    EXPECT_EQ(s.fill, "F1F5F9");
    if (bordered) {
        EXPECT_EQ(s.left + s.right + s.top, "thinthinthin");
        EXPECT_EQ(s.top_color, "CBD5E1");
        EXPECT_EQ(s.bottom, "double");
        EXPECT_EQ(s.bottom_color, "0E1A2B");
    } else {
        EXPECT_EQ(s.left + s.right + s.top + s.bottom, "");
    }
}

}  // namespace

TEST_F(StatementExport, CsvFilesQuoteOnlyWhenNeededAndEndRecordsWithCrLf) {
    // The first narration holds a comma, a newline and double quotes, so it must be quoted with
    // its inner quotes doubled. The plain narration must stay unquoted.
    post("JOURNAL", "Office Rent", "Cash", 1234.5,
         {{"narration", "Rent, March\nsecond line \"urgent\""}, {"reference_no", "R-1"}});
    // 0.125 must be written as 0.12 and 1234.5 as 1234.50: always two decimals, with this exact
    // half rounding down to the even digit.
    post("PAYMENT", "Bank Charges", "HDFC Bank", 0.125, {{"narration", "plain"}});

    std::string daybook = csv("daybook");
    auto vouchers = books.get_daybook();
    ASSERT_EQ(vouchers.size(), 2u);
    // Voucher numbers are read back from the daybook rather than written out. The empty last field
    // is the cost centre. Each record ends with CRLF, while the newline inside the quoted
    // narration stays a bare LF.
    std::string expected =
        "Voucher Number,Type,Date,Reference,Narration,Total Amount,Cost Center\r\n" +
        vouchers[0]["voucher_number"].get<std::string>() +
        ",JOURNAL,2026-03-10,R-1,\"Rent, March\nsecond line \"\"urgent\"\"\",1234.50,\r\n" +
        vouchers[1]["voucher_number"].get<std::string>() + ",PAYMENT,2026-03-10,,plain,0.12,\r\n";
    EXPECT_EQ(daybook, expected);
    // The file must not start with the UTF-8 byte order mark.
    EXPECT_NE(daybook.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(StatementExport, CsvTrialBalanceSplitsTheOpeningBySideWithoutGroupLinesOrTotals) {
    // This ledger's opening side is the lowercase "dr".
    books.save_ledger({{"name", "Odd Side Ledger"},
                       {"group_name", "Sundry Debtors"},
                       {"opening_balance", 300},
                       {"opening_balance_type", "dr"}});
    std::string text = csv("trial_balance");
    std::istringstream lines(text);
    std::vector<std::string> records;
    // The text is split on LF and each piece must end in CR, which proves every record ends with
    // CRLF. getline yields no empty piece after the final CRLF.
    for (std::string line; std::getline(lines, line, '\n');) {
        ASSERT_EQ(line.back(), '\r');
        records.push_back(line.substr(0, line.size() - 1));
    }
    // Ledgers are counted across all groups. One record per ledger plus the header means no group
    // headings or total rows are written. More than 20 ledgers confirms the seeded chart is
    // present.
    std::size_t ledgers = 0;
    Record balance = books.get_trial_balance();
    for (const auto& group : balance["groups"]) ledgers += group["ledgers"].size();
    ASSERT_GT(ledgers, 20u);
    ASSERT_EQ(records.size(), ledgers + 1);
    EXPECT_EQ(records[0],
              "Group,Ledger Name,Opening Dr,Opening Cr,Period Dr,Period Cr,Closing Dr,Closing Cr");
    auto has = [&](const std::string& record) {
        return std::find(records.begin(), records.end(), record) != records.end();
    };
    // These are seeded openings: a bank at 500000 on the debit side and capital at 708000 on the
    // credit side, each carried into its closing column.
    EXPECT_TRUE(has("Bank Accounts,Bank of Baroda,500000.00,0.00,0.00,0.00,500000.00,0.00"));
    EXPECT_TRUE(has("Capital Account,Owner's Capital,0.00,708000.00,0.00,0.00,0.00,708000.00"));
    // A side other than exactly "Dr" or "Cr" shows in neither opening column.
    EXPECT_TRUE(has("Sundry Debtors,Odd Side Ledger,0.00,0.00,0.00,0.00,300.00,0.00"));
}

TEST_F(StatementExport, CsvAgingNamesTheSideInItsHeader) {
    // The invoice totals 1180: 1000 plus 90 CGST plus 90 SGST. Both it and the 590.5 purchase fall
    // in the 0-30 day bucket on the fixed clock. The customer name contains a comma, so it is
    // quoted.
    Record doc{
        {"customer_name", "Mehta, R."}, {"subtotal", 1000.0},
        {"cgst_amount", 90.0},          {"sgst_amount", 90.0},
        {"igst_amount", 0.0},           {"total_tax", 180.0},
        {"total_amount", 1180.0},       {"items", Record::array({Record{{"qty", 1}, {"rate", 1000.0}}})}};
    db.issue_document((*db.save_draft(doc, "admin"))["id"], vault, "admin");
    post("PURCHASE", "Packing Materials", "SafePack Packaging Supplies", 590.5);

    EXPECT_EQ(csv("receivables_aging"),
              "Customer Name,Total Outstanding,0-30 Days,31-60 Days,61-90 Days,>90 Days\r\n"
              "\"Mehta, R.\",1180.00,1180.00,0.00,0.00,0.00\r\n");
    EXPECT_EQ(csv("payables_aging"),
              "Vendor Name,Total Outstanding,0-30 Days,31-60 Days,61-90 Days,>90 Days\r\n"
              "SafePack Packaging Supplies,590.50,590.50,0.00,0.00,0.00\r\n");
}

// Both an unknown type and a known type in the wrong case give an empty CSV. A CSV-only type given
// to the workbook export gives a sheet with no cells and no merges.
TEST_F(StatementExport, UnknownTypesGiveAnEmptyFileOrAnEmptySheet) {
    std::filesystem::create_directories(exports);
    // Old content in the target proves that the file is truncated, not left untouched.
    std::ofstream(exports / "Plovex_pnl.csv") << "old content";
    EXPECT_EQ(csv("pnl"), "");
    EXPECT_EQ(csv("Daybook"), "");

    auto sheet = excel("daybook");
    EXPECT_TRUE(sheet.cells.empty());
    EXPECT_TRUE(sheet.merges.empty());
}

TEST_F(StatementExport, TrialBalanceWorkbookLayout) {
    // A receipt of 2500 gives Cash a period debit on top of its 25000 opening.
    post("RECEIPT", "Cash", "Relocation Income", 2500);
    auto sheet = excel("trial_balance");
    auto balance = books.get_trial_balance();
    ASSERT_FALSE(balance["groups"].empty());

    EXPECT_EQ(sheet.sheet_name, "Trial Balance");
    EXPECT_TRUE(sheet.gridlines_shown);
    EXPECT_EQ(sheet.text("A1"), "Plovex Relocation Services Pvt. Ltd. \u2014 Trial Balance Statement");
    EXPECT_EQ(sheet.text("A2"), "As on 2026-03-14 | Currency: INR (\u20B9)");
    auto title = sheet.style("A1");
    EXPECT_EQ(title.font_name, "Calibri");
    EXPECT_EQ(title.font_size, 15);
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.font_color, "0E1A2B");
    auto subtitle = sheet.style("A2");
    EXPECT_EQ(subtitle.font_size, 10);
    EXPECT_TRUE(subtitle.italic);
    EXPECT_EQ(subtitle.font_color, "64748B");
    EXPECT_TRUE(sheet.merges.empty());
    // Rows 1 to 3 keep the default height, and row 3 stays empty as the gap before the header.
    EXPECT_FALSE(sheet.row_heights.count(1) || sheet.row_heights.count(2) || sheet.row_heights.count(3));

    // Each of the seven columns has its header text and width. Widths are compared through
    // stored_width rather than as raw numbers.
    const std::vector<std::pair<std::string, double>> headers = {
        {"Account Group / Ledger Name", 35}, {"Opening Dr (\u20B9)", 16}, {"Opening Cr (\u20B9)", 16},
        {"Period Dr (\u20B9)", 16},          {"Period Cr (\u20B9)", 16},  {"Closing Dr (\u20B9)", 18},
        {"Closing Cr (\u20B9)", 18}};
    EXPECT_EQ(sheet.row_heights[4], 24);
    // Each header cell has a dark fill, white bold text and thin borders on all four sides. It is
    // centred vertically; the first column is left-aligned and the rest are centred.
    for (int col = 0; col < 7; ++col) {
        std::string ref = std::string(1, char('A' + col)) + "4";
        SCOPED_TRACE(ref);
        EXPECT_EQ(sheet.text(ref), headers[col].first);
        EXPECT_EQ(sheet.column_widths[col + 1], stored_width(headers[col].second));
        auto s = sheet.style(ref);
        EXPECT_EQ(s.fill, "0E1A2B");
        EXPECT_EQ(s.font_color, "FFFFFF");
        EXPECT_TRUE(s.bold);
        EXPECT_EQ(s.left + s.right + s.top + s.bottom, "thinthinthinthin");
        EXPECT_EQ(s.bottom_color, "CBD5E1");
        EXPECT_EQ(s.vertical, "center");
        EXPECT_EQ(s.horizontal, col == 0 ? "left" : "center");
    }

    // Group line, then its ledgers; every group in the order of the statement.
    int row = 5;
    // Each group takes one heading row, in column A only, followed by one row per ledger. The next
    // heading comes 1 + ledger count rows later, so a group at row 5 with three ledgers puts the
    // next heading at row 9.
    for (const auto& group : balance["groups"]) {
        std::string a = "A" + std::to_string(row);
        ASSERT_EQ(sheet.text(a), "GROUP: " + group["group_name"].get<std::string>() + " (" +
                                     group["category"].get<std::string>() + ")");
        EXPECT_EQ(sheet.row_heights[row], 20);
        auto s = sheet.style(a);
        EXPECT_EQ(s.font_size, 10);
        EXPECT_TRUE(s.bold);
        EXPECT_EQ(s.font_color, "1D6FEA");
        EXPECT_EQ(s.left + s.bottom, "");
        EXPECT_FALSE(sheet.has("B" + std::to_string(row)));
        row += 1 + static_cast<int>(group["ledgers"].size());
    }
    // After the last group, row is the first row past every ledger, which is where the grand total
    // belongs.
    int total = row;

    // Owner's Capital opens on the credit side; Cash has the receipt in its period debit.
    auto find_row = [&](const std::string& name) {
        // Ledger names are indented by three spaces. 0 means not found, which the ASSERT_GT after
        // the call catches for capital.
        for (int r = 5; r < total; ++r)
            if (sheet.text("A" + std::to_string(r)) == "   " + name) return r;
        return 0;
    };
    int capital = find_row("Owner's Capital");
    ASSERT_GT(capital, 0);
    std::string c = std::to_string(capital);
    EXPECT_EQ(sheet.number("B" + c), 0.0);
    EXPECT_EQ(sheet.number("C" + c), 708000.0);
    EXPECT_EQ(sheet.number("G" + c), 708000.0);
    std::string cash = std::to_string(find_row("Cash"));
    EXPECT_EQ(sheet.number("B" + cash), 25000.0);
    EXPECT_EQ(sheet.number("D" + cash), 2500.0);
    // 25000 opening plus the 2500 receipt gives 27500 on the closing debit side.
    EXPECT_EQ(sheet.number("F" + cash), 27500.0);
    auto name_style = sheet.style("A" + cash);
    EXPECT_EQ(name_style.left + name_style.bottom, "thinthin");
    EXPECT_EQ(name_style.font_size, 11);
    auto amount_style = sheet.style("F" + cash);
    EXPECT_EQ(amount_style.num_format, "#,##0.00");
    EXPECT_EQ(amount_style.horizontal, "right");
    EXPECT_EQ(amount_style.left + amount_style.right + amount_style.top + amount_style.bottom,
              "thinthinthinthin");

    std::string t = std::to_string(total);
    // Nothing may follow the grand total row.
    EXPECT_EQ(sheet.last_row(), total);
    EXPECT_EQ(sheet.text("A" + t), "GRAND TOTAL");
    expect_total_style(sheet, "A" + t, true);
    for (char col = 'B'; col <= 'G'; ++col) {
        std::string ref = col + t;
        // Totals are formulas, not values. Each column sums from row 5 to the row above, so group
        // heading rows, which hold no amounts, fall inside the range. With the total in row 40,
        // B40 holds =SUM(B5:B39).
        EXPECT_EQ(sheet.formula(ref),
                  std::string("=SUM(") + col + "5:" + col + std::to_string(total - 1) + ")");
        expect_total_style(sheet, ref, true);
        EXPECT_EQ(sheet.style(ref).num_format, "#,##0.00");
        EXPECT_EQ(sheet.style(ref).horizontal, "right");
    }
}

TEST_F(StatementExport, ProfitAndLossWithoutDirectIncomesPutsTheCostHeadingInRowSix) {
    // Deactivating every Income ledger leaves the direct revenue section without lines. Its
    // heading in row 5 is then followed directly by the cost heading in row 6.
    deactivate("category = 'Income'");
    books.save_ledger({{"name", "Office Tea"}, {"group_name", "Indirect Expenses"}});
    books.save_ledger({{"name", "Interest Received"}, {"group_name", "Indirect Incomes"}});
    post("PAYMENT", "Office Tea", "Cash", 150);
    post("RECEIPT", "Cash", "Interest Received", 40);
    post("PAYMENT", "Packing Materials", "Cash", 1000);
    auto pnl = books.get_profit_and_loss();
    ASSERT_TRUE(pnl["direct_incomes"].empty());

    auto sheet = excel("pnl");
    EXPECT_EQ(sheet.sheet_name, "Profit and Loss");
    EXPECT_EQ(sheet.text("A1"), "Plovex Relocation Services Pvt. Ltd. \u2014 Profit & Loss Account");
    EXPECT_EQ(sheet.text("A2"), "For Period Ended 2026-03-14 | Currency: INR (\u20B9)");
    EXPECT_EQ(sheet.text("A4"), "Particulars (Direct Revenue & Cost)");
    EXPECT_EQ(sheet.text("B4"), "Amount (\u20B9)");
    EXPECT_EQ(sheet.style("B4").horizontal, "right");
    EXPECT_EQ(sheet.style("A4").fill, "0E1A2B");
    // This header has a fill but no left border, unlike the trial balance header.
    EXPECT_EQ(sheet.style("A4").left, "");
    EXPECT_EQ(sheet.column_widths[1], stored_width(45));
    EXPECT_EQ(sheet.column_widths[2], stored_width(22));

    EXPECT_EQ(sheet.text("A5"), "A. DIRECT OPERATING REVENUE");
    EXPECT_EQ(sheet.style("A5").font_color, "1D6FEA");
    EXPECT_EQ(sheet.style("A5").font_size, 11);
    EXPECT_EQ(sheet.text("A6"), "B. DIRECT MOVE & TRANSIT COSTS (COGS)");
    EXPECT_EQ(sheet.style("A6").font_color, "DC2626");
    EXPECT_TRUE(sheet.style("A6").bold);

    // Direct expense rows start at row 7, one per item, in the order of the statement.
    int row = 7;
    for (const auto& item : pnl["direct_expenses"]) {
        std::string r = std::to_string(row++);
        EXPECT_EQ(sheet.text("A" + r), "   " + item["name"].get<std::string>());
        EXPECT_EQ(sheet.number("B" + r), item["amount"].get<double>());
    }
    // Gross is 0 revenue minus the 1000 of packing, which gives -1000. The gross row is bold
    // without a fill, is followed by one blank row, and the indirect heading comes two rows below
    // it.
    std::string gross = std::to_string(row);
    EXPECT_EQ(sheet.text("A" + gross), "GROSS PROFIT / (LOSS)");
    EXPECT_EQ(sheet.number("B" + gross), -1000.0);
    EXPECT_TRUE(sheet.style("B" + gross).bold);
    EXPECT_EQ(sheet.style("B" + gross).fill, "");
    EXPECT_FALSE(sheet.has("A" + std::to_string(row + 1)));
    std::string indirect = std::to_string(row + 2);
    EXPECT_EQ(sheet.text("A" + indirect), "C. INDIRECT ADMINISTRATIVE EXPENSES");
    // The indirect income has no section; it only shows in the net figure. The seeded ledgers under
    // "Indirect Expenses" (rent, salaries, bank charges, supplies) list with the office tea.
    row += 3;
    // The listing must include the 150 of tea at the amount that was posted.
    bool tea_listed = false;
    for (const auto& item : pnl["indirect_expenses"]) {
        std::string r = std::to_string(row++);
        EXPECT_EQ(sheet.text("A" + r), "   " + item["name"].get<std::string>());
        EXPECT_EQ(sheet.number("B" + r), item["amount"].get<double>());
        EXPECT_EQ(sheet.style("B" + r).num_format, "#,##0.00");
        EXPECT_EQ(sheet.style("B" + r).left, "");
        tea_listed = tea_listed || (item["name"] == "Office Tea" && sheet.number("B" + r) == 150.0);
    }
    EXPECT_TRUE(tea_listed);
    // The net row follows the last indirect expense directly. Its value is -1000 - 150 + 40 =
    // -1110, which includes the interest although no row lists it.
    std::string net = std::to_string(row);
    EXPECT_EQ(sheet.text("A" + net), "NET OPERATING PROFIT / (LOSS)");
    EXPECT_EQ(sheet.number("B" + net), -1110.0);
    expect_total_style(sheet, "A" + net, false);
    expect_total_style(sheet, "B" + net, false);
    EXPECT_EQ(sheet.last_row(), row);
}

TEST_F(StatementExport, BalanceSheetWithThreeLiabilitiesAndFiveAssets) {
    // SafePack paid off (its zero balance leaves the list); two more debtors with balances.
    post("PAYMENT", "SafePack Packaging Supplies", "HDFC Bank", 22000);
    // Two journals move 1000 and 500 out of Cash into two debtors, which gives five asset lines in
    // total.
    post("JOURNAL", "Accounts Receivable", "Cash", 1000);
    books.save_ledger({{"name", "Movers Client A"}, {"group_name", "Sundry Debtors"}});
    post("JOURNAL", "Movers Client A", "Cash", 500);
    auto balance = books.get_balance_sheet();
    ASSERT_EQ(balance["liabilities"].size(), 3u);
    ASSERT_EQ(balance["assets"].size(), 5u);

    auto sheet = excel("balance_sheet");
    EXPECT_EQ(sheet.sheet_name, "Balance Sheet");
    EXPECT_EQ(sheet.text("A1"), "Plovex Relocation Services Pvt. Ltd. \u2014 Balance Sheet Statement");
    EXPECT_EQ(sheet.text("A2"), "As on 2026-03-14 | Currency: INR (\u20B9)");
    const char* headers[] = {"Capital & Liabilities", "Amount (\u20B9)", "Property & Assets",
                             "Amount (\u20B9)"};
    const char* aligns[] = {"left", "right", "left", "right"};
    const double widths[] = {38, 20, 38, 20};
    for (int col = 0; col < 4; ++col) {
        std::string ref = std::string(1, char('A' + col)) + "4";
        EXPECT_EQ(sheet.text(ref), headers[col]);
        EXPECT_EQ(sheet.style(ref).horizontal, aligns[col]);
        EXPECT_EQ(sheet.style(ref).fill, "0E1A2B");
        EXPECT_EQ(sheet.style(ref).bottom, "");
        EXPECT_EQ(sheet.column_widths[col + 1], stored_width(widths[col]));
    }

    EXPECT_EQ(sheet.text("A5"), "Owner's Capital (Capital Account)");
    EXPECT_EQ(sheet.number("B5"), 708000.0);
    EXPECT_EQ(sheet.text("A7"), "Profit & Loss Account (Current Year Surplus) (Capital Account)");
    EXPECT_EQ(sheet.style("B7").num_format, "#,##0.00");
    // The five assets fill C5 to C9 in the order of the statement, each followed by its group in
    // parentheses. With only three liabilities, A8 to B9 stay empty.
    for (int i = 0; i < 5; ++i) {
        std::string r = std::to_string(5 + i);
        const auto& asset = balance["assets"][i];
        EXPECT_EQ(sheet.text("C" + r),
                  asset["name"].get<std::string>() + " (" + asset["group"].get<std::string>() + ")");
        EXPECT_EQ(sheet.number("D" + r), asset["amount"].get<double>());
    }
    EXPECT_EQ(sheet.text("C9"), "Movers Client A (Sundry Debtors)");
    for (const char* empty : {"A8", "B8", "A9", "B9"}) EXPECT_FALSE(sheet.has(empty)) << empty;

    // Totals sit on the row after the longer column, 5 + max(3, 5) = 10, and both sides must come
    // to 753000.
    EXPECT_EQ(sheet.text("A10"), "TOTAL LIABILITIES");
    EXPECT_EQ(sheet.number("B10"), 753000.0);
    EXPECT_EQ(sheet.text("C10"), "TOTAL ASSETS");
    EXPECT_EQ(sheet.number("D10"), 753000.0);
    for (const char* ref : {"A10", "B10", "C10", "D10"}) expect_total_style(sheet, ref, false);
    EXPECT_EQ(sheet.style("D10").num_format, "#,##0.00");
    EXPECT_EQ(sheet.last_row(), 10);
}

TEST_F(StatementExport, ExportsCreateMissingFoldersAndReplaceFiles) {
    // The folder chain does not exist yet, so the first export must create it. The second export
    // writes a different statement to the same file, and reading the sheet name back proves it
    // replaced the first.
    auto target = dir.path() / "deep" / "er" / "tb.xlsx";
    export_excel_accounting_statement(books, "pnl", target.string());
    export_excel_accounting_statement(books, "trial_balance", target.string());
    EXPECT_EQ(XlsxSheet(target).sheet_name, "Trial Balance");

    // A target that cannot be written fails with the reason and the path.
    std::filesystem::create_directories(dir.path() / "blocked.xlsx");
    try {
        export_excel_accounting_statement(books, "pnl", (dir.path() / "blocked.xlsx").string());
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("blocked.xlsx"), std::string::npos) << failure.what();
    }
}

// Every exported workbook is titled with the company name of the settings; an empty name (or white
// space only) falls back to the built-in one.
TEST(StatementExportApi, WorkbooksNameTheCompanyOfTheSettings) {
    TestServer server;
    std::string admin = server.admin_token();
    const std::string builtin = "Plovex Relocation Services Pvt. Ltd.";
    // Each case pairs the value saved in the settings with the company name expected in A1.
    struct Case {
        Record setting;
        std::string company;
    };
    struct Export {
        std::string route;
        Record body;
        std::string title;
    };
    // Six exports over two routes are tried. Each reply's file_path points at the workbook
    // written, whose A1 must read company, em dash, title.
    const std::vector<Export> exports = {
        {"/api/accounting/export/excel", {{"type", "trial_balance"}}, "Trial Balance Statement"},
        {"/api/accounting/export/excel", {{"type", "pnl"}}, "Profit & Loss Account"},
        {"/api/accounting/export/excel", {{"type", "balance_sheet"}}, "Balance Sheet Statement"},
        {"/api/reports/export", {{"type", "Annual"}, {"year", 2026}}, "Annual Financial Statement (2026)"},
        {"/api/reports/export",
         {{"type", "JobProfitability"}, {"start_date", "2026-01-01"}, {"end_date", "2026-12-31"}},
         "Per-Move Job Profitability Ledger"},
        {"/api/reports/export",
         {{"type", "GSTSchedule"}, {"period", "2026"}},
         "GST Outward Supplies Schedule (Internal Tax Schedule)"},
    };
    for (const Case& c :
         std::initializer_list<Case>{{"Kaveri Packers & Movers LLP", "Kaveri Packers & Movers LLP"},
                                     {"", builtin},
                                     {"   ", builtin}}) {
        SCOPED_TRACE(c.setting.dump());
        // The setting is saved before each round of exports, so every workbook reads the current
        // value. A failed save stops the test.
        auto saved = server.post("/api/settings", Record{{"company_legal_name", c.setting}}, {bearer(admin)});
        ASSERT_EQ(saved.status, 200) << saved.body;
        for (const auto& e : exports) {
            auto reply = server.post(e.route, e.body, {bearer(admin)});
            ASSERT_EQ(reply.status, 200) << e.body.dump() << " " << reply.body;
            XlsxSheet sheet(reply.json()["file_path"].get<std::string>());
            EXPECT_EQ(sheet.text("A1"), c.company + " \u2014 " + e.title) << e.body.dump();
        }
    }
}
