// Exports, management workbooks and backups on ten years of books (see bench/data/ten_year_books.hpp):
// the Tally vouchers export of one year and its import into fresh books on the same disk, every
// statement workbook and CSV report, the three management workbooks for one year, and a backup
// through the API while another client keeps making requests.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "accounting/accounting_manager.hpp"
#include "data/ten_year_books.hpp"
#include "database/database.hpp"
#include "excel_export/accounting_statements.hpp"
#include "excel_export/management_reports.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::bench;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// The one-year benchmarks all work on this year; the BETWEEN in Books compares these ISO dates as
// text, so both bounds are included.
constexpr int YEAR = 2025;
constexpr const char* YEAR_START = "2025-01-01";
constexpr const char* YEAR_END = "2025-12-31";

// Gives the same password whatever user name it is asked about.
std::string seed_password(const std::string&) {
    return "bench-password";
}

// Opens the shared ten-year set once and keeps a scratch folder for every file the benchmarks
// write.
struct Books {
    TenYearBooks books = ten_year_books();
    // Declared after books, so it is initialised from books.folder: a folder of /data/books gives
    // /data/books-scratch, a sibling and not a child of the set.
    fs::path scratch = fs::path(books.folder).concat("-scratch");
    std::unique_ptr<Database> db;
    std::int64_t vouchers_of_year = 0;

    Books() {
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        db = std::make_unique<Database>(books.db_path.string(), seed_password);
        vouchers_of_year = db->run([](Connection& c) {
            return c
                .scalar("SELECT COUNT(*) FROM vouchers WHERE date BETWEEN ? AND ?", {YEAR_START, YEAR_END})
                .get<std::int64_t>();
        });
    }
    ~Books() { fs::remove_all(scratch); }
};

// Built on the first call; main calls it before any benchmark runs, so opening the set and
// counting the year's vouchers is never timed.
Books& books() {
    static Books instance;
    return instance;
}

// The first and last day of each month of the year: a month's export stays under the import's
// 5 MB limit, a year's does not.
std::vector<std::pair<std::string, std::string>> months_of_year() {
    // Days of a non-leap year, which fits 2025: month 2 gives the pair 2025-02-01 and 2025-02-28.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<std::pair<std::string, std::string>> months;
    for (int month = 1; month <= 12; ++month) {
        char first[16], last[16];
        std::snprintf(first, sizeof first, "%04d-%02d-01", YEAR, month);
        std::snprintf(last, sizeof last, "%04d-%02d-%02d", YEAR, month, days[month - 1]);
        months.emplace_back(first, last);
    }
    return months;
}

// Times the export of every voucher of YEAR as one XML string, with the manager built inside the
// timed loop.
void BM_TallyExportOneYear(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string xml = AccountingManager(*books().db).export_tally_xml_vouchers(YEAR_START, YEAR_END);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["vouchers"] = static_cast<double>(books().vouchers_of_year);
    // An iteration-invariant rate multiplies the count by the iterations and divides by the total
    // time: 3 iterations of 60,000 vouchers in 6 s give 30,000 per second.
    state.counters["vouchers_per_s"] = benchmark::Counter(static_cast<double>(books().vouchers_of_year),
                                                          benchmark::Counter::kIsIterationInvariantRate);
    state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
}

// Every voucher of the export is created again in fresh books (on the same disk as the set), with
// its own transaction, postings and log line.
void BM_TallyImportOfThatExport(benchmark::State& state) {
    // The twelve monthly exports are made before the loop, so only the imports are timed.
    std::vector<std::string> exports;
    for (const auto& [first, last] : months_of_year())
        exports.push_back(AccountingManager(*books().db).export_tally_xml_vouchers(first, last));
    std::int64_t imported = 0;
    for (auto _ : state) {
        // A new empty database is made for each iteration with timing paused, so its creation is
        // not counted and every import starts from empty books.
        state.PauseTiming();
        fs::path folder = books().scratch / "import";
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto fresh = std::make_unique<Database>((folder / "plovex.db").string(), seed_password);
        state.ResumeTiming();
        // Reset per iteration so the counters report one full import: the sum of imported_vouchers
        // over the twelve months.
        imported = 0;
        for (const auto& xml : exports)
            imported += AccountingManager(*fresh)
                            .import_tally_xml(xml, "admin")["imported_vouchers"]
                            .get<std::int64_t>();
    }
    state.counters["imported"] = static_cast<double>(imported);
    state.counters["vouchers_per_s"] =
        benchmark::Counter(static_cast<double>(imported), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExcelStatement(benchmark::State& state, const std::string& type) {
    AccountingManager accounts(*books().db);
    for (auto _ : state)
        export_excel_accounting_statement(accounts, type,
                                          (books().scratch / ("statement_" + type + ".xlsx")).string());
}

void BM_CsvReport(benchmark::State& state, const std::string& type) {
    AccountingManager accounts(*books().db);
    for (auto _ : state)
        export_csv_report(accounts, type, (books().scratch / ("report_" + type + ".csv")).string());
    // Read after the loop, so this is the size of the file the last iteration wrote.
    state.counters["csv_MB"] =
        static_cast<double>(fs::file_size(books().scratch / ("report_" + type + ".csv"))) / 1e6;
}

// The three management workbooks are written under scratch/docs; the job profitability one takes
// the date range and the GST one the year as text.
void BM_AnnualReport(benchmark::State& state) {
    for (auto _ : state) create_annual_report(YEAR, *books().db, books().scratch / "docs");
}

void BM_JobProfitabilityReport(benchmark::State& state) {
    for (auto _ : state)
        create_job_profitability_report(YEAR_START, YEAR_END, *books().db, books().scratch / "docs");
}

void BM_GstScheduleReport(benchmark::State& state) {
    for (auto _ : state)
        create_gst_schedule_report(std::to_string(YEAR), *books().db, books().scratch / "docs");
}

// The backup route on the ten-year file while a second client keeps asking for its session (each
// lookup needs the database lock). Reports the backup's time, the longest wait of that client
// during it, and a plain copy of the same file for comparison.
void BM_BackupThroughApi(benchmark::State& state) {
    const TenYearBooks& set = books().books;
    // The callback gives the server's app data folder its own copy of the ten-year file, so the
    // backup reads that copy and not the set the other benchmarks use.
    TestServer server([&](const fs::path& app_data) {
        fs::create_directories(app_data / "data");
        fs::copy_file(set.db_path, app_data / "data" / "plovex.db");
    });
    server.db().reset_user_password(1, ADMIN_PASSWORD);
    std::string token = server.admin_token();
    fs::path target = books().scratch / "backups";
    double longest_wait_ms = 0, backup_ms = 0;
    for (auto _ : state) {
        std::atomic<bool> running{true};
        // Only the client thread writes longest, so its compare and store meet no other writer; it
        // is read after the join.
        std::atomic<double> longest{0};
        std::thread other_client([&] {
            // Sends requests back to back until the backup has answered, keeping the slowest round
            // trip.
            while (running) {
                auto started = std::chrono::steady_clock::now();
                server.get("/api/auth/me", {bearer(token)});
                double waited =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                        .count();
                if (waited > longest) longest = waited;
            }
        });
        auto started = std::chrono::steady_clock::now();
        auto reply =
            server.post("/api/backup/run", Record{{"target_folder", target.string()}}, {bearer(token)});
        backup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // The thread is stopped and joined before the status check, so the break below never
        // leaves a joinable std::thread to be destroyed, which would call std::terminate.
        running = false;
        other_client.join();
        longest_wait_ms = longest;
        if (reply.status != 200) {
            state.SkipWithError(("backup failed: " + reply.body).c_str());
            break;
        }
        // Deleting the backup folder is kept out of the timing, so the next iteration writes into
        // an empty target.
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    // A plain copy of the same file, the floor for any consistent copy.
    auto started = std::chrono::steady_clock::now();
    // Done once, after the loop, so it is timed by hand and not by the framework.
    fs::copy_file(set.db_path, books().scratch / "plain-copy.db", fs::copy_options::overwrite_existing);
    double plain_copy_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The anchor: the sqlite3 tool's own online backup of the same file, in the same run.
    fs::path tool_copy = books().scratch / "sqlite3-backup.db";
    fs::remove(tool_copy);
    // Runs the sqlite3 shell's .backup command through std::system, timed as a whole, process
    // start included.
    std::string command = "sqlite3 '" + set.db_path.string() + "' \".backup '" + tool_copy.string() + "'\"";
    started = std::chrono::steady_clock::now();
    int tool_status = std::system(command.c_str());
    double sqlite3_backup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // A failing tool marks the benchmark as errored, but the counters below are still set.
    if (tool_status != 0) state.SkipWithError("the sqlite3 tool failed (is it installed?)");
    state.counters["db_MB"] = static_cast<double>(fs::file_size(set.db_path)) / 1e6;
    state.counters["backup_ms"] = backup_ms;
    state.counters["plain_copy_ms"] = plain_copy_ms;
    state.counters["sqlite3_backup_ms"] = sqlite3_backup_ms;
    // Above 1 means the API backup took longer than the tool: 900 ms against 300 ms gives 3.0.
    state.counters["ratio_to_sqlite3"] = backup_ms / sqlite3_backup_ms;
    state.counters["longest_request_wait_ms"] = longest_wait_ms;
}

}  // namespace

// Fixed iteration counts bound each run; UseRealTime reports wall-clock time instead of this
// thread's CPU time.
BENCHMARK(BM_TallyExportOneYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// One iteration only, in seconds, since each one makes a fresh database and imports the whole year
// again.
BENCHMARK(BM_TallyImportOfThatExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExcelStatement, trial_balance, std::string("trial_balance"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExcelStatement, pnl, std::string("pnl"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExcelStatement, balance_sheet, std::string("balance_sheet"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, daybook, std::string("daybook"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, trial_balance, std::string("trial_balance"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, receivables_aging, std::string("receivables_aging"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CsvReport, payables_aging, std::string("payables_aging"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AnnualReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobProfitabilityReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GstScheduleReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackupThroughApi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Calling books() here builds the set before any benchmark, and the stderr line states its
    // size beside the results.
    const auto& set = books().books;
    std::fprintf(stderr, "books: %s, %lld invoices, %lld vouchers (%lld in %d), %lld ledger rows\n",
                 set.db_path.c_str(), static_cast<long long>(set.invoice_rows),
                 static_cast<long long>(set.voucher_rows), static_cast<long long>(books().vouchers_of_year),
                 YEAR, static_cast<long long>(set.ledger_rows));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
