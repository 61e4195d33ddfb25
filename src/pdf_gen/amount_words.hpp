#pragma once
// Grand totals spelled out in English words, grouped the Indian way (crore, lakh, thousand).
#include <cstdint>
#include <string>

namespace plovex {

// The words of the total as the document prints it: the amount is first rounded to two decimals
// (half to even on the exact double, as grouped_money prints it), then split into whole rupees and
// paise. "Rupees One Lakh Eighteen Thousand Only"; with paise, "Rupees One Thousand One Hundred
// Seventy Nine and Ninety Nine Paise Only". Rupees are never rounded up on their own: ₹11.80 is
// "Rupees Eleven and Eighty Paise Only". No rupees give "Zero Rupees Only" or "Zero Rupees and
// Forty Nine Paise Only"; a negative amount is spoken as its magnitude behind "Minus ". Throws
// std::out_of_range when the printed amount reaches 20,000,000,000 rupees (in either direction)
// and for amounts that are not finite.
std::string number_to_words_inr(double amount);

// Words for 1 to 1999 without a unit name: "Twenty One", "One Hundred One", "Twelve Hundred Thirty Four".
std::string convert_upto_999(std::int64_t n);

}  // namespace plovex
