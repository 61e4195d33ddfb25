#pragma once
// GSTIN checks: the structure (state code, PAN, entity character, "Z" or the "D"/"C" of tax
// deductor and collector registrations, check character), the check character by the published
// mod-36 algorithm, and the state code against the state given. The program still accepts what it
// accepted before; these are warnings shown to the user.
#include <optional>
#include <string>
#include <vector>

namespace plovex {

struct GstState {
    std::string code;  // two digits
    std::string name;
};

// The official list, from resources/data/states.json as it was when the program was built (the
// browser reads the same file).
const std::vector<GstState>& gst_states();

// The state of a two-digit GST code, or of a state's name as written (any case, surrounding spaces
// ignored); nothing when it is neither. A misspelt name ("Maharastra") is nothing: the place of
// supply is decided on codes, never on spelling.
const GstState* gst_state_of(const std::string& code_or_name);

// The state code of a GSTIN whose first two characters are a state's code; empty otherwise.
std::string gstin_state_code(const std::string& gstin);

// The check character a GSTIN's first 14 characters call for; nothing when they hold a character
// outside 0-9 and A-Z.
std::optional<char> gstin_check_character(const std::string& first_fourteen);

// What is wrong with a GSTIN, in words for the user; none for an empty or sound one. `state` is the
// state the record names (by name, as stored), compared with the GSTIN's state code.
std::vector<std::string> gstin_warnings(const std::string& gstin, const std::string& state);

}  // namespace plovex
