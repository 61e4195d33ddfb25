#pragma once
// The pattern of invoice numbers, set in Settings: fixed text with the parts {prefix} (the
// customer's prefix), {seq} or {seq:N} (the sequence, at least N digits) and {year} (the calendar
// year, "2026", or the financial year, "2026-27", as the year form setting says). The default is
// the form numbers always had, so nothing changes until an administrator changes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plovex {

inline constexpr const char* DEFAULT_INVOICE_NUMBER_PATTERN = "Plovex/{prefix}/{seq:3}/{year}";
inline constexpr const char* CALENDAR_YEAR_FORM = "calendar";
inline constexpr const char* FINANCIAL_YEAR_FORM = "financial";

// The longest invoice number, and its characters, that GST rules allow for a serial number.
inline constexpr std::size_t MAX_GST_NUMBER_LENGTH = 16;
bool gst_compliant_number(const std::string& number);

class NumberPattern {
  public:
    // Throws ValidationError, in words for the administrator, for a pattern without {seq} or with
    // a part it does not know. An empty pattern is the default.
    explicit NumberPattern(const std::string& text);

    // The number of a sequence, or with `seq` absent the text that names its series: the pattern
    // with every part but the sequence filled in. Two numbers can only be equal within a series.
    std::string render(const std::string& prefix, std::optional<std::int64_t> seq,
                       const std::string& year) const;
    const std::string& text() const { return text_; }

  private:
    struct Part {
        enum Kind { Fixed, Prefix, Seq, Year } kind;
        std::string fixed;
        int width = 1;
    };
    std::string text_;
    std::vector<Part> parts_;
};

// "2026" or "2026-27" for a local date written YYYY-MM-DD; `form` is "calendar" or "financial".
std::string number_year_text(const std::string& local_date, const std::string& form);

// What an administrator should know of numbers the pattern makes (too long for GST, characters
// GST does not allow), from an example of the pattern.
std::vector<std::string> number_pattern_warnings(const std::string& example);

}  // namespace plovex
