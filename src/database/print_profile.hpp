#pragma once
// What a document prints from outside its own record, as the store keeps it: the print profile of
// an issued document is taken when it is issued and never changes after (print_snapshots.cpp), and
// the document PDFs are drawn from it.
#include <filesystem>
#include <optional>
#include <string>

#include "common/installation.hpp"
#include "common/json_text.hpp"

namespace plovex {

// What a printed document shows from outside its own record: the company profile, the
// verification site, how amounts group their digits, the logo, the signature image, the uploaded
// terms and the built-in terms. An issued document prints from the profile kept when it was
// issued; a draft from the settings and files of the moment.
struct PrintProfile {
    Record company = Record::object();  // company_* settings; a missing one takes the installation value
    std::string verify_base_url = installation::VERIFY_BASE_URL;
    std::string verify_host = installation::VERIFY_HOST;
    std::string digit_grouping = installation::DIGIT_GROUPING;  // "thousands" or "indian"
    // The company's UPI ID (company_upi_id): an issued invoice with a balance due prints a payment
    // QR for it. Empty: none.
    std::string upi_id;
    std::optional<std::filesystem::path> logo;
    std::optional<std::filesystem::path> signature;
    std::optional<std::filesystem::path> terms_pdf;
    Record builtin_terms;  // as builtin_terms() gives them; null for the program's own
};

// A UPI ID of the form payment apps take: "name@handle" (letters, digits, ".", "-" and "_" before
// the "@", letters after it).
bool looks_like_upi_id(const std::string& text);
// The payment link a UPI payment QR holds: upi://pay?pa=ID&pn=PAYEE&am=AMOUNT&cu=INR&tn=NOTE, the
// payee and the note percent-encoded as UTF-8, the amount in rupees with two decimals.
std::string upi_payment_link(const std::string& upi_id, const std::string& payee, long long paise,
                             const std::string& note);

// The company as documents print it.
struct CompanyProfile {
    std::string legal_name;
    std::string address;
    std::string phones;
    std::string email;
    std::string website;
    std::string gstin;
    std::string pan;
    std::string state;
    std::string bank_details;
};
// The company_* settings, each missing or null one taken from the installation values.
CompanyProfile read_company(const Record& settings);

// The company_* settings as a document prints them, each missing or null one filled from the
// installation values.
Record company_profile(const Record& settings);

// The built-in terms printed when no uploaded terms PDF can be used: {"title", "clauses": [{"heading",
// "text"}]}.
Record builtin_terms();

// Terms typed by the company (paragraphs separated by blank lines) in the built-in terms' form.
Record terms_from_text(const std::string& text);

}  // namespace plovex
