/*
 * Refuses an invoice that is not fit to issue under GST, and works out where it is supplied.
 * check_invoice_for_issue runs the checks in order: it resolves the place of supply with
 * supply_place, re-adds the lines from items_json, compares the stored taxable value, checks
 * either the reverse-charge rules or the charged taxes against the place and rates, then the rates
 * in force on the issue date. Amounts are compared in whole paise, with one paisa of slack per
 * line where rounding can differ. The first broken rule throws a ValidationError naming it;
 * success returns the place's code and supply type.
 */
#include "database/invoice_checks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/errors.hpp"
#include "common/gst_rates.hpp"
#include "common/gstin.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"

namespace plovex {
namespace {

// The code the GST lists give a place outside India.
constexpr const char* OTHER_COUNTRY_CODE = "96";

std::string rupees(long long paise) {
    return "₹" + fixed2(from_paise(paise));
}

// Null or only blanks; zero and false count as present.
bool absent(const Record& value) {
    return value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty());
}

// A finite number, from a number or numeric text; nothing for anything else.
std::optional<double> finite_number(const Record& value) {
    // Booleans are refused before conversion, so true cannot pass as a quantity or rate.
    if (value.is_boolean()) return std::nullopt;
    auto number = to_number(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// A missing, non-numeric or infinite column reads as 0 paise and is judged as zero by the later
// checks.
long long stored_paise(const Record& doc, const char* column) {
    const Record& value = member(doc, column);
    return value.is_number() && std::isfinite(value.get<double>()) ? to_paise(value.get<double>()) : 0;
}

struct CheckedLines {
    // The parsed line array, kept for the rate checks.
    Record items;
    // Sum of each line's paise: the stated amount, or quantity × rate when none is stated.
    long long subtotal_paise = 0;
    long long tolerance_paise = 0;  // one paisa for each line, the rounding of its amount or tax
};

// A line's amount is quantity × rate (within a paisa), as the printed invoice shows it; an absent
// quantity is 1 and an absent amount is quantity × rate.
long long check_line(const Record& item, std::size_t n) {
    // n is the 1-based line number used in messages.
    std::string prefix = "Line " + std::to_string(n) + ": ";
    if (!item.is_object()) throw ValidationError(prefix + "the line is not readable");
    const Record& qty_value = member(item, "qty");
    // A quantity that is present but not a finite number is refused, not treated as 1.
    std::optional<double> qty = absent(qty_value) ? std::optional<double>(1.0) : finite_number(qty_value);
    if (!qty) throw ValidationError(prefix + "quantity must be a number");
    if (*qty <= 0) throw ValidationError(prefix + "quantity must be more than zero");
    std::optional<double> rate = finite_number(member(item, "rate"));
    if (!rate) throw ValidationError(prefix + "rate must be a number");
    if (*rate <= 0) throw ValidationError(prefix + "rate must be more than zero");
    double product = *qty * *rate;
    // The product is capped before the amount is looked at, so an oversized line is refused even
    // when its stated amount is smaller.
    if (!std::isfinite(product) || product >= from_paise(MAX_INVOICE_TOTAL_PAISE))
        throw ValidationError(prefix + "the amount must be below ₹1,000 crore");
    const Record& line_rate = member(item, "gst_rate");
    // Only the range is checked here; check_rates_in_force later asks whether the rate is one in
    // force.
    if (!absent(line_rate)) {
        std::optional<double> gst = finite_number(line_rate);
        if (!gst || *gst < 0 || *gst > 100)
            throw ValidationError(prefix + "the GST rate must be between 0% and 100%");
    }
    const Record& amount_value = member(item, "amount");
    if (absent(amount_value)) return to_paise(product);
    std::optional<double> amount = finite_number(amount_value);
    if (!amount) throw ValidationError(prefix + "amount must be a number");
    long long amount_paise = to_paise(*amount);
    // Both sides are compared in paise: a difference of one paisa passes, two are refused.
    if (std::llabs(amount_paise - to_paise(product)) > 1)
        throw ValidationError(prefix + "amount " + rupees(amount_paise) + " is not quantity × rate (" +
                              rupees(to_paise(product)) + ")");
    // The stated amount, not the product, goes into the subtotal.
    return amount_paise;
}

CheckedLines check_lines(const Record& doc) {
    const Record& stored = member(doc, "items_json");
    // items_json must be text holding a JSON array; any other value or unparsable text is refused.
    std::optional<Record> items =
        stored.is_string() ? parse_json_text(stored.get<std::string>()) : std::optional<Record>();
    if (!items || !items->is_array()) throw ValidationError("The invoice's lines cannot be read");
    if (items->empty()) throw ValidationError("The invoice has no lines: add at least one service");
    CheckedLines checked;
    checked.items = *items;
    for (std::size_t i = 0; i < items->size(); ++i) {
        checked.subtotal_paise += check_line((*items)[i], i + 1);
        // Each line adds one paisa of slack, so a four-line invoice tolerates 4 paise in the
        // subtotal and in each tax.
        ++checked.tolerance_paise;
    }
    return checked;
}

// The GST rate the invoice applies: the stored one, 18 when none is stored.
double applied_rate(const Record& doc) {
    const Record& value = member(doc, "gst_rate");
    // Only a null rate takes 18; a present but bad value is refused, not replaced.
    if (value.is_null()) return 18.0;
    std::optional<double> rate = finite_number(value);
    if (!rate || *rate < 0 || *rate > 100) throw ValidationError("The GST rate must be between 0% and 100%");
    return *rate;
}

// The state a place's text names: the whole text ("Maharashtra") or its last part after a comma
// ("Pune, Maharashtra"); nothing for a town alone.
const GstState* state_named_in(const std::string& place) {
    if (place.empty()) return nullptr;
    // The whole text counts only when it is longer than two characters and the found entry has a
    // two-character code, so a bare code typed as the place is not read as a state name.
    if (const GstState* whole = gst_state_of(place); whole && whole->code.size() == 2 && place.size() > 2)
        return whole;
    auto comma = place.rfind(',');
    if (comma == std::string::npos) return nullptr;
    std::string last = trim(place.substr(comma + 1));
    // The last comma decides, and its trimmed tail must also be longer than two characters.
    return last.size() > 2 ? gst_state_of(last) : nullptr;
}

// A YYYY-MM-DD date as people in India write it: 17-12-2026.
std::string display_date(const std::string& date) {
    // Any text not ten characters long is shown unchanged.
    return date.size() == 10 ? date.substr(8, 2) + "-" + date.substr(5, 2) + "-" + date.substr(0, 4) : date;
}

// Every line's rate is one in force on the day of issue.
void check_rates_in_force(const Record& items, double document_rate, const std::string& issue_date) {
    std::vector<double> in_force = gst_rates_in_force(issue_date);
    for (std::size_t i = 0; i < items.size(); ++i) {
        double rate = line_gst_rate(items[i], document_rate);
        // A rate must equal a listed one exactly; a value off by a fraction, such as 18.0001
        // against 18, is refused.
        if (std::find(in_force.begin(), in_force.end(), rate) == in_force.end())
            throw ValidationError("Line " + std::to_string(i + 1) + ": GST rate " + rate_percent_text(rate) +
                                  " is not in force on " + display_date(issue_date) + " (the rates are " +
                                  rates_in_words(in_force) + ")");
    }
}

// What the stored taxes must come to: with one rate, that rate on the taxable value, as invoices
// were always taxed; with several, each rate on the taxable value of its own lines.
struct ExpectedTax {
    // Expected CGST, which SGST must equal, and expected IGST, kept unrounded for the comparison.
    double cgst_paise = 0, igst_paise = 0;
    // Set only when one rate covers the invoice, so the message can name it.
    std::optional<double> single_rate;
};

ExpectedTax expected_tax(const Record& items, double document_rate, long long subtotal, bool state_taxes) {
    std::vector<RateGroup> groups = gst_rate_groups(items, document_rate, state_taxes);
    ExpectedTax expected;
    if (groups.size() <= 1) {
        // With no group the invoice's own rate applies.
        double rate = groups.empty() ? document_rate : groups.front().rate;
        expected.single_rate = rate;
        // Example: a taxable value of 1,00,000 paise at 18% expects 9,000 paise of CGST and 18,000
        // of IGST.
        expected.cgst_paise = static_cast<double>(subtotal) * rate / 200.0;
        expected.igst_paise = static_cast<double>(subtotal) * rate / 100.0;
        return expected;
    }
    // With several rates the groups' own CGST and IGST are summed.
    for (const RateGroup& group : groups) {
        expected.cgst_paise += static_cast<double>(group.cgst);
        expected.igst_paise += static_cast<double>(group.igst);
    }
    return expected;
}

void check_tax_near(const char* name, long long charged, double expected_paise, long long tolerance,
                    std::optional<double> rate) {
    // Passes when the charged paise lie within the slack of the unrounded expected value; with one
    // line, 9,001 against 9,000 passes and 9,002 fails.
    if (std::fabs(static_cast<double>(charged) - expected_paise) <= static_cast<double>(tolerance)) return;
    // Rounded only for the message.
    std::string expected = rupees(std::llround(expected_paise));
    if (rate)
        throw ValidationError(std::string(name) + " of " + rupees(charged) + " is not " +
                              round_trip_float_text(*rate) + "% of the taxable value (" + expected + ")");
    throw ValidationError(std::string(name) + " of " + rupees(charged) +
                          " is not the sum of each rate's tax on its own lines (" + expected + ")");
}

// A supply taxed on reverse charge: the registered recipient pays the tax, so the invoice charges
// none and its total is the taxable value.
void check_reverse_charge(const Record& doc, long long subtotal, bool intra) {
    if (stored_text(doc, "customer_gstin").empty())
        throw ValidationError("Reverse charge applies only to a registered recipient (with a GSTIN)");
    // The recipient pays the tax the place of supply calls for, which the paper states.
    if ((stored_text(doc, "tax_type") == "IGST") == intra)
        throw ValidationError(
            intra ? "The place of supply is the company's own state: the recipient pays CGST + SGST"
                  : "The place of supply is another state than the company's: the recipient "
                    "pays IGST");
    for (const char* column : {"cgst_amount", "sgst_amount", "igst_amount", "total_tax"})
        if (stored_paise(doc, column) != 0)
            throw ValidationError(
                "Under reverse charge the recipient pays the tax: the invoice charges none");
    // Compared exactly, without the per-line slack.
    if (stored_paise(doc, "total_amount") != subtotal)
        throw ValidationError("Under reverse charge the total is the taxable value (" + rupees(subtotal) +
                              ")");
}

void check_taxes(const Record& doc, const CheckedLines& lines, long long subtotal, bool intra,
                 const std::string& place) {
    double rate = applied_rate(doc);
    long long tolerance = lines.tolerance_paise;
    long long cgst = stored_paise(doc, "cgst_amount");
    long long sgst = stored_paise(doc, "sgst_amount");
    long long igst = stored_paise(doc, "igst_amount");
    if (cgst < 0 || sgst < 0 || igst < 0) throw ValidationError("Taxes cannot be negative");
    const Record& type_value = member(doc, "tax_type");
    // A tax type that is not text counts as CGST_SGST.
    std::string tax_type = type_value.is_string() ? type_value.get<std::string>() : "CGST_SGST";
    // The place of supply decides between CGST + SGST and IGST only where tax is charged: a
    // zero-rated supply (an export) carries none of either.
    bool sez = sez_supply_of(doc);
    // An SEZ supply must be typed IGST even when the place is the company's state, which also
    // lifts the intra-state refusal below.
    if (sez && tax_type != "IGST")
        throw ValidationError(
            "A supply to an SEZ unit or developer is taxed IGST (or nothing, under a letter of "
            "undertaking), even within the state");
    if (tax_type == "IGST") {
        if (cgst != 0 || sgst != 0)
            throw ValidationError("CGST and SGST are charged on an IGST invoice: charge IGST alone");
        // A zero IGST passes this place check but must still match the expected tax, so it stands
        // only where that tax is within the slack of zero.
        if (igst != 0 && intra && !sez)
            throw ValidationError("IGST is charged but the place of supply (" + place +
                                  ") is the company's own state: charge CGST + SGST");
        ExpectedTax expected = expected_tax(lines.items, rate, subtotal, false);
        check_tax_near("IGST", igst, expected.igst_paise, tolerance, expected.single_rate);
    } else if (tax_type == "CGST_SGST") {
        if (igst != 0)
            throw ValidationError("IGST is charged on an invoice taxed within the state (CGST + SGST)");
        if ((cgst != 0 || sgst != 0) && !intra)
            throw ValidationError("CGST and SGST are charged but the place of supply (" + place +
                                  ") is another state than the company's: charge IGST");
        // SGST is only compared with CGST, so checking CGST against the expected tax covers both.
        if (cgst != sgst) throw ValidationError("CGST and SGST must be equal");
        ExpectedTax expected = expected_tax(lines.items, rate, subtotal, true);
        std::optional<double> half;
        // The message names half the rate, as CGST carries half.
        if (expected.single_rate) half = *expected.single_rate / 2;
        check_tax_near("CGST", cgst, expected.cgst_paise, tolerance, half);
    } else {
        throw ValidationError("Tax type must be CGST_SGST (within the state) or IGST (across states)");
    }
    long long total_tax = cgst + sgst + igst;
    // Total tax and total are compared exactly with the sums, with no slack.
    if (stored_paise(doc, "total_tax") != total_tax)
        throw ValidationError("Total tax " + rupees(stored_paise(doc, "total_tax")) +
                              " is not the sum of the taxes (" + rupees(total_tax) + ")");
    long long total = stored_paise(doc, "total_amount");
    if (total != subtotal + total_tax)
        throw ValidationError("Total " + rupees(total) + " is not the taxable value plus the taxes (" +
                              rupees(subtotal + total_tax) + ")");
}

}  // namespace

std::string stored_text(const Record& row, const char* key) {
    const Record& value = member(row, key);
    // Non-text values read as empty.
    return value.is_string() ? trim(value.get<std::string>()) : "";
}

std::string company_state_code(const Record& settings) {
    // The state named in Settings first, as the program always did; the GSTIN's when the name is
    // not one of the list. Settings warns when the two disagree.
    if (const GstState* by_name = gst_state_of(stored_text(settings, "company_state"))) return by_name->code;
    // When this comes back empty, check_invoice_for_issue refuses the invoice.
    return gstin_state_code(stored_text(settings, "company_gstin"));
}

SupplyPlace supply_place(const Record& doc, const std::string& company_code) {
    std::string gstin = stored_text(doc, "customer_gstin");
    std::string chosen = stored_text(doc, "place_of_supply");
    std::string state = stored_text(doc, "customer_state");
    SupplyPlace place;
    // Sources are tried in order: the chosen place, the GSTIN's state, a customer state giving the
    // other-country code, the state named in the origin, the customer state, and last the
    // company's own state.
    if (!chosen.empty()) {
        const GstState* found = gst_state_of(chosen);
        // An unknown chosen place is always refused; an unknown customer state is refused only
        // when no earlier source answered.
        if (!found)
            throw ValidationError("The place of supply \"" + chosen +
                                  "\" is not a state or union territory of the list: choose one");
        place.code = found->code;
    } else if (!gstin_state_code(gstin).empty()) {
        place.code = gstin_state_code(gstin);
    } else if (const GstState* abroad = gst_state_of(state); abroad && abroad->code == OTHER_COUNTRY_CODE) {
        place.code = abroad->code;
    } else if (const GstState* handed_over = state_named_in(stored_text(doc, "origin"))) {
        // An unregistered customer's goods are supplied where they are handed over for transport.
        place.code = handed_over->code;
    } else if (!state.empty()) {
        const GstState* found = gst_state_of(state);
        if (!found)
            throw ValidationError("The customer's state \"" + state +
                                  "\" is not a state or union territory of the list: choose it from the "
                                  "list, or choose the place of supply");
        place.code = found->code;
    } else {
        place.code = company_code;
    }
    bool abroad = place.code == OTHER_COUNTRY_CODE;
    // The supply type turns on whether any IGST is charged; abroad wins over SEZ, SEZ needs a
    // GSTIN, and otherwise the GSTIN alone chooses B2B or B2C.
    bool with_tax = stored_paise(doc, "igst_amount") > 0;
    if (abroad)
        place.supply_type = with_tax ? "EXPWP" : "EXPWOP";
    else if (sez_supply_of(doc) && !gstin.empty())
        place.supply_type = with_tax ? "SEZWP" : "SEZWOP";
    else
        place.supply_type = gstin.empty() ? "B2C" : "B2B";
    return place;
}

bool sez_supply_of(const Record& doc) {
    const Record& flag = member(doc, "sez");
    // Any filled value sets the flag except the text "0" or "false".
    return is_filled(flag) && !(flag.is_string() && (flag == "0" || flag == "false"));
}

bool reverse_charge_of(const Record& doc) {
    const Record& flag = member(doc, "reverse_charge");
    // Read the same way as the SEZ flag.
    return is_filled(flag) && !(flag.is_string() && (flag == "0" || flag == "false"));
}

SupplyPlace check_invoice_for_issue(const Record& doc, const std::string& company_code,
                                    const std::string& issue_date) {
    if (company_code.empty())
        throw ValidationError(
            "Set the company's state (or its GSTIN) in Settings: it decides between CGST + SGST and IGST");
    // The place is resolved first, so an unknown place is reported before any line error.
    SupplyPlace place = supply_place(doc, company_code);
    CheckedLines lines = check_lines(doc);
    long long subtotal = stored_paise(doc, "subtotal");
    // Example: two lines summing to 50,000 paise accept a stored subtotal from 49,998 to 50,002.
    if (std::llabs(subtotal - lines.subtotal_paise) > lines.tolerance_paise)
        throw ValidationError("Taxable value " + rupees(subtotal) + " is not the sum of the lines (" +
                              rupees(lines.subtotal_paise) + ")");
    // Checked after the comparison, so a stored value that disagrees with the lines is reported as
    // that first.
    if (subtotal <= 0) throw ValidationError("The taxable value must be more than zero");
    if (stored_paise(doc, "total_amount") >= MAX_INVOICE_TOTAL_PAISE)
        throw ValidationError("The total must be below ₹1,000 crore");
    const GstState* state = gst_state_of(place.code);
    if (sez_supply_of(doc) && stored_text(doc, "customer_gstin").empty())
        throw ValidationError("An SEZ unit or developer is registered: give the customer's GSTIN");
    // Intra-state means the place's code equals the company's; reverse charge skips the tax checks
    // and demands no tax at all.
    if (reverse_charge_of(doc))
        check_reverse_charge(doc, subtotal, place.code == company_code);
    else
        check_taxes(doc, lines, subtotal, place.code == company_code,
                    (state ? state->name + " " : std::string()) + place.code);
    // Rates are checked after the taxes, so a tax mismatch is reported before a rate not in force.
    check_rates_in_force(lines.items, applied_rate(doc), issue_date);
    if (stored_paise(doc, "total_amount") <= 0) throw ValidationError("The total must be more than zero");
    return place;
}

}  // namespace plovex
