// Purchases taxed on reverse charge: the tax lines a voucher gains and the figures kept for the
// return.
#include "database/reverse_charge.hpp"

#include <algorithm>

#include "common/errors.hpp"
#include "common/gst_rates.hpp"
#include "common/money.hpp"
#include "common/values.hpp"
#include "database/booking.hpp"
#include "database/connection.hpp"
#include "database/ledger_heads.hpp"

namespace plovex {
namespace {

// There is one row per reverse-charge voucher, keyed by the voucher's id, so a voucher has at most
// one. Amounts are whole paise stored as integers; the rate is stored as a real number.
constexpr const char* TABLE = R"(CREATE TABLE IF NOT EXISTS reverse_charge_purchases (
    voucher_id INTEGER PRIMARY KEY REFERENCES vouchers(id),
    gst_rate REAL NOT NULL,
    inter_state INTEGER NOT NULL,
    taxable_paise INTEGER NOT NULL,
    igst_paise INTEGER NOT NULL,
    cgst_paise INTEGER NOT NULL,
    sgst_paise INTEGER NOT NULL
))";

// Any filled value counts as set, except the three texts "0", "false" and "False".
bool flag_set(const Record& flag) {
    return is_filled(flag) && !(flag.is_string() && (flag == "0" || flag == "false" || flag == "False"));
}

}  // namespace

// Paise are turned back into amounts, and taxable is reported under the key taxable_value.
Record ReverseCharge::record() const {
    return Record{
        {"gst_rate", rate},         {"inter_state", inter_state}, {"taxable_value", from_paise(taxable)},
        {"igst", from_paise(igst)}, {"cgst", from_paise(cgst)},   {"sgst", from_paise(sgst)}};
}

std::optional<ReverseCharge> reverse_charge_of(const Record& voucher, const std::string& voucher_type,
                                               const std::string& date, long long debit_paise,
                                               const std::vector<std::string>& ledgers) {
    // An unmarked voucher returns none before any other check, so vouchers of other types pass as
    // long as they are not marked.
    if (!flag_set(member(voucher, "reverse_charge"))) return std::nullopt;
    if (voucher_type != "PURCHASE")
        throw ValidationError("Only a purchase voucher can be marked reverse charge");
    std::optional<double> rate = to_number(member(voucher, "gst_rate"));
    std::vector<double> in_force = gst_rates_in_force(date);
    // The rate must be a number exactly equal to one of the rates in force on the date, and above
    // 0. It is compared as a double, so it must match the table value exactly.
    if (!rate || std::find(in_force.begin(), in_force.end(), *rate) == in_force.end() || *rate <= 0)
        throw ValidationError("A reverse-charge purchase needs its GST rate, one of " +
                              rates_in_words(in_force) + " on " + date + " (other than 0%)");
    for (const auto& ledger : ledgers)
        if (ledger.starts_with("GST Input") || ledger.starts_with("GST Output") ||
            ledger == REVERSE_CHARGE_LEDGER)
            throw ValidationError(
                "A bill on reverse charge carries no GST from the vendor: leave out the line to '" + ledger +
                "'; the tax is added from the rate");
    ReverseCharge charge;
    charge.rate = *rate;
    charge.inter_state = flag_set(member(voucher, "inter_state"));
    // The taxable value is the total of the voucher's debits passed in.
    charge.taxable = debit_paise;
    // One item carrying the whole debit value at the one rate gives a single rate group. Its tax
    // amounts are taken as the charge.
    Record items = Record::array({Record{{"amount", from_paise(debit_paise)}, {"gst_rate", *rate}}});
    RateGroup group = gst_rate_groups(items, *rate, !charge.inter_state).front();
    charge.igst = group.igst;
    charge.cgst = group.cgst;
    charge.sgst = group.sgst;
    return charge;
}

void add_reverse_charge_lines(Connection& c, Booking& booking, const ReverseCharge& charge) {
    // The payable ledger is ensured before any line refers to it.
    ensure_ledger(c, REVERSE_CHARGE_HEAD);
    std::string about = "Reverse charge at " + rate_percent_text(charge.rate);
    const std::pair<const char*, long long> heads[] = {{"GST Input - IGST", charge.igst},
                                                       {"GST Input - CGST", charge.cgst},
                                                       {"GST Input - SGST", charge.sgst}};
    // Heads with zero tax get no line.
    for (const auto& [ledger, paise] : heads)
        if (paise > 0) booking.lines.push_back({ledger, true, paise, Record(), about, std::nullopt});
    long long tax = charge.igst + charge.cgst + charge.sgst;
    // A single credit to the payable ledger equals the sum of the debits added above, so the lines
    // balance. For example, CGST 900 and SGST 900 paise give a credit of 1800.
    if (tax > 0) booking.lines.push_back({REVERSE_CHARGE_LEDGER, false, tax, Record(), about, std::nullopt});
}

// A second row for the same voucher fails on the primary key.
void record_reverse_charge(Connection& c, std::int64_t voucher_id, const ReverseCharge& charge) {
    c.execute(
        "INSERT INTO reverse_charge_purchases (voucher_id, gst_rate, inter_state, taxable_paise, igst_paise, "
        "cgst_paise, sgst_paise) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {voucher_id, charge.rate, charge.inter_state ? 1 : 0, charge.taxable, charge.igst, charge.cgst,
         charge.sgst});
}

// IF NOT EXISTS lets this run at every opening without changing a table that already exists.
void create_reverse_charge_table(Connection& c) {
    c.execute_script(TABLE);
}

// The dates compare as text, which orders YYYY-MM-DD correctly. An aggregate with no GROUP BY
// always returns one row, and COALESCE turns an empty period into zeros. The rate and inter_state
// stay at their defaults in the total.
ReverseCharge reverse_charge_totals(Connection& c, const std::string& from, const std::string& to) {
    auto row = c.query_one(
        "SELECT COALESCE(SUM(taxable_paise), 0) AS taxable, COALESCE(SUM(igst_paise), 0) AS igst, "
        "COALESCE(SUM(cgst_paise), 0) AS cgst, COALESCE(SUM(sgst_paise), 0) AS sgst "
        "FROM reverse_charge_purchases r JOIN vouchers v ON v.id = r.voucher_id WHERE v.date >= ? AND v.date "
        "<= ?",
        {from, to});
    ReverseCharge total;
    total.taxable = (*row)["taxable"].get<long long>();
    total.igst = (*row)["igst"].get<long long>();
    total.cgst = (*row)["cgst"].get<long long>();
    total.sgst = (*row)["sgst"].get<long long>();
    return total;
}

Record reverse_charge_record(Connection& c, std::int64_t voucher_id) {
    auto row = c.query_one("SELECT * FROM reverse_charge_purchases WHERE voucher_id = ?", {voucher_id});
    // A voucher with no row gives null; otherwise the stored paise are turned back into a record.
    if (!row) return nullptr;
    ReverseCharge charge;
    charge.rate = (*row)["gst_rate"].get<double>();
    charge.inter_state = (*row)["inter_state"].get<long long>() != 0;
    charge.taxable = (*row)["taxable_paise"].get<long long>();
    charge.igst = (*row)["igst_paise"].get<long long>();
    charge.cgst = (*row)["cgst_paise"].get<long long>();
    charge.sgst = (*row)["sgst_paise"].get<long long>();
    return charge.record();
}

}  // namespace plovex
