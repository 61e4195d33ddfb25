#include "common/money.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plovex {

// glibc's printf rounds the exact binary value half-to-even, which is the rule we keep.
double round2(double value) {
    if (!std::isfinite(value)) return value;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    double rounded = std::strtod(buffer, nullptr);
    return rounded == 0 ? 0.0 : rounded;
}

long long to_paise(double rupees) {
    return std::llround(round2(rupees) * 100.0);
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
