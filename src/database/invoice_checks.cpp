#include "database/invoice_checks.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "common/errors.hpp"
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

bool absent(const Record& value) {
    return value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty());
}

// A finite number, from a number or numeric text; nothing for anything else.
std::optional<double> finite_number(const Record& value) {
    if (value.is_boolean()) return std::nullopt;
    auto number = to_number(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

long long stored_paise(const Record& doc, const char* column) {
    const Record& value = member(doc, column);
    return value.is_number() && std::isfinite(value.get<double>()) ? to_paise(value.get<double>()) : 0;
}

struct CheckedLines {
    long long subtotal_paise = 0;
    long long tolerance_paise = 0;  // one paisa for each line, the rounding of its amount or tax
};

// A line's amount is quantity × rate (within a paisa), as the printed invoice shows it; an absent
// quantity is 1 and an absent amount is quantity × rate.
long long check_line(const Record& item, std::size_t n) {
    std::string prefix = "Line " + std::to_string(n) + ": ";
    if (!item.is_object()) throw ValidationError(prefix + "the line is not readable");
    const Record& qty_value = member(item, "qty");
    std::optional<double> qty = absent(qty_value) ? std::optional<double>(1.0) : finite_number(qty_value);
    if (!qty) throw ValidationError(prefix + "quantity must be a number");
    if (*qty <= 0) throw ValidationError(prefix + "quantity must be more than zero");
    std::optional<double> rate = finite_number(member(item, "rate"));
    if (!rate) throw ValidationError(prefix + "rate must be a number");
    if (*rate <= 0) throw ValidationError(prefix + "rate must be more than zero");
    double product = *qty * *rate;
    if (!std::isfinite(product) || product >= from_paise(MAX_INVOICE_TOTAL_PAISE))
        throw ValidationError(prefix + "the amount must be below ₹1,000 crore");
    const Record& amount_value = member(item, "amount");
    if (absent(amount_value)) return to_paise(product);
    std::optional<double> amount = finite_number(amount_value);
    if (!amount) throw ValidationError(prefix + "amount must be a number");
    long long amount_paise = to_paise(*amount);
    if (std::llabs(amount_paise - to_paise(product)) > 1)
        throw ValidationError(prefix + "amount " + rupees(amount_paise) + " is not quantity × rate (" +
                              rupees(to_paise(product)) + ")");
    return amount_paise;
}

CheckedLines check_lines(const Record& doc) {
    const Record& stored = member(doc, "items_json");
    std::optional<Record> items =
        stored.is_string() ? parse_json_text(stored.get<std::string>()) : std::optional<Record>();
    if (!items || !items->is_array()) throw ValidationError("The invoice's lines cannot be read");
    if (items->empty()) throw ValidationError("The invoice has no lines: add at least one service");
    CheckedLines checked;
    for (std::size_t i = 0; i < items->size(); ++i) {
        checked.subtotal_paise += check_line((*items)[i], i + 1);
        ++checked.tolerance_paise;
    }
    return checked;
}

// The GST rate the invoice applies: the stored one, 18 when none is stored.
double applied_rate(const Record& doc) {
    const Record& value = member(doc, "gst_rate");
    if (value.is_null()) return 18.0;
    std::optional<double> rate = finite_number(value);
    if (!rate || *rate < 0 || *rate > 100) throw ValidationError("The GST rate must be between 0% and 100%");
    return *rate;
}

void check_tax_near(const char* name, long long charged, double expected_paise, long long tolerance,
                    double rate) {
    if (std::fabs(static_cast<double>(charged) - expected_paise) > static_cast<double>(tolerance))
        throw ValidationError(std::string(name) + " of " + rupees(charged) + " is not " +
                              python_float_text(rate) + "% of the taxable value (" +
                              rupees(std::llround(expected_paise)) + ")");
}

void check_taxes(const Record& doc, long long subtotal, long long tolerance, bool intra,
                 const std::string& place) {
    double rate = applied_rate(doc);
    long long cgst = stored_paise(doc, "cgst_amount");
    long long sgst = stored_paise(doc, "sgst_amount");
    long long igst = stored_paise(doc, "igst_amount");
    if (cgst < 0 || sgst < 0 || igst < 0) throw ValidationError("Taxes cannot be negative");
    const Record& type_value = member(doc, "tax_type");
    std::string tax_type = type_value.is_string() ? type_value.get<std::string>() : "CGST_SGST";
    // The place of supply decides between CGST + SGST and IGST only where tax is charged: a
    // zero-rated supply (an export) carries none of either.
    if (tax_type == "IGST") {
        if (cgst != 0 || sgst != 0)
            throw ValidationError("CGST and SGST are charged on an IGST invoice: charge IGST alone");
        if (igst != 0 && intra)
            throw ValidationError("IGST is charged but the place of supply (" + place +
                                  ") is the company's own state: charge CGST + SGST");
        check_tax_near("IGST", igst, static_cast<double>(subtotal) * rate / 100.0, tolerance, rate);
    } else if (tax_type == "CGST_SGST") {
        if (igst != 0)
            throw ValidationError("IGST is charged on an invoice taxed within the state (CGST + SGST)");
        if ((cgst != 0 || sgst != 0) && !intra)
            throw ValidationError("CGST and SGST are charged but the place of supply (" + place +
                                  ") is another state than the company's: charge IGST");
        if (cgst != sgst) throw ValidationError("CGST and SGST must be equal");
        check_tax_near("CGST", cgst, static_cast<double>(subtotal) * rate / 200.0, tolerance, rate / 2);
    } else {
        throw ValidationError("Tax type must be CGST_SGST (within the state) or IGST (across states)");
    }
    long long total_tax = cgst + sgst + igst;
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
    return value.is_string() ? trim(value.get<std::string>()) : "";
}

std::string company_state_code(const Record& settings) {
    // The state named in Settings first, as the program always did; the GSTIN's when the name is
    // not one of the list. Settings warns when the two disagree.
    if (const GstState* by_name = gst_state_of(stored_text(settings, "company_state"))) return by_name->code;
    return gstin_state_code(stored_text(settings, "company_gstin"));
}

SupplyPlace supply_place(const Record& doc, const std::string& company_code) {
    std::string gstin = stored_text(doc, "customer_gstin");
    std::string chosen = stored_text(doc, "place_of_supply");
    std::string state = stored_text(doc, "customer_state");
    SupplyPlace place;
    if (!chosen.empty()) {
        const GstState* found = gst_state_of(chosen);
        if (!found)
            throw ValidationError("The place of supply \"" + chosen +
                                  "\" is not a state or union territory of the list: choose one");
        place.code = found->code;
    } else if (!gstin_state_code(gstin).empty()) {
        place.code = gstin_state_code(gstin);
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
    if (abroad)
        place.supply_type = stored_paise(doc, "igst_amount") > 0 ? "EXPWP" : "EXPWOP";
    else
        place.supply_type = gstin.empty() ? "B2C" : "B2B";
    return place;
}

SupplyPlace check_invoice_for_issue(const Record& doc, const std::string& company_code) {
    if (company_code.empty())
        throw ValidationError(
            "Set the company's state (or its GSTIN) in Settings: it decides between CGST + SGST and IGST");
    SupplyPlace place = supply_place(doc, company_code);
    CheckedLines lines = check_lines(doc);
    long long subtotal = stored_paise(doc, "subtotal");
    if (std::llabs(subtotal - lines.subtotal_paise) > lines.tolerance_paise)
        throw ValidationError("Taxable value " + rupees(subtotal) + " is not the sum of the lines (" +
                              rupees(lines.subtotal_paise) + ")");
    if (subtotal <= 0) throw ValidationError("The taxable value must be more than zero");
    if (stored_paise(doc, "total_amount") >= MAX_INVOICE_TOTAL_PAISE)
        throw ValidationError("The total must be below ₹1,000 crore");
    const GstState* state = gst_state_of(place.code);
    check_taxes(doc, subtotal, lines.tolerance_paise, place.code == company_code,
                (state ? state->name + " " : std::string()) + place.code);
    if (stored_paise(doc, "total_amount") <= 0) throw ValidationError("The total must be more than zero");
    return place;
}

}  // namespace plovex
