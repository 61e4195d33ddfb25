// Vouchers, the day book and ledger statements.
#include <cmath>
#include <cstdio>
#include <map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "accounting/accounting_manager.hpp"
#include "accounting/voucher_entry.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/activity.hpp"
#include "database/booking.hpp"
#include "database/database.hpp"
#include "database/receivables.hpp"
#include "database/reverse_charge.hpp"

namespace plovex {
namespace {

// is_voucher_type matches these exactly and case-sensitively, so callers upper-case the type
// first. The refusal text in enter_voucher lists the same types by hand, so both must change
// together.
const char* const VOUCHER_TYPES[] = {"SALES",  "PURCHASE", "RECEIPT",    "PAYMENT",
                                     "CONTRA", "JOURNAL",  "DEBIT_NOTE", "CREDIT_NOTE"};

bool is_voucher_type(const std::string& type) {
    for (const char* known : VOUCHER_TYPES)
        if (type == known) return true;
    return false;
}

// "DEBIT_NOTE" gives "Debit_Note voucher".
std::string default_narration(const std::string& type) {
    std::string out;
    bool start_of_run = true;
    // A letter is upper-cased when it starts the text or follows a non-letter, and lower-cased
    // otherwise. Non-letters are copied unchanged and begin a new run.
    for (char c : type) {
        bool letter = std::isalpha(static_cast<unsigned char>(c));
        out += letter ? static_cast<char>(start_of_run ? std::toupper(static_cast<unsigned char>(c))
                                                       : std::tolower(static_cast<unsigned char>(c)))
                      : c;
        start_of_run = !letter;
    }
    return out + " voucher";
}

// The text of a member: "" when missing; non-texts in their plain form.
std::string text_member(const Record& data, const char* key) {
    const Record& value = member(data, key);
    return value.is_null() ? "" : plain_text(value);
}

// side is DR or CR and amount is finite and above zero. cost_center_code is the line's own when
// filled, else the voucher's; particulars is empty text when the key is absent.
struct CheckedLine {
    std::string ledger_name;
    std::string side;
    double amount;
    Record cost_center_code;
    Record particulars;
};

// The line list as given: a list's elements, or an object's keys (each then refused as no line).
std::vector<Record> line_list(const Record& lines) {
    // An unfilled value gives no lines, which balanced_lines then refuses as fewer than two.
    if (!is_filled(lines)) return {};
    if (lines.is_array()) return {lines.begin(), lines.end()};
    if (lines.is_object()) {
        std::vector<Record> keys;
        for (const auto& [key, value] : lines.items()) keys.emplace_back(key);
        return keys;
    }
    throw ValidationError("Voucher lines must be a list");
}

// n is one-based and is used only in messages. Shape, side, amount and ledger are checked in that
// order, so only the first failure of the first bad line is reported.
CheckedLine check_line(const Record& line, std::size_t n, const Record& voucher_cost_center) {
    std::string prefix = "Line " + std::to_string(n) + ": ";
    if (!line.is_object()) throw ValidationError(prefix + "Line must be a dictionary");
    std::string side = unicode_upper(trim(text_member(line, "type")));
    // An unfilled type member blanks the side, so the refusal quotes '' instead of whatever plain
    // form plain_text gave.
    if (!is_filled(member(line, "type"))) side = "";
    if (side != "DR" && side != "CR")
        throw ValidationError(prefix + "Invalid voucher side '" + side + "'. Must be strictly 'DR' or 'CR'");
    const Record& raw = member(line, "amount");
    std::optional<double> amount;
    // Only numbers, booleans and texts reach to_number. Lists, objects and null leave amount empty
    // and are refused below.
    if (raw.is_number() || raw.is_boolean())
        amount = to_number(raw);
    else if (raw.is_string())
        amount = to_number(raw);
    if (!amount) throw ValidationError(prefix + "Amount must be a valid number, got " + message_text(raw));
    // Zero, negatives, NaN and the infinities are all refused, including ones parsed from text.
    if (!std::isfinite(*amount) || *amount <= 0)
        throw ValidationError(prefix + "Voucher line amount must be a strictly positive finite number, got " +
                              round_trip_float_text(*amount));
    std::string ledger = trim(text_member(line, "ledger_name"));
    if (ledger.empty()) throw ValidationError(prefix + "Ledger name is required");
    const Record& line_center = member(line, "cost_center_code");
    // A key that is present is kept as given, even null; only a missing key becomes empty text.
    Record particulars = line.contains("particulars") ? line["particulars"] : Record("");
    return {ledger, side, *amount, is_filled(line_center) ? line_center : voucher_cost_center, particulars};
}

std::string voucher_number(const std::string& type, int year, std::int64_t seq) {
    char text[64];
    // The sequence is padded to at least four digits but never cut: SALES, 2026 and 7 give
    // SALES-2026-0007, and 12345 stays five digits.
    std::snprintf(text, sizeof text, "%s-%d-%04lld", type.c_str(), year, static_cast<long long>(seq));
    return text;
}

}  // namespace

// Every voucher gets an empty lines list before the read, so one with no stored lines still has
// the key. position maps each voucher id to its row index.
std::vector<Record> AccountingManager::with_lines(Connection& c, std::vector<Record> vouchers) {
    if (vouchers.empty()) return vouchers;
    std::map<std::int64_t, std::size_t> position;
    for (std::size_t i = 0; i < vouchers.size(); ++i) {
        position[vouchers[i]["id"].get<std::int64_t>()] = i;
        vouchers[i]["lines"] = Record::array();
    }
    // One read of the lines of every listed voucher, in the order they were written.
    std::string sql =
        "SELECT * FROM voucher_lines WHERE voucher_id IN (SELECT value FROM json_each(?)) ORDER BY id";
    Record ids = Record::array();
    for (const auto& [id, index] : position) ids.push_back(id);
    // The ids go as one JSON array text bound to a single parameter and are expanded by SQLite's
    // json_each, so the statement does not grow with the list. The IN filter guarantees each
    // line's voucher_id is in position.
    for (auto& line : c.query(sql, {to_json_text(ids)}))
        vouchers[position[line["voucher_id"].get<std::int64_t>()]]["lines"].push_back(std::move(line));
    return vouchers;
}

namespace {

// The lines of an entered voucher, each checked, that balance to the paisa; answers them with the
// voucher's total in paise.
std::pair<std::vector<CheckedLine>, long long> balanced_lines(const Record& data,
                                                              const Record& voucher_center) {
    std::vector<Record> raw_lines = line_list(member(data, "lines"));
    // Counted before any line is checked, so a one-line voucher is refused without a per-line
    // message.
    if (raw_lines.size() < 2)
        throw ValidationError("A double-entry voucher must contain at least two ledger lines");
    std::vector<CheckedLine> lines;
    for (std::size_t i = 0; i < raw_lines.size(); ++i)
        lines.push_back(check_line(raw_lines[i], i + 1, voucher_center));

    bool has_debit = false, has_credit = false;
    long long debit_paise = 0, credit_paise = 0;
    for (const auto& line : lines) {
        bool debit = line.side == "DR";
        (debit ? has_debit : has_credit) = true;
        (debit ? debit_paise : credit_paise) += to_paise(line.amount);
    }
    if (!has_debit || !has_credit)
        throw ValidationError(
            "A double-entry voucher must contain at least one Debit (DR) and one Credit (CR) line");
    // Balanced to the paisa: a difference of one paisa is a difference.
    if (debit_paise != credit_paise)
        throw ValidationError("Unbalanced voucher: Total Debits (₹" + fixed2(from_paise(debit_paise)) +
                              ") != Total Credits (₹" + fixed2(from_paise(credit_paise)) + ")");
    // Amounts that are positive yet convert to zero paise on both sides would pass the balance
    // test; this refuses them.
    if (debit_paise <= 0) throw ValidationError("Voucher amount must be greater than zero");
    // Answers the debit total, which equals the credit total at this point.
    return {std::move(lines), debit_paise};
}

// Each line's ledger by its name in the chart; refuses a ledger the chart lacks or holds inactive.
std::vector<std::string> chart_names(AccountingManager& books, Connection& c,
                                     const std::vector<CheckedLine>& lines) {
    // The names come back index-aligned with lines, and enter_voucher pairs them by index.
    std::vector<std::string> canonical;
    for (const auto& line : lines) {
        std::string name = books.resolve_ledger_name(Record(line.ledger_name));
        ensure_tds_ledger(c, name);  // TDS may be deducted on the purchase voucher itself
        // ensure_tds_ledger runs before this lookup, so anything it writes to the chart is already
        // seen here. The messages quote the name as typed, not the resolved one.
        auto ledger = c.query_one("SELECT is_active FROM chart_of_accounts WHERE name = ?", {name});
        if (!ledger)
            throw ValidationError("Ledger '" + line.ledger_name + "' does not exist in chart of accounts");
        // An unfilled is_active value, such as 0 or null, counts as inactive.
        if (!is_filled((*ledger)["is_active"]))
            throw ValidationError("Ledger '" + line.ledger_name + "' is inactive");
        canonical.push_back(name);
    }
    return canonical;
}

}  // namespace

std::int64_t enter_voucher(AccountingManager& books, Database& db, Connection& c, const Record& data,
                           const std::string& username) {
    std::string type = unicode_upper(trim(text_member(data, "voucher_type")));
    // An empty type becomes JOURNAL; after upper-casing, sales is accepted as SALES.
    if (type.empty()) type = "JOURNAL";
    if (!is_voucher_type(type))
        throw ValidationError(
            "Invalid voucher type: " + type +
            ". Must be one of: ('SALES', 'PURCHASE', 'RECEIPT', 'PAYMENT', 'CONTRA', 'JOURNAL', "
            "'DEBIT_NOTE', 'CREDIT_NOTE')");
    const Record& center_value = member(data, "cost_center_code");
    Record voucher_center = is_filled(center_value) ? center_value : Record();
    // Lines are checked and balanced before any lock or write, so a malformed voucher is refused
    // without touching the database.
    auto [lines, debit_paise] = balanced_lines(data, voucher_center);

    // One moment serves for the default date, the year in the number and the timestamp, so they
    // cannot disagree across midnight.
    TimePoint now = now_utc();
    std::string date = text_member(data, "date");
    if (date.empty()) date = local_date_text(now);
    std::string reference = text_member(data, "reference_no");
    std::string narration = text_member(data, "narration");
    if (narration.empty()) narration = default_narration(type);

    c.begin_write();  // the count that numbers the voucher is read under the write lock
    std::int64_t count =
        c.scalar("SELECT COUNT(*) FROM vouchers WHERE voucher_type = ?", {type}).get<std::int64_t>();
    // The count covers every year of the type, so numbering never restarts: with 41 SALES vouchers
    // on file, the first of 2027 is SALES-2027-0042. The year is today's local year, not the
    // voucher's date.
    std::string number = voucher_number(type, local_year(now), count + 1);
    // Runs under the write lock, so the ledger checks and any chart writes share the voucher's
    // transaction.
    std::vector<std::string> canonical = chart_names(books, c, lines);
    std::optional<ReverseCharge> charge = reverse_charge_of(data, type, date, debit_paise, canonical);
    Booking booking;
    booking.voucher_type = type;
    booking.voucher_number = number;
    booking.date = date;
    booking.reference_no = reference;
    booking.narration = narration;
    booking.cost_center_code = voucher_center;
    booking.created_by = username;
    booking.timestamp = utc_timestamp_text(now);
    booking.tx_id = "TX-" + number;
    // The ledger document number is the reference when one is given, else the voucher number.
    booking.ledger_doc_number = reference.empty() ? number : reference;
    booking.ledger_description = type + ": " + narration;
    for (std::size_t i = 0; i < lines.size(); ++i)
        booking.lines.push_back(BookingLine{canonical[i], lines[i].side == "DR", to_paise(lines[i].amount),
                                            lines[i].cost_center_code, lines[i].particulars,
                                            lines[i].amount});
    // Reverse-charge lines join the booking so they are written with it. Recording the charge
    // waits for book, because it needs the new voucher id.
    if (charge) add_reverse_charge_lines(c, booking, *charge);
    Booked booked = book(db, c, booking);
    if (charge) record_reverse_charge(c, booked.voucher_id, *charge);
    // The amount logged is the entered debit total, computed before any reverse-charge lines were
    // added.
    record_activity(
        c, username, "admin", "create_voucher",
        "Created " + type + " #" + booked.voucher_number + " for ₹" + fixed2(from_paise(debit_paise)));
    return booked.voucher_id;
}

Record AccountingManager::create_voucher(const Record& data, const std::string& username) {
    // The voucher is entered in one db_.run and read back in a second one after the first returns.
    std::int64_t id = db_.run([&](Connection& c) { return enter_voucher(*this, db_, c, data, username); });
    return *get_voucher_by_id(id);
}

std::optional<Record> AccountingManager::get_voucher_by_id(std::int64_t voucher_id) {
    return db_.run([&](Connection& c) -> std::optional<Record> {
        auto rows = with_lines(c, c.query("SELECT * FROM vouchers WHERE id = ?", {voucher_id}));
        // An unknown id gives no rows and answers nothing.
        if (rows.empty()) return std::nullopt;
        Record charge = reverse_charge_record(c, voucher_id);
        // A reverse_charge member is added only when a record exists for this voucher.
        if (!charge.is_null()) rows.front()["reverse_charge"] = std::move(charge);
        return rows.front();
    });
}

std::vector<Record> AccountingManager::get_vouchers(const std::string& v_type, const std::string& start_date,
                                                    const std::string& end_date) {
    return get_vouchers(v_type, start_date, end_date, Page{}).rows;
}

PagedRows AccountingManager::get_vouchers(const std::string& v_type, const std::string& start_date,
                                          const std::string& end_date, const Page& page,
                                          const std::string& search) {
    // 1 = 1 lets every filter below be appended uniformly with AND.
    std::string sql = "SELECT * FROM vouchers WHERE 1 = 1";
    Params params;
    if (!search.empty()) {
        sql +=
            " AND (voucher_number LIKE ? OR narration LIKE ? OR reference_no LIKE ? OR id IN (SELECT "
            "voucher_id FROM voucher_lines WHERE ledger_name LIKE ?))";
        // The search text goes into LIKE unescaped, so any % or _ in it acts as a wildcard.
        std::string pattern = "%" + search + "%";
        params.insert(params.end(), {pattern, pattern, pattern, pattern});
    }
    if (!v_type.empty()) {
        sql += " AND voucher_type = ?";
        // Upper-cased to match the stored upper-case types.
        params.push_back(unicode_upper(v_type));
    }
    if (!start_date.empty()) {
        // Dates compare as text; YYYY-MM-DD texts sort in date order, and both bounds are
        // inclusive.
        sql += " AND date >= ?";
        params.push_back(start_date);
    }
    if (!end_date.empty()) {
        sql += " AND date <= ?";
        params.push_back(end_date);
    }
    return db_.run([&](Connection& c) {
        // Newest first, with id breaking ties within a date; lines are read only for the rows of
        // this page.
        PagedRows listed = query_page(c, sql, params, "date DESC, id DESC", page);
        listed.rows = with_lines(c, std::move(listed.rows));
        return listed;
    });
}

std::vector<Record> AccountingManager::get_daybook(const std::string& query_date,
                                                   const std::string& start_date,
                                                   const std::string& end_date) {
    std::string sql = "SELECT * FROM vouchers WHERE 1 = 1";
    Params params;
    // A single date wins; the range bounds are ignored whenever query_date is given.
    if (!query_date.empty()) {
        sql += " AND date = ?";
        params.push_back(query_date);
    } else {
        if (!start_date.empty()) {
            sql += " AND date >= ?";
            params.push_back(start_date);
        }
        if (!end_date.empty()) {
            sql += " AND date <= ?";
            params.push_back(end_date);
        }
    }
    // Oldest first, the reverse of get_vouchers, so the day book reads in entry order.
    sql += " ORDER BY date ASC, id ASC";
    return db_.run([&](Connection& c) { return with_lines(c, c.query(sql, params)); });
}

}  // namespace plovex
