// A ledger's statement: its opening balance, every posting in order with the running balance, and
// the closing balance. The busiest ledger of ten years holds hundreds of thousands of lines, so the
// reply of the API is written row by row straight into its text; the record form serves the
// callers that read figures out of it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <cstdint>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/json_append.hpp"
#include "common/money.hpp"
#include "database/database.hpp"
#include "database/row_text.hpp"

namespace plovex {
namespace {

// The reply for a name that is no ledger in the chart of accounts has zero balances and no lines.
// It has no closing_balance_type and no totals, and it echoes the name as the caller gave it, not
// as resolved.
Record missing_ledger_statement(const Record& ledger_name) {
    return Record{{"ledger_name", ledger_name},
                  {"opening_balance", 0.0},
                  {"closing_balance", 0.0},
                  {"transactions", Record::array()}};
}

struct Opening {
    double balance = 0.0;
    std::string side;  // "Dr" or "Cr"
    // Only the side text "Dr" is positive; any other side counts as credit. For example, 500 with
    // "Cr" gives −500, the debit-positive figure the running balance starts from.
    double signed_balance() const { return side == "Dr" ? balance : -balance; }
};

Opening opening_of(const Record& ledger) {
    Opening opening;
    // A missing or non-numeric opening balance counts as 0, and a missing or empty side as "Dr".
    opening.balance = ledger["opening_balance"].is_number() ? ledger["opening_balance"].get<double>() : 0.0;
    const Record& side = ledger["opening_balance_type"];
    opening.side = side.is_string() && !side.get<std::string>().empty() ? side.get<std::string>() : "Dr";
    return opening;
}

struct Totals {
    double running = 0.0;  // debit positive
    NeumaierSum debit, credit;
};

// One posting as the statement shows it: the columns are entry_index, timestamp, transaction_id,
// doc_number, description, debit and credit.
struct Line {
    // These refer to the live statement and to a local of the loop, so a Line is valid only inside
    // the on_line call. After the next executeStep its columns read another posting.
    const SQLite::Statement& row;
    const std::string& local_timestamp;
    double debit, credit, running;
};

// Steps through the ledger's postings of the period, oldest first, keeping the running balance and
// the totals, and hands each line to `on_line`.
template <class OnLine>
Totals step_lines(Connection& c, const std::string& name, const std::string& start_date,
                  const std::string& end_date, double opening, OnLine&& on_line) {
    std::string sql =
        "SELECT entry_index, timestamp, transaction_id, doc_number, description, debit, credit "
        "FROM ledger_entries WHERE account = ?";
    std::vector<std::string> params = {name};
    // Postings are stored at UTC moments; the period is of local calendar dates.
    if (!start_date.empty()) {
        sql += " AND timestamp >= ?";
        // local_day_start gives the moment the local day begins. If it yields nothing, the raw
        // date text is compared instead.
        params.push_back(local_day_start(start_date).value_or(start_date));
    }
    if (!end_date.empty()) {
        // The end bound is the start of the day after, taken as exclusive, so the whole last local
        // day is included. For example, end 2024-03-31 keeps postings before 2024-04-01 begins
        // locally. Without a next day, the bound falls back to end_date + "T23:59:59", taken as
        // inclusive.
        auto next_day = local_day_start(end_date, 1);
        sql += next_day ? " AND timestamp < ?" : " AND timestamp <= ?";
        params.push_back(next_day.value_or(end_date + "T23:59:59"));
    }
    // The running balance depends on this order, which follows entry_index rather than the
    // timestamp.
    sql += " ORDER BY entry_index ASC";
    LocalDates local_dates;
    Totals totals;
    totals.running = opening;
    SQLite::Statement rows(c.native(), sql);
    // Placeholders are 1-based and are bound in the order their conditions were appended to the
    // SQL.
    for (std::size_t i = 0; i < params.size(); ++i) rows.bind(static_cast<int>(i + 1), params[i]);
    while (rows.executeStep()) {
        // A NULL debit or credit counts as zero, both in the running balance and in the totals.
        double debit = rows.getColumn(5).isNull() ? 0.0 : rows.getColumn(5).getDouble();
        double credit = rows.getColumn(6).isNull() ? 0.0 : rows.getColumn(6).getDouble();
        // Tracing opening 500 Cr (−500): a debit of 200 gives −300, which the statement shows as
        // 300 Cr.
        totals.running = totals.running + (debit - credit);
        totals.debit.add(debit);
        totals.credit.add(credit);
        const SQLite::Column stamp = rows.getColumn(1);
        // This is held in a named string because Line keeps only a reference to it for the
        // duration of on_line.
        std::string timestamp =
            local_dates.of(std::string_view(stamp.getText(), static_cast<std::size_t>(stamp.getBytes())));
        on_line(Line{rows, timestamp, debit, credit, totals.running});
    }
    return totals;
}

void append_line(std::string& out, const Line& line) {
    out += "{\"entry_index\": ";
    append_column_json(out, line.row.getColumn(0));
    out += ", \"timestamp\": ";
    append_json_string(out, line.local_timestamp);
    out += ", \"transaction_id\": ";
    append_column_json(out, line.row.getColumn(2));
    out += ", \"doc_number\": ";
    append_column_json(out, line.row.getColumn(3));
    out += ", \"description\": ";
    append_column_json(out, line.row.getColumn(4));
    out += ", \"debit\": ";
    append_json_number(out, line.debit);
    out += ", \"credit\": ";
    append_json_number(out, line.credit);
    out += ", \"balance\": ";
    // The balance is written as a magnitude with its side. A running balance of exactly zero is
    // shown as Dr.
    append_json_number(out, std::fabs(line.running));
    out += line.running >= 0 ? ", \"balance_type\": \"Dr\"}" : ", \"balance_type\": \"Cr\"}";
}

}  // namespace

Record AccountingManager::get_ledger_statement(const Record& ledger_name, const std::string& start_date,
                                               const std::string& end_date) {
    std::string name = resolve_ledger_name(ledger_name);
    // The ledger lookup and the walk of its postings run in one callback on one connection.
    return db_.run([&](Connection& c) {
        auto ledger = c.query_one("SELECT * FROM chart_of_accounts WHERE name = ?", {name});
        if (!ledger) return missing_ledger_statement(ledger_name);
        Opening opening = opening_of(*ledger);
        Record lines = Record::array();
        Totals totals =
            step_lines(c, name, start_date, end_date, opening.signed_balance(), [&](const Line& line) {
                Record entry = Record::object();
                // Room for all nine members is reserved up front, because a large ledger builds
                // hundreds of thousands of these objects.
                entry.get_ref<Record::object_t&>().reserve(9);
                append_member(entry, "entry_index", column_record(line.row.getColumn(0)));
                append_member(entry, "timestamp", line.local_timestamp);
                append_member(entry, "transaction_id", column_record(line.row.getColumn(2)));
                append_member(entry, "doc_number", column_record(line.row.getColumn(3)));
                append_member(entry, "description", column_record(line.row.getColumn(4)));
                append_member(entry, "debit", line.debit);
                append_member(entry, "credit", line.credit);
                append_member(entry, "balance", std::fabs(line.running));
                append_member(entry, "balance_type", line.running >= 0 ? "Dr" : "Cr");
                lines.push_back(std::move(entry));
            });
        Record statement = Record::object();
        statement["ledger"] = *ledger;
        statement["opening_balance"] = opening.balance;
        statement["opening_balance_type"] = opening.side;
        statement["closing_balance"] = std::fabs(totals.running);
        statement["closing_balance_type"] = totals.running >= 0 ? "Dr" : "Cr";
        statement["total_debit"] = totals.debit.result();
        statement["total_credit"] = totals.credit.result();
        // The lines are copied under "transactions" before being moved into "entries". Reversing
        // these two lines would leave "transactions" empty.
        statement["transactions"] = lines;
        statement["entries"] = std::move(lines);
        return statement;
    });
}

std::string AccountingManager::get_ledger_statement_text(const Record& ledger_name,
                                                         const std::string& start_date,
                                                         const std::string& end_date) {
    std::string name = resolve_ledger_name(ledger_name);
    return db_.run([&](Connection& c) {
        auto ledger = c.query_one("SELECT * FROM chart_of_accounts WHERE name = ?", {name});
        // The missing-ledger reply goes through the record form, so this text matches what
        // get_ledger_statement returns for the same name.
        if (!ledger) return to_json_text(missing_ledger_statement(ledger_name));
        Opening opening = opening_of(*ledger);
        // The lines are written once and appear twice: as "transactions" and as "entries".
        std::string lines = "[";
        // This separates lines with ", " and writes no comma before the first. An empty period
        // yields "[]".
        bool first = true;
        Totals totals =
            step_lines(c, name, start_date, end_date, opening.signed_balance(), [&](const Line& line) {
                if (!first) lines += ", ";
                first = false;
                append_line(lines, line);
            });
        lines += ']';
        std::string out;
        // The lines text is appended twice, so twice its size is reserved, plus room for the
        // ledger row and the balance members.
        out.reserve(2 * lines.size() + 1024);
        out += "{\"ledger\": ";
        // The whole chart_of_accounts row is written as it was read, as in the record form's
        // "ledger".
        append_json(out, *ledger);
        out += ", \"opening_balance\": ";
        append_json_number(out, opening.balance);
        out += ", \"opening_balance_type\": ";
        append_json_string(out, opening.side);
        out += ", \"closing_balance\": ";
        append_json_number(out, std::fabs(totals.running));
        // As with each line, a closing balance of zero is reported as Dr.
        out +=
            totals.running >= 0 ? ", \"closing_balance_type\": \"Dr\"" : ", \"closing_balance_type\": \"Cr\"";
        out += ", \"total_debit\": ";
        append_json_number(out, totals.debit.result());
        out += ", \"total_credit\": ";
        append_json_number(out, totals.credit.result());
        out += ", \"transactions\": ";
        out += lines;
        out += ", \"entries\": ";
        // The same array text appears under both keys, so a reader of either sees identical lines.
        out += lines;
        out += '}';
        return out;
    });
}

}  // namespace plovex
