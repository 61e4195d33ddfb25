// Grand totals in words, Indian grouping, and the words on a printed invoice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "pdf_gen/amount_words.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// One row of a table-driven test: an amount in rupees and the exact words number_to_words_inr must
// return for it. The amount is streamed with each failure so the failing row can be found.
struct Case {
    double amount;
    const char* words;
};

}  // namespace

// Whole-rupee cases pin the Indian grouping. Below a lakh the last three digits are spoken as
// hundreds, and above that the digits go in pairs as thousand and lakh. Everything from a crore up
// is spoken as a count of crores, so 12340000000 is 1234 crore, said as Twelve Hundred Thirty Four
// Crore.
TEST(AmountWords, SpeaksWholeRupeesInIndianGroups) {
    // Only zero puts Rupees after the number. An amount whose paise round to zero prints no paise
    // part, and one that rounds to nothing loses its minus sign, as -0.004 shows. 1179.9951 rounds
    // to 1180.00 at two decimals, so the rounding carries into the rupees.
    for (const Case& c : std::initializer_list<Case>{
             {0, "Zero Rupees Only"},
             {0.004, "Zero Rupees Only"},
             {-0.004, "Zero Rupees Only"},
             {21, "Rupees Twenty One Only"},
             {101, "Rupees One Hundred One Only"},
             {110, "Rupees One Hundred Ten Only"},
             {1000, "Rupees One Thousand Only"},
             {1001, "Rupees One Thousand One Only"},
             {100000, "Rupees One Lakh Only"},
             {118000, "Rupees One Lakh Eighteen Thousand Only"},
             {1000000, "Rupees Ten Lakh Only"},
             {10000000, "Rupees One Crore Only"},
             {12345678,
              "Rupees One Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight Only"},
             {999999999,
              "Rupees Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine Hundred Ninety Nine Only"},
             {12340000000, "Rupees Twelve Hundred Thirty Four Crore Only"},
             {19999999999,
              "Rupees Nineteen Hundred Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine "
              "Hundred Ninety Nine Only"},
             {-1180, "Minus Rupees One Thousand One Hundred Eighty Only"},
             // Printed as 1,180.00: the words follow the printed total.
             {1179.9951, "Rupees One Thousand One Hundred Eighty Only"},
             {1.004, "Rupees One Only"},
         })
        EXPECT_EQ(number_to_words_inr(c.amount), c.words) << c.amount;
}

// Paise are taken from the total rounded to two decimals, so the words always agree with the
// figure on the page. 100000000.4 gives Ten Crore and forty paise, with no empty lower groups
// spoken. -0.4 keeps its minus sign because its rounded value is not zero, unlike -0.004.
TEST(AmountWords, SpeaksThePaiseOfThePrintedTotal) {
    // 1.5 and 2.5 keep their fifty paise, which shows the rupees are never rounded to a whole
    // number on their own.
    for (const Case& c : std::initializer_list<Case>{
             {1179.99, "Rupees One Thousand One Hundred Seventy Nine and Ninety Nine Paise Only"},
             {11.80, "Rupees Eleven and Eighty Paise Only"},
             {1000.01, "Rupees One Thousand and One Paise Only"},
             {1.5, "Rupees One and Fifty Paise Only"},
             {2.5, "Rupees Two and Fifty Paise Only"},
             {0.49, "Zero Rupees and Forty Nine Paise Only"},
             {0.5, "Zero Rupees and Fifty Paise Only"},
             {123456.78,
              "Rupees One Lakh Twenty Three Thousand Four Hundred Fifty Six and Seventy Eight Paise "
              "Only"},
             {100000000.4, "Rupees Ten Crore and Forty Paise Only"},
             // Two decimals, half to even on the exact double, as the total is printed: 0.125 prints
             // 0.12; 2.675 is stored just below and prints 2.67; 1.005 prints 1.00.
             {0.125, "Zero Rupees and Twelve Paise Only"},
             {2.675, "Rupees Two and Sixty Seven Paise Only"},
             {1.005, "Rupees One Only"},
             {19999999999.5,
              "Rupees Nineteen Hundred Ninety Nine Crore Ninety Nine Lakh Ninety Nine Thousand Nine "
              "Hundred Ninety Nine and Fifty Paise Only"},
             {-1179.99, "Minus Rupees One Thousand One Hundred Seventy Nine and Ninety Nine Paise Only"},
             {-0.4, "Minus Zero Rupees and Forty Paise Only"},
         })
        EXPECT_EQ(number_to_words_inr(c.amount), c.words) << c.amount;
}

// The inner speller handles one group and accepts values up to 1999, so the top group of a crore
// count can say Nineteen Hundred. Forty alone shows that no trailing space or empty piece is left
// when the units are zero.
TEST(AmountWords, InnerSpellerJoinsPiecesWithSingleSpaces) {
    EXPECT_EQ(convert_upto_999(7), "Seven");
    EXPECT_EQ(convert_upto_999(40), "Forty");
    EXPECT_EQ(convert_upto_999(999), "Nine Hundred Ninety Nine");
    EXPECT_EQ(convert_upto_999(1999), "Nineteen Hundred Ninety Nine");
}

// Any amount whose rounded total reaches twenty thousand crore on either side of zero must raise
// std::out_of_range instead of returning words. Infinity and NaN must be refused the same way.
TEST(AmountWords, RefusesWhatTheTablesCannotSpeak) {
    // 19,999,999,999.999 prints as 20,000,000,000.00.
    for (double amount : {20000000000.0, 19999999999.999, 1e300, -20000000000.0,
                          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(number_to_words_inr(amount), std::out_of_range) << amount;
    // The speller has no words for zero or for 2000 and above, so both ends of its range throw. A
    // caller spelling 1000 must therefore leave out its empty lower groups rather than pass them
    // in.
    EXPECT_THROW(convert_upto_999(2000), std::out_of_range);
    EXPECT_THROW(convert_upto_999(0), std::out_of_range);
}

namespace {

// The first page's text, every run of white space (line ends too) as one space.
std::string first_page_text(const std::string& pdf) {
    // The path is wrapped in single quotes for the shell that popen starts. Each embedded quote
    // becomes a closing quote, an escaped quote and a reopening quote, so a path with spaces or
    // quotes reaches pdftotext as one argument.
    std::string quoted = "'";
    for (char c : pdf) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // pclose is the deleter, so the pipe is closed and the child waited for even when an assertion
    // or exception leaves early. The options -f 1 -l 1 limit extraction to the first page, and the
    // final - sends the text to standard output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("pdftotext -f 1 -l 1 " + quoted + " -").c_str(), "r"),
                                               pclose);
    // A null handle means popen could not set up the pipe or start the shell.
    if (!pipe) throw std::runtime_error("cannot run pdftotext");
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, got);
    // Flattening lets the later searches match phrases that pdftotext breaks across lines or pads
    // with extra spaces.
    return flatten_whitespace(text);
}

}  // namespace

// Issued invoices printed through the API: the words under "Amount in Words:" state the printed total.
TEST(AmountWordsApi, PrintedInvoiceSpeaksItsExactTotal) {
    // Each test starts its own server and signs in as administrator once; that one token serves
    // every request in the loop.
    TestServer server;
    std::string admin = server.admin_token();
    // One printed invoice: the tax split it is drafted with, plus the total and words expected on
    // its first page. A positive igst marks the invoice as inter-state.
    struct Invoice {
        double subtotal, cgst, sgst, igst;
        const char* printed_total;
        const char* words;
    };
    // The totals are sums of doubles sent as JSON, so the words are checked against the rounded
    // figure actually printed. For example, 59501 plus 10710.18 must print 70,211.18 and be spoken
    // with eighteen paise.
    for (const Invoice& c : std::initializer_list<Invoice>{
             {999.99, 90, 90, 0, "₹ 1,179.99",
              "Rupees One Thousand One Hundred Seventy Nine and Ninety Nine Paise Only"},
             {10, 0.9, 0.9, 0, "₹ 11.80", "Rupees Eleven and Eighty Paise Only"},
             {59501, 0, 0, 10710.18, "₹ 70,211.18",
              "Rupees Seventy Thousand Two Hundred Eleven and Eighteen Paise Only"},
             {1000, 90, 90, 0, "₹ 1,180.00", "Rupees One Thousand One Hundred Eighty Only"},
         }) {
        SCOPED_TRACE(c.printed_total);
        // Only IGST rows are drafted as inter-state; they take a different customer state and tax
        // type from the CGST and SGST rows.
        bool inter_state = c.igst > 0;
        double tax = c.cgst + c.sgst + c.igst;
        // The body carries totals computed by the client: total_amount is the subtotal plus all
        // three tax parts, and a single line item holds the whole subtotal.
        Record body{{"doc_type", "invoice"},
                    {"customer_name", "Kapoor Family"},
                    {"customer_state", inter_state ? "Maharashtra" : "Delhi"},
                    {"tax_type", inter_state ? "IGST" : "CGST_SGST"},
                    {"gst_rate", 18},
                    {"subtotal", c.subtotal},
                    {"cgst_amount", c.cgst},
                    {"sgst_amount", c.sgst},
                    {"igst_amount", c.igst},
                    {"total_tax", tax},
                    {"total_amount", c.subtotal + tax},
                    {"items", Record::array({Record{{"description", "Household shifting"},
                                                    {"sac", "996511"},
                                                    {"qty", 1},
                                                    {"rate", c.subtotal},
                                                    {"amount", c.subtotal}}})}};
        // The test walks draft, issue and print in that order. Each step uses the administrator's
        // bearer token, and the later steps use the id returned by the draft.
        auto draft = server.post("/api/documents/draft", body, {bearer(admin)});
        ASSERT_EQ(draft.status, 200) << draft.body;
        Record id = draft.json()["document"]["id"];
        auto issued = server.post("/api/documents/issue", Record{{"doc_id", id}}, {bearer(admin)});
        ASSERT_EQ(issued.status, 200) << issued.body;
        auto printed = server.post("/api/documents/pdf", Record{{"doc_id", id}}, {bearer(admin)});
        ASSERT_EQ(printed.status, 200) << printed.body;

        // The text is read back from the PDF at the path the print step returns, so the check sees
        // what was actually rendered.
        std::string page = first_page_text(printed.json()["pdf_path"].get<std::string>());
        EXPECT_NE(page.find(std::string("Total Amount: ") + c.printed_total), std::string::npos) << page;
        // The space after Only makes the match end at a word boundary, so it fails if anything is
        // glued onto the words.
        EXPECT_NE(page.find(std::string("Amount in Words: ") + c.words + " "), std::string::npos) << page;
    }
}
