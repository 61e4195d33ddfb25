// Ledger speed: verifying a long chain against the raw SHA-256 rate of the same bytes, and
// appending four-posting transactions.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "database/database.hpp"

using namespace plovex;

namespace {

// Counted as the chain's blocks. The fill appends CHAIN_ROWS / 4 = 250,000 transactions of four
// postings each.
constexpr std::int64_t CHAIN_ROWS = 1000000;

// A balanced posting set: the debit of 1180 equals the credits of 1000 + 90 + 90.
std::vector<Record> four_postings() {
    return {Record{{"account", "Accounts Receivable"}, {"debit", 1180.0}},
            Record{{"account", "Relocation Income"}, {"credit", 1000.0}},
            Record{{"account", "GST Output - CGST"}, {"credit", 90.0}},
            Record{{"account", "GST Output - SGST"}, {"credit", 90.0}}};
}

// A database in a fresh /tmp folder whose password callback always returns the same text. The
// destructor deletes the folder.
struct Books {
    std::filesystem::path folder;
    std::unique_ptr<Database> db;
    Books() {
        char pattern[] = "/tmp/plovex-bench-XXXXXX";
        folder = mkdtemp(pattern);
        db = std::make_unique<Database>((folder / "plovex.db").string(),
                                        [](const std::string&) { return std::string("bench-password"); });
    }
    ~Books() { std::filesystem::remove_all(folder); }
};

// The chain is filled once per process and shared, so the second benchmark reuses the first one's
// rows rather than building them again.
Books& chain_of_a_million() {
    static Books books;
    static bool filled = false;
    if (!filled) {
        auto postings = four_postings();
        books.db->run([&](Connection& c) {
            // The transaction ids differ for each i; for i = 7 the id is
            // "TX-ISSUE-Plovex/ABC/7/2026-7".
            for (std::int64_t i = 0; i < CHAIN_ROWS / 4; ++i)
                books.db->_append_ledger_tx(
                    c, "TX-ISSUE-Plovex/ABC/" + std::to_string(i) + "/2026-" + std::to_string(i),
                    "2026-03-01T10:15:30.123456+00:00", postings, "Plovex/ABC/001/2026", "Issued invoice");
        });
        filled = true;
    }
    return books;
}

void BM_VerifyLedgerIntegrity(benchmark::State& state) {
    Books& books = chain_of_a_million();
    for (auto _ : state) {
        auto verdict = books.db->verify_ledger_integrity();
        if (!verdict.is_valid) state.SkipWithError("chain did not verify");
    }
    // An iteration-invariant rate multiplies CHAIN_ROWS by the number of iterations and divides by
    // the time taken, giving blocks per second.
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(CHAIN_ROWS), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyLedgerIntegrity)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same hash texts, hashed straight from memory.
void BM_RawSha256OfTheSameBytes(benchmark::State& state) {
    Books& books = chain_of_a_million();
    std::vector<std::string> texts;
    texts.reserve(CHAIN_ROWS);
    books.db->run([&](Connection& c) {
        // Each row's text is rebuilt as index|timestamp|payload|previous_hash before timing, so
        // the loop times hashing alone.
        for (const auto& row : c.query("SELECT entry_index, timestamp, payload, previous_hash FROM "
                                       "ledger_entries ORDER BY entry_index"))
            texts.push_back(std::to_string(row["entry_index"].get<std::int64_t>()) + "|" +
                            row["timestamp"].get<std::string>() + "|" + row["payload"].get<std::string>() +
                            "|" + row["previous_hash"].get<std::string>());
    });
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        for (const auto& text : texts) {
            SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(texts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSha256OfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// One committed transaction holding one four-posting append, as issuing an invoice does.
void BM_AppendFourPostingTransaction(benchmark::State& state) {
    // This benchmark has books of its own, separate from the million-row chain, so its ledger
    // starts empty and grows over the run.
    static Books books;
    auto postings = four_postings();
    std::int64_t n = 0;
    for (auto _ : state) {
        books.db->run([&](Connection& c) {
            // ++n gives each iteration a new transaction id.
            books.db->_append_ledger_tx(c, "TX-" + std::to_string(++n), "2026-03-01T10:15:30+00:00", postings,
                                        "DOC", "bench");
        });
    }
    // A count of 1 per iteration, as a rate, gives transactions per second.
    state.counters["tx_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AppendFourPostingTransaction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
