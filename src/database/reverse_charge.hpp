#pragma once
// Purchases on which the company, as recipient, pays the GST itself (reverse charge): truck hire
// from a goods transport agency is the usual one. The vendor's bill carries no tax; the purchase
// voucher adds the tax at the given rate as input credit (Dr GST Input) against the duty to pay it
// in cash (Cr "GST Payable on Reverse Charge"), and keeps the figures for GSTR-3B table 3.1(d).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "database/ledger_heads.hpp"

namespace plovex {

class Connection;
struct Booking;

inline constexpr const char* REVERSE_CHARGE_LEDGER = REVERSE_CHARGE_HEAD.name;

struct ReverseCharge {
    double rate = 0;
    bool inter_state = false;
    long long taxable = 0, igst = 0, cgst = 0, sgst = 0;  // paise
    Record record() const;
};

// The reverse charge a voucher asks for (`reverse_charge`, `gst_rate`, `inter_state`), worked out
// on the value of its debits; none when the voucher is not marked. Refuses (ValidationError) a mark
// on anything but a purchase, a rate not in force on the voucher's date, and GST lines of the
// vendor's (a bill on reverse charge carries none).
std::optional<ReverseCharge> reverse_charge_of(const Record& voucher, const std::string& voucher_type,
                                               const std::string& date, long long debit_paise,
                                               const std::vector<std::string>& ledgers);

// Adds the tax lines to the booking, creating the payable ledger on first use so that a chart that
// never sees a reverse charge stays as it is.
void add_reverse_charge_lines(Connection& c, Booking& booking, const ReverseCharge& charge);

void record_reverse_charge(Connection& c, std::int64_t voucher_id, const ReverseCharge& charge);

void create_reverse_charge_table(Connection& c);

// The reverse-charge purchases of the vouchers dated from..to (YYYY-MM-DD, both included), summed.
ReverseCharge reverse_charge_totals(Connection& c, const std::string& from, const std::string& to);

// The reverse charge kept for a voucher, or null.
Record reverse_charge_record(Connection& c, std::int64_t voucher_id);

}  // namespace plovex
