// A quotation turned into an invoice draft: its customer and lines, the taxes worked out again
// from the rate and the place of supply (a quotation often carries none), linked both ways.
#include <cmath>

#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "database/invoice_checks.hpp"
#include "database/invoice_postings.hpp"

namespace plovex {
namespace {

// A line's taxable value in paise: its amount, or quantity × rate when it has none.
long long line_paise(const Record& item) {
    auto amount = to_number(member(item, "amount"));
    if (amount && std::isfinite(*amount)) return to_paise(*amount);
    auto qty = to_number(member(item, "qty"));
    auto rate = to_number(member(item, "rate"));
    if (!rate || !std::isfinite(*rate)) return 0;
    return to_paise((qty && std::isfinite(*qty) ? *qty : 1.0) * *rate);
}

}  // namespace

Record Database::convert_quotation(std::int64_t doc_id, const std::string& username,
                                   const std::string& role) {
    auto quotation = get_document_by_id(doc_id);
    if (!quotation) throw ValidationError("Quotation not found");
    if ((*quotation)["doc_type"] != "QUOTATION")
        throw ValidationError("Only a quotation is converted to an invoice");
    if ((*quotation)["status"] == "CANCELLED")
        throw ValidationError("A cancelled quotation is not converted");
    // One quotation, one invoice: a second conversion would lose the link to the first.
    auto converted = (*quotation).find("converted_doc_id");
    if (converted != (*quotation).end() && (*quotation)["converted_status"] != "CANCELLED")
        throw ValidationError("This quotation has already been converted to invoice " +
                              ((*quotation)["converted_doc_number"].is_string()
                                   ? (*quotation)["converted_doc_number"].get<std::string>()
                                   : "draft #" + std::to_string(converted->get<std::int64_t>())));
    Record draft = Record::object();
    for (const char* key :
         {"customer_id", "customer_name", "customer_address", "customer_state", "customer_gstin",
          "customer_pan", "customer_phone", "customer_email", "relocation_type", "mode", "origin",
          "destination", "move_date", "items", "cost_amount"})
        draft[key] = (*quotation)[key];
    draft["doc_type"] = "INVOICE";

    long long taxable = 0;
    for (const auto& item : (*quotation)["items"]) taxable += line_paise(item);
    double rate = (*quotation)["gst_rate"].is_number() ? (*quotation)["gst_rate"].get<double>() : 18.0;
    // Taxed as issuing will decide it, by state codes; a state that is not in the list leaves the
    // draft within the state, and issuing then asks for the state to be chosen from the list.
    std::string company_code = company_state_code(get_settings());
    bool within_state = true;
    try {
        within_state = supply_place(*quotation, company_code).code == company_code;
    } catch (const ValidationError&) {
    }
    long long cgst = 0, igst = 0;
    if (within_state)
        cgst = std::llround(static_cast<double>(taxable) * rate / 200.0);
    else
        igst = std::llround(static_cast<double>(taxable) * rate / 100.0);
    draft["subtotal"] = from_paise(taxable);
    draft["gst_rate"] = rate;
    draft["tax_type"] = within_state ? "CGST_SGST" : "IGST";
    draft["cgst_amount"] = from_paise(cgst);
    draft["sgst_amount"] = from_paise(cgst);
    draft["igst_amount"] = from_paise(igst);
    draft["total_tax"] = from_paise(2 * cgst + igst);
    draft["total_amount"] = from_paise(taxable + 2 * cgst + igst);
    auto saved = save_draft(draft, username);
    std::int64_t invoice_id = (*saved)["id"];
    run([&](Connection& c) {
        c.execute("UPDATE documents SET source_doc_id = ? WHERE id = ?", {doc_id, invoice_id});
    });
    std::string quotation_number =
        (*quotation)["doc_number"].is_string() ? (*quotation)["doc_number"].get<std::string>() : "draft";
    log_activity(
        username, role, "convert_quotation",
        "Converted quotation " + quotation_number + " to invoice draft #" + std::to_string(invoice_id));
    return *get_document_by_id(invoice_id);
}

}  // namespace plovex
