// Several clients at once on every kind of change, then the books are checked as a whole. Also
// run under ThreadSanitizer (scripts/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "common/errors.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

// Even-numbered clients use the admin token and also post receipts and expenses and read the trial
// balance. Odd-numbered clients only draft, issue and list. This makes every kind of write overlap
// with reads.
TEST(Concurrency, MixedClientsKeepTheBooksWhole) {
    TestServer server;
    constexpr int CLIENTS = 6;
    constexpr int ROUNDS = 4;
    // Threads only count failures, and the count is checked once after every thread has joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < CLIENTS; ++client) {
        clients.emplace_back([&, client] {
            std::string token = client % 2 ? server.employee_token() : server.admin_token();
            auto post = [&](const std::string& path, const Record& body) {
                return server.post(path, body, {bearer(token)});
            };
            for (int round = 0; round < ROUNDS; ++round) {
                // Each subtotal differs per client and round; for example, client 3 in round 2
                // posts 1302.
                double subtotal = 1000 + client * 100 + round;
                auto draft =
                    post("/api/documents/draft", invoice_body("Client " + std::to_string(client), subtotal));
                auto issued =
                    post("/api/documents/issue", Record{{"doc_id", draft.json()["document"]["id"]}});
                // A failed draft also counts as a failure, because its issue request is still
                // sent.
                if (draft.status != 200 || issued.status != 200) ++failures;
                if (client % 2 == 0) {
                    auto voucher =
                        post("/api/accounting/vouchers",
                             Record{{"voucher_type", "RECEIPT"},
                                    {"lines", Record::array({Record{{"ledger_name", "HDFC Bank"},
                                                                    {"type", "DR"},
                                                                    {"amount", subtotal}},
                                                             Record{{"ledger_name", "Accounts Receivable"},
                                                                    {"type", "CR"},
                                                                    {"amount", subtotal}}})}});
                    auto expense = post("/api/expenses", Record{{"amount", 250.5}, {"category", "Labour"}});
                    if (voucher.status != 200 || expense.status != 200) ++failures;
                    if (server.get("/api/accounting/trial-balance", {bearer(token)}).status != 200)
                        ++failures;
                }
                if (server.get("/api/documents", {bearer(token)}).status != 200) ++failures;
            }
        });
    }
    // Joining first ensures every request has finished before the counter and the tables are read.
    for (auto& client : clients) client.join();
    EXPECT_EQ(failures.load(), 0);

    EXPECT_TRUE(server.db().verify_ledger_integrity().is_valid);
    server.db().run([](Connection& c) {
        auto totals = *c.query_one("SELECT SUM(debit) AS debits, SUM(credit) AS credits FROM ledger_entries");
        // The total of all debits must match the total of all credits to within half a paisa,
        // which allows for floating-point error across many entries.
        EXPECT_NEAR(totals["debits"].get<double>(), totals["credits"].get<double>(), 0.005);
        // Every number once, and 1..n without gaps.
        auto numbers = *c.query_one(
            "SELECT COUNT(*) AS issued, COUNT(DISTINCT doc_number) AS distinct_numbers, MAX(seq) AS highest "
            "FROM documents WHERE status = 'ISSUED'");
        // 6 clients times 4 rounds gives 24 issued documents. With 24 distinct numbers and a
        // highest seq of 24, the numbers run 1 to 24 with no gaps.
        EXPECT_EQ(numbers["issued"], CLIENTS * ROUNDS);
        EXPECT_EQ(numbers["distinct_numbers"], CLIENTS * ROUNDS);
        EXPECT_EQ(numbers["highest"], CLIENTS * ROUNDS);
        // Every voucher must have at least one line, so no header is ever left without its lines.
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM vouchers v WHERE NOT EXISTS "
                           "(SELECT 1 FROM voucher_lines l WHERE l.voucher_id = v.id)"),
                  0);
    });
}

// Two owners of one file (as two processes would be): the same draft issued and the same invoice
// cancelled through both at once is done once, and the other is told why.
TEST(Concurrency, TwoOwnersOfOneFileIssueAndCancelOnce) {
    TestServer server;
    Database& first = server.db();
    // A second Database object on the same file stands in for a second process. It shares no
    // in-memory state with the first.
    Database second(first.db_path);
    const KeyVault& vault = *server.context().key_vault;
    for (int round = 0; round < 6; ++round) {
        auto draft = first.save_draft(invoice_body("Sharma Logistics", 1000), "admin");
        std::int64_t id = (*draft)["id"];
        std::atomic<int> issued{0}, cancelled{0};
        // both runs the same work on each owner in its own thread and waits for both to finish.
        auto both = [&](auto&& work) {
            std::thread a([&] { work(first); });
            std::thread b([&] { work(second); });
            a.join();
            b.join();
        };
        both([&](Database& db) {
            try {
                // The owner that loses the race gets a ValidationError, which is swallowed, so
                // only the counters show how many calls succeeded.
                db.issue_document(id, vault, "admin", std::nullopt, true);
                ++issued;
            } catch (const ValidationError&) {
            }
        });
        both([&](Database& db) {
            try {
                db.cancel_document(id, "admin", "admin");
                ++cancelled;
            } catch (const ValidationError&) {
            }
        });
        // Exactly one issue and exactly one cancel must succeed in each of the six rounds.
        EXPECT_EQ(issued.load(), 1) << "round " << round;
        EXPECT_EQ(cancelled.load(), 1) << "round " << round;
    }
    first.run([](Connection& c) {
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM vouchers WHERE voucher_type = 'SALES'"), 6);
        // Six cancels leave only one row, which shows that a number taken for reuse leaves the
        // table.
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM recycled_numbers"), 1);  // each issue reused the last number
        // ROUND to two places keeps float error in the sums from breaking the exact comparison
        // with 0.0.
        EXPECT_EQ(c.scalar("SELECT ROUND(SUM(debit) - SUM(credit), 2) FROM ledger_entries"), 0.0);
    });
    EXPECT_TRUE(first.verify_ledger_integrity().is_valid);
}
