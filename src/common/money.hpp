#pragma once
// Money is double-precision rupees. Rounding is half-to-even on the exact value of the double,
// so 0.125 gives 0.12 and 2.675 (stored slightly below) gives 2.67.
#include <string>

namespace plovex {

double round2(double value);

// Whole paise of a rupee amount, after the same half-to-even rounding to two decimals. Books
// balance in these, exactly; doubles are only the stored form.
long long to_paise(double rupees);
inline double from_paise(long long paise) {
    return static_cast<double>(paise) / 100.0;
}

// Exactly two decimals, no grouping, "-" when negative: "1180.00", "-5.50".
std::string fixed2(double value);

// Two decimals with three-digit grouping: "1,234,567.50", "-12,000.00".
std::string grouped_money(double value);

// Rupees of whole paise with the rupee sign, grouped the Indian way: "₹1,23,456.50", "-₹5.00".
std::string rupees_text(long long paise);

// Sums in double precision with Neumaier's compensation, in the given order.
class NeumaierSum {
  public:
    void add(double value);
    double result() const { return sum_ + compensation_; }

  private:
    double sum_ = 0.0;
    double compensation_ = 0.0;
};

}  // namespace plovex
