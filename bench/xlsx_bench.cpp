// Workbook and CSV speed on a large book: the three management workbooks of one year, the three
// statement workbooks and the four CSV exports. Times are per export, in seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "accounting/accounting_manager.hpp"
#include "database/database.hpp"
#include "excel_export/accounting_statements.hpp"
#include "excel_export/management_reports.hpp"

using namespace plovex;

namespace {

// With 5000 of each, the data set holds 5000 invoices, 5000 expenses and 15,000 vouchers: two per
// invoice plus these.
constexpr int INVOICES = 5000;  // issued over one year, each with one linked expense
constexpr int VOUCHERS = 5000;  // journal and purchase vouchers besides the invoices' sales vouchers

// One transaction writes what a year of business leaves behind: issued invoices with their sales
// postings and vouchers, one linked expense per invoice with its payment voucher, and journal and
// purchase vouchers. The rows are those that issuing, recording expenses and posting vouchers
// write; going through those operations one commit at a time would take many minutes.
struct Book {
    // A fresh folder under /tmp, made by mkdtemp and removed with all its contents when the Book
    // is destroyed.
    std::filesystem::path folder;
    std::unique_ptr<Database> db;

    Book() {
        char pattern[] = "/tmp/plovex-xlsx-bench-XXXXXX";
        folder = mkdtemp(pattern);
        // The callback gives every user the same password.
        db = std::make_unique<Database>((folder / "plovex.db").string(),
                                        [](const std::string&) { return std::string("bench-password"); });
        // Only the build is timed here, for the stderr line; the benchmarks call book() before
        // their loops, so the build never counts toward their times.
        auto started = std::chrono::steady_clock::now();
        db->run([&](Connection& c) {
            const char* modes[] = {"road", "rail", "air", "sea"};
            // Inserts one voucher and one voucher_lines row for each pair of ledger and side, each
            // line carrying the voucher's whole amount; last_insert_id links the lines to it.
            auto voucher = [&](const std::string& type, const std::string& number, const std::string& date,
                               const std::string& reference, const std::string& narration, double amount,
                               const std::vector<std::pair<std::string, std::string>>& lines) {
                c.execute(
                    "INSERT INTO vouchers (voucher_type, voucher_number, date, reference_no, narration, "
                    "total_amount, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, 'admin', ?)",
                    {type, number, date, reference, narration, amount, date + "T10:00:00+00:00"});
                std::int64_t id = c.last_insert_id();
                for (const auto& [ledger, side] : lines)
                    c.execute(
                        "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount) VALUES (?, ?, ?, "
                        "?)",
                        {id, ledger, side, amount});
            };
            for (int i = 0; i < INVOICES; ++i) {
                char date[16], number[48];
                // For i = 29 the date is 2026-06-02; days stop at 28, so every month's date
                // exists.
                std::snprintf(date, sizeof date, "2026-%02d-%02d", i % 12 + 1, i % 28 + 1);
                // The number holds the customer code i % 400 and a sequence i / 400 + 1: i = 401
                // is customer 1's second invoice, and 5000 invoices give sequences 1 to 13.
                std::snprintf(number, sizeof number, "Plovex/C%02d/%03d/2026", i % 400, i / 400 + 1);
                std::string issued_at = std::string(date) + "T10:00:00+00:00";
                // Odd i is an intra-state sale taxed 9% CGST plus 9% SGST, even i an inter-state
                // one taxed 18% IGST; for i = 1 the subtotal 10001 gives 900.09 of each and a
                // total of 11801.18.
                double subtotal = 10000 + i, half = i % 2 ? subtotal * 0.09 : 0.0,
                       igst = i % 2 ? 0.0 : subtotal * 0.18, total = subtotal * 1.18;
                // Every third customer has a GSTIN and every tenth move is international; the cost
                // is 60% of the subtotal, and the four modes cycle with i.
                c.execute(
                    "INSERT INTO documents (doc_type, doc_number, prefix, seq, year, status, customer_name, "
                    "customer_gstin, customer_state, relocation_type, mode, origin, destination, move_date, "
                    "items_json, subtotal, gst_rate, cgst_amount, sgst_amount, igst_amount, total_tax, "
                    "total_amount, cost_amount, issued_at, created_by, created_at, updated_at) VALUES "
                    "('INVOICE', "
                    "?, ?, ?, 2026, 'ISSUED', ?, ?, ?, ?, ?, 'Delhi', 'Mumbai', ?, '[]', ?, 18.0, ?, ?, ?, "
                    "?, ?, ?, "
                    "?, 'admin', ?, ?)",
                    {number, "C" + std::to_string(i % 400), i / 400 + 1,
                     "Customer " + std::to_string(i % 400), i % 3 ? "" : "07AAACA1111A1Z1",
                     i % 2 ? "Delhi" : "Maharashtra",
                     i % 10 ? "Domestic Household" : "International Relocation", modes[i % 4], date, subtotal,
                     half, half, igst, total - subtotal, total, subtotal * 0.6, issued_at, issued_at,
                     issued_at});
                // The sale debits the total and credits the subtotal and the tax, so the
                // transaction balances: 11801.18 = 10001 + 900.09 + 900.09.
                std::vector<Record> sale = {{{"account", "Accounts Receivable"}, {"debit", total}},
                                            {{"account", "Relocation Income"}, {"credit", subtotal}}};
                if (half > 0) {
                    sale.push_back({{"account", "GST Output - CGST"}, {"credit", half}});
                    sale.push_back({{"account", "GST Output - SGST"}, {"credit", half}});
                } else {
                    sale.push_back({{"account", "GST Output - IGST"}, {"credit", igst}});
                }
                db->_append_ledger_tx(c, std::string("TX-ISSUE-") + number, issued_at, sale,
                                      std::string(number), "Issued invoice");
                // The sales voucher takes the invoice number as its reference and has only the
                // receivable and income lines.
                voucher("SALES", std::string("VCH-SAL-") + number, date, number, "Sales invoice", total,
                        {{"Accounts Receivable", "DR"}, {"Relocation Income", "CR"}});

                // Each invoice gets one fuel expense of 1500 + i, linked to it by doc_number; the
                // expense row's id names both its ledger transaction and its payment voucher.
                double spent = 1500.0 + i;
                c.execute(
                    "INSERT INTO expenses (date, category, amount, doc_number, description, created_by, "
                    "created_at) "
                    "VALUES (?, 'Transport / Fuel', ?, ?, 'Diesel, tolls', 'admin', ?)",
                    {date, spent, number, issued_at});
                std::string expense_id = std::to_string(c.last_insert_id());
                db->_append_ledger_tx(c, "TX-EXP-" + expense_id, issued_at,
                                      {{{"account", "Direct Move Expenses"}, {"debit", spent}},
                                       {{"account", "Bank/Cash"}, {"credit", spent}}},
                                      std::string(number), "Expense: Transport / Fuel (Diesel, tolls)");
                voucher("PAYMENT", "VCH-PAY-EXP-" + expense_id, date, number,
                        "Expense: Transport / Fuel (Diesel, tolls)", spent,
                        {{"Direct Move Expenses", "DR"}, {"Bank/Cash", "CR"}});
            }
            // The other vouchers alternate between journal (even i) and purchase (odd i), all
            // dated 2026-06-15 with no document and no reference; i = 0 gives VCH-JRN-1 for 250.
            for (int i = 0; i < VOUCHERS; ++i) {
                bool purchase = i % 2;
                double amount = 250.0 + i;
                std::string debit = purchase ? "Packing Materials" : "Office Rent";
                std::string credit = purchase ? "SafePack Packaging Supplies" : "HDFC Bank";
                std::string number = (purchase ? "VCH-PUR-" : "VCH-JRN-") + std::to_string(i + 1);
                db->_append_ledger_tx(
                    c, "TX-" + number, "2026-06-15T10:00:00+00:00",
                    {{{"account", debit}, {"debit", amount}}, {{"account", credit}, {"credit", amount}}},
                    std::nullopt, "Voucher " + std::to_string(i));
                // Each narration holds a comma, a value that a CSV field has to quote.
                voucher(purchase ? "PURCHASE" : "JOURNAL", number, "2026-06-15", "",
                        "Voucher " + std::to_string(i) + ", with a comma", amount,
                        {{debit, "DR"}, {credit, "CR"}});
            }
        });
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // The voucher total counts each invoice's sales and payment vouchers plus the standalone
        // ones: 2 * 5000 + 5000 = 15,000.
        std::fprintf(stderr,
                     "data set: %d issued invoices, %d expenses, %d vouchers in all, built in %.1f s\n",
                     INVOICES, INVOICES, 2 * INVOICES + VOUCHERS, took.count());
    }
    ~Book() { std::filesystem::remove_all(folder); }
};

// Built once, by the first benchmark that asks, and kept for the whole run.
Book& book() {
    static Book instance;
    return instance;
}

// Each management workbook covers 2026 and is written under the book's docs folder.
void BM_AnnualReport(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state) create_annual_report(2026, *b.db, b.folder / "docs");
}

void BM_JobProfitabilityReport(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state)
        create_job_profitability_report("2026-01-01", "2026-12-31", *b.db, b.folder / "docs");
}

void BM_GstScheduleReport(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state) create_gst_schedule_report("2026", *b.db, b.folder / "docs");
}

// Each statement and CSV report has one fixed path per type, overwritten by every iteration.
void BM_ExcelStatement(benchmark::State& state, const std::string& type) {
    Book& b = book();
    AccountingManager accounts(*b.db);
    for (auto _ : state)
        export_excel_accounting_statement(accounts, type,
                                          (b.folder / ("statement_" + type + ".xlsx")).string());
}

void BM_CsvReport(benchmark::State& state, const std::string& type) {
    Book& b = book();
    AccountingManager accounts(*b.db);
    for (auto _ : state) export_csv_report(accounts, type, (b.folder / ("report_" + type + ".csv")).string());
}

}  // namespace

// Each export runs exactly three times and is reported in seconds, the unit the header gives.
BENCHMARK(BM_AnnualReport)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_JobProfitabilityReport)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_GstScheduleReport)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExcelStatement, trial_balance, std::string("trial_balance"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExcelStatement, pnl, std::string("pnl"))->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExcelStatement, balance_sheet, std::string("balance_sheet"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, daybook, std::string("daybook"))->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, trial_balance, std::string("trial_balance"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, receivables_aging, std::string("receivables_aging"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, payables_aging, std::string("payables_aging"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

// Supplies main, which runs the benchmarks; book() builds the data for the first benchmark that
// calls it.
BENCHMARK_MAIN();
