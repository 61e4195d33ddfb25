// Money the company owes its vendors by bill: payments allocated against purchase vouchers, TDS
// deducted by the company, and the outstanding bills of every creditor at a date.
#include <algorithm>
#include <map>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/booking.hpp"
#include "database/chart_data.hpp"
#include "database/database.hpp"
#include "database/groups.hpp"
#include "database/receivables.hpp"
#include "database/reverse_charge.hpp"

namespace plovex {
namespace {

// Records payments to vendors and reports what is owed to each creditor, keeping every amount in
// integer paise and turning it into rupees only in the answers. record_payment checks the request
// first, then in one write transaction settles the vendor's spelling, checks the account paid
// from, inserts the payment with an empty number, derives the number from the new row id, stores
// the allocations against purchase bills, books the payment voucher and writes the number and
// voucher id back. Allocations carry their own date, which the as-of report compares with its day.
// payables_as_of walks every creditor ledger and combines its open bills, unallocated payments and
// other postings into a balance with age buckets.
constexpr const char* PAYMENTS_TABLES = R"(
CREATE TABLE IF NOT EXISTS vendor_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payment_number TEXT NOT NULL,
    vendor TEXT NOT NULL,
    date TEXT NOT NULL,
    amount_paise INTEGER NOT NULL,
    tds_paise INTEGER NOT NULL DEFAULT 0,
    paid_from TEXT NOT NULL,
    reference TEXT,
    voucher_id INTEGER,
    created_by TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS payment_allocations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payment_id INTEGER NOT NULL REFERENCES vendor_payments(id),
    voucher_id INTEGER NOT NULL,
    amount_paise INTEGER NOT NULL CHECK (amount_paise > 0),
    date TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_payment_allocations_voucher ON payment_allocations(voucher_id);
CREATE INDEX IF NOT EXISTS idx_payment_allocations_payment ON payment_allocations(payment_id);
)";

// A purchase voucher's bill to one vendor: its credit lines on that vendor's ledger.
constexpr const char* BILL_PAISE_SQL =
    "SELECT v.date, v.voucher_number, COALESCE(SUM(CAST(ROUND(l.amount * 100) AS INTEGER)), 0) AS paise "
    "FROM vouchers v JOIN voucher_lines l ON l.voucher_id = v.id "
    "WHERE v.id = ? AND v.voucher_type = 'PURCHASE' AND l.type = 'CR' AND l.ledger_name = ? GROUP BY v.id";

// True when "Sundry Creditors" appears anywhere in the chain that group_chain gives for the group,
// so ledgers in any group below it also count as creditors.
bool is_creditor_group(const GroupParents& parents, const std::string& group) {
    auto chain = group_chain(parents, group);
    return std::find(chain.begin(), chain.end(), "Sundry Creditors") != chain.end();
}

// The vendor's ledger name as the chart spells it (the name may be typed in another case);
// refuses anything that is no creditor.
std::string check_vendor(Connection& c, const std::string& vendor) {
    // The name is matched without regard to case; ORDER BY name = ? DESC puts an exact-case match
    // first when several ledgers differ only in case, and LIMIT 1 keeps that one.
    auto ledger = c.query_one(
        "SELECT name, group_name FROM chart_of_accounts WHERE lower(name) = lower(?) ORDER BY name = ? DESC "
        "LIMIT 1",
        {vendor, vendor});
    if (!ledger)
        throw ValidationError("The vendor '" + vendor + "' is not a ledger of the chart of accounts");
    // The group is checked against the parents loaded now, so a ledger moved out from under Sundry
    // Creditors is refused.
    if (!is_creditor_group(load_group_parents(c), plain_text((*ledger)["group_name"])))
        throw ValidationError("'" + vendor + "' is not a vendor: vendors are ledgers under Sundry Creditors");
    return plain_text((*ledger)["name"]);
}

// Unlike check_vendor, the name must match exactly; the ledger must also be active and sit under a
// cash or bank group.
void check_paid_from(Connection& c, const std::string& name) {
    auto ledger = c.query_one("SELECT group_name, is_active FROM chart_of_accounts WHERE name = ?", {name});
    if (!ledger || !is_filled((*ledger)["is_active"]) ||
        !is_cash_or_bank_group(load_group_parents(c), plain_text((*ledger)["group_name"])))
        throw ValidationError("'" + name + "' is not a cash or bank ledger in use: pay from Cash or a bank");
}

// One share of a payment put against a purchase voucher, in paise.
struct Allocation {
    std::int64_t voucher_id = 0;
    long long paise = 0;
};

// A missing or null "allocations" gives no allocations. Each item needs a voucher_id and an amount
// of zero or more; an allocation whose amount converts to zero paise is accepted but not kept, so
// it never reaches the CHECK (amount_paise > 0) of the table.
std::vector<Allocation> allocations_member(const Record& body) {
    std::vector<Allocation> allocations;
    const Record& list = member(body, "allocations");
    if (list.is_null()) return allocations;
    if (!list.is_array()) throw ValidationError("allocations must be a list of {voucher_id, amount}");
    for (const auto& item : list) {
        if (!item.is_object() || !item.contains("voucher_id"))
            throw ValidationError("Each allocation needs the purchase voucher (voucher_id) and the amount");
        auto amount = to_number(member(item, "amount"));
        if (!amount || *amount < 0) throw ValidationError("An allocation must be an amount of zero or more");
        if (to_paise(*amount) > 0) allocations.push_back({to_int_id(item["voucher_id"]), to_paise(*amount)});
    }
    return allocations;
}

// Everything ever allocated to the voucher, by any payment and at any date; 0 when there is none,
// because of the COALESCE.
long long allocated_to(Connection& c, std::int64_t voucher_id) {
    return c
        .scalar("SELECT COALESCE(SUM(amount_paise), 0) FROM payment_allocations WHERE voucher_id = ?",
                {voucher_id})
        .get<long long>();
}

// Runs inside the caller's write transaction, and rows inserted before a later check fails are in
// that same transaction. `available` is what the payment settles, the cash amount plus the TDS.
void store_allocations(Connection& c, std::int64_t payment_id, const std::string& vendor,
                       const std::string& payment_date, long long available,
                       const std::vector<Allocation>& allocations, const std::string& created_at) {
    std::map<std::int64_t, long long> in_this_request;
    long long total = 0;
    for (const auto& allocation : allocations) {
        auto bill = c.query_one(BILL_PAISE_SQL, {allocation.voucher_id, vendor});
        // BILL_PAISE_SQL gives no row when the voucher is not a purchase or has no credit line on
        // this vendor's ledger, and a bill that nets to zero or less is refused as well.
        if (!bill || (*bill)["paise"].get<long long>() <= 0)
            throw ValidationError("Voucher " + std::to_string(allocation.voucher_id) +
                                  " is no purchase bill of " + vendor);
        std::string number = plain_text((*bill)["voucher_number"]);
        // What is left on the bill. For example, a bill of 10,000 paise with 4,000 already
        // allocated leaves 6,000; an allocation of 7,000 then fails, and std::max keeps the
        // message from showing a negative amount.
        long long due = (*bill)["paise"].get<long long>() - allocated_to(c, allocation.voucher_id) -
                        in_this_request[allocation.voucher_id];
        if (allocation.paise > due)
            throw ValidationError("Bill " + number + " has only " + rupees_text(std::max(due, 0LL)) +
                                  " left to pay; " + rupees_text(allocation.paise) +
                                  " cannot be allocated to it");
        // Counts what this request has put on the voucher so far, which the `due` of a later
        // allocation to the same voucher subtracts.
        in_this_request[allocation.voucher_id] += allocation.paise;
        total += allocation.paise;
        c.execute(
            "INSERT INTO payment_allocations (payment_id, voucher_id, amount_paise, date, created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            {payment_id, allocation.voucher_id, allocation.paise,
             std::max(payment_date, plain_text((*bill)["date"])), created_at});
    }
    // The total is checked only after the loop, so an error about a single bill is reported before
    // an error about the sum.
    if (total > available)
        throw ValidationError("The allocations add up to " + rupees_text(total) + ", more than the " +
                              rupees_text(available) + " this payment settles");
}

// A null value or a blank string counts as 0 paise; otherwise the value must be a number from 0 up
// to, but not including, 1e10 rupees, which is ₹1,000 crore.
long long paise_of(const Record& body, const char* key, const char* label) {
    const Record& value = member(body, key);
    if (value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty())) return 0;
    auto number = to_number(value);
    if (!number || *number < 0 || *number >= 1e10)
        throw ValidationError(std::string(label) +
                              " must be an amount in rupees of zero or more, below ₹1,000 crore");
    return to_paise(*number);
}

// A payment as the request gives it, checked and with its defaults filled in.
struct PaymentRequest {
    std::string vendor, date, paid_from;
    long long amount = 0, tds = 0;
    Record reference;
    std::vector<Allocation> allocations;
};

// Every field is checked here, before any database access, so a malformed body fails without
// opening a transaction.
PaymentRequest payment_request(const Record& body) {
    PaymentRequest p;
    p.vendor = canonical_ledger_name(member(body, "vendor"));
    if (p.vendor.empty()) throw ValidationError("Choose the vendor paid");
    p.date = trim(plain_text(member(body, "date")));
    // A missing or blank date becomes today's local date; any date must be exactly 10 characters
    // that day_number can read.
    if (member(body, "date").is_null() || p.date.empty()) p.date = local_date_text(now_utc());
    if (p.date.size() != 10 || !day_number(p.date))
        throw ValidationError("The date must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");
    p.amount = paise_of(body, "amount", "The amount paid");
    p.tds = paise_of(body, "tds_amount", "The TDS deducted");
    // Only a payment of zero in total is refused, so a payment made entirely of TDS is accepted.
    if (p.amount + p.tds == 0) throw ValidationError("Enter the amount paid");
    const Record& from_value = member(body, "paid_from");
    p.paid_from = canonical_ledger_name(
        from_value.is_null() || trim(plain_text(from_value)).empty() ? Record("Cash") : from_value);
    // A null reference is stored as an empty string; any other value is kept as its plain text.
    p.reference = member(body, "reference").is_null() ? Record("") : Record(plain_text(body["reference"]));
    p.allocations = allocations_member(body);
    return p;
}

// The payment voucher: the vendor debited with what the payment settles, the account paid from
// credited with the money and TDS Payable with the tax deducted.
Booking payment_booking(const PaymentRequest& p, std::int64_t id, const std::string& number,
                        const std::string& username, const std::string& created_at) {
    // The vendor's debit of amount + tds equals the sum of the credits, because each credit is
    // added only when it is positive. For example, 9,000 paid and 1,000 TDS gives the vendor Dr
    // 10,000, the paid-from account Cr 9,000 and TDS Payable Cr 1,000.
    Booking booking;
    booking.voucher_type = "PAYMENT";
    // VENDOR_ON_ACCOUNT_SQL recognises these vouchers by the VCH-PMT- prefix, so changing it would
    // make payments show up again as on-account lines.
    booking.voucher_number = "VCH-PMT-" + std::to_string(id);
    booking.date = p.date;
    booking.reference_no = p.reference;
    booking.narration = "Payment " + number + " to " + p.vendor;
    booking.created_by = username;
    booking.timestamp = created_at;
    booking.tx_id = "TX-PMT-" + std::to_string(id);
    booking.ledger_doc_number = number;
    booking.ledger_description = booking.narration;
    booking.lines.push_back({p.vendor, true, p.amount + p.tds, Record(), "Payment " + number, std::nullopt});
    if (p.amount > 0)
        booking.lines.push_back({p.paid_from, false, p.amount, Record(), p.vendor, std::nullopt});
    if (p.tds > 0)
        booking.lines.push_back(
            {"TDS Payable", false, p.tds, Record(), "TDS deducted from " + p.vendor, std::nullopt});
    return booking;
}

// The stored payment with its money in rupees and how much of it is allocated to bills.
Record payment_answer(Database& db, std::int64_t payment_id, long long amount, long long tds) {
    // Reads the row in a separate db.run after the writing transaction. The paise columns are
    // replaced with rupee fields taken from the amounts passed in, and unallocated is amount + tds
    // minus what the allocations of this payment add up to.
    return db.run([&](Connection& c) {
        Record payment = *c.query_one("SELECT * FROM vendor_payments WHERE id = ?", {payment_id});
        long long allocated =
            c.scalar("SELECT COALESCE(SUM(amount_paise), 0) FROM payment_allocations WHERE payment_id = ?",
                     {payment_id})
                .get<long long>();
        payment["amount"] = from_paise(amount);
        payment["tds_amount"] = from_paise(tds);
        payment["allocated"] = from_paise(allocated);
        payment["unallocated"] = from_paise(amount + tds - allocated);
        payment.erase("amount_paise");
        payment.erase("tds_paise");
        return payment;
    });
}

}  // namespace

// Also creates the reverse charge table.
void create_payable_tables(Connection& c) {
    c.execute_script(PAYMENTS_TABLES);
    create_reverse_charge_table(c);
}

Record record_payment(Database& db, const Record& body, const std::string& username) {
    PaymentRequest p = payment_request(body);
    std::string created_at = utc_timestamp_text();

    std::int64_t payment_id = db.run([&](Connection& c) {
        c.begin_write();
        // The vendor takes the chart's spelling here, and that spelling is what the payment row,
        // the bill lookups, the booking and the activity log all use.
        p.vendor = check_vendor(c, p.vendor);
        check_paid_from(c, p.paid_from);
        // The payment number is left empty for now, because it is derived from the row id, which
        // exists only after the insert.
        c.execute(
            "INSERT INTO vendor_payments (payment_number, vendor, date, amount_paise, tds_paise, paid_from, "
            "reference, created_by, created_at) VALUES ('', ?, ?, ?, ?, ?, ?, ?, ?)",
            {p.vendor, p.date, p.amount, p.tds, p.paid_from, p.reference, username, created_at});
        std::int64_t id = c.last_insert_id();
        std::string number = "PMT-" + std::to_string(id);
        // Allocations are stored before booking, so a refused allocation stops the payment before
        // any voucher is written.
        store_allocations(c, id, p.vendor, p.date, p.amount + p.tds, p.allocations, created_at);
        Booking booking = payment_booking(p, id, number, username, created_at);
        // The TDS ledger is made sure to exist before booking, since the booking credits it.
        if (p.tds > 0) ensure_tds_ledger(c, "TDS Payable");
        Booked booked = book(db, c, booking);
        c.execute("UPDATE vendor_payments SET payment_number = ?, voucher_id = ? WHERE id = ?",
                  {number, booked.voucher_id, id});
        return id;
    });
    // The log entry and the answer come after the transaction has returned, each through its own
    // database call.
    db.log_activity(username, "admin", "record_payment",
                    "Recorded payment PMT-" + std::to_string(payment_id) + " of " + rupees_text(p.amount) +
                        (p.tds > 0 ? " and TDS " + rupees_text(p.tds) : "") + " to " + p.vendor);
    return payment_answer(db, payment_id, p.amount, p.tds);
}

namespace {

// A creditor's purchase bills standing at the day, with what was paid against each by then.
constexpr const char* VENDOR_BILLS_SQL =
    "SELECT v.id, v.voucher_number, v.date, SUM(CAST(ROUND(l.amount * 100) AS INTEGER)) AS paise, "
    "COALESCE((SELECT SUM(a.amount_paise) FROM payment_allocations a WHERE a.voucher_id = v.id AND a.date <= "
    "?1), 0) AS paid FROM vouchers v JOIN voucher_lines l ON l.voucher_id = v.id WHERE v.voucher_type = "
    "'PURCHASE' AND l.type = 'CR' AND l.ledger_name = ?2 AND v.date <= ?1 GROUP BY v.id ORDER BY v.date, "
    "v.id";
// What was paid to a creditor by the day and not yet allocated to a bill.
constexpr const char* VENDOR_ADVANCES_SQL =
    "SELECT COALESCE(SUM(p.amount_paise + p.tds_paise - COALESCE((SELECT SUM(a.amount_paise) FROM "
    "payment_allocations a WHERE a.payment_id = p.id AND a.date <= ?1), 0)), 0) FROM vendor_payments p WHERE "
    "p.vendor = ?2 AND p.date <= ?1";
// The ledger's postings by the day, credits positive.
constexpr const char* VENDOR_POSTINGS_SQL =
    "SELECT COALESCE(SUM(CASE WHEN l.type = 'CR' THEN 1 ELSE -1 END * CAST(ROUND(l.amount * 100) AS "
    "INTEGER)), "
    "0) FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id WHERE l.ledger_name = ? AND v.date <= ?";
// The ledger's vouchers by the day that are no purchase bill and no payment of this screen.
constexpr const char* VENDOR_ON_ACCOUNT_SQL =
    "SELECT v.date, v.voucher_number, v.narration, SUM(CASE WHEN l.type = 'CR' THEN 1 ELSE -1 END * "
    "CAST(ROUND(l.amount * 100) AS INTEGER)) AS paise FROM voucher_lines l JOIN vouchers v ON v.id = "
    "l.voucher_id WHERE l.ledger_name = ?2 AND v.date <= ?1 AND NOT (v.voucher_type = 'PURCHASE' AND l.type "
    "= "
    "'CR') AND v.voucher_number NOT LIKE 'VCH-PMT-%' GROUP BY v.id ORDER BY v.date, v.id";

// Per creditor: the rows of the bills whose balance is not zero, their balances summed by age
// bucket name, and the sum of all those balances, in paise.
struct VendorBills {
    Record rows = Record::array();
    std::map<std::string, long long> buckets;
    long long total = 0;
};

// VENDOR_BILLS_SQL binds ?1 to the day and ?2 to the vendor, hence the order {day, vendor};
// allocations dated after the day are not subtracted. A bill's due date is its date plus
// default_days, for example 2026-01-01 plus 30 gives 2026-01-31, which is 29 days overdue as of
// 2026-03-01. If the date cannot be advanced, the due date is the day itself and the bill is 0
// days overdue.
VendorBills vendor_bills(Connection& c, const std::string& vendor, const std::string& day, long day_no,
                         int default_days) {
    VendorBills bills;
    for (auto& bill : c.query(VENDOR_BILLS_SQL, {day, vendor})) {
        long long balance = bill["paise"].get<long long>() - bill["paid"].get<long long>();
        // Only a fully settled bill is skipped; a bill paid beyond its amount stays, with a
        // negative balance.
        if (balance == 0) continue;
        std::string due = date_plus_days(plain_text(bill["date"]), default_days).value_or(day);
        long overdue = day_no - day_number(due).value_or(day_no);
        const char* bucket = age_bucket(overdue);
        bills.buckets[bucket] += balance;
        bills.total += balance;
        bills.rows.push_back(Record{{"voucher_id", bill["id"]},
                                    {"voucher_number", bill["voucher_number"]},
                                    {"date", bill["date"]},
                                    {"due_date", due},
                                    {"total", from_paise(bill["paise"])},
                                    {"paid", from_paise(bill["paid"])},
                                    {"balance_due", from_paise(balance)},
                                    {"days_overdue", overdue > 0 ? overdue : 0},
                                    {"bucket", bucket}});
    }
    return bills;
}

// The creditor's ledger at the day: its credit balance (opening balance and every posting by
// then), and everything on it that is no bill and no payment of this screen (the opening balance,
// hand-made vouchers, imports).
struct VendorLedger {
    long long balance = 0;
    Record on_account_lines = Record::array();
    long long on_account = 0;
};

// An opening balance marked "Cr" counts as positive and any other type as negative. balance adds
// every posting by the day, credits positive; on_account starts from the opening balance and adds
// only the vouchers that are neither purchase credits nor payments of this screen.
VendorLedger vendor_ledger(Connection& c, const Record& ledger, const std::string& vendor,
                           const std::string& day) {
    VendorLedger result;
    long long opening = to_paise(to_number(ledger["opening_balance"]).value_or(0));
    if (plain_text(ledger["opening_balance_type"]) != "Cr") opening = -opening;
    result.balance = opening + c.scalar(VENDOR_POSTINGS_SQL, {vendor, day}).get<long long>();
    result.on_account = opening;
    if (opening != 0)
        result.on_account_lines.push_back(Record{{"date", nullptr},
                                                 {"voucher_number", nullptr},
                                                 {"narration", "Opening balance"},
                                                 {"amount", from_paise(opening)}});
    for (auto& line : c.query(VENDOR_ON_ACCOUNT_SQL, {day, vendor})) {
        long long paise = line["paise"];
        // Vouchers that net to zero on the ledger are left out of the lines.
        if (paise == 0) continue;
        result.on_account += paise;
        result.on_account_lines.push_back(Record{{"date", line["date"]},
                                                 {"voucher_number", line["voucher_number"]},
                                                 {"narration", line["narration"]},
                                                 {"amount", from_paise(paise)}});
    }
    return result;
}

}  // namespace

Record payables_as_of(Database& db, const std::string& as_of) {
    // A blank as_of means today's local date, and it must pass the same YYYY-MM-DD check as a
    // payment date.
    std::string day = trim(as_of).empty() ? local_date_text(now_utc()) : trim(as_of);
    auto day_no = day_number(day);
    if (day.size() != 10 || !day_no)
        throw ValidationError("as_of must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");
    return db.run([&](Connection& c) {
        int default_days = default_credit_days(c);
        GroupParents parents = load_group_parents(c);
        Record vendors = Record::array();
        std::map<std::string, long long> grand;
        long long grand_total = 0, grand_ledgers = 0;
        // Every ledger of the chart is read and creditors are picked in code, using the group
        // parents loaded once for the whole report.
        for (auto& ledger : c.query("SELECT name, group_name, opening_balance, opening_balance_type FROM "
                                    "chart_of_accounts ORDER BY name")) {
            if (!is_creditor_group(parents, plain_text(ledger["group_name"]))) continue;
            std::string vendor = ledger["name"];
            VendorBills bills = vendor_bills(c, vendor, day, *day_no, default_days);
            long long advances = c.scalar(VENDOR_ADVANCES_SQL, {day, vendor}).get<long long>();
            VendorLedger books = vendor_ledger(c, ledger, vendor, day);
            // A creditor is left out only when it has no open bill, no advance and a ledger
            // balance of zero.
            if (bills.rows.empty() && advances == 0 && books.balance == 0) continue;
            // What is owed: open bills, minus payments not yet allocated, plus on-account
            // postings. For example, 50,000 in bills, 5,000 of advances and 2,000 on account give
            // 47,000 paise.
            long long balance = bills.total - advances + books.on_account;
            Record row{{"party", vendor},
                       {"bills", std::move(bills.rows)},
                       {"bills_total", from_paise(bills.total)},
                       {"advances_total", from_paise(advances)},
                       {"on_account", std::move(books.on_account_lines)},
                       {"on_account_total", from_paise(books.on_account)},
                       {"balance", from_paise(balance)},
                       {"ledger_balance", from_paise(books.balance)}};
            // All four buckets are written for every creditor; the map's operator[] makes an empty
            // bucket 0, so the grand totals always carry all four as well.
            for (const char* bucket : {"b0_30", "b31_60", "b61_90", "b90_plus"}) {
                row[bucket] = from_paise(bills.buckets[bucket]);
                grand[bucket] += bills.buckets[bucket];
            }
            grand_total += balance;
            // The ledger balances are summed separately from the computed balances, so the two
            // totals can be compared in the answer.
            grand_ledgers += books.balance;
            vendors.push_back(std::move(row));
        }
        Record totals{{"total", from_paise(grand_total)}};
        for (const auto& [bucket, paise] : grand) totals[bucket] = from_paise(paise);
        return Record{{"as_of", day},
                      {"parties", std::move(vendors)},
                      {"totals", std::move(totals)},
                      {"ledger_balance", from_paise(grand_ledgers)}};
    });
}

}  // namespace plovex
