// A month of a small office's books, entered through the API as the screens do, read back as an
// accountant would: the trial balance needs no balancing line, gross profit is sales less the
// direct costs, and the GST return's output tax agrees with the ledgers.
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Builds one voucher line as the vouchers route takes it, with the side given as "DR" or "CR".
Record line(const char* ledger, const char* side, double amount) {
    return Record{{"ledger_name", ledger}, {"type", side}, {"amount", amount}};
}

// Each test gets its own server and an admin token taken after the clock is fixed, so every
// document, expense and voucher falls inside the month that the GST summary later asks for.
class WholeBook : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin;

    void SetUp() override {
        set_clock([] { return utc_time(2026, 8, 10, 6); });
        admin = server.admin_token();
    }
    // Passing an empty function undoes the override from SetUp, so later tests do not run on this
    // fixed time.
    void TearDown() override { set_clock({}); }
    // Uses EXPECT rather than ASSERT, so a failed post is reported with its path and body and the
    // test goes on with whatever JSON came back.
    Record post(const std::string& path, const Record& body) {
        auto reply = server.post(path, body, {bearer(admin)});
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    Record get(const std::string& path) { return server.get(path, {bearer(admin)}).json(); }
    // Every voucher carries the same date, and its lines are moved into the body's array in the
    // order given.
    void voucher(const char* type, std::vector<Record> lines) {
        Record body{{"voucher_type", type}, {"date", "2026-08-12"}, {"lines", Record::array()}};
        for (auto& l : lines) body["lines"].push_back(std::move(l));
        post("/api/accounting/vouchers", body);
    }
};

}  // namespace

TEST_F(WholeBook, TenInvoicesThreeExpensesTwoPurchasesAReceiptAndADebitNote) {
    long long sales_paise = 0;
    for (int i = 0; i < 10; ++i) {
        // The subtotals run from 10000 up to 21110.50 in steps of 1234.50, so total sales are
        // 100000 + 1234.5 × 45 = 155552.50.
        double subtotal = 10000 + 1234.5 * i;
        Record body = invoice_body("Customer " + std::to_string(i), subtotal);
        // This holds for i = 0, 3, 6 and 9. For i = 3 the subtotal 13703.50 is 1370350 paise, and
        // 18% of that rounds to 246663 paise, giving IGST 2466.63 and a total of 16170.13.
        if (i % 3 == 0) {  // inter-state: IGST at the full rate
            long long base = std::llround(subtotal * 100);
            long long tax = std::llround(static_cast<double>(base) * 18 / 100.0);
            body["customer_state"] = "Maharashtra";
            body["tax_type"] = "IGST";
            body["cgst_amount"] = 0;
            body["sgst_amount"] = 0;
            body["igst_amount"] = static_cast<double>(tax) / 100;
            body["total_tax"] = static_cast<double>(tax) / 100;
            body["total_amount"] = static_cast<double>(base + tax) / 100;
        }
        // Sales are summed in whole paise, so that the comparison at the income line below is
        // exact and not thrown off by adding doubles.
        sales_paise += std::llround(subtotal * 100);
        Record draft = post("/api/documents/draft", body)["document"];
        post("/api/documents/issue", Record{{"doc_id", draft["id"]}});
    }
    post("/api/expenses", Record{{"amount", 2500}, {"category", "Transport / Fuel"}});
    post("/api/expenses", Record{{"amount", 1800.75}, {"category", "Labour"}, {"paid_from", "HDFC Bank"}});
    post("/api/expenses", Record{{"amount", 30000},
                                 {"category", "Rent"},
                                 {"paid_from", "Bank of Baroda"},
                                 {"expense_ledger", "Office Rent"}});
    // Each purchase balances: 20000 + 3600 = 23600, and 5000 + 450 + 450 = 5900.
    voucher("PURCHASE", {line("Truck Freight & Fuel", "DR", 20000), line("GST Input - IGST", "DR", 3600),
                         line("Apex Trucking Logistics", "CR", 23600)});
    voucher("PURCHASE",
            {line("Packing Materials", "DR", 5000), line("GST Input - CGST", "DR", 450),
             line("GST Input - SGST", "DR", 450), line("SafePack Packaging Supplies", "CR", 5900)});
    voucher("RECEIPT", {line("HDFC Bank", "DR", 11800), line("Accounts Receivable", "CR", 11800)});
    // The debit note takes back 2000 of freight and 360 of IGST, which leaves input IGST at 3600 −
    // 360 = 3240. Input tax credit is then 3240 + 450 + 450 = 4140.
    voucher("DEBIT_NOTE", {line("Apex Trucking Logistics", "DR", 2360),
                           line("Truck Freight & Fuel", "CR", 2000), line("GST Input - IGST", "CR", 360)});

    Record balance = get("/api/accounting/trial-balance")["trial_balance"];
    // Any "Diff. in Opening Balances" ledger would mean the books had to be forced to balance; its
    // absence together with equal totals shows that the entries balance by themselves.
    for (const auto& group : balance["groups"])
        for (const auto& ledger : group["ledgers"]) EXPECT_NE(ledger["name"], "Diff. in Opening Balances");
    EXPECT_EQ(balance["grand_total_debit"], balance["grand_total_credit"]);

    // Sales less freight (20,000 less the 2,000 returned), packing 5,000 and the two direct expenses;
    // the rent is an indirect expense.
    Record pnl = get("/api/accounting/pnl")["pnl"];
    // 18000 + 5000 + 2500 + 1800.75 = 27300.75, so gross profit is 155552.50 − 27300.75 =
    // 128251.75, and net profit after the rent is 98251.75.
    double direct_costs = 20000 - 2000 + 5000 + 2500 + 1800.75;
    EXPECT_EQ(pnl["total_direct_income"], static_cast<double>(sales_paise) / 100);
    EXPECT_EQ(pnl["gross_profit"], static_cast<double>(sales_paise) / 100 - direct_costs);
    EXPECT_EQ(pnl["total_indirect_expense"], 30000.0);
    EXPECT_EQ(pnl["net_profit"], static_cast<double>(sales_paise) / 100 - direct_costs - 30000);
    Record sheet = get("/api/accounting/balance-sheet")["balance_sheet"];
    EXPECT_EQ(sheet["total_assets"], sheet["total_liabilities"]);
    for (const auto& item : sheet["liabilities"]) EXPECT_NE(item["name"], "Diff. in Opening Balances");

    Record gst = get("/api/accounting/gst-summary?start_date=2026-08-01&end_date=2026-08-31")["gst_summary"];
    // A zero difference and an empty list of documents mean that every invoice's output tax was
    // found in the ledgers.
    EXPECT_EQ(gst["reconciliation"]["difference"], 0.0);
    EXPECT_TRUE(gst["reconciliation"]["documents"].empty());
    EXPECT_EQ(gst["reconciliation"]["output_by_ledgers"], gst["reconciliation"]["output_by_invoices"]);
    EXPECT_EQ(gst["input_igst"], 3240.0);
    EXPECT_EQ(gst["input_cgst"], 450.0);
    EXPECT_EQ(gst["total_input_itc"], 4140.0);
    EXPECT_EQ(gst["net_gst_payable"], gst["total_output_gst"].get<double>() - 4140.0);
}
