// Reports on ten years of books (50,000 invoices, about a million postings), each beside the one
// SQL query a hand-written report would run for the same figures, in the same run. Every query's
// rows are read out, as a report must.
//
// The set is made on first use (see bench/data/ten_year_books.hpp) and kept for later runs.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "accounting/accounting_manager.hpp"
#include "data/ten_year_books.hpp"
#include "database/booking.hpp"
#include "database/database.hpp"

using namespace plovex;
using namespace plovex::bench;

namespace {

// The month and year that the daybook and GST summary benchmarks read. Where these are compared
// with issued_at timestamps, the year end becomes "2025-12-31T23:59:59", because a bare date sorts
// before any time on that same day.
constexpr const char* MONTH_START = "2026-06-01";
constexpr const char* MONTH_END = "2026-06-30";
constexpr const char* YEAR_START = "2025-01-01";
constexpr const char* YEAR_END = "2025-12-31";

// Holds the generated set, a Database that the AccountingManager reports go through, and a
// separate read-only SQLite connection for the hand-written queries, so both sides read the same
// file.
struct Books {
    TenYearBooks books = ten_year_books();
    std::unique_ptr<Database> db;
    std::unique_ptr<SQLite::Database> raw;
    std::string busiest_ledger;

    Books() {
        // The Database is opened with a callback that returns the same text for any argument,
        // which is the text the generator opened it with.
        db = std::make_unique<Database>(books.db_path.string(),
                                        [](const std::string&) { return std::string("bench-password"); });
        raw = std::make_unique<SQLite::Database>(books.db_path.string(), SQLite::OPEN_READONLY);
        // Finds the account with the most ledger rows, once, so every ledger statement benchmark
        // uses the same, largest account; ties go to whichever row SQLite returns first.
        SQLite::Statement busiest(
            *raw, "SELECT account FROM ledger_entries GROUP BY account ORDER BY COUNT(*) DESC LIMIT 1");
        busiest.executeStep();
        busiest_ledger = busiest.getColumn(0).getString();
    }
};

// A function-local static, so the set is made or found on the first call only; main makes that
// call before any benchmark runs, so no timing includes generation.
Books& books() {
    static Books instance;
    return instance;
}

// Steps through every row and touches every column, as a report reading the figures would.
std::int64_t read_all(const char* sql, std::initializer_list<std::string> params = {}) {
    // Uses the read-only connection, so these queries never touch the Database object's own
    // connection.
    SQLite::Statement statement(*books().raw, sql);
    int index = 1;
    // Binds the params to the positional ? placeholders in order, starting at 1 as SQLite
    // requires.
    for (const auto& value : params) statement.bind(index++, value);
    std::int64_t cells = 0;
    // Adds each cell's byte length plus one, so empty and NULL cells still count. For example, the
    // row ("Cash", NULL) adds 4+1 and 0+1, giving 6. The sum depends on every cell read, which
    // gives DoNotOptimize a result that needs the whole result set.
    while (statement.executeStep()) {
        for (int column = 0; column < statement.getColumnCount(); ++column)
            cells += statement.getColumn(column).getBytes() + 1;
    }
    return cells;
}

// Attaches the set's sizes to the report; only BM_TrialBalance calls it, so they appear once.
void describe(benchmark::State& state) {
    state.counters["ledger_rows"] = static_cast<double>(books().books.ledger_rows);
    state.counters["vouchers"] = static_cast<double>(books().books.voucher_rows);
    state.counters["invoices"] = static_cast<double>(books().books.invoice_rows);
}

void BM_TrialBalance(benchmark::State& state) {
    // A fresh AccountingManager is built on every iteration, so its construction is inside the
    // timing.
    for (auto _ : state) benchmark::DoNotOptimize(AccountingManager(*books().db).get_trial_balance());
    describe(state);
}
// Totals per account only. Opening balances and grouping are left to the caller, unlike the
// report.
void BM_TrialBalance_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            read_all("SELECT account, SUM(debit), SUM(credit) FROM ledger_entries GROUP BY account"));
}

void BM_BalanceSheet(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AccountingManager(*books().db).get_balance_sheet());
}
// Lists every chart account with its group's category and opening balance. The LEFT JOIN keeps
// accounts with no postings, whose debit and credit totals come back NULL.
void BM_BalanceSheet_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(
            "SELECT c.name, c.group_name, g.category, c.opening_balance, c.opening_balance_type, "
            "t.debits, t.credits FROM chart_of_accounts c JOIN account_groups g ON g.name = c.group_name "
            "LEFT JOIN (SELECT account, SUM(debit) AS debits, SUM(credit) AS credits FROM ledger_entries "
            "GROUP BY account) t ON t.account = c.name"));
}

// What the API sends: the statement written straight into the reply's text.
void BM_LedgerStatementBusiest(benchmark::State& state) {
    // Wrapped in a Record once, outside the loop, so the timing covers the statement alone.
    Record name(books().busiest_ledger);
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountingManager(*books().db).get_ledger_statement_text(name));
    // Puts the account's name in the output, since the busiest account depends on the generated
    // data.
    state.SetLabel(books().busiest_ledger);
}
// The record form that the cash and bank books and the reconciliation read figures from.
void BM_LedgerStatementBusiest_Record(benchmark::State& state) {
    Record name(books().busiest_ledger);
    for (auto _ : state) benchmark::DoNotOptimize(AccountingManager(*books().db).get_ledger_statement(name));
}
void BM_LedgerStatementBusiest_SQL(benchmark::State& state) {
    // The running balance comes from a window sum over entry_index, the same order the rows are
    // returned in.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            read_all("SELECT timestamp, transaction_id, doc_number, description, debit, credit, "
                     "SUM(debit - credit) OVER (ORDER BY entry_index) FROM ledger_entries WHERE account = ? "
                     "ORDER BY entry_index",
                     {books().busiest_ledger}));
}

void BM_DaybookOneMonth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountingManager(*books().db).get_daybook("", MONTH_START, MONTH_END));
}
void BM_DaybookOneMonth_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            read_all("SELECT v.*, l.* FROM vouchers v JOIN voucher_lines l ON l.voucher_id = v.id "
                     "WHERE v.date BETWEEN ? AND ? ORDER BY v.date, v.id, l.id",
                     {MONTH_START, MONTH_END}));
}

// A calendar year of the GST summary.
void BM_GstSummaryOneYear(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountingManager(*books().db).get_gst_summary(YEAR_START, YEAR_END));
}
void BM_GstSummaryOneYear_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(
            "SELECT doc_number, customer_name, customer_gstin, customer_state, relocation_type, issued_at, "
            "subtotal, cgst_amount, sgst_amount, igst_amount, total_amount, items_json FROM documents "
            "WHERE doc_type = 'INVOICE' AND status = 'ISSUED' AND issued_at BETWEEN ? AND ?",
            {YEAR_START, std::string(YEAR_END) + "T23:59:59"}));
}

// Every read the summary makes, not its invoices alone: the year's invoices and credit notes, and
// for the reconciliation with the books, every posting of the GST ledgers and the voucher date
// that places it in a period (a posting belongs where its voucher is dated, so no period of
// timestamps bounds them).
void BM_GstSummaryOneYear_SQLReads(benchmark::State& state) {
    // The exclusive upper bound for issued_at; the timing loop compares with <, so this bound runs
    // only to the last second of the year.
    std::string end = std::string(YEAR_END) + "T23:59:59";
    // gst_ledgers_condition() supplies the WHERE clause that picks the GST ledgers' postings. The
    // string is built once, outside the timing.
    std::string gst_postings = std::string(
                                   "SELECT account, debit, credit, timestamp, transaction_id, doc_number "
                                   "FROM ledger_entries WHERE ") +
                               gst_ledgers_condition();
    for (auto _ : state) {
        // One query per document type, as two separate reads.
        for (const char* type : {"INVOICE", "CREDIT_NOTE"})
            benchmark::DoNotOptimize(read_all(
                "SELECT doc_number, issued_at, customer_name, customer_gstin, customer_state, "
                "relocation_type, "
                "items_json, subtotal, cgst_amount, sgst_amount, igst_amount, total_amount, against_doc_id "
                "FROM documents WHERE doc_type = ? AND status = 'ISSUED' AND issued_at >= ? AND issued_at < "
                "?",
                {type, YEAR_START, end}));
        // The postings and the voucher dates are read in full, with no date filter, for the reason
        // given above.
        benchmark::DoNotOptimize(read_all(gst_postings.c_str()));
        benchmark::DoNotOptimize(
            read_all("SELECT ledger_tx_id, date FROM vouchers WHERE ledger_tx_id IS NOT NULL"));
    }
}

void BM_AgingReceivables(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountingManager(*books().db).get_aging_report("receivables"));
}
// Counts days from the start of today, local time, to each invoice's issue date. The figures,
// though not the row count, change with the day the benchmark is run.
void BM_AgingReceivables_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(
            "SELECT doc_number, customer_name, total_amount, issued_at, "
            "CAST(julianday('now', 'localtime', 'start of day') - julianday(substr(issued_at, 1, 10)) AS "
            "INTEGER) FROM documents WHERE doc_type = 'INVOICE' AND status = 'ISSUED'"));
}

void BM_AgingPayables(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AccountingManager(*books().db).get_aging_report("payables"));
}
// Each purchase voucher's credit line names the vendor owed.
void BM_AgingPayables_SQL(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            read_all("SELECT v.voucher_number, v.date, v.total_amount, l.ledger_name FROM vouchers v "
                     "JOIN voucher_lines l ON l.voucher_id = v.id WHERE v.voucher_type = 'PURCHASE' AND "
                     "l.type = 'CR'"));
}

}  // namespace

// Run order follows this registration order, not the order the functions are defined in: the
// ledger statement's SQL form runs before its record form.
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrialBalance_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalanceSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalanceSheet_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerStatementBusiest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerStatementBusiest_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LedgerStatementBusiest_Record)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaybookOneMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaybookOneMonth_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstSummaryOneYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstSummaryOneYear_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstSummaryOneYear_SQLReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgingReceivables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgingReceivables_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgingPayables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgingPayables_SQL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Returns 1 if any argument is left that the library did not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Made (or found) before any timing starts.
    const auto& set = books().books;
    // The generation time is printed only when the set was made in this run; a cached set reports
    // 0 seconds.
    std::fprintf(stderr, "books: %s, %lld invoices, %lld vouchers, %lld ledger rows%s\n", set.db_path.c_str(),
                 static_cast<long long>(set.invoice_rows), static_cast<long long>(set.voucher_rows),
                 static_cast<long long>(set.ledger_rows),
                 set.seconds_to_generate > 0
                     ? (", generated in " + std::to_string(set.seconds_to_generate) + " s").c_str()
                     : "");
    // Every benchmark runs against the set made or found above.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
