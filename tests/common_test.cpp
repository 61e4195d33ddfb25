// Shared helpers: time texts, money rounding and text, the JSON text form, client value conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <random>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"

using namespace plovex;

// utc_timestamp_text always writes the offset as +00:00 and writes the fraction as six zero-padded
// microsecond digits, so 1 microsecond becomes .000001. A fraction of exactly zero is left out,
// with no dot at all.
TEST(Clock, UtcTimestampTextDropsAZeroFraction) {
    EXPECT_EQ(utc_timestamp_text(utc_time(2026, 3, 1, 10, 15, 30, 123456)),
              "2026-03-01T10:15:30.123456+00:00");
    EXPECT_EQ(utc_timestamp_text(utc_time(2026, 3, 1, 10, 15, 30, 0)), "2026-03-01T10:15:30+00:00");
    EXPECT_EQ(utc_timestamp_text(utc_time(2026, 12, 31, 23, 59, 59, 1)), "2026-12-31T23:59:59.000001+00:00");
}

TEST(Clock, InjectedClockIsUsedAndCanBeRestored) {
    TimePoint fixed = utc_time(2026, 12, 31, 23, 30);
    // set_clock replaces the source that now_utc and the argument-less utc_timestamp_text read.
    // The lambda holds its own copy of the fixed moment.
    set_clock([fixed] { return fixed; });
    EXPECT_EQ(utc_timestamp_text(), "2026-12-31T23:30:00+00:00");
    // The check on the double is exact, which works because the fixed moment has no fraction of a
    // second.
    EXPECT_EQ(epoch_seconds(now_utc()), 1798759800.0);
    // An empty function gives back the real clock. Without this, later tests in the same process
    // would still see the fixed moment.
    set_clock({});
    EXPECT_GT(utc_year(now_utc()), 2020);
}

TEST(Clock, LocalStampFollowsTheTimeZone) {
    // TZ only takes effect after tzset makes the C library read it again. Every local_* helper
    // follows it.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    TimePoint moment = utc_time(2026, 12, 31, 20, 0, 5);  // 01:30:05 next day in India
    // local_stamp is the local date and time as digits, with one underscore between them and no
    // other separators.
    EXPECT_EQ(local_stamp(moment), "20270101_013005");
    EXPECT_EQ(local_year(moment), 2027);
    EXPECT_EQ(local_date_text(moment), "2027-01-01");
    // Clearing TZ and calling tzset again keeps the Kolkata zone from leaking into later tests.
    unsetenv("TZ");
    tzset();
}

TEST(Money, RoundsHalfToEvenOnTheExactDouble) {
    struct Case {
        double value;
        double rounded;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{{0.125, 0.12, "0.12"},
                                                     {2.675, 2.67, "2.67"},
                                                     {0.005, 0.01, "0.01"},
                                                     {1180.005, 1180.01, "1180.01"},
                                                     {0.375, 0.38, "0.38"},
                                                     {-5.5, -5.5, "-5.50"},
                                                     {1e15 + 0.3, 1e15 + 0.25, "1000000000000000.25"},
                                                     {-0.001, 0.0, "0.00"}}) {
        EXPECT_EQ(round2(c.value), c.rounded) << c.value;
        EXPECT_EQ(fixed2(c.value), c.text) << c.value;
    }
}

// The quick path of round2 and to_paise must agree with printf's rounding of the exact double on
// the values the books hold: two-decimal amounts, their sums and products, and near-halves.
TEST(Money, QuickRoundingAgreesWithPrintfOnBookValues) {
    // This is the reference: snprintf rounds the exact double to two places and strtod reads the
    // text back. The comparison with 0 turns -0.0 into +0.0, so both zeros compare as one.
    auto by_printf = [](double value) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
        double rounded = std::strtod(buffer, nullptr);
        return rounded == 0 ? 0.0 : rounded;
    };
    // A fixed seed gives the same 800,000 generated values on every run, so a failure can be
    // repeated.
    std::mt19937_64 random(20261217);
    // These whole paise become two-decimal amounts after dividing by 100, up to about two thousand
    // million either way.
    std::uniform_int_distribution<long long> paise(-200000000000LL, 200000000000LL);
    std::uniform_int_distribution<int> rate(0, 40);
    std::vector<double> values = {0.0, -0.0, 0.004999, 0.005, 0.015, 2.675, 1e9 + 0.005, -1e9 - 0.125};
    for (int i = 0; i < 200000; ++i) {
        double amount = static_cast<double>(paise(random)) / 100.0;
        values.push_back(amount);
        values.push_back(amount * rate(random) / 100.0);  // a tax on it
        values.push_back(amount + 0.1 + 0.2);             // a sum off by the doubles' error
        values.push_back(amount + 0.005);                 // a half, or near one
    }
    for (double value : values) {
        // ASSERT stops at the first mismatch instead of flooding the log. setprecision(17) prints
        // enough digits to name the exact double.
        ASSERT_EQ(round2(value), by_printf(value)) << std::setprecision(17) << value;
        // llround absorbs the error left by multiplying by 100. For example, 0.29 * 100 gives
        // 28.999999999999996, which llround turns into 29.
        ASSERT_EQ(to_paise(value), std::llround(by_printf(value) * 100.0)) << std::setprecision(17) << value;
    }
}

TEST(Money, GroupedTextUsesThreeDigitGroups) {
    // grouped_money rounds first and groups after, so 999.999 becomes 1000.00 and gains a comma. A
    // minus sign goes before the first group.
    EXPECT_EQ(grouped_money(1234567.5), "1,234,567.50");
    EXPECT_EQ(grouped_money(999.999), "1,000.00");
    EXPECT_EQ(grouped_money(-12000), "-12,000.00");
    EXPECT_EQ(grouped_money(0), "0.00");
}

// round_trip_float_text writes the fewest digits that read back as the same double. Whole values
// keep a trailing .0. The form switches to an exponent at 1e16 and above, and below 1e-4, with at
// least two exponent digits, as the 1e15, 1e16, 0.0001 and 1e-05 cases show.
TEST(JsonText, FloatsInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{{18.0, "18.0"},
                                                     {1e16, "1e+16"},
                                                     {1.5e16, "1.5e+16"},
                                                     {1e15, "1000000000000000.0"},
                                                     {1e-05, "1e-05"},
                                                     {0.0001, "0.0001"},
                                                     {0.1, "0.1"},
                                                     {-2.5, "-2.5"},
                                                     {1767830400.5, "1767830400.5"},
                                                     {123456789.123, "123456789.123"},
                                                     {1.7976931348623157e308, "1.7976931348623157e+308"},
                                                     {5e-324, "5e-324"},
                                                     {0.0, "0.0"}}) {
        EXPECT_EQ(round_trip_float_text(c.value), c.text);
    }
    EXPECT_EQ(round_trip_float_text(std::numeric_limits<double>::infinity()), "inf");
}

// Replies write numbers by a quicker path than round_trip_float_text; both must give the same text
// for amounts, rates and any double in between, at the edges of the fixed-point range too.
TEST(JsonText, NumbersInRepliesMatchTheGeneralForm) {
    std::mt19937_64 random(20261217);
    // The first four values sit just on each side of the two points where the text switches
    // between fixed and exponent form.
    std::vector<double> values = {1e-4,
                                  std::nextafter(1e-4, 0.0),
                                  std::nextafter(1e16, 0.0),
                                  1e16,
                                  9007199254740993.0,
                                  0.30000000000000004,
                                  100.0,
                                  1180.5,
                                  0.01};
    std::uniform_int_distribution<long long> paise(-10'000'000'000'000LL, 10'000'000'000'000LL);
    // The floor gives whole exponents from -6 to 16, so the products fall on both sides of each
    // switch point.
    std::uniform_real_distribution<double> exponent(-6.0, 17.0);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int i = 0; i < 200'000; ++i) {
        values.push_back(static_cast<double>(paise(random)) / 100.0);
        values.push_back(mantissa(random) * std::pow(10.0, std::floor(exponent(random))));
        // This negates the scaled mantissa just pushed. The paise values already include
        // negatives.
        values.push_back(-values.back());
    }
    for (double value : values) ASSERT_EQ(to_json_text(Record(value)), round_trip_float_text(value)) << value;
    // Integer records are written with no .0, and both the smallest int64 and the largest uint64
    // come out exactly.
    EXPECT_EQ(to_json_text(Record::array({-42, 0, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::uint64_t>::max()})),
              "[-42, 0, -9223372036854775808, 18446744073709551615]");
}

TEST(JsonText, SeparatorsEscapesAndOrder) {
    Record value = Record::object();
    value["zeta"] = "₹ 1,180.00";
    value["alpha"] = Record::array({1, 2.0, true, nullptr});
    value["emoji"] = "😀";
    value["control"] = "a\"b\\c\n\t\x01\x7f";
    EXPECT_EQ(
        to_json_text(value),
        "{\"zeta\": \"\\u20b9 1,180.00\", \"alpha\": [1, 2.0, true, null], \"emoji\": \"\\ud83d\\ude00\", "
        "\"control\": \"a\\\"b\\\\c\\n\\t\\u0001\\u007f\"}");
    EXPECT_EQ(to_json_text(Record::object()), "{}");
    EXPECT_EQ(to_json_text(Record::array()), "[]");
}

TEST(JsonText, ParsesOnlyOneWholeValue) {
    // parse_json_text returns an empty optional unless the whole text is one JSON value, with only
    // whitespace around it. A float such as 18.0 stays a float after parsing.
    EXPECT_EQ(parse_json_text(" [1, 2] ")->size(), 2u);
    EXPECT_TRUE(parse_json_text("18.0")->is_number_float());
    EXPECT_FALSE(parse_json_text("Delhi").has_value());
    EXPECT_FALSE(parse_json_text("").has_value());
    EXPECT_FALSE(parse_json_text("1 2").has_value());
}

TEST(Values, TruthValueOfClientValues) {
    // is_filled is true for anything that is not false, zero, an empty string, null or an empty
    // container. So the string "false", a lone space, and containers holding only a zero all count
    // as filled.
    for (const char* text : {"true", "1", "-0.5", "\"false\"", "\" \"", "[0]", "{\"a\": 0}"})
        EXPECT_TRUE(is_filled(Record::parse(text))) << text;
    for (const char* text : {"false", "0", "0.0", "\"\"", "null", "[]", "{}"})
        EXPECT_FALSE(is_filled(Record::parse(text))) << text;
}

TEST(Values, NumberFromNumbersAndNumericText) {
    // to_number gives numbers back as doubles. It trims text and reads it as a decimal float,
    // exponent and inf included. Trailing letters, hex, grouping commas, empty text and null give
    // an empty optional.
    EXPECT_EQ(to_number(Record(12)), 12.0);
    EXPECT_EQ(to_number(Record(" 12.5 ")), 12.5);
    EXPECT_EQ(to_number(Record("-1e3")), -1000.0);
    EXPECT_TRUE(std::isinf(*to_number(Record("inf"))));
    for (const char* text : {"abc", "", "12abc", "0x10", "1,000"})
        EXPECT_FALSE(to_number(Record(text))) << text;
    EXPECT_FALSE(to_number(Record(nullptr)));
}

TEST(Values, IntegerIdsDropFractionsAndAcceptOnlyDecimalText) {
    // A number record is truncated toward zero (7.9 to 7, -7.9 to -7). Text must be an optional
    // sign followed by decimal digits, after trimming, so "4.5" is rejected even though 4.5 as a
    // number is not. Every other failure throws ValidationError.
    EXPECT_EQ(to_int_id(Record(7)), 7);
    EXPECT_EQ(to_int_id(Record(7.9)), 7);
    EXPECT_EQ(to_int_id(Record(-7.9)), -7);
    EXPECT_EQ(to_int_id(Record(" +42 ")), 42);
    EXPECT_EQ(to_int_id(Record("-3")), -3);
    for (const char* text : {"abc", "4.5", "", "1e3", "0x1F"})
        EXPECT_THROW(to_int_id(Record(text)), ValidationError);
    EXPECT_THROW(to_int_id(Record(nullptr)), ValidationError);
    EXPECT_THROW(to_int_id(Record::array()), ValidationError);
    EXPECT_THROW(to_int_id(Record(std::nan(""))), ValidationError);
}

TEST(Values, MessageTextLooksLikeThePythonForms) {
    // Strings are quoted with single quotes, or with double quotes when the string holds an
    // apostrophe. Floats keep .0, and nested containers are written in the same style.
    EXPECT_EQ(message_text(Record(nullptr)), "None");
    EXPECT_EQ(message_text(Record("abc")), "'abc'");
    EXPECT_EQ(message_text(Record("it's")), "\"it's\"");
    EXPECT_EQ(message_text(Record(-5.0)), "-5.0");
    EXPECT_EQ(message_text(Record(5)), "5");
    EXPECT_EQ(message_text(Record(true)), "True");
    EXPECT_EQ(message_text(Record(std::numeric_limits<double>::infinity())), "inf");
    EXPECT_EQ(message_text(Record::parse(R"([1, "a", {"k": null}])")), "[1, 'a', {'k': None}]");
}

TEST(Unicode, TrimCountAndLowerCase) {
    // trim removes the no-break space as well as ASCII whitespace. code_point_count counts
    // characters, not bytes: six ₹ signs are 18 UTF-8 bytes but count 6. Bytes 0xFF and 0xFE never
    // occur in UTF-8.
    EXPECT_EQ(trim("\u00a0 Clerk \t\n"), "Clerk");
    EXPECT_EQ(code_point_count("₹₹₹₹₹₹"), 6u);
    EXPECT_EQ(unicode_lower("ÖLMANN Admin"), "ölmann admin");
    EXPECT_TRUE(is_valid_utf8("plain ₹"));
    EXPECT_FALSE(is_valid_utf8("\xff\xfe"));
}
