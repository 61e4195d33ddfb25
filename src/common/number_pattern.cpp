/*
 * Builds and checks invoice numbers. The NumberPattern constructor splits the pattern text once
 * into fixed text and placeholder parts. It refuses an unclosed brace, an unknown part name, or
 * any count of {seq} other than one. render then joins the parts with the values the caller gives,
 * number_year_text supplies the year part, and the GST helpers test results against the GST length
 * and character rule.
 */
#include "common/number_pattern.hpp"

#include <algorithm>
#include <cstdio>

#include "common/errors.hpp"

namespace plovex {
namespace {

bool allowed_in_gst_number(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '-';
}

}  // namespace

bool gst_compliant_number(const std::string& number) {
    return !number.empty() && number.size() <= MAX_GST_NUMBER_LENGTH &&
           std::all_of(number.begin(), number.end(), allowed_in_gst_number);
}

// An empty text is replaced before parsing, so text() then returns the default pattern, not "".
NumberPattern::NumberPattern(const std::string& text)
    : text_(text.empty() ? DEFAULT_INVOICE_NUMBER_PATTERN : text) {
    int sequences = 0;
    for (std::size_t at = 0; at < text_.size();) {
        std::size_t open = text_.find('{', at);
        if (open == std::string::npos) open = text_.size();
        // Text up to the next "{" (or to the end) is kept as a fixed part, so a stray "}" outside
        // a part stays literal.
        if (open > at) parts_.push_back({Part::Fixed, text_.substr(at, open - at), 1});
        if (open == text_.size()) break;
        std::size_t close = text_.find('}', open);
        if (close == std::string::npos)
            throw ValidationError(
                "The number pattern opens a part with \"{\" that it does not close with \"}\"");
        std::string name = text_.substr(open + 1, close - open - 1);
        if (name == "prefix") {
            parts_.push_back({Part::Prefix, "", 1});
        } else if (name == "year") {
            parts_.push_back({Part::Year, "", 1});
        } else if (name == "seq" ||
                   (name.size() == 5 && name.starts_with("seq:") && name[4] >= '1' && name[4] <= '9')) {
            // The width is the single digit after "seq:", so {seq:3} gives 3; {seq:0} and {seq:12}
            // fall through to the unknown-part error.
            parts_.push_back({Part::Seq, "", name == "seq" ? 1 : name[4] - '0'});
            ++sequences;
        } else {
            throw ValidationError(
                "The number pattern has a part {" + name +
                "} it does not know: use {prefix}, {seq} (or {seq:3} for at least three digits) "
                "and {year}");
        }
        at = close + 1;
    }
    if (sequences != 1)
        throw ValidationError(sequences == 0
                                  ? "The number pattern needs the sequence {seq}: without it numbers repeat"
                                  : "The number pattern may hold the sequence {seq} only once");
}

std::string NumberPattern::render(const std::string& prefix, std::optional<std::int64_t> seq,
                                  const std::string& year) const {
    std::string number;
    for (const Part& part : parts_) {
        switch (part.kind) {
            case Part::Fixed:
                number += part.fixed;
                break;
            case Part::Prefix:
                number += prefix;
                break;
            case Part::Year:
                number += year;
                break;
            case Part::Seq:
                // With no sequence the literal "{seq}" stands in its place, so every prefix and
                // year gives its own series text.
                if (!seq) {
                    number += "{seq}";
                } else {
                    char digits[32];
                    // The width is a minimum: 7 at width 3 gives "007", while 1234 stays "1234".
                    std::snprintf(digits, sizeof digits, "%0*lld", part.width, static_cast<long long>(*seq));
                    number += digits;
                }
                break;
        }
    }
    return number;
}

std::string number_year_text(const std::string& local_date, const std::string& form) {
    // The date must start YYYY-MM; std::stoi throws on text that is not digits.
    int year = std::stoi(local_date.substr(0, 4));
    if (form != FINANCIAL_YEAR_FORM) return std::to_string(year);
    int month = std::stoi(local_date.substr(5, 2));
    // The financial year starts in April, so 2027-02-10 gives 2026 and "2026-27"; 2099-05-01 gives
    // "2099-00".
    int starts = month >= 4 ? year : year - 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d-%02d", starts, (starts + 1) % 100);
    return text;
}

std::vector<std::string> number_pattern_warnings(const std::string& example) {
    std::vector<std::string> warnings;
    // Both checks run independently, so one example can yield both warnings.
    if (example.size() > MAX_GST_NUMBER_LENGTH)
        warnings.push_back("Invoice numbers such as " + example + " have " + std::to_string(example.size()) +
                           " characters: GST allows at most 16, so the GST return files refuse them");
    if (!std::all_of(example.begin(), example.end(), allowed_in_gst_number))
        warnings.push_back(
            "Invoice numbers such as " + example +
            " hold characters other than letters, digits, \"/\" and \"-\", which GST does not allow");
    return warnings;
}

}  // namespace plovex
