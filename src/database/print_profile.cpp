/*
 * Works out what printed documents show from the company's settings. It reads the company_*
 * settings into a CompanyProfile, falling back to installation values, and turns that profile back
 * into the keyed Record the print code uses. It also supplies the built-in terms, and converts
 * terms the company typed into the same {title, clauses} shape so both kinds print alike. It
 * checks the form of a UPI ID and builds the UPI payment link that a payment QR encodes. The only
 * state is a static regex; each function works from its arguments alone.
 */
#include "database/print_profile.hpp"

#include <cctype>
#include <cstdio>
#include <regex>
#include <utility>

#include "common/values.hpp"

namespace plovex {
namespace {

// Only a null value falls back to the installation value. Any other value goes through plain_text,
// so a setting saved as an empty string prints empty and does not fall back.
std::string setting(const Record& settings, const char* key, const char* fallback) {
    const Record& value = member(settings, key);
    return value.is_null() ? fallback : plain_text(value);
}

}  // namespace

CompanyProfile read_company(const Record& settings) {
    namespace in = installation;
    // The values are listed in CompanyProfile's field order (legal_name, address, phones, email,
    // website, gstin, pan, state, bank_details). All fields are strings, so listing two out of
    // order would compile and silently print one value in the other's place.
    return {setting(settings, "company_legal_name", in::COMPANY_LEGAL_NAME),
            setting(settings, "company_address", in::COMPANY_ADDRESS),
            setting(settings, "company_phones", in::COMPANY_PHONES),
            setting(settings, "company_email", in::COMPANY_EMAIL),
            setting(settings, "company_website", in::COMPANY_WEBSITE),
            setting(settings, "company_gstin", in::COMPANY_GSTIN),
            setting(settings, "company_pan", in::COMPANY_PAN),
            setting(settings, "company_state", in::COMPANY_STATE),
            setting(settings, "company_bank_details", in::COMPANY_BANK_DETAILS)};
}

Record builtin_terms() {
    // The clauses print in this order. The headings carry their own numbers, and the claims clause
    // builds in installation::CLAIMS_EMAIL at run time.
    const std::pair<const char*, std::string> clauses[] = {
        {"1. Transit Liability & Insurance",
         "Plovex Relocation operates as a professional freight and relocation forwarder. Unless all-risk "
         "transit "
         "insurance coverage is specifically booked and premium paid prior to dispatch, carrier liability "
         "for any "
         "loss or damage during transit is strictly limited in accordance with the Carriage by Road Act, "
         "2007. "
         "Fragile items, jewellery, cash, deeds, and contraband are excluded from standard carriage."},
        {"2. Demurrage & Storage Charges",
         "The consignee must inspect and take delivery of consignments promptly upon arrival at destination. "
         "Free "
         "waiting time at destination unloading point is limited to 4 hours. Detention charges of ₹2,500 per "
         "day "
         "for small commercial vehicles and ₹5,000 per day for heavy vehicles apply thereafter. Warehousing "
         "charges accrue from the 4th day of arrival if delivery is deferred by client."},
        {"3. Packing, Loading & Access Conditions",
         "Quotations assume normal ground floor or operational service elevator access. Any manual carrying "
         "beyond "
         "50 meters, staircase porterage above 2nd floor without elevator, or hoisting through balconies "
         "will "
         "attract supplemental labor charges. Packaging materials remain company property unless full "
         "packing "
         "service is billed."},
        {"4. Payment Terms & Statutory Taxes",
         "For domestic relocations, 80% advance payment is required upon loading, and balance 20% prior to "
         "offloading at destination. International moves require 100% freight advance prior to vessel/flight "
         "dispatch. Invoices are subject to Goods and Services Tax (GST) as applicable under Indian law."},
        {"5. Claims & Jurisdiction",
         std::string(
             "Any transit discrepancy, package loss, or seal tampering must be recorded on the delivery "
             "consignment note (LR) at the exact time of delivery. Written notification must reach ") +
             installation::CLAIMS_EMAIL +
             " within 48 hours. Legal disputes are subject to the exclusive jurisdiction of the competent "
             "courts "
             "in New Delhi, India."},
    };
    // Same shape as terms_from_text returns, {"title", "clauses": [{"heading", "text"}]}, so the
    // printer handles built-in and typed terms alike.
    Record terms{{"title", "STANDARD TERMS & CONDITIONS OF CARRIAGE"}, {"clauses", Record::array()}};
    for (const auto& [heading, text] : clauses)
        terms["clauses"].push_back(Record{{"heading", heading}, {"text", text}});
    return terms;
}

bool looks_like_upi_id(const std::string& text) {
    // regex_match must match the whole text: 2 to 256 letters, digits, dots, underscores or
    // hyphens, then "@", then 2 to 64 letters only. For example "shop.name@bank" passes, while
    // "a@b" (one character on each side) and "name@bank1" (a digit after "@") fail. The pattern is
    // static, so it is compiled once.
    static const std::regex form("^[A-Za-z0-9._-]{2,256}@[A-Za-z]{2,64}$");
    return std::regex_match(text, form);
}

std::string upi_payment_link(const std::string& upi_id, const std::string& payee, long long paise,
                             const std::string& note) {
    // Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes one %XX per byte.
    // Letters, digits, "-", ".", "_", "~", "@" and "/" pass through unchanged.
    auto encoded = [](const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // Reading each byte as unsigned char keeps std::isalnum's argument non-negative and keeps
        // c >> 4 within 0 to 15 for the hex table.
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@' || c == '/') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                // Each escaped byte is written as its high nibble then its low nibble. For example
                // a space (0x20) becomes "%20" and "&" (0x26) becomes "%26", so a note cannot
                // break the query string.
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
        return out;
    };
    char amount[32];
    // Splits paise into rupees and a two-digit remainder. For example 1180050 gives "11800.50" and
    // 5 gives "0.00" + 5, i.e. "0.05".
    std::snprintf(amount, sizeof amount, "%lld.%02lld", paise / 100, paise % 100);
    // The UPI ID is encoded too, even though looks_like_upi_id's form needs no escaping. The
    // currency is always INR.
    return "upi://pay?pa=" + encoded(upi_id) + "&pn=" + encoded(payee) + "&am=" + amount +
           "&cu=INR&tn=" + encoded(note);
}

// Writes back the same company_* keys that read_company reads. Passing the result through again
// therefore gives the same values, with null members refilled from the installation;
// print_snapshots relies on this for a snapshot's "company".
Record company_profile(const Record& settings) {
    CompanyProfile company = read_company(settings);
    return Record{{"company_legal_name", company.legal_name},
                  {"company_address", company.address},
                  {"company_phones", company.phones},
                  {"company_email", company.email},
                  {"company_website", company.website},
                  {"company_gstin", company.gstin},
                  {"company_pan", company.pan},
                  {"company_state", company.state},
                  {"company_bank_details", company.bank_details}};
}

// Every clause gets an empty heading and the title is fixed. For example "A\nB\n\n  C  " gives two
// clauses, "A\nB" and "C". Text that is empty or only blank gives an empty clauses array.
Record terms_from_text(const std::string& text) {
    Record terms{{"title", "TERMS & CONDITIONS"}, {"clauses", Record::array()}};
    std::string paragraph;
    // Flushes the gathered paragraph after trimming whitespace at both ends. It adds a clause only
    // when something other than whitespace remains, and always clears the buffer for the next
    // paragraph.
    auto close = [&] {
        auto first = paragraph.find_first_not_of(" \t\r\n");
        auto last = paragraph.find_last_not_of(" \t\r\n");
        if (first != std::string::npos)
            terms["clauses"].push_back(
                Record{{"heading", ""}, {"text", paragraph.substr(first, last - first + 1)}});
        paragraph.clear();
    };
    std::size_t start = 0;
    // Using <= lets the text after the last newline (even an empty last line) be read; the loop
    // then ends at the break below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // The line excludes its newline. With CRLF text the '\r' stays at the end of each joined
        // line, and close() trims only the one at the paragraph's end.
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A line of only spaces, tabs or '\r' counts as blank and ends a paragraph, so several
        // blank lines in a row still make a single break.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            close();
        else
            paragraph += (paragraph.empty() ? "" : "\n") + line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Flushes the last paragraph, which no blank line followed.
    close();
    return terms;
}

}  // namespace plovex
