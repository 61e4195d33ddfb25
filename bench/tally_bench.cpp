// Tally exchange speed: exporting a year of vouchers (10,000), and importing that export into fresh
// books, where every voucher goes through voucher creation with its postings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "accounting/accounting_manager.hpp"
#include "database/database.hpp"

using namespace plovex;

namespace {

constexpr int VOUCHERS = 10000;
constexpr const char* FIRST_DAY = "2025-04-01";
constexpr const char* LAST_DAY = "2026-03-31";

struct Books {
    std::filesystem::path folder;
    std::unique_ptr<Database> db;
    Books() {
        char pattern[] = "/tmp/plovex-bench-XXXXXX";
        folder = mkdtemp(pattern);
        db = std::make_unique<Database>((folder / "plovex.db").string(),
                                        [](const std::string&) { return std::string("bench-password"); });
    }
    ~Books() {
        db.reset();
        std::filesystem::remove_all(folder);
    }
};

// Day n (0..364) of the financial year 2025-26 as YYYY-MM-DD.
std::string day_of_year(int n) {
    static const int month_days[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31};  // April to March
    int month = 0;
    while (n >= month_days[month]) n -= month_days[month++];
    int calendar_month = (month + 3) % 12 + 1;
    int year = month < 9 ? 2025 : 2026;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, calendar_month, n + 1);
    return text;
}

// A year of vouchers written straight into the voucher tables in one transaction: invoices with
// tax lines, receipts, payments and journals, spread over the year.
Books& year_of_vouchers() {
    static Books books;
    static bool filled = false;
    if (filled) return books;
    books.db->run([](Connection& c) {
        for (int i = 0; i < VOUCHERS; ++i) {
            std::string date = day_of_year(i * 365 / VOUCHERS);
            // Whole paise, so the tax lines add up exactly.
            double base = 1000.0 + (i % 97) * 37.5;
            double tax = std::round(base * 9.0) / 100.0;
            std::vector<std::tuple<const char*, const char*, double>> lines;
            const char* type;
            switch (i % 4) {
                case 0:
                    type = "SALES";
                    lines = {{"Accounts Receivable", "DR", base + 2 * tax},
                             {"Relocation Income", "CR", base},
                             {"GST Output - CGST", "CR", tax},
                             {"GST Output - SGST", "CR", tax}};
                    break;
                case 1:
                    type = "RECEIPT";
                    lines = {{"HDFC Bank", "DR", base}, {"Accounts Receivable", "CR", base}};
                    break;
                case 2:
                    type = "PAYMENT";
                    lines = {{"Truck Freight & Fuel", "DR", base}, {"Cash", "CR", base}};
                    break;
                default:
                    type = "JOURNAL";
                    lines = {{"Packing Materials", "DR", base}, {"Apex Trucking Logistics", "CR", base}};
            }
            c.execute(
                "INSERT INTO vouchers (voucher_type, voucher_number, date, reference_no, narration, "
                "total_amount, "
                "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, 'admin', ?)",
                {type, std::string(type) + "-2026-" + std::to_string(i + 1), date,
                 i % 4 == 0 ? "Plovex/ABC/" + std::to_string(i) + "/2026" : "",
                 "Move & storage job " + std::to_string(i), std::get<2>(lines.front()),
                 date + "T10:00:00+00:00"});
            auto id = c.last_insert_id();
            for (const auto& [ledger, side, amount] : lines)
                c.execute(
                    "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount) VALUES (?, ?, ?, ?)",
                    {id, ledger, side, amount});
        }
    });
    filled = true;
    return books;
}

void BM_ExportVouchersOfAYear(benchmark::State& state) {
    Books& books = year_of_vouchers();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string xml = AccountingManager(*books.db).export_tally_xml_vouchers(FIRST_DAY, LAST_DAY);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["vouchers_per_s"] =
        benchmark::Counter(VOUCHERS, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["xml_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportVouchersOfAYear)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Every voucher of the export is created again, with its own transaction, postings and log line.
// A whole year's export (about 6.3 MB) is above the 5 MB import limit, so the year goes in as two
// half-year exports.
void BM_ImportThatExportIntoFreshBooks(benchmark::State& state) {
    AccountingManager source(*year_of_vouchers().db);
    const std::string halves[] = {source.export_tally_xml_vouchers(FIRST_DAY, "2025-09-30"),
                                  source.export_tally_xml_vouchers("2025-10-01", LAST_DAY)};
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Books>();
        state.ResumeTiming();
        std::int64_t imported = 0;
        for (const auto& xml : halves)
            imported += AccountingManager(*fresh->db)
                            .import_tally_xml(xml, "admin")["imported_vouchers"]
                            .get<std::int64_t>();
        state.PauseTiming();
        fresh.reset();
        if (imported != VOUCHERS) {
            state.SkipWithError("not every voucher was imported");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["vouchers_per_s"] =
        benchmark::Counter(VOUCHERS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportThatExportIntoFreshBooks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
