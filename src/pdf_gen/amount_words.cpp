/*
 * Spells out an amount in rupees and paise. number_to_words_inr rounds to the printed paise and
 * splits the whole rupees into crore, lakh, thousand and remainder groups. Each nonzero group is
 * named through convert_upto_999, which also names the paise.
 */
#include "pdf_gen/amount_words.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/money.hpp"

namespace plovex {
namespace {

// Index 0 is an empty string, and the code never emits it because zero groups and zero remainders
// are skipped.
constexpr const char* UNITS[] = {"",        "One",     "Two",       "Three",    "Four",
                                 "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                 "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                 "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr const char* TENS[] = {"",      "",      "Twenty",  "Thirty", "Forty",
                                "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

constexpr std::int64_t CRORE = 10000000;
constexpr std::int64_t LAKH = 100000;
constexpr std::int64_t THOUSAND = 1000;

// The units table stops at nineteen, so a crore group of 2,000 (Twenty Hundred) cannot be spoken.
constexpr double FIRST_UNSPEAKABLE = 20000000000.0;

}  // namespace

// Accepts up to 1999 because the crore group can exceed 999. For example, 1234 gives 1234/100=12,
// so UNITS[12] "Twelve Hundred", and the remainder 34 gives TENS[3] "Thirty" and then UNITS[4]
// "Four".
std::string convert_upto_999(std::int64_t n) {
    if (n < 1 || n >= 2000)
        throw std::out_of_range("convert_upto_999 takes 1 to 1999, not " + std::to_string(n));
    std::vector<std::string> pieces;
    if (n >= 100) {
        pieces.push_back(std::string(UNITS[n / 100]) + " Hundred");
        n %= 100;
    }
    if (n >= 20) {
        pieces.emplace_back(TENS[n / 10]);
        n %= 10;
    }
    if (n > 0) pieces.emplace_back(UNITS[n]);
    std::string words;
    for (const auto& piece : pieces) words += (words.empty() ? "" : " ") + piece;
    return words;
}

std::string number_to_words_inr(double amount) {
    // The printed total: two decimals, an exact half to the even neighbour on the exact double.
    double printed = std::isfinite(amount) ? round2(amount) : amount;
    // The limit is checked against the rounded value, so an amount that rounds up to the limit is
    // rejected too.
    if (!std::isfinite(printed) || std::fabs(printed) >= FIRST_UNSPEAKABLE)
        throw std::out_of_range(
            "The amount is too large to write in words (the largest is 19,999,999,999.99 rupees)");
    // Working in integer paise keeps the group arithmetic exact; the sign is stripped so every
    // group is non-negative.
    std::int64_t paise_total = to_paise(printed);
    bool negative = paise_total < 0;
    if (negative) paise_total = -paise_total;
    std::int64_t value = paise_total / 100;
    std::int64_t paise = paise_total % 100;
    if (value == 0 && paise == 0) return "Zero Rupees Only";

    // For 11,823,456.78, paise_total is 1,182,345,678, giving value 11,823,456 and paise 78. That
    // splits into crore 1, lakh 18, thousand 23 and rest 456.
    std::int64_t crore = value / CRORE;
    value %= CRORE;
    std::int64_t lakh = value / LAKH;
    value %= LAKH;
    std::int64_t thousand = value / THOUSAND;
    std::int64_t rest = value % THOUSAND;

    std::string words;
    auto add = [&words](std::int64_t group, const char* unit) {
        if (group == 0) return;
        if (!words.empty()) words += ' ';
        words += convert_upto_999(group) + unit;
    };
    add(crore, " Crore");
    add(lakh, " Lakh");
    add(thousand, " Thousand");
    add(rest, "");
    // Empty words here can only mean zero rupees with nonzero paise, since zero rupees with zero
    // paise returned above.
    std::string rupees = words.empty() ? "Zero Rupees" : "Rupees " + words;
    std::string paise_words = paise == 0 ? "" : " and " + convert_upto_999(paise) + " Paise";
    return std::string(negative ? "Minus " : "") + rupees + paise_words + " Only";
}

}  // namespace plovex
