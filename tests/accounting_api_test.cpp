// The accounting API: gates, defaults, reply keys and log lines.
#include <gtest/gtest.h>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/json_text.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// gtest builds a fresh fixture for every test, so each test runs against its own TestServer and
// its own books. `get` expects status 200 and returns the parsed body. `post` sends the
// administrator's token unless another is given.
class AccountingApi : public ::testing::Test {
  protected:
    TestServer server;
    // The tokens are taken in member order, after `server` is built, so `server` must stay
    // declared above them.
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();
    Record get(const std::string& target) {
        auto reply = server.get(target, {bearer(admin)});
        EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
        return reply.json();
    }
    // An empty token means the administrator, so this helper cannot send an unauthenticated
    // request; the tests call `server.post` directly for that.
    HttpResult post(const std::string& path, const Record& body, const std::string& token = "") {
        return server.post(path, body, {bearer(token.empty() ? admin : token)});
    }
};

}  // namespace

TEST_F(AccountingApi, EveryRouteIsForAdministratorsOnly) {
    // For each reading route, an employee's token gets the administrators-only message and no
    // token gets "Not authenticated". The changing routes below answer "Authentication required"
    // instead, so the two lists check different wordings.
    for (const char* path :
         {"/api/accounting/groups", "/api/accounting/ledgers", "/api/accounting/cost-centers",
          "/api/accounting/vouchers", "/api/accounting/daybook", "/api/accounting/ledger-statement",
          "/api/accounting/trial-balance", "/api/accounting/pnl", "/api/accounting/balance-sheet",
          "/api/accounting/cash-bank-books", "/api/accounting/aging", "/api/accounting/gst-summary",
          "/api/accounting/brs", "/api/accounting/export/tally-masters", "/api/accounting/export/csv",
          "/api/accounting/import/tally-xml/progress"}) {
        EXPECT_EQ(server.get(path, {bearer(employee)}).json()["error"],
                  "Access forbidden: Administrator privileges required.")
            << path;
        EXPECT_EQ(server.get(path).json()["error"], "Not authenticated") << path;
    }
    for (const char* path :
         {"/api/accounting/groups", "/api/accounting/vouchers", "/api/accounting/brs/reconcile",
          "/api/accounting/import/tally-xml", "/api/accounting/export/excel"}) {
        // Changing routes are checked by status for the employee (403) and by message for the
        // missing token.
        EXPECT_EQ(post(path, Record::object(), employee).status, 403) << path;
        EXPECT_EQ(server.post(path, Record::object()).json()["error"], "Authentication required") << path;
    }
}

TEST_F(AccountingApi, ReadingRoutesAndDefaults) {
    // The counts are those of the books a fresh TestServer starts with, before any voucher is
    // posted.
    EXPECT_EQ(get("/api/accounting/groups")["groups"].size(), 32u);
    EXPECT_EQ(get("/api/accounting/ledgers?q=gst")["ledgers"].size(), 6u);
    // Names in the query are sent percent-encoded, and an empty `q` is sent alongside `group`.
    EXPECT_EQ(get("/api/accounting/ledgers?group=Bank%20Accounts&q=")["ledgers"].size(), 2u);
    EXPECT_EQ(get("/api/accounting/cost-centers")["cost_centers"].size(), 4u);
    EXPECT_EQ(get("/api/accounting/aging")["aging"]["type"], "Receivables Aging");
    EXPECT_EQ(get("/api/accounting/aging?type=payables")["aging"]["type"], "Payables Aging");
    EXPECT_EQ(get("/api/accounting/brs")["brs"]["bank_ledger"], "Bank of Baroda");
    // "Cash in Hand" is asked for and the statement names the ledger "Cash", so a ledger is found
    // by its alias.
    EXPECT_EQ(get("/api/accounting/ledger-statement?ledger=Cash%20in%20Hand")["statement"]["ledger"]["name"],
              "Cash");
    // With no ledger asked for, the reply is still 200, with an empty `ledger_name`.
    EXPECT_EQ(get("/api/accounting/ledger-statement")["statement"]["ledger_name"], "");
    // With no vouchers yet, debits and assets are both 775000 and net profit is zero.
    EXPECT_EQ(get("/api/accounting/trial-balance")["trial_balance"]["grand_total_debit"], 775000.0);
    EXPECT_EQ(get("/api/accounting/balance-sheet")["balance_sheet"]["total_assets"], 775000.0);
    EXPECT_EQ(get("/api/accounting/pnl")["pnl"]["net_profit"], 0.0);
    EXPECT_EQ(get("/api/accounting/cash-bank-books")["books"]["accounts"].size(), 3u);
    EXPECT_TRUE(
        get("/api/accounting/gst-summary?start_date=2026-01-01")["gst_summary"]["outward_b2b"].empty());
    Record progress = get("/api/accounting/import/tally-xml/progress");  // no import running
    EXPECT_EQ(progress["running"], false);
    // With no import running, the progress counters are equal.
    EXPECT_EQ(progress["vouchers_done"], progress["vouchers_total"]);
    // An unknown path under the accounting routes answers 404 even for an administrator.
    EXPECT_EQ(server.get("/api/accounting/nothing-here", {bearer(admin)}).status, 404);
}

TEST_F(AccountingApi, ChangingRoutesWithTheirLogLines) {
    Record group =
        post("/api/accounting/groups", Record{{"name", "Vendors"}, {"category", "Liability"}}).json();
    EXPECT_EQ(group["group"]["name"], "Vendors");
    EXPECT_EQ(server.db().get_activity_log("create_account_group", 1)[0]["detail"],
              "Created account group Vendors");
    // "Liability" was accepted above, but "asset" in lower case is refused.
    EXPECT_EQ(post("/api/accounting/groups", Record{{"name", "X"}, {"category", "asset"}}).json()["error"],
              "Invalid group category");

    post("/api/accounting/ledgers", Record{{"name", "Movers Co"}, {"group_name", "Vendors"}});
    EXPECT_EQ(server.db().get_activity_log("save_ledger", 1)[0]["detail"],
              "Saved ledger Movers Co (Vendors)");
    post("/api/accounting/cost-centers", Record{{"code", "job-x"}, {"name", "Job X"}});
    // The code is sent as "job-x" and logged as "JOB-X".
    EXPECT_EQ(server.db().get_activity_log("save_cost_center", 1)[0]["detail"], "Saved cost center JOB-X");

    Record voucher =
        post("/api/accounting/vouchers",
             Record{{"voucher_type", "payment"},
                    {"lines", Record::array(
                                  {Record{{"ledger_name", "Office Rent"}, {"type", "DR"}, {"amount", 1000}},
                                   Record{{"ledger_name", "HDFC Bank"}, {"type", "CR"}, {"amount", 1000}}})}})
            .json()["voucher"];
    EXPECT_EQ(voucher["lines"].size(), 2u);
    // An empty list of lines is refused with the double-entry message.
    EXPECT_EQ(post("/api/accounting/vouchers", Record{{"lines", Record::array()}}).json()["error"],
              "A double-entry voucher must contain at least two ledger lines");
    EXPECT_EQ(get("/api/accounting/daybook")["daybook"].size(), 1u);
    EXPECT_TRUE(get("/api/accounting/trial-balance")["trial_balance"]["is_balanced"]);

    auto missing_id = post("/api/accounting/brs/reconcile", Record::object());
    EXPECT_EQ(missing_id.status, 400);
    // A null bank is refused by the table, and nothing is marked cleared.
    auto no_bank = post("/api/accounting/brs/reconcile",
                        Record{{"voucher_id", voucher["id"]}, {"bank_ledger", nullptr}});
    EXPECT_EQ(no_bank.status, 400);
    EXPECT_EQ(no_bank.json()["error"], "NOT NULL constraint failed: bank_reconciliations.bank_ledger");
    // After the two refused reconciliations the payment is still unpresented, which shows the
    // refused calls marked nothing cleared.
    EXPECT_EQ(get("/api/accounting/brs?bank=HDFC%20Bank")["brs"]["unpresented_cheques"].size(), 1u);
    Record result = post("/api/accounting/brs/reconcile",
                         Record{{"voucher_id", voucher["id"]}, {"bank_ledger", "HDFC Bank"}})
                        .json()["result"];
    std::string today = local_date_text(now_utc());
    EXPECT_EQ(result["clearance_date"], today);
    EXPECT_EQ(server.db().get_activity_log("reconcile_bank", 1)[0]["detail"],
              "Reconciled voucher #" + voucher["id"].dump() + " on " + today);
    // After clearing, the bank-statement balance is 249000, once the cleared payment of 1000 is
    // counted.
    EXPECT_EQ(get("/api/accounting/brs?bank=HDFC%20Bank")["brs"]["balance_as_per_bank_statement"], 249000.0);
}

// The statement's reply is written row by row; it must be, byte for byte, the text of the
// statement's record: quotes, backslashes, Devanagari, paise, credits past the opening balance,
// a period, a ledger named by its alias and a name that is no ledger.
TEST_F(AccountingApi, LedgerStatementReplyIsTheRecordsTextWordForWord) {
    // The amounts test paise (1234.56), a tenth of a rupee (0.1) and a large sum. The narrations
    // carry a quote, a backslash, Devanagari and a tab, so that JSON escaping is exercised.
    const std::pair<double, const char*> payments[] = {
        {1234.56, "Rent \"June\" \\ कार्यालय"}, {0.1, "Tea"}, {987654.32, "Advance\tto landlord"}};
    for (const auto& [amount, narration] : payments)
        ASSERT_EQ(
            post("/api/accounting/vouchers",
                 Record{{"voucher_type", "payment"},
                        {"narration", narration},
                        {"lines",
                         Record::array(
                             {Record{{"ledger_name", "Office Rent"}, {"type", "DR"}, {"amount", amount}},
                              Record{{"ledger_name", "Cash"}, {"type", "CR"}, {"amount", amount}}})}})
                .status,
            200);
    std::string today = local_date_text(now_utc());
    struct Case {
        std::string ledger, start, end;
    };
    // The cases are: the whole book of Cash; the alias for a one-day period; a start date only; an
    // end date before every payment; and a name that is no ledger.
    for (const Case& asked :
         {Case{"Cash", "", ""}, Case{"Cash in Hand", today, today}, Case{"Office Rent", today, ""},
          Case{"Cash", "", "2001-01-01"}, Case{"No Such Ledger", "", ""}}) {
        // The expected text is built by calling `AccountingManager` directly on the same database,
        // wrapped as the route's reply and serialised with `to_json_text`. The route's body must
        // match it byte for byte.
        Record statement =
            AccountingManager(server.db()).get_ledger_statement(Record(asked.ledger), asked.start, asked.end);
        std::string ledger = asked.ledger;
        // Only spaces are percent-encoded, which is enough for these ledger names.
        for (std::size_t at; (at = ledger.find(' ')) != std::string::npos;) ledger.replace(at, 1, "%20");
        std::string target = "/api/accounting/ledger-statement?ledger=" + ledger +
                             "&start_date=" + asked.start + "&end_date=" + asked.end;
        auto reply = server.get(target, {bearer(admin)});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.body, to_json_text(Record{{"ok", true}, {"statement", statement}})) << target;
    }
    Record cash = get("/api/accounting/ledger-statement?ledger=Cash")["statement"];
    EXPECT_EQ(cash["transactions"].size(), 3u);
    // The three payments total 988888.98 from Cash, which leaves a closing balance on the credit
    // side.
    EXPECT_EQ(cash["closing_balance_type"], "Cr");  // more paid out than the opening cash
}
