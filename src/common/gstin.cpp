/*
 * Looks up GST states in the built-in table and checks GSTINs, giving warnings rather than
 * refusals. A state matches by exact code or by case-insensitive name after spaces and tabs are
 * trimmed. gstin_warnings checks length, then shape, each ending the checks on failure; a
 * well-shaped GSTIN then has both its check character and its state code examined.
 */
#include "common/gstin.hpp"

#include <regex>

#include "common/json_text.hpp"

namespace plovex {

extern const char* const GST_STATES_JSON;  // resources/data/states.json, built in

namespace {

// A character's value in the check computation is its position here: digits 0 to 9, then A as 10
// through Z as 35.
constexpr std::string_view ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string lower(std::string text) {
    // Casts to unsigned char first because std::tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const GstState* state_of_code(const std::string& code) {
    for (const auto& state : gst_states())
        if (state.code == code) return &state;
    return nullptr;
}

}  // namespace

const std::vector<GstState>& gst_states() {
    // Built once on first use; entries lacking a string code or name are skipped, and an
    // unreadable table gives an empty list.
    static const std::vector<GstState> states = [] {
        std::vector<GstState> parsed_states;
        auto parsed = parse_json_text(GST_STATES_JSON);
        if (parsed && parsed->is_array())
            for (const auto& entry : *parsed)
                if (entry.is_object() && entry.contains("code") && entry.contains("name") &&
                    entry["code"].is_string() && entry["name"].is_string())
                    parsed_states.push_back(
                        {entry["code"].get<std::string>(), entry["name"].get<std::string>()});
        return parsed_states;
    }();
    return states;
}

const GstState* gst_state_of(const std::string& code_or_name) {
    std::string wanted = code_or_name;
    wanted.erase(0, wanted.find_first_not_of(" \t"));
    // On an all-blank input the first erase empties the string, and the second erases from npos +
    // 1, which wraps to 0, leaving it empty.
    wanted.erase(wanted.find_last_not_of(" \t") + 1);
    if (wanted.empty()) return nullptr;
    // A code is tried before any name, and a code needs its exact case.
    if (const GstState* by_code = state_of_code(wanted)) return by_code;
    wanted = lower(wanted);
    for (const auto& state : gst_states())
        if (lower(state.name) == wanted) return &state;
    return nullptr;
}

std::string gstin_state_code(const std::string& gstin) {
    // Empty when the GSTIN is shorter than two characters or its first two are no known code.
    if (gstin.size() < 2) return "";
    const GstState* state = state_of_code(gstin.substr(0, 2));
    return state ? state->code : "";
}

std::optional<char> gstin_check_character(const std::string& first_fourteen) {
    int sum = 0;
    // Only the first 14 characters count; any character outside digits and capital letters gives
    // no answer.
    for (std::size_t i = 0; i < first_fourteen.size() && i < 14; ++i) {
        auto value = ALPHABET.find(first_fourteen[i]);
        if (value == std::string_view::npos) return std::nullopt;
        // Positions 0, 2, 4… weigh 1 and the others 2; each product adds its base-36 quotient and
        // remainder, e.g. value 20 at weight 2 is 40, adding 1 + 4 = 5.
        int product = static_cast<int>(value) * (i % 2 == 0 ? 1 : 2);
        sum += product / 36 + product % 36;
    }
    // The check character brings the sum up to a multiple of 36: a sum of 100 leaves 28, so 36 −
    // 28 = 8 gives '8'; a sum already divisible gives '0' through the outer modulo.
    return ALPHABET[static_cast<std::size_t>((36 - sum % 36) % 36)];
}

std::vector<std::string> gstin_warnings(const std::string& gstin, const std::string& state) {
    std::vector<std::string> warnings;
    // An empty GSTIN draws no warning at all.
    if (gstin.empty()) return warnings;
    if (gstin.size() != 15) {
        warnings.push_back("GSTIN " + gstin + " should be 15 characters long, not " +
                           std::to_string(gstin.size()));
        return warnings;
    }
    // Compiled once; it wants state digits, five letters, four digits, a letter, an entity
    // character, one of Z, D or C, and a final character.
    static const std::regex shape("^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z][ZDC][0-9A-Z]$");
    if (!std::regex_match(gstin, shape)) {
        warnings.push_back(
            "GSTIN " + gstin +
            " does not have the form of a GSTIN: a 2-digit state code, the 10-character PAN, an "
            "entity number, Z and a check character");
        return warnings;
    }
    auto expected = gstin_check_character(gstin.substr(0, 14));
    // A wrong check character warns and names the expected one; the state checks still run.
    if (expected && *expected != gstin[14])
        warnings.push_back("GSTIN check character should be " + std::string(1, *expected) +
                           ": the GSTIN may be mistyped");
    // With no state table loaded, state codes are not judged at all.
    if (!gst_states().empty()) {
        const GstState* registered = state_of_code(gstin.substr(0, 2));
        if (!registered)
            warnings.push_back("GSTIN state code " + gstin.substr(0, 2) + " is not a state's GST code");
        else if (!state.empty() && lower(state) != lower(registered->name))
            warnings.push_back("GSTIN is of " + registered->name + " (" + registered->code +
                               ") but the state is " + state);
    }
    return warnings;
}

}  // namespace plovex
