#pragma once
// A realistic ten-year history of a relocation company's books, written through the same
// operations the API uses (drafts, issues, cancellations, expenses, vouchers), with the clock set
// to each event's moment. The benchmarks time reports and exports on it.
#include <cstdint>
#include <filesystem>
#include <string>

namespace plovex::bench {

struct TenYearShape {
    std::int64_t invoices = 50000;
    std::int64_t cancellations = 1000;  // of issued invoices, each returning its number to the pool
    std::int64_t expenses = 10000;      // each also writes its PAYMENT voucher
    std::int64_t vouchers = 100000;     // entered by staff, besides those invoices and expenses write
    std::int64_t customers = 3000;
    // Of the issued invoices, those paid by a receipt allocated to them within 75 days (four in
    // five in full, the rest in part; one in ten with TDS deducted).
    std::int64_t receipts_percent = 90;
    int first_year = 2017;  // from July, when GST began, up to 30 November of the last year
    int last_year = 2026;
    std::uint32_t seed = 20261216;

    // The full shape scaled by factor (counts only), for quick runs.
    TenYearShape scaled(double factor) const;
};

struct TenYearBooks {
    std::filesystem::path folder;   // holds plovex.db, keys/ and config/ (the master key)
    std::filesystem::path db_path;  // folder / "plovex.db"
    std::int64_t ledger_rows = 0;
    std::int64_t voucher_rows = 0;
    std::int64_t invoice_rows = 0;
    double seconds_to_generate = 0;  // 0 when the set was found ready
};

// Writes the history into folder (created; an existing set there is replaced). Progress goes to
// standard error every few seconds. XDG_CONFIG_HOME is pointed at folder/config for the key vault.
TenYearBooks generate_ten_year_books(const std::filesystem::path& folder, const TenYearShape& shape);

// The set for benchmarks: PLOVEX_BENCH_DATA (default /var/tmp/plovex-ten-year) when a complete set
// of the same shape is there, otherwise made there first (built on /dev/shm when it exists, which
// is much faster, then moved). PLOVEX_BENCH_SCALE (default 1) scales the shape.
TenYearBooks ten_year_books();

// Copies a finished set to a fresh folder so that a benchmark may write to it.
TenYearBooks copy_books(const TenYearBooks& books, const std::filesystem::path& folder);

}  // namespace plovex::bench
