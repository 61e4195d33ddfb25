// The hash-chained ledger: every posting of the system, one block each.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>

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

}  // namespace

void Database::_append_ledger_tx(Connection& conn, const std::string& tx_id, const std::string& timestamp,
                                 const std::vector<Record>& postings,
                                 const std::optional<std::string>& doc_number,
                                 const std::string& description) {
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
    // The chain is checked as it is read, straight from SQLite's row buffers.
    auto text = [](const SQLite::Column& column) {
        return std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes()));
    };
    ChainWalk walk;
    std::lock_guard guard(_lock);
    auto connection = get_connection();
    SQLite::Statement statement(connection->native(),
                                "SELECT entry_index, timestamp, payload, previous_hash, current_hash "
                                "FROM ledger_entries ORDER BY entry_index ASC");
    while (statement.executeStep()) {
        if (!walk.next(statement.getColumn(0).getInt64(), text(statement.getColumn(1)),
                       text(statement.getColumn(2)), text(statement.getColumn(3)),
                       text(statement.getColumn(4))))
            break;
    }
    return walk.verdict();
}

std::vector<Record> Database::get_ledger_entries(std::int64_t limit) {
    return run([&](Connection& connection) {
        return connection.query("SELECT * FROM ledger_entries ORDER BY entry_index DESC LIMIT ?", {limit});
    });
}

}  // namespace plovex
