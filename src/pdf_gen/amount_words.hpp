#pragma once
// Grand totals spelled out in English words, grouped the Indian way (crore, lakh, thousand).
#include <cstdint>
#include <string>

namespace plovex {

// "Rupees One Lakh Eighteen Thousand Only". The amount is rounded to whole rupees, an exact half
// to the even neighbour; paise are never spoken. 0 gives "Zero Rupees Only"; a negative amount is
// spoken as its magnitude behind "Minus ". Throws std::out_of_range from 20,000,000,000 rupees on
// (in either direction) and for amounts that are not finite.
std::string number_to_words_inr(double amount);

// Words for 1 to 1999 without a unit name: "Twenty One", "One Hundred One", "Twelve Hundred Thirty Four".
std::string convert_upto_999(std::int64_t n);

}  // namespace plovex
