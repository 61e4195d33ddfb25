/*
 * Holds the table of per-field character limits and answers lookups, checks and cuts against it.
 * Lengths count UTF-8 code points by skipping continuation bytes, so multibyte text counts as the
 * user sees it. overlong_field walks a request body recursively and reports the first limited
 * string that is too long; field_limits_record exports the table for the browser; cut_to_limit
 * shortens a stored text for printing.
 */
#include "common/field_limits.hpp"

#include <array>

namespace plovex {
namespace {

// Shared limits keep fields of one kind equal; other entries give their numbers directly.
constexpr std::size_t NAME = 120;
constexpr std::size_t ADDRESS = 500;
constexpr std::size_t LINE_TEXT = 1000;
constexpr std::size_t PLACE = 200;
constexpr std::size_t SHORT = 80;

// field_limit scans this in order and stops at the first exact name match.
constexpr std::array<FieldLimit, 41> LIMITS = {{
    {"name", "Name", NAME},
    {"customer_name", "Customer name", NAME},
    {"payee", "Payee", NAME},
    {"username", "User name", 64},
    {"full_name", "Full name", NAME},
    {"address", "Address", ADDRESS},
    {"customer_address", "Customer address", ADDRESS},
    {"company_address", "Company address", ADDRESS},
    {"company_legal_name", "Company name", NAME},
    {"company_brand", "Brand name", NAME},
    {"company_bank_details", "Bank details", ADDRESS},
    {"company_website", "Website", PLACE},
    {"company_email", "Company email", 254},
    {"company_phones", "Company phone numbers", 120},
    {"company_gstin", "Company GSTIN", 20},
    {"company_pan", "Company PAN", 12},
    {"company_pin", "Company PIN code", 10},
    {"pin", "PIN code", 10},
    {"company_state", "Company state", 60},
    {"email", "Email", 254},
    {"customer_email", "Customer email", 254},
    {"phone", "Phone", 40},
    {"customer_phone", "Customer phone", 40},
    {"gstin", "GSTIN", 20},
    {"customer_gstin", "Customer GSTIN", 20},
    {"pan", "PAN", 12},
    {"customer_pan", "Customer PAN", 12},
    {"state", "State", 60},
    {"customer_state", "Customer state", 60},
    {"origin", "Origin", PLACE},
    {"destination", "Destination", PLACE},
    {"relocation_type", "Service", SHORT},
    {"mode", "Mode", SHORT},
    {"category", "Category", SHORT},
    {"description", "Description", LINE_TEXT},
    {"narration", "Narration", LINE_TEXT},
    {"reference", "Reference", 100},
    {"reference_no", "Reference number", 100},
    {"sac", "SAC code", 12},
    {"move_date", "Move date", 40},
    {"terms_text", "Terms", 5000},
}};

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The byte length of the first `count` characters.
std::size_t bytes_of_first(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return i;
    return text.size();
}

std::optional<std::string> first_overlong(const Record& value) {
    if (value.is_array()) {
        for (const auto& element : value)
            if (auto found = first_overlong(element)) return found;
    } else if (value.is_object()) {
        // Every object member is checked by its key at any depth, so a limited name inside nested
        // line items is caught; a non-string value under a limited key is not measured but is
        // still searched.
        for (const auto& [key, member] : value.items()) {
            auto limit = field_limit(key);
            if (limit && member.is_string()) {
                std::size_t given = characters(member.get_ref<const std::string&>());
                if (given > limit->max_characters)
                    return std::string(limit->label) + " is too long: at most " +
                           std::to_string(limit->max_characters) + " characters, " + std::to_string(given) +
                           " given. Nothing was saved.";
            }
            if (auto found = first_overlong(member)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FieldLimit> field_limit(std::string_view field) {
    for (const auto& limit : LIMITS)
        if (limit.field == field) return limit;
    return std::nullopt;
}

std::optional<std::string> overlong_field(const Record& body) {
    return first_overlong(body);
}

Record field_limits_record() {
    Record limits = Record::object();
    // Each field becomes a key holding its maximum, e.g. "name": 120.
    for (const auto& limit : LIMITS) limits[std::string(limit.field)] = limit.max_characters;
    return limits;
}

std::string cut_to_limit(std::string_view field, std::string text) {
    auto limit = field_limit(field);
    // Fields without a limit and texts within it pass through unchanged.
    if (!limit || characters(text) <= limit->max_characters) return text;
    // Keeps one character fewer than the maximum so the ellipsis brings it to exactly the maximum:
    // a 130-character name at limit 120 keeps 119 characters plus "…".
    text.resize(bytes_of_first(text, limit->max_characters - 1));
    return text + "…";
}

}  // namespace plovex
