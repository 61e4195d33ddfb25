#include "common/money.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace plovex {

namespace {

// glibc's printf rounds the exact binary value half-to-even, which is the rule we keep.
double round2_by_printf(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    double rounded = std::strtod(buffer, nullptr);
    return rounded == 0 ? 0.0 : rounded;
}

// Below 2^40 paise (about ₹1,100 crore) the product value × 100 is within 2^-13 of its exact
// value, so when it lies well clear of a half the nearest whole number is the exact value's
// rounding under any rule. Only near halves does the rule matter, and those go to printf.
constexpr double FAST_LIMIT_PAISE = 1099511627776.0;  // 2^40
constexpr double CLEAR_OF_HALF = 0.49;

std::optional<double> whole_paise_clear_of_half(double rupees) {
    double scaled = rupees * 100.0;
    if (!(std::fabs(scaled) < FAST_LIMIT_PAISE)) return std::nullopt;
    double whole = std::nearbyint(scaled);
    if (std::fabs(scaled - whole) >= CLEAR_OF_HALF) return std::nullopt;
    return whole == 0 ? 0.0 : whole;
}

}  // namespace

// Runs on every amount of every report, so the common case avoids printf: whole paise divided by
// 100 is, by IEEE division, the double nearest that two-decimal value, as strtod would give.
double round2(double value) {
    if (!std::isfinite(value)) return value;
    if (auto whole = whole_paise_clear_of_half(value)) return *whole / 100.0;
    return round2_by_printf(value);
}

long long to_paise(double rupees) {
    if (auto whole = whole_paise_clear_of_half(rupees)) return static_cast<long long>(*whole);
    return std::llround(round2_by_printf(rupees) * 100.0);
}

std::string fixed2(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", round2(value));
    return buffer;
}

std::string grouped_money(double value) {
    std::string plain = fixed2(value);
    bool negative = !plain.empty() && plain[0] == '-';
    std::string digits = plain.substr(negative ? 1 : 0);
    auto dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + digits.substr(dot);
}

void NeumaierSum::add(double value) {
    double total = sum_ + value;
    if (std::fabs(sum_) >= std::fabs(value))
        compensation_ += (sum_ - total) + value;
    else
        compensation_ += (value - total) + sum_;
    sum_ = total;
}

std::string rupees_text(long long paise) {
    bool negative = paise < 0;
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(paise) : static_cast<unsigned long long>(paise);
    std::string whole = std::to_string(magnitude / 100);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::size_t left = whole.size() - i;  // the last three digits, then twos
        if (i > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) grouped += ',';
        grouped += whole[i];
    }
    char fraction[4];
    std::snprintf(fraction, sizeof fraction, "%02llu", magnitude % 100);
    return std::string(negative ? "-" : "") + "₹" + grouped + "." + fraction;
}

}  // namespace plovex
