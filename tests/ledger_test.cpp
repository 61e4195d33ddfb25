// The hash chain and the ledger that appends postings to it.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "common/errors.hpp"
#include "crypto_vault/hash_chain.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

// Builds a chain that is right in every link and hash but carries exactly the indexes given, so a
// test can break the index sequence alone. For example, {1, 2, 5} yields three linked blocks whose
// only fault is the jump to 5.
std::vector<ChainBlock> make_chain(const std::vector<std::int64_t>& indexes) {
    std::vector<ChainBlock> blocks;
    std::string previous = GENESIS_PREV_HASH;
    for (auto index : indexes) {
        // The payload takes the shape of a stored posting with an empty document number.
        // current_hash starts empty and is filled below, since the hash covers index, timestamp,
        // payload and previous hash but not itself.
        ChainBlock block{index, "2026-03-01T10:00:0" + std::to_string(index) + "+00:00",
                         "TX-" + std::to_string(index) + "|Cash|10.00|0.00|", previous, ""};
        block.current_hash =
            compute_block_hash(block.entry_index, block.timestamp, block.payload, block.previous_hash);
        // Each block's hash becomes the next block's previous_hash, which is the link that
        // verify_hash_chain checks.
        previous = block.current_hash;
        blocks.push_back(block);
    }
    return blocks;
}

Record posting(const std::string& account, double debit, double credit) {
    return Record{{"account", account}, {"debit", debit}, {"credit", credit}};
}

// Each test gets a fresh database file in its own temporary directory. The password callback
// ignores its argument and always answers the same text.
class Ledger : public ::testing::Test {
  protected:
    TempDir dir;
    Database db{(dir.path() / "plovex.db").string(),
                [](const std::string&) { return std::string("password1"); }};

    // Every call appends under transaction id TX-1 with one timestamp, so repeated appends get new
    // entry indexes but share the transaction id. Passing std::nullopt as doc stores an empty
    // document number.
    void append(const std::vector<Record>& postings, std::optional<std::string> doc = "DOC-1") {
        db.run([&](Connection& c) {
            db._append_ledger_tx(c, "TX-1", "2026-03-01T10:00:00+00:00", postings, doc, "test");
        });
    }
};

}  // namespace

// The expected hash is rebuilt here without the code under test: index, timestamp, payload and
// previous hash joined by '|' with no escaping. The pipes inside the payload simply become part of
// the hashed text.
TEST(HashChain, BlockHashIsSha256OfThePipeJoinedText) {
    std::string text = "1|T|P|with|pipe|" + std::string(GENESIS_PREV_HASH);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char hex[65];
    // Each byte becomes two lowercase hex digits. snprintf gets size 3 for the digits plus its
    // terminator, and hex holds 64 digits plus the final NUL.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(compute_block_hash(1, "T", "P|with|pipe", GENESIS_PREV_HASH), hex);
    EXPECT_EQ(std::string(GENESIS_PREV_HASH).size(), 18u);
    EXPECT_EQ(std::string(GENESIS_PREV_HASH).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_"),
              std::string::npos);
}

TEST(HashChain, VerificationFindsTheFirstBadBlock) {
    // An empty chain is valid but gets its own message.
    EXPECT_EQ(verify_hash_chain({}).message, "SHA-256 ledger block integrity verified (empty chain)");
    auto single = verify_hash_chain(make_chain({1}));
    EXPECT_TRUE(single.is_valid);
    EXPECT_EQ(single.message, "SHA-256 ledger block integrity verified");
    // first_bad_index is empty when the chain verifies.
    EXPECT_FALSE(single.first_bad_index);
    // Indexes run from 1 without gaps; a chain that skips or starts late fails at the first index
    // out of sequence, even when every link and hash holds.
    for (const auto& [indexes, bad] :
         std::initializer_list<std::pair<std::vector<std::int64_t>, std::int64_t>>{
             {{1, 2, 5}, 5}, {{2, 3}, 2}, {{1, 1}, 1}}) {
        // {2, 3} fails at 2 because the first block must be 1, and {1, 1} fails at the repeated 1.
        auto skipped = verify_hash_chain(make_chain(indexes));
        EXPECT_FALSE(skipped.is_valid) << bad;
        EXPECT_EQ(skipped.first_bad_index, bad);
        EXPECT_NE(skipped.message.find("block index " + std::to_string(bad)), std::string::npos)
            << skipped.message;
    }

    auto bad_genesis = make_chain({1, 2});
    // Block 1 must link to GENESIS_PREV_HASH. Any other previous hash is a broken link at index 1,
    // and the message shows both values.
    bad_genesis[0].previous_hash = "0000";
    auto verdict = verify_hash_chain(bad_genesis);
    EXPECT_EQ(verdict.message, std::string("Broken chain link at block index 1: expected prev ") +
                                   GENESIS_PREV_HASH + ", got 0000");
    EXPECT_EQ(verdict.first_bad_index, 1);

    struct Tamper {
        const char* what;
        // A captureless lambda converts to this plain function pointer, which is why none of the
        // tampers below capture anything.
        void (*apply)(ChainBlock&);
    };
    for (const Tamper& tamper : std::initializer_list<Tamper>{
             {"payload", [](ChainBlock& b) { b.payload += "0"; }},
             {"timestamp", [](ChainBlock& b) { b.timestamp = "2027-01-01T00:00:00+00:00"; }},
             {"current hash",
              [](ChainBlock& b) { b.current_hash[0] = b.current_hash[0] == 'a' ? 'b' : 'a'; }}}) {
        auto blocks = make_chain({1, 2, 3, 4});
        // blocks[2] is index 3. Flipping the first hex character makes the stored hash differ
        // whatever it held. Even that tamper is reported at 3 as a mismatch, not as a broken link
        // at 4, so a block's own hash is checked before the next block's link.
        tamper.apply(blocks[2]);
        auto result = verify_hash_chain(blocks);
        EXPECT_FALSE(result.is_valid) << tamper.what;
        EXPECT_EQ(result.message, "Tampered block payload or hash mismatch at block index 3") << tamper.what;
    }
    // Changing the previous hash of block 3 alone breaks its link.
    auto relinked = make_chain({1, 2, 3, 4});
    // Pointing block 3 at block 1's hash also changes the text its hash covers, yet the first
    // failure reported is still index 3.
    relinked[2].previous_hash = relinked[0].current_hash;
    EXPECT_EQ(verify_hash_chain(relinked).first_bad_index, 3);
    // A re-hashed tamper shows as a broken link at the next block.
    auto rehashed = make_chain({1, 2, 3, 4});
    // Block 2 is forged and re-hashed so it agrees with itself. Only block 3's previous_hash still
    // names the old hash, so the failure shows one block later.
    rehashed[1].payload = "forged";
    rehashed[1].current_hash =
        compute_block_hash(2, rehashed[1].timestamp, "forged", rehashed[1].previous_hash);
    auto forged = verify_hash_chain(rehashed);
    EXPECT_EQ(forged.first_bad_index, 3);
    // 36 is the length of the quoted prefix, so this checks that the message starts with it.
    EXPECT_EQ(forged.message.substr(0, 36), "Broken chain link at block index 3: ");
    // Removing the last block goes unnoticed; removing one in the middle does not.
    auto shorter = make_chain({1, 2, 3, 4});
    // Verification keeps no expected length, so a cut-off tail still passes as a valid chain.
    shorter.pop_back();
    EXPECT_TRUE(verify_hash_chain(shorter).is_valid);
    auto gap = make_chain({1, 2, 3, 4});
    // Erasing index 2 leaves 1, 3, 4. Block 3 is then both out of sequence and linked to a hash no
    // block holds.
    gap.erase(gap.begin() + 1);
    EXPECT_EQ(verify_hash_chain(gap).first_bad_index, 3);
}

TEST_F(Ledger, AppendsChainedRowsInOneTransaction) {
    // Three postings that balance, 1180 = 1000 + 180, under one document number in one call.
    append({posting("Accounts Receivable", 1180, 0), posting("Relocation Income", 0, 1000),
            posting("GST Output - IGST", 0, 180)},
           "Plovex/ABC/001/2026");
    // Entries come back newest first: rows[2] is entry 1, linked to the genesis value, and rows[0]
    // is entry 3.
    auto rows = db.get_ledger_entries();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["entry_index"], 1);
    EXPECT_EQ(rows[2]["previous_hash"], GENESIS_PREV_HASH);
    EXPECT_EQ(rows[1]["previous_hash"], rows[2]["current_hash"]);
    EXPECT_EQ(rows[0]["entry_index"], 3);
    // The payload joins, with '|': transaction id, account, debit and credit to two decimals, and
    // document number.
    EXPECT_EQ(rows[2]["payload"], "TX-1|Accounts Receivable|1180.00|0.00|Plovex/ABC/001/2026");
    for (const auto& row : rows) {
        EXPECT_EQ(row["transaction_id"], "TX-1");
        EXPECT_EQ(row["description"], "test");
        EXPECT_EQ(row["timestamp"], "2026-03-01T10:00:00+00:00");
    }
    auto verdict = db.verify_ledger_integrity();
    EXPECT_TRUE(verdict.is_valid);
    // The argument limits how many of the newest rows are returned.
    EXPECT_EQ(db.get_ledger_entries(2).size(), 2u);
}

TEST_F(Ledger, BalanceCheckOnRoundedSumsWithDoubleTolerance) {
    // 100.004 is stored and hashed as 100.00, so the rounded debits equal the 100.00 credit and
    // the entry passes.
    append({posting("Cash", 100.004, 0), posting("Sales", 0, 100.0)}, std::nullopt);
    auto row = db.get_ledger_entries(2)[1];
    EXPECT_EQ(row["debit"], 100.0);
    EXPECT_EQ(row["doc_number"], "");
    EXPECT_EQ(row["payload"], "TX-1|Cash|100.00|0.00|");
    // A lone 0.01 debit is accepted, yet 100.01 against 100.00 below is refused. In doubles,
    // 100.01 - 100.00 comes out slightly above 0.01, so the boundary lies in the double
    // subtraction, not at a whole paisa.
    append({posting("Cash", 0.01, 0)});  // 0.01 against 0.00 passes

    struct Case {
        double debit;
        double credit;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {100.00, 100.02, "Unbalanced journal entry: debits=100.00 != credits=100.02"},
             {100.01, 100.00, "Unbalanced journal entry: debits=100.01 != credits=100.00"}}) {
        // A refused append throws ValidationError with the rounded totals in its message. Reaching
        // ADD_FAILURE means the entry was accepted.
        try {
            append({posting("Cash", c.debit, 0), posting("Sales", 0, c.credit)});
            ADD_FAILURE() << c.message;
        } catch (const ValidationError& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
    // Two rows from the first append and one from the 0.01 posting.
    EXPECT_EQ(db.get_ledger_entries().size(), 3u);  // refused appends wrote nothing
}

TEST_F(Ledger, RollbackAfterAnAppendLeavesNoRowAndFreesTheIndex) {
    append({posting("Cash", 5, 0), posting("Sales", 0, 5)});
    // run rolls back when its callback throws, then rethrows. This is what happens when a later
    // insert in the same transaction fails after the ledger append.
    EXPECT_THROW(db.run([&](Connection& c) {
        db._append_ledger_tx(c, "TX-2", "t", {posting("Cash", 7, 0), posting("Sales", 0, 7)}, "", "x");
        throw ValidationError("the voucher insert failed");
    }),
                 ValidationError);
    EXPECT_EQ(db.get_ledger_entries().size(), 2u);
    append({posting("Cash", 9, 0), posting("Sales", 0, 9)});
    // The rolled-back TX-2 would have taken entries 3 and 4. Those indexes are free again, so
    // after the next two-posting append the newest row is 4 and the chain still verifies.
    EXPECT_EQ(db.get_ledger_entries(1)[0]["entry_index"], 4);
    EXPECT_TRUE(db.verify_ledger_integrity().is_valid);
}

TEST_F(Ledger, TamperingWithAStoredRowIsFound) {
    // Three appends give entries 1 to 6. Entry 4 is the Cash debit of the second append; its
    // payload is rewritten to 99.00 while its hashes stay.
    for (int i = 0; i < 3; ++i) append({posting("Cash", 10, 0), posting("Sales", 0, 10)});
    db.run([](Connection& c) {
        c.execute("UPDATE ledger_entries SET payload = 'TX-1|Cash|99.00|0.00|DOC-1' WHERE entry_index = 4");
    });
    auto verdict = db.verify_ledger_integrity();
    EXPECT_FALSE(verdict.is_valid);
    EXPECT_EQ(verdict.first_bad_index, 4);
}

// Reports sum the debit and credit columns, so the columns must say what the hashed payload says.
// A forger who edits columns but leaves payload and hashes alone is caught at the row, with the
// column named; references containing "|" are rebuilt, never split.
TEST(LedgerColumns, ColumnsThatDisagreeWithThePayloadAreFound) {
    // Each forgery runs on its own fresh database, since every one changes stored rows.
    struct Forgery {
        const char* sql;
        std::int64_t index;
        const char* column;
    };
    // If the payload were split on '|', its document field would read 'Plovex/A', and the
    // doc_number forgery of entry 2 would pass unnoticed.
    for (const Forgery& forgery : std::initializer_list<Forgery>{
             // Both sides of the invoice by 5,000: the books still balance.
             {"UPDATE ledger_entries SET debit = debit + 5000 WHERE entry_index = 1; "
              "UPDATE ledger_entries SET credit = credit + 5000 WHERE entry_index = 2",
              1, "debit"},
             {"UPDATE ledger_entries SET credit = 0.01 WHERE entry_index = 3", 3, "credit"},
             {"UPDATE ledger_entries SET account = 'Bank' WHERE entry_index = 3", 3, "account"},
             {"UPDATE ledger_entries SET transaction_id = 'TX-9' WHERE entry_index = 2", 2, "transaction_id"},
             {"UPDATE ledger_entries SET doc_number = 'Plovex/A' WHERE entry_index = 2", 2, "doc_number"},
             {"UPDATE ledger_entries SET doc_number = 'X' WHERE entry_index = 4", 4, "doc_number"},
         }) {
        TempDir dir;
        Database db((dir.path() / "plovex.db").string(),
                    [](const std::string&) { return std::string("pw"); });
        db.run([&](Connection& c) {
            // TX-1 makes entries 1 and 2 under a document number that contains '|'. TX-2 makes
            // entries 3 and 4 with no document number and a fractional-second timestamp.
            db._append_ledger_tx(
                c, "TX-1", "2026-03-01T10:00:00+00:00",
                {posting("Accounts Receivable", 1180, 0), posting("Relocation Income", 0, 1180)},
                "Plovex/A|B/001", "invoice");
            db._append_ledger_tx(c, "TX-2", "2026-03-02T10:00:00.250000+00:00",
                                 {posting("Cash", 250.5, 0), posting("Accounts Receivable", 0, 250.5)},
                                 std::nullopt, "receipt");
        });
        ASSERT_TRUE(db.verify_ledger_integrity().is_valid);
        // execute_script runs several statements, so the first forgery can change two rows at
        // once.
        db.run([&](Connection& c) { c.execute_script(forgery.sql); });
        auto verdict = db.verify_ledger_integrity();
        EXPECT_FALSE(verdict.is_valid) << forgery.sql;
        // When two rows are altered, the lowest altered index is the one reported.
        EXPECT_EQ(verdict.first_bad_index, forgery.index) << forgery.sql;
        // rfind from position 0 checks that the message starts with the prefix.
        EXPECT_EQ(
            verdict.message.rfind(
                "Tampered block payload or hash mismatch at block index " + std::to_string(forgery.index), 0),
            0u)
            << verdict.message;
        // The message must name the column that was altered.
        EXPECT_NE(verdict.message.find(std::string("the ") + forgery.column + " column"), std::string::npos)
            << verdict.message;
    }
}

// The rebuilt payload formats amounts exactly as the append rule does, over the whole range: ties
// at half a paisa, crores beyond the fast path, negative figures.
TEST_F(Ledger, RowsOfEveryAmountRangeVerify) {
    // Seven amounts of two postings each give entries 1 to 14. A failure means the rebuilt payload
    // formatted some amount differently from the appended one.
    for (double amount : {0.125, 2.675, 0.005, 99999999.995, 1234567890123.25, -250.5, 1e15})
        append({posting("Cash", amount, 0), posting("Sales", 0, amount)});
    auto verdict = db.verify_ledger_integrity();
    EXPECT_TRUE(verdict.is_valid) << verdict.message;
    db.run([](Connection& c) {
        // Entry 12 is the -250.5 Sales credit, the second posting of the sixth amount. -250.49 no
        // longer matches its payload.
        c.execute("UPDATE ledger_entries SET credit = -250.49 WHERE entry_index = 12");
    });
    EXPECT_EQ(db.verify_ledger_integrity().first_bad_index, 12);
}

// The contracts the append relies on stop a build that checks them at the place they break: a
// transaction without postings, and a chain whose tip is not an entry with its hash.
TEST_F(Ledger, BrokenContractsStopTheAppend) {
#if defined(PLOVEX_CONTRACTS)
    // The threadsafe style runs the dying statement in a fresh run of the test binary, so the
    // child's death leaves this process's database untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH reads its pattern as a regular expression, so the parentheses are escaped.
    EXPECT_DEATH(append({}), "contract broken: !postings.empty\\(\\)");
    append({posting("Cash", 5, 0), posting("Sales", 0, 5)});
    // Every stored hash becomes 'short', so the tip no longer holds a hash and the next append
    // stops at that contract.
    db.run([](Connection& c) { c.execute("UPDATE ledger_entries SET current_hash = 'short'"); });
    EXPECT_DEATH(append({posting("Cash", 5, 0), posting("Sales", 0, 5)}), "chain's tip is an entry");
#else
    GTEST_SKIP() << "contracts are checked in the sanitizer builds and with -DPLOVEX_CONTRACTS=ON";
#endif
}
