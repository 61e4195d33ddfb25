// Invoice numbers made by the pattern set in Settings: series by what the pattern makes distinct,
// the financial year form, never a number twice, and numbers filed in a return never recycled.
#include <gtest/gtest.h>

#include "api_fixture.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

class NumberPatterns : public ApiTest {
  protected:
    std::int64_t draft(const std::string& customer) {
        return ok("/api/documents/draft", invoice_body(customer, 1000))["document"]["id"];
    }
    std::string issue(std::int64_t id) {
        return ok("/api/documents/issue", Record{{"doc_id", id}})["document"]["doc_number"];
    }
    std::string issue_new(const std::string& customer) { return issue(draft(customer)); }
    void cancel(std::int64_t id) { ok("/api/documents/cancel", Record{{"doc_id", id}}); }
};

// The clock is set to 15 March 2026, which falls in the 2025-26 financial year (April to March),
// so the financial form writes the year as 2025-26 while the default pattern writes 2026.
TEST_F(NumberPatterns, OneSeriesPerWhatThePatternMakesDistinctRestartingInApril) {
    on(2026, 3, 15);
    EXPECT_EQ(issue_new("Kaveri Exports"), "Plovex/KAV/001/2026");  // the default, as always
    ok("/api/settings",
       Record{{"invoice_number_pattern", "INV/{seq:4}/{year}"}, {"number_year_form", "financial"}});
    // Without the customer prefix in the pattern, every customer shares one series.
    std::int64_t first = draft("Kaveri Exports");
    EXPECT_EQ(issue(first), "INV/0001/2025-26");
    EXPECT_EQ(issue_new("Sahyadri Foods"), "INV/0002/2025-26");
    cancel(first);
    // Cancelling the first invoice releases 0001, and the next issue takes that released number
    // rather than 0003.
    EXPECT_EQ(issue_new("Meera Iyer"), "INV/0001/2025-26");  // recycled within its series
    // Moving to 2 April crosses into the 2026-27 financial year, so the shared INV series starts
    // again at 0001.
    on(2026, 4, 2);
    EXPECT_EQ(issue_new("Kaveri Exports"), "INV/0001/2026-27");
    EXPECT_EQ(issue_new("Ravi Kumar"), "INV/0002/2026-27");
    // Back to the default: the first form's series carries on where it stood.
    ok("/api/settings", Record{{"invoice_number_pattern", ""}, {"number_year_form", "calendar"}});
    // The default KAV series stood at 001 from the first issue, so it goes on to 002; the INV
    // numbers issued in between did not touch it.
    EXPECT_EQ(issue_new("Kaveri Exports"), "Plovex/KAV/002/2026");
}

TEST_F(NumberPatterns, ANumberIsNeverGivenTwiceWhenPatternsMeet) {
    on(2026, 11, 10);
    ok("/api/settings", Record{{"invoice_number_pattern", "A{seq}"}});
    // Issues A1 through A11, one number per call, all to the same customer.
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(issue_new("Kaveri Exports"), "A" + std::to_string(i));
    // "A1{seq}" would make A11 first, which "A{seq}" already gave.
    ok("/api/settings", Record{{"invoice_number_pattern", "A1{seq}"}});
    // With "A1{seq}" the sequence value 1 would make A11, which is already taken, so it is passed
    // over and the value 2 gives A12.
    EXPECT_EQ(issue_new("Kaveri Exports"), "A12");
}

// Each refused body also carries a company phone, so the final check shows that a refused save
// stores none of its fields.
TEST_F(NumberPatterns, SettingsRefuseUnusablePatternsAndShowAnExample) {
    struct Refused {
        Record body;
        const char* error;
    } refused[] = {
        {Record{{"invoice_number_pattern", "INV/{year}"}},
         "The number pattern needs the sequence {seq}: without it numbers repeat"},
        {Record{{"invoice_number_pattern", "INV/{seq}/{seq}"}},
         "The number pattern may hold the sequence {seq} only once"},
        {Record{{"invoice_number_pattern", "INV/{month}/{seq}"}},
         "The number pattern has a part {month} it does not know: use {prefix}, {seq} (or {seq:3} for at "
         "least three "
         "digits) and {year}"},
        {Record{{"invoice_number_pattern", "INV/{seq"}},
         "The number pattern opens a part with \"{\" that it does not close with \"}\""},
        {Record{{"number_year_form", "fiscal"}},
         "The year in numbers is written as the calendar year (calendar) or the financial year (financial)"},
    };
    for (const auto& [body, error] : refused) {
        Record sent = body;
        sent["company_phones"] = "+91 11 0000 0000";
        auto reply = post("/api/settings", sent);
        EXPECT_EQ(reply.status, 400) << reply.body;
        EXPECT_EQ(reply.json()["error"], error);
    }
    EXPECT_NE(server.db().get_settings()["company_phones"], "+91 11 0000 0000");  // nothing stored

    on(2026, 11, 10);
    auto example = [&](const std::string& query) {
        auto reply = server.get("/api/settings/number-example?" + query, {bearer(admin)});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    };
    // An empty query shows the stored setting, which is still the default pattern with the
    // calendar year.
    Record first_form = example("");
    EXPECT_EQ(first_form["example"], "Plovex/KAV/001/2026");
    EXPECT_EQ(first_form["warnings"],
              Record::array(
                  {"Invoice numbers such as Plovex/KAV/001/2026 have 19 characters: GST allows at most 16, "
                   "so the GST return files refuse them"}));
    // The query is the percent-encoded pattern PX/{prefix}/{seq:3}/{year} with the financial year
    // form. November 2026 falls in 2026-27, and the result is 18 characters, still over the 16 of
    // the GST limit.
    Record short_form = example("pattern=PX%2F%7Bprefix%7D%2F%7Bseq%3A3%7D%2F%7Byear%7D&year_form=financial");
    EXPECT_EQ(short_form["example"], "PX/KAV/001/2026-27");
    EXPECT_EQ(short_form["warnings"].size(), 1u);
    // The decoded pattern is "INV {seq}". The space brings the character warning, and at 5
    // characters the number raises no length warning.
    Record spaced = example("pattern=INV%20%7Bseq%7D");
    EXPECT_EQ(spaced["example"], "INV 1");
    EXPECT_EQ(
        spaced["warnings"],
        Record::array({"Invoice numbers such as INV 1 hold characters other than letters, digits, \"/\" and "
                       "\"-\", which GST does not allow"}));
    // "{year}" has no {seq}, so the example route refuses it just as the save does.
    EXPECT_EQ(server.get("/api/settings/number-example?pattern=%7Byear%7D", {bearer(admin)}).status, 400);
    // Only an administrator may ask for an example; an employee token is refused.
    EXPECT_EQ(server.get("/api/settings/number-example", {bearer(server.employee_token())}).status, 403);
}

TEST_F(NumberPatterns, NumbersFiledInAReturnAreNotRecycled) {
    on(2026, 11, 10);
    ok("/api/settings", Record{{"invoice_number_pattern", "PX/{seq:3}/{year}"}});
    std::int64_t filed = draft("Kaveri Exports");
    EXPECT_EQ(issue(filed), "PX/001/2026");
    EXPECT_EQ(issue_new("Sahyadri Foods"), "PX/002/2026");
    // Exporting GSTR-1 for period 112026 (November 2026) files PX/001/2026 and PX/002/2026 in that
    // return.
    ok("/api/gst/gstr1/export", Record{{"period", "112026"}});
    on(2026, 12, 2);
    std::int64_t unfiled = draft("Meera Iyer");
    // PX/003/2026 is issued in December, after the export, so it is in no filed return.
    EXPECT_EQ(issue(unfiled), "PX/003/2026");
    cancel(filed);
    EXPECT_EQ(issue_new("Ravi Kumar"), "PX/004/2026");  // PX/001/2026 stays with its cancelled invoice
    cancel(unfiled);
    EXPECT_EQ(issue_new("Ravi Kumar"), "PX/003/2026");  // never filed: given again
}

}  // namespace
