// Grand totals in words, Indian grouping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "pdf_gen/amount_words.hpp"

using namespace plovex;

TEST(AmountWords, SpeaksWholeRupeesInIndianGroups) {
    struct Case {
        double amount;
        const char* words;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, "Zero Rupees Only"},
             {0.49, "Zero Rupees Only"},
             {0.5, "Zero Rupees Only"},
             {1.5, "Rupees Two Only"},
             {2.5, "Rupees Two Only"},
             {21, "Rupees Twenty One Only"},
             {101, "Rupees One Hundred One Only"},
             {110, "Rupees One Hundred Ten Only"},
             {1000, "Rupees One Thousand Only"},
             {1001, "Rupees One Thousand One Only"},
             {100000, "Rupees One Lakh Only"},
             {118000, "Rupees One Lakh Eighteen Thousand Only"},
             {123456.78, "Rupees One Lakh Twenty Three Thousand Four Hundred Fifty Seven Only"},
             {1000000, "Rupees Ten Lakh Only"},
             {10000000, "Rupees One Crore Only"},
             {100000000.4, "Rupees Ten Crore Only"},
             {12345678,
              "Rupees One Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight Only"},
             {999999999,
              "Rupees Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine Only"},
             {12340000000, "Rupees Twelve Hundred Thirty Four Crore Only"},
             {19999999999,
              "Rupees Nineteen Hundred Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine "
              "Hundred Ninety Nine Only"},
             {-1180, "Minus Rupees One Thousand One Hundred Eighty Only"},
             {-0.4, "Zero Rupees Only"},
         })
        EXPECT_EQ(number_to_words_inr(c.amount), c.words) << c.amount;
}

TEST(AmountWords, InnerSpellerJoinsPiecesWithSingleSpaces) {
    EXPECT_EQ(convert_upto_999(7), "Seven");
    EXPECT_EQ(convert_upto_999(40), "Forty");
    EXPECT_EQ(convert_upto_999(999), "Nine Hundred Ninety Nine");
    EXPECT_EQ(convert_upto_999(1999), "Nineteen Hundred Ninety Nine");
}

TEST(AmountWords, RefusesWhatTheTablesCannotSpeak) {
    // 19,999,999,999.5 rounds to the even neighbour 20,000,000,000.
    for (double amount : {20000000000.0, 19999999999.5, 1e300, -20000000000.0,
                          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(number_to_words_inr(amount), std::out_of_range) << amount;
    EXPECT_THROW(convert_upto_999(2000), std::out_of_range);
    EXPECT_THROW(convert_upto_999(0), std::out_of_range);
}
