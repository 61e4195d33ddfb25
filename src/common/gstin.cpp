#include "common/gstin.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>

#include "common/json_text.hpp"

namespace plovex {
namespace {

constexpr std::string_view ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::mutex& states_lock() {
    static std::mutex lock;
    return lock;
}

std::vector<GstState>& states_store() {
    static std::vector<GstState> states;
    return states;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const GstState* state_of_code(const std::string& code) {
    for (const auto& state : gst_states())
        if (state.code == code) return &state;
    return nullptr;
}

}  // namespace

void load_gst_states(const std::filesystem::path& states_json) {
    // Loaded once: later servers of the same process (tests) read the same file.
    if (!gst_states().empty()) return;
    std::ifstream in(states_json, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_array()) return;
    std::vector<GstState> states;
    for (const auto& entry : *parsed)
        if (entry.is_object() && entry.contains("code") && entry.contains("name") &&
            entry["code"].is_string() && entry["name"].is_string())
            states.push_back({entry["code"].get<std::string>(), entry["name"].get<std::string>()});
    std::lock_guard guard(states_lock());
    states_store() = std::move(states);
}

const std::vector<GstState>& gst_states() {
    std::lock_guard guard(states_lock());
    return states_store();
}

std::optional<char> gstin_check_character(const std::string& first_fourteen) {
    int sum = 0;
    for (std::size_t i = 0; i < first_fourteen.size() && i < 14; ++i) {
        auto value = ALPHABET.find(first_fourteen[i]);
        if (value == std::string_view::npos) return std::nullopt;
        int product = static_cast<int>(value) * (i % 2 == 0 ? 1 : 2);
        sum += product / 36 + product % 36;
    }
    return ALPHABET[static_cast<std::size_t>((36 - sum % 36) % 36)];
}

std::vector<std::string> gstin_warnings(const std::string& gstin, const std::string& state) {
    std::vector<std::string> warnings;
    if (gstin.empty()) return warnings;
    if (gstin.size() != 15) {
        warnings.push_back("GSTIN " + gstin + " should be 15 characters long, not " +
                           std::to_string(gstin.size()));
        return warnings;
    }
    static const std::regex shape("^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z][ZDC][0-9A-Z]$");
    if (!std::regex_match(gstin, shape)) {
        warnings.push_back(
            "GSTIN " + gstin +
            " does not have the form of a GSTIN: a 2-digit state code, the 10-character PAN, an "
            "entity number, Z and a check character");
        return warnings;
    }
    auto expected = gstin_check_character(gstin.substr(0, 14));
    if (expected && *expected != gstin[14])
        warnings.push_back("GSTIN check character should be " + std::string(1, *expected) +
                           ": the GSTIN may be mistyped");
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
