// The hash-chained ledger: every posting of the system, one block each.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/contract.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/values.hpp"
#include "crypto_vault/hash_chain.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

double posting_amount(const Record& posting, const char* key) {
    return round2(to_number(member(posting, key)).value_or(0.0));
}

// Appends fixed2(value). A stored amount is a whole number of paise within a hair, and then the
// text follows from the paise alone; anything else (a tie at half a paisa, a huge or non-finite
// value) takes fixed2 itself, so the text is always fixed2's.
void append_fixed2(std::string& out, double value) {
    if (std::isfinite(value) && std::fabs(value) < 1e9) {
        double scaled = value * 100.0;
        double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled - nearest) < 0.49) {
            long long paise = std::llabs(static_cast<long long>(nearest));
            char digits[24];
            char* end = digits + sizeof digits;
            char* p = end;
            *--p = static_cast<char>('0' + paise % 10);
            *--p = static_cast<char>('0' + paise / 10 % 10);
            *--p = '.';
            long long rupees = paise / 100;
            do {
                *--p = static_cast<char>('0' + rupees % 10);
                rupees /= 10;
            } while (rupees > 0);
            if (nearest < 0) *--p = '-';
            out.append(p, end);
            return;
        }
    }
    out += fixed2(value);
}

// The payload the append rule writes for these column values.
void rebuild_payload(std::string& out, std::string_view tx_id, std::string_view account, double debit,
                     double credit, std::string_view doc_number) {
    out.assign(tx_id);
    out += '|';
    out += account;
    out += '|';
    append_fixed2(out, debit);
    out += '|';
    append_fixed2(out, credit);
    out += '|';
    out += doc_number;
}

struct PayloadPart {
    const char* column;
    std::string_view text;
};

// The first column, in payload order, whose text the stored payload does not carry in its place.
// Read from the front without splitting, since references and names may hold "|".
const char* differing_column(std::string_view payload, const std::array<PayloadPart, 5>& parts) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view rest = payload.substr(std::min(position, payload.size()));
        std::string_view text = parts[i].text;
        bool last = i + 1 == parts.size();
        if (last ? rest != text
                 : rest.size() <= text.size() || rest.substr(0, text.size()) != text ||
                       rest[text.size()] != '|')
            return parts[i].column;
        position += text.size() + 1;
    }
    return "payload";
}

// A column's text read in place from SQLite's row buffer, valid until the next step.
std::string_view column_text(const SQLite::Column& column) {
    return std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes()));
}

std::string checkpoint_named(const LedgerCheckpoint& checkpoint) {
    return "the checkpoint of " + checkpoint.time + " at index " + std::to_string(checkpoint.index);
}

// The checkpoints, sorted by index, met in turn as the walk passes their indexes.
struct CheckpointCursor {
    const std::vector<LedgerCheckpoint>& sorted;
    std::size_t next = 0;

    // A checkpoint must find the chain's hash where it stood; the empty chain's is GENESIS_PREV_HASH.
    bool check_at(ChainWalk& walk, std::int64_t index, std::string_view hash) {
        for (; next < sorted.size() && sorted[next].index <= index; ++next) {
            const LedgerCheckpoint& checkpoint = sorted[next];
            if (checkpoint.index == index && checkpoint.hash == hash) continue;
            walk.fail(checkpoint.index,
                      "Checkpoint mismatch at block index " + std::to_string(checkpoint.index) +
                          ": the chain was rewritten behind " + checkpoint_named(checkpoint));
            return false;
        }
        return true;
    }

    // A checkpoint beyond the chain's last block stood on rows that are gone.
    void check_none_beyond(ChainWalk& walk) const {
        if (next >= sorted.size()) return;
        const LedgerCheckpoint& beyond = sorted[next];
        walk.fail(walk.last_index() + 1, "Ledger rows removed: the chain ends at index " +
                                             std::to_string(walk.last_index()) + ", before " +
                                             checkpoint_named(beyond));
    }
};

// Whether the columns of the statement's row rebuild the payload its hash covers (reports sum the
// columns, not the payload); if not, fails the walk naming the first column that differs.
// `rebuilt` is the caller's buffer, reused from row to row.
bool columns_match_payload(ChainWalk& walk, SQLite::Statement& statement, std::int64_t index,
                           std::string_view payload, std::string& rebuilt) {
    double debit = statement.getColumn(7).getDouble();
    double credit = statement.getColumn(8).getDouble();
    std::array<PayloadPart, 5> parts{{{"transaction_id", column_text(statement.getColumn(5))},
                                      {"account", column_text(statement.getColumn(6))},
                                      {"debit", {}},
                                      {"credit", {}},
                                      {"doc_number", column_text(statement.getColumn(9))}}};
    rebuild_payload(rebuilt, parts[0].text, parts[1].text, debit, credit, parts[4].text);
    if (rebuilt == payload) return true;
    std::string debit_text = fixed2(debit);
    std::string credit_text = fixed2(credit);
    parts[2].text = debit_text;
    parts[3].text = credit_text;
    walk.fail(index, "Tampered block payload or hash mismatch at block index " + std::to_string(index) +
                         ": the " + differing_column(payload, parts) +
                         " column does not match the hashed payload");
    return false;
}

}  // namespace

void Database::_append_ledger_tx(Connection& conn, const std::string& tx_id, const std::string& timestamp,
                                 const std::vector<Record>& postings,
                                 const std::optional<std::string>& doc_number,
                                 const std::string& description) {
    PLOVEX_ASSERT(!postings.empty(), "a ledger transaction has postings");
    NeumaierSum debit_sum;
    NeumaierSum credit_sum;
    for (const auto& posting : postings) {
        debit_sum.add(posting_amount(posting, "debit"));
        credit_sum.add(posting_amount(posting, "credit"));
    }
    double debits = debit_sum.result();
    double credits = credit_sum.result();
    if (std::fabs(debits - credits) > 0.01)
        throw ValidationError("Unbalanced journal entry: debits=" + fixed2(debits) +
                              " != credits=" + fixed2(credits));

    std::string document = doc_number.value_or("");
    auto tip = conn.query_one(
        "SELECT entry_index, current_hash FROM ledger_entries ORDER BY entry_index DESC LIMIT 1");
    std::int64_t index = tip ? (*tip)["entry_index"].get<std::int64_t>() : 0;
    std::string previous = tip ? (*tip)["current_hash"].get<std::string>() : GENESIS_PREV_HASH;
    PLOVEX_ASSERT(!tip || (index > 0 && previous.size() == 64),
                  "the chain's tip is an entry with its SHA-256 in hex");
    for (const auto& posting : postings) {
        ++index;
        std::string account = plain_text(member(posting, "account"));
        double debit = posting_amount(posting, "debit");
        double credit = posting_amount(posting, "credit");
        std::string payload =
            tx_id + "|" + account + "|" + fixed2(debit) + "|" + fixed2(credit) + "|" + document;
        std::string current = compute_block_hash(index, timestamp, payload, previous);
        conn.execute(
            "INSERT INTO ledger_entries (transaction_id, timestamp, account, debit, credit, doc_number, "
            "description, "
            "entry_index, payload, previous_hash, current_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {tx_id, timestamp, account, debit, credit, document, description, index, payload, previous,
             current});
        previous = std::move(current);
    }
}

ChainVerdict Database::verify_ledger_integrity() {
    std::lock_guard guard(_lock);
    auto connection = get_connection();
    std::vector<LedgerCheckpoint> checkpoints = read_checkpoint_table(*connection);
    return walk_ledger(*connection, checkpoints);
}

ChainVerdict Database::walk_ledger(Connection& connection, std::vector<LedgerCheckpoint> checkpoints) {
    // The chain is checked as it is read, straight from SQLite's row buffers. Each row's columns
    // must rebuild its payload, since reports sum the columns; each checkpoint's hash must be the
    // chain's at its index.
    std::sort(checkpoints.begin(), checkpoints.end(),
              [](const LedgerCheckpoint& a, const LedgerCheckpoint& b) { return a.index < b.index; });
    ChainWalk walk;
    CheckpointCursor cursor{checkpoints};
    if (!cursor.check_at(walk, 0, GENESIS_PREV_HASH)) return walk.verdict();
    VerificationRun progress(verification_);
    Record last = connection.scalar("SELECT MAX(entry_index) FROM ledger_entries");
    verification_.total = last.is_number_integer() ? last.get<std::int64_t>() : 0;

    SQLite::Statement statement(connection.native(),
                                "SELECT entry_index, timestamp, payload, previous_hash, current_hash, "
                                "transaction_id, account, debit, credit, doc_number "
                                "FROM ledger_entries ORDER BY entry_index ASC");
    std::string rebuilt;
    while (statement.executeStep()) {
        std::int64_t index = statement.getColumn(0).getInt64();
        std::string_view payload = column_text(statement.getColumn(2));
        std::string_view current_hash = column_text(statement.getColumn(4));
        if (!walk.next(index, column_text(statement.getColumn(1)), payload,
                       column_text(statement.getColumn(3)), current_hash))
            break;
        if (!columns_match_payload(walk, statement, index, payload, rebuilt)) break;
        if (!cursor.check_at(walk, index, current_hash)) break;
        // Read by the progress route without the lock; every few thousand rows is enough.
        if (index % 4096 == 0) verification_.checked = index;
    }
    if (!walk.failed()) cursor.check_none_beyond(walk);
    ChainVerdict verdict = walk.verdict();
    if (verdict.is_valid) verdict.checkpoints_checked = static_cast<std::int64_t>(checkpoints.size());
    return verdict;
}

std::vector<Record> Database::get_ledger_entries(std::int64_t limit) {
    return run([&](Connection& connection) {
        return connection.query("SELECT * FROM ledger_entries ORDER BY entry_index DESC LIMIT ?", {limit});
    });
}

}  // namespace plovex
