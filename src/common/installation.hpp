#pragma once
// Values fixed when the system is installed: where documents are verified, how amounts are
// grouped, who built the program, where claims go, and the company profile used when a setting is
// missing.
// The company profile matches the seed of the settings table.

namespace plovex::installation {

// The verification site; the QR payload is VERIFY_BASE_URL + "/verify?doc=...".
constexpr const char* VERIFY_BASE_URL = "https://www.plovexrelocation.in";
constexpr const char* VERIFY_HOST = "www.plovexrelocation.in";

// How printed amounts group their digits: "thousands" (1,234,567.50) or "indian" (12,34,567.50).
constexpr const char* DIGIT_GROUPING = "thousands";

// Footer credit on every laid-out page: "Developed by " + DEVELOPER_WEB_ADDRESS.
constexpr const char* DEVELOPER_WEB_ADDRESS = "www.plovexrelocation.in/suite";

// Clause 5 of the built-in terms.
constexpr const char* CLAIMS_EMAIL = "claims@plovexrelocation.in";

// Company profile when the settings lack a key.
constexpr const char* COMPANY_LEGAL_NAME = "Plovex Relocation Services Pvt. Ltd.";
constexpr const char* COMPANY_ADDRESS = "Plot 14, Sector 34, Gurugram, Haryana 122001, India";
constexpr const char* COMPANY_PHONES = "+91 124 400 1122, +91 98100 45566";
constexpr const char* COMPANY_EMAIL = "accounts@plovexrelocation.in";
constexpr const char* COMPANY_WEBSITE = "www.plovexrelocation.in";
constexpr const char* COMPANY_GSTIN = "";
constexpr const char* COMPANY_PAN = "";
constexpr const char* COMPANY_STATE = "Delhi";
constexpr const char* COMPANY_BANK_DETAILS =
    "HDFC Bank Ltd. | A/c No. 50200045678912 | IFSC HDFC0001234 | Branch: Sector 14, Gurugram";

}  // namespace plovex::installation
