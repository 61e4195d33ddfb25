// Vouchers, the day book, ledger statements, the statements, aging, GST and bank reconciliation.
#include <gtest/gtest.h>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Builds one voucher line. The amount is a Record rather than a double so that cases can pass
// strings, null, arrays or numbers and reach the manager's own parsing.
Record line(const std::string& ledger, const std::string& side, Record amount) {
    return Record{{"ledger_name", ledger}, {"type", side}, {"amount", std::move(amount)}};
}

// Wraps the lines into a voucher payload under "lines" in the order given. An empty vector yields
// an empty "lines" array, which the bogus-type case relies on.
Record voucher(const std::string& type, std::vector<Record> lines) {
    Record data{{"voucher_type", type}, {"lines", Record::array()}};
    for (auto& l : lines) data["lines"].push_back(std::move(l));
    return data;
}

// Fixture for these tests, with a fresh temporary directory, database, key vault and accounting
// manager per test. Members initialize in declaration order, so the directory exists before the
// environment override, database and vault point into it, and `books` is built after the `db` it
// is constructed from.
class Books : public ::testing::Test {
  protected:
    TempDir dir;
    // Points XDG_CONFIG_HOME into the temporary directory before `db` and `vault` are constructed
    // below it.
    EnvOverride env{{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}}};
    // The database file lives in the temporary directory. The callback ignores its argument and
    // returns the same password each time, which lets a second Database reopen the same file
    // later.
    Database db{(dir.path() / "plovex.db").string(),
                [](const std::string&) { return std::string("password1"); }};
    KeyVault vault{dir.path() / "keys"};
    AccountingManager books{db};

    // Hands `set_clock` an empty function after each test so that a moment pinned by `at` or by a
    // test body is not left in place.
    void TearDown() override { set_clock({}); }
    // Pins the clock at 12:00 UTC on the given day. Noon keeps the calendar date unchanged in any
    // zone less than twelve hours from UTC, so with TZ set to UTC, `at(2026, 3, 1)` makes vouchers
    // dated "2026-03-01".
    void at(int year, int month, int day) {
        TimePoint moment = utc_time(year, month, day, 12);
        set_clock([moment] { return moment; });
    }
    // Returns the exception text, or "(accepted)" if no exception is thrown. An accepted payload
    // really is posted, so the row counts that follow a batch of refusals would expose it.
    std::string refused(const Record& data) {
        try {
            books.create_voucher(data, "admin");
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "(accepted)";
    }
    // An invoice whose figures pass the checks at issue: one line of the subtotal unless the
    // extra members bring lines, GST at the rate the taxes give, IGST to another state.
    Record invoice(const std::string& customer, double subtotal, double cgst, double sgst, double igst = 0,
                   Record extra = Record::object()) {
        // Saves the draft and issues it with the fixture's vault. The returned record is the
        // issued document, carrying its id, doc_number, issued_at and status.
        return db.issue_document(invoice_draft(customer, subtotal, cgst, sgst, igst, std::move(extra)), vault,
                                 "admin");
    }
    // Derives every figure from the three taxes. For example, (1000, 90, 90) gives total_tax 180,
    // total_amount 1180 and gst_rate 18, with a single item of qty 1 at 1000.
    std::int64_t invoice_draft(const std::string& customer, double subtotal, double cgst, double sgst,
                               double igst = 0, Record extra = Record::object()) {
        double tax = cgst + sgst + igst;
        Record doc{{"customer_name", customer},
                   {"subtotal", subtotal},
                   {"cgst_amount", cgst},
                   {"sgst_amount", sgst},
                   {"igst_amount", igst},
                   {"total_tax", tax},
                   {"total_amount", subtotal + tax},
                   {"gst_rate", tax / subtotal * 100},
                   {"tax_type", igst > 0 ? "IGST" : "CGST_SGST"},
                   {"items", Record::array({Record{{"qty", 1}, {"rate", subtotal}, {"amount", subtotal}}})}};
        // A state is set only for IGST drafts. A CGST/SGST draft carries no customer_state unless
        // `extra` supplies one.
        if (igst > 0) doc["customer_state"] = "Maharashtra";
        // Extra members overwrite the defaults key by key, so a caller can replace "items" or
        // "customer_state" (the GST tests do both) while the subtotal and taxes stay as computed
        // above.
        for (auto& [key, value] : extra.items()) doc[key] = value;
        // `save_draft` returns something that is dereferenced before indexing; the draft's numeric
        // id is what callers get back.
        return (*db.save_draft(doc, "admin"))["id"].get<std::int64_t>();
    }
    // Runs one SQL statement inside `db.run` and reads its scalar as a 64-bit integer. It is meant
    // for COUNT(*) queries that yield exactly one number.
    std::int64_t count(const std::string& sql) {
        return db.run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
    }
    // Returns the first trial-balance group with that exact name, or a null Record when none
    // matches, so a missing group fails the later indexing.
    Record block(const Record& balance, const std::string& name) {
        for (const auto& group : balance["groups"])
            if (group["group_name"] == name) return group;
        return nullptr;
    }
};

}  // namespace

// Each payload trips a different check, and the expected texts show the order of the checks. Line
// count and shape come before side and amount, amount before ledger name, the DR/CR mix and
// balance before ledger existence, and ledger existence last.
TEST_F(Books, VoucherValidationMessagesInOrder) {
    struct Case {
        Record data;
        std::string message;
    };
    // Note the two amount cases: -0.00001 is refused as not strictly positive before any rounding,
    // while 0.001 against 0.004 passes the positivity and balance checks and is refused only
    // because the voucher total comes to zero.
    std::vector<Case> cases = {
        {voucher("bogus", {}),
         "Invalid voucher type: BOGUS. Must be one of: ('SALES', 'PURCHASE', 'RECEIPT', 'PAYMENT', 'CONTRA', "
         "'JOURNAL', "
         "'DEBIT_NOTE', 'CREDIT_NOTE')"},
        {voucher("journal", {Record("not a line")}),
         "A double-entry voucher must contain at least two ledger lines"},
        {voucher("journal", {Record(5), line("Cash", "CR", 1)}), "Line 1: Line must be a dictionary"},
        {voucher("journal", {line("Cash", "DR", 1), line("Cash", "XX", 1)}),
         "Line 2: Invalid voucher side 'XX'. Must be strictly 'DR' or 'CR'"},
        {voucher("journal", {line("Cash", "DR", "abc"), line("Cash", "CR", 1)}),
         "Line 1: Amount must be a valid number, got 'abc'"},
        {voucher("journal", {line("Cash", "DR", nullptr), line("Cash", "CR", 1)}),
         "Line 1: Amount must be a valid number, got None"},
        {voucher("journal", {line("Cash", "DR", Record::array({1})), line("Cash", "CR", 1)}),
         "Line 1: Amount must be a valid number, got [1]"},
        {voucher("journal", {line("Cash", "DR", -5), line("Cash", "CR", 1)}),
         "Line 1: Voucher line amount must be a strictly positive finite number, got -5.0"},
        {voucher("journal", {line("Cash", "DR", "inf"), line("Cash", "CR", 1)}),
         "Line 1: Voucher line amount must be a strictly positive finite number, got inf"},
        {voucher("journal", {line("Cash", "DR", -0.00001), line("Cash", "CR", 1)}),
         "Line 1: Voucher line amount must be a strictly positive finite number, got -1e-05"},
        {voucher("journal", {line(" ", "DR", 1), line("Cash", "CR", 1)}), "Line 1: Ledger name is required"},
        {voucher("journal", {line("Cash", "DR", 1), line("HDFC Bank", "DR", 1)}),
         "A double-entry voucher must contain at least one Debit (DR) and one Credit (CR) line"},
        {voucher("journal", {line("Cash", "DR", 1.01), line("HDFC Bank", "CR", 1.00)}),
         "Unbalanced voucher: Total Debits (₹1.01) != Total Credits (₹1.00)"},
        {voucher("journal", {line("Cash", "DR", 100.00), line("HDFC Bank", "CR", 99.99)}),
         "Unbalanced voucher: Total Debits (₹100.00) != Total Credits (₹99.99)"},
        {voucher("journal", {line("Cash", "DR", 0.001), line("HDFC Bank", "CR", 0.004)}),
         "Voucher amount must be greater than zero"},
        {voucher("journal", {line("Nowhere", "DR", 5), line("HDFC Bank", "CR", 5)}),
         "Ledger 'Nowhere' does not exist in chart of accounts"},
    };
    // Every case must be refused, and the counts afterwards show that a refused voucher leaves no
    // voucher row and no ledger entry behind.
    for (const auto& c : cases) EXPECT_EQ(refused(c.data), c.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 0);

    // Deactivates a seeded ledger directly in SQL, so the inactive-ledger refusal is reached by a
    // voucher that is otherwise valid.
    db.run([](Connection& c) {
        c.execute("UPDATE chart_of_accounts SET is_active = 0 WHERE name = 'Bank Charges'");
    });
    EXPECT_EQ(refused(voucher("journal", {line("Bank Charges", "DR", 5), line("Cash", "CR", 5)})),
              "Ledger 'Bank Charges' is inactive");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
}

// Pins 1 March 2026, so the voucher date and the year inside the voucher number both come from the
// clock.
TEST_F(Books, VoucherAmountsRoundingAliasesAndNumbers) {
    at(2026, 3, 1);
    // The side " dr " is accepted and stored as "DR", and the amount string "100" is parsed.
    // 100.004 against 100 balances once compared to the paisa, so the voucher is posted.
    Record first = books.create_voucher(
        voucher("journal", {line("Cash", " dr ", 100.004), line("HDFC Bank", "CR", "100")}), "admin");
    EXPECT_EQ(first["voucher_number"], "JOURNAL-2026-0001");
    // The line keeps 100.004 as entered, while the voucher total and the ledger debit are the
    // rounded 100.0.
    EXPECT_EQ(first["total_amount"], 100.0);
    EXPECT_EQ(first["narration"], "Journal voucher");
    EXPECT_EQ(first["date"], "2026-03-01");
    EXPECT_EQ(first["lines"][0]["amount"], 100.004);
    EXPECT_EQ(first["lines"][0]["type"], "DR");
    EXPECT_EQ(first["lines"][0]["particulars"], "");
    // Index 1 of the full entry list is the posting that carries this voucher's Cash debit.
    auto postings = db.get_ledger_entries();
    EXPECT_EQ(postings[1]["debit"], 100.0);
    EXPECT_EQ(postings[1]["doc_number"], "JOURNAL-2026-0001");  // no reference: the voucher number
    EXPECT_EQ(postings[1]["description"], "JOURNAL: Journal voucher");
    EXPECT_EQ(db.get_activity_log("create_voucher", 1)[0]["detail"],
              "Created JOURNAL #JOURNAL-2026-0001 for ₹100.00");

    // Books balance to the paisa: a voucher a paisa out is refused, not posted unbalanced.
    EXPECT_EQ(refused(voucher("JOURNAL", {line("Cash", "DR", 10.01), line("HDFC Bank", "CR", 10.00)})),
              "Unbalanced voucher: Total Debits (₹10.01) != Total Credits (₹10.00)");
    // Only the first journal exists, so the refused voucher above took neither a row nor a number.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE voucher_type = 'JOURNAL'"), 1);

    // Both ledgers are given by alternative names. The stored lines carry the chart names, as "GST
    // Output - CGST" shows below.
    Record data = voucher("debit_note", {line("CGST Payable", "DR", 18), line("Cash in Hand", "CR", 18)});
    data["reference_no"] = "BILL-7";
    // A voucher-level cost center is copied onto the lines. The second line is checked to show it
    // is not kept on the first line only.
    data["cost_center_code"] = "JOB-2026-DEL-MUM";
    Record note = books.create_voucher(data, "admin");
    EXPECT_EQ(note["voucher_number"], "DEBIT_NOTE-2026-0001");
    // The default narration is built from the type with each underscore-separated word
    // capitalised, giving "Debit_Note voucher" for DEBIT_NOTE.
    EXPECT_EQ(note["narration"], "Debit_Note voucher");
    EXPECT_EQ(note["lines"][0]["ledger_name"], "GST Output - CGST");
    EXPECT_EQ(note["lines"][1]["cost_center_code"], "JOB-2026-DEL-MUM");
    // With a reference_no, the postings carry it as doc_number. Without one, as in the first
    // journal, they carry the voucher number.
    EXPECT_EQ(db.get_ledger_entries(1)[0]["doc_number"], "BILL-7");

    // Sales numbers count the vouchers of issued invoices, and go on across years.
    for (int i = 0; i < 3; ++i) invoice("Sharma Logistics", 1000, 90, 90);
    EXPECT_EQ(books.create_voucher(voucher("sales", {line("Accounts Receivable", "DR", 5),
                                                     line("Relocation Income", "CR", 5)}),
                                   "admin")["voucher_number"],
              "SALES-2026-0004");
    // The new year changes only the year part of the number. The counter goes on from 0004 to 0005
    // instead of starting over.
    at(2027, 1, 2);
    EXPECT_EQ(books.create_voucher(voucher("sales", {line("Accounts Receivable", "DR", 5),
                                                     line("Relocation Income", "CR", 5)}),
                                   "admin")["voucher_number"],
              "SALES-2027-0005");
    // After direct vouchers, invoice vouchers and a change of year, the ledger chain must still
    // verify.
    EXPECT_TRUE(db.verify_ledger_integrity().is_valid);
}

TEST_F(Books, ListingsAndDayBook) {
    // Two of the four payments share 2 March, which tests how the listing and the day book order
    // vouchers dated the same day.
    for (const char* date : {"2026-03-01", "2026-03-02", "2026-03-02", "2026-03-05"}) {
        Record data = voucher("payment", {line("Office Rent", "DR", 100), line("Cash", "CR", 100)});
        data["date"] = date;
        books.create_voucher(data, "admin");
    }
    books.create_voucher(voucher("receipt", {line("Cash", "DR", 7), line("Accounts Receivable", "CR", 7)}),
                         "admin");
    // Type filtering ignores case but not surrounding spaces: " payment" matches nothing.
    EXPECT_EQ(books.get_vouchers("payment").size(), 4u);
    EXPECT_EQ(books.get_vouchers(" payment").size(), 0u);
    // The date range includes both ends, so 2 to 5 March gives three payments, listed newest date
    // first.
    auto newest_first = books.get_vouchers("PAYMENT", "2026-03-02", "2026-03-05");
    ASSERT_EQ(newest_first.size(), 3u);
    EXPECT_EQ(newest_first[0]["date"], "2026-03-05");
    // The two 2 March vouchers tie on date, and the newer (higher id) one comes first.
    EXPECT_GT(newest_first[1]["id"], newest_first[2]["id"]);
    EXPECT_EQ(newest_first[0]["lines"].size(), 2u);
    // Given a day, the day book returns only that day's vouchers, oldest id first, even within a
    // year-long range.
    auto day = books.get_daybook("2026-03-02", "2026-01-01", "2026-12-31");
    ASSERT_EQ(day.size(), 2u);
    EXPECT_LT(day[0]["id"], day[1]["id"]);
    // An empty day falls back to the range, and no arguments at all return all five vouchers,
    // including the clock-dated receipt.
    EXPECT_EQ(books.get_daybook("", "2026-03-01", "2026-03-02").size(), 3u);
    EXPECT_EQ(books.get_daybook().size(), 5u);
    // An unknown id yields an empty or false result instead of throwing.
    EXPECT_FALSE(books.get_voucher_by_id(999));
}

// Pins two posting days. Cash opens at 25000, so the balance goes 25000 − 100 = 24900 after the
// payment, then 24900 + 40 = 24940 after the receipt.
TEST_F(Books, LedgerStatementsByPostingTime) {
    at(2026, 3, 1);
    books.create_voucher(voucher("payment", {line("Office Rent", "DR", 100), line("Cash", "CR", 100)}),
                         "admin");
    at(2026, 3, 10);
    books.create_voucher(voucher("receipt", {line("Cash", "DR", 40), line("Accounts Receivable", "CR", 40)}),
                         "admin");
    // A name with a leading space and an alternative spelling still resolves to the chart ledger
    // "Cash".
    Record statement = books.get_ledger_statement(Record(" Cash in Hand"));
    EXPECT_EQ(statement["ledger"]["name"], "Cash");
    EXPECT_EQ(statement["opening_balance"], 25000.0);
    EXPECT_EQ(statement["closing_balance"], 24940.0);
    EXPECT_EQ(statement["closing_balance_type"], "Dr");
    EXPECT_EQ(statement["total_debit"], 40.0);
    EXPECT_EQ(statement["total_credit"], 100.0);
    ASSERT_EQ(statement["transactions"].size(), 2u);
    EXPECT_EQ(statement["transactions"][0]["timestamp"], "2026-03-01");
    EXPECT_EQ(statement["transactions"][0]["balance"], 24900.0);
    // "entries" repeats "transactions" in the statement record.
    EXPECT_EQ(statement["entries"], statement["transactions"]);
    // A period still opens with the master opening balance.
    Record period = books.get_ledger_statement(Record("Cash"), "2026-03-05", "2026-03-10");
    EXPECT_EQ(period["transactions"].size(), 1u);
    EXPECT_EQ(period["closing_balance"], 25040.0);
    // An empty start date with an end of 9 March leaves only the 1 March payment.
    EXPECT_EQ(books.get_ledger_statement(Record("Cash"), "", "2026-03-09")["transactions"].size(), 1u);
    Record capital = books.get_ledger_statement(Record("Owner's Capital"));
    EXPECT_EQ(capital["closing_balance_type"], "Cr");
    // An unknown ledger gets a minimal record that echoes the name exactly as passed, spaces
    // included, with zero balances and no transactions.
    EXPECT_EQ(books.get_ledger_statement(Record(" Nobody ")), (Record{{"ledger_name", " Nobody "},
                                                                      {"opening_balance", 0.0},
                                                                      {"closing_balance", 0.0},
                                                                      {"transactions", Record::array()}}));
}

// The expected order is asset groups, then expense groups, then income groups, then capital and
// liabilities, each run sorted by name.
TEST_F(Books, FreshTrialBalanceAndStatements) {
    Record balance = books.get_trial_balance();
    std::vector<std::string> names;
    for (const auto& group : balance["groups"]) names.push_back(group["group_name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Bank Accounts",
                                               "Cash-in-hand",
                                               "Sundry Debtors",
                                               "Administrative Expenses",
                                               "Bank Charges & Interest",
                                               "Direct Expenses",
                                               "Loading & Labor Porterage",
                                               "Office Rent & Maintenance",
                                               "Packing Material Costs",
                                               "Staff Salaries & Welfare",
                                               "Toll Taxes & Interstate Permits",
                                               "Transit Insurance",
                                               "Truck Freight & Fuel",
                                               "Freight & Transit Income",
                                               "Packing & Handling Income",
                                               "Relocation Service Revenue",
                                               "Warehousing & Storage Income",
                                               "Capital Account",
                                               "Duties & Taxes",
                                               "Sundry Creditors"}));
    // With nothing posted, the totals are the seeded opening balances: Bank of Baroda 500000, HDFC
    // Bank 250000 and Cash 25000 make 775000. The result names its credit total both
    // "total_credit" and "grand_total_credit".
    EXPECT_EQ(balance["grand_total_debit"], 775000.0);
    EXPECT_EQ(balance["total_credit"], 775000.0);
    EXPECT_TRUE(balance["is_balanced"]);
    // Ledgers within a group are listed by name, which puts the CGST input ledger first among the
    // duties.
    EXPECT_EQ(block(balance, "Duties & Taxes")["ledgers"][0]["name"], "GST Input - CGST");
    EXPECT_EQ(block(balance, "Bank Accounts")["ledgers"][0], (Record{{"name", "Bank of Baroda"},
                                                                     {"opening_balance", 500000.0},
                                                                     {"opening_type", "Dr"},
                                                                     {"period_dr", 0.0},
                                                                     {"period_cr", 0.0},
                                                                     {"closing_dr", 500000.0},
                                                                     {"closing_cr", 0.0}}));

    Record pl = books.get_profit_and_loss();
    EXPECT_EQ(pl["direct_incomes"].size(), 4u);
    // Rent, salaries, bank charges and office supplies sit under "Indirect Expenses".
    EXPECT_EQ(pl["direct_expenses"].size(), 6u);
    EXPECT_EQ(pl["indirect_expenses"].size(), 4u);
    EXPECT_EQ(pl["net_profit"], 0.0);
    Record sheet = books.get_balance_sheet();
    // Of the three assets, Cash is the third. The fourth liability is the line that carries the
    // current-year surplus into the sheet.
    EXPECT_EQ(sheet["assets"].size(), 3u);
    EXPECT_EQ(sheet["assets"][2], (Record{{"group", "Cash-in-hand"}, {"name", "Cash"}, {"amount", 25000.0}}));
    EXPECT_EQ(sheet["liabilities"].size(), 4u);
    EXPECT_EQ(sheet["liabilities"][3]["name"], "Profit & Loss Account (Current Year Surplus)");
    EXPECT_EQ(sheet["total_assets"], 775000.0);
    EXPECT_EQ(sheet["total_liabilities"], 775000.0);
}

TEST_F(Books, StatementsAfterAnInvoiceAndAnOffChartPosting) {
    // 10000 + 900 + 900 makes 11800 receivable. Only the 10000 subtotal reaches net profit, and
    // assets grow from 775000 to 786800.
    invoice("Sharma Logistics", 10000, 900, 900);
    Record balance = books.get_trial_balance();
    EXPECT_EQ(block(balance, "Sundry Debtors")["ledgers"][0]["closing_dr"], 11800.0);
    EXPECT_EQ(books.get_profit_and_loss()["net_profit"], 10000.0);
    EXPECT_EQ(books.get_balance_sheet()["total_assets"], 786800.0);

    // Posts straight through the ledger writer to two names the chart does not hold. The trial
    // balance then shows a 500 Cr "Diff. in Opening Balances" line in Capital Account, so it still
    // reports balanced.
    db.run([&](Connection& c) {
        db._append_ledger_tx(c, "TX-EXP-1", "2026-03-01T00:00:00+00:00",
                             {Record{{"account", "Direct Move Expenses"}, {"debit", 500}},
                              Record{{"account", "Bank/Cash"}, {"credit", 500}}},
                             std::nullopt, "Expense");
    });
    balance = books.get_trial_balance();
    Record capital = block(balance, "Capital Account");
    EXPECT_EQ(capital["ledgers"].back()["name"], "Diff. in Opening Balances");
    EXPECT_EQ(capital["ledgers"].back()["closing_cr"], 500.0);
    EXPECT_TRUE(balance["is_balanced"]);
    // The 500 expense debit is counted in the profit and loss, lowering net profit from 10000 to
    // 9500.
    EXPECT_EQ(books.get_profit_and_loss()["net_profit"], 9500.0);
    Record sheet = books.get_balance_sheet();
    EXPECT_EQ(sheet["total_assets"], sheet["total_liabilities"]);
    EXPECT_EQ(sheet["difference"], 0.0);

    // A ledger right under "Indirect Expenses" is indirect; a credit balance in an asset group shows
    // negative.
    books.save_ledger(
        Record{{"name", "Audit Fees"}, {"group_name", "Indirect Expenses"}, {"opening_balance", 100}});
    // A 50 Cr opening in an asset group appears among the assets as −50 instead of moving to the
    // liabilities.
    books.save_ledger(Record{{"name", "Overdraft"},
                             {"group_name", "Bank Accounts"},
                             {"opening_balance", 50},
                             {"opening_balance_type", "Cr"}});
    Record pl = books.get_profit_and_loss();
    EXPECT_EQ(pl["total_indirect_expense"], 100.0);
    EXPECT_NE(std::find(pl["indirect_expenses"].begin(), pl["indirect_expenses"].end(),
                        Record{{"name", "Audit Fees"}, {"amount", 100.0}}),
              pl["indirect_expenses"].end());
    EXPECT_EQ(pl["net_profit"], 9400.0);
    bool overdraft_negative = false;
    Record later_sheet = books.get_balance_sheet();
    for (const auto& item : later_sheet["assets"])
        if (item["name"] == "Overdraft") overdraft_negative = item["amount"] == -50.0;
    EXPECT_TRUE(overdraft_negative);
}

TEST_F(Books, CashAndBankBooksKeepTheLastTenLines) {
    // Receipts of 1 through 25 into HDFC Bank add up to 25 × 26 / 2 = 325.
    for (int i = 1; i <= 25; ++i)
        books.create_voucher(
            voucher("receipt", {line("HDFC Bank", "DR", i), line("Accounts Receivable", "CR", i)}), "admin");
    Record books_record = books.get_cash_bank_books();
    // Three cash and bank accounts are listed, with the cash account first and HDFC Bank third.
    ASSERT_EQ(books_record["accounts"].size(), 3u);
    Record hdfc = books_record["accounts"][2];
    EXPECT_EQ(hdfc["name"], "HDFC Bank");
    EXPECT_EQ(hdfc["type"], "Bank");
    EXPECT_EQ(hdfc["total_receipts"], 325.0);
    // Only the last ten postings are kept, oldest first: debits 16 through 25.
    ASSERT_EQ(hdfc["recent_transactions"].size(), 10u);
    EXPECT_EQ(hdfc["recent_transactions"][0]["debit"], 16.0);
    EXPECT_EQ(hdfc["recent_transactions"][9]["debit"], 25.0);
    EXPECT_EQ(books_record["accounts"][0]["type"], "Cash");
}

TEST_F(Books, AgingBuckets) {
    // TZ is forced to UTC so that the day counts from the rewritten UTC issue times match calendar
    // days.
    setenv("TZ", "UTC", 1);
    tzset();
    at(2026, 6, 30);
    struct Case {
        int days_ago;
        const char* bucket;
    };
    // The cases sit on both sides of each bucket edge: 30/31, 60/61 and 90/91. An invoice dated
    // seven days in the future lands in 0–30.
    std::vector<Case> cases = {{0, "b0_30"},   {30, "b0_30"},  {31, "b31_60"},   {60, "b31_60"},
                               {61, "b61_90"}, {90, "b61_90"}, {91, "b90_plus"}, {-7, "b0_30"}};
    for (const auto& c : cases) {
        // Each invoice is 100 with no tax and goes to its own party, so every party's single
        // bucket holds exactly 100 and the eight make 800.
        Record issued = invoice("Party " + std::to_string(c.days_ago), 100, 0, 0);
        TimePoint when = utc_time(2026, 6, 30) - std::chrono::hours(24 * c.days_ago);
        // Rewrites issued_at after issuing, because the age is measured from that stored moment.
        db.run([&](Connection& conn) {
            conn.execute("UPDATE documents SET issued_at = ? WHERE id = ?",
                         {utc_timestamp_text(when), issued["id"]});
        });
    }
    Record report = books.get_aging_report("Receivables");
    EXPECT_EQ(report["type"], "Receivables Aging");
    // Parties come back in the order the invoices were created, which lets each row be matched to
    // its case by index.
    ASSERT_EQ(report["parties"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(report["parties"][i][cases[i].bucket], 100.0) << cases[i].days_ago;
    EXPECT_EQ(report["total_outstanding"], 800.0);

    // Payables: a purchase crediting two vendors counts each credit line's own amount.
    Record purchase = voucher("purchase", {line("Truck Freight & Fuel", "DR", 10000),
                                           line("SafePack Packaging Supplies", "CR", 6000),
                                           line("Apex Trucking Logistics", "CR", 4000)});
    // Dated a week after the pinned 30 June, so both credits fall in 0–30.
    purchase["date"] = "2026-07-07";
    books.create_voucher(purchase, "admin");
    // "payable" selects the payables report. Each vendor is owed its own credit line, 6000 and
    // 4000, not the 10000 voucher total.
    Record payables = books.get_aging_report("payable");
    EXPECT_EQ(payables["type"], "Payables Aging");
    ASSERT_EQ(payables["parties"].size(), 2u);
    EXPECT_EQ(payables["parties"][0]["party"], "SafePack Packaging Supplies");
    EXPECT_EQ(payables["parties"][0]["b0_30"], 6000.0);
    EXPECT_EQ(payables["parties"][1]["total"], 4000.0);
    EXPECT_EQ(payables["total_outstanding"], 10000.0);
    // Restores the process time zone, which later tests read.
    unsetenv("TZ");
    tzset();
}

// Issuing and cancelling keep their activity line in their own transaction: when the line cannot
// be written, nothing of the issue or the cancellation stays.
TEST_F(Books, IssueAndCancelStandOrFallWithTheirActivityLine) {
    // The invoice is only drafted here, so the first attempt to issue it can be refused.
    std::int64_t id = invoice_draft("Kaveri", 1000, 90, 90);
    // The trigger aborts every insert into activity_log with its own message, which then surfaces
    // from the issue or cancel call.
    auto refuse_activity = [&](bool refuse) {
        db.run([&](Connection& c) {
            c.execute_script(refuse ? "CREATE TRIGGER refuse_activity BEFORE INSERT ON activity_log BEGIN "
                                      "SELECT RAISE(ABORT, 'activity log refused'); END"
                                    : "DROP TRIGGER refuse_activity");
        });
    };
    // The number of ledger entries before issuing, to show that a refused issue posts nothing.
    std::int64_t postings = count("SELECT COUNT(*) FROM ledger_entries");

    // Returns the exception text, or "(done)" when the work completes.
    auto refusal = [](auto&& work) {
        try {
            work();
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return std::string("(done)");
    };
    refuse_activity(true);
    // The refused log insert undoes the whole issue: the document stays a draft and no ledger
    // entries are added.
    EXPECT_EQ(refusal([&] { db.issue_document(id, vault, "admin"); }), "activity log refused");
    EXPECT_EQ((*db.get_document_by_id(id))["status"], "DRAFT");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), postings);

    refuse_activity(false);
    Record issued = db.issue_document(id, vault, "admin");
    // Exactly one activity line records the issue, its detail beginning with the document number
    // and an opening "(Total: ".
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE action = 'issue_document' AND detail LIKE "
                    "'Issued INVOICE " +
                    issued["doc_number"].get<std::string>() + " (Total: %'"),
              1);
    postings = count("SELECT COUNT(*) FROM ledger_entries");

    refuse_activity(true);
    // A refused cancel likewise leaves the document issued, recycles no number and posts no
    // reversal.
    EXPECT_EQ(refusal([&] { db.cancel_document(id, "admin", "admin"); }), "activity log refused");
    EXPECT_EQ((*db.get_document_by_id(id))["status"], "ISSUED");
    EXPECT_EQ(count("SELECT COUNT(*) FROM recycled_numbers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), postings);

    refuse_activity(false);
    db.cancel_document(id, "admin", "admin");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE action = 'cancel_document'"), 1);
}

// A draft's row and its flags are one write: when a flag cannot be set, no draft stays without it.
TEST_F(Books, ADraftIsSavedWholeOrNotAtAll) {
    // The trigger fires only on an UPDATE that sets the sez column. Its abort must still leave no
    // document row, so the draft's insert and the flag's update commit together or not at all.
    db.run([&](Connection& c) {
        c.execute_script(
            "CREATE TRIGGER refuse_sez BEFORE UPDATE OF sez ON documents BEGIN SELECT RAISE(ABORT, 'flag "
            "refused'); END");
    });
    try {
        db.save_draft(Record{{"customer_name", "Kaveri"}, {"sez", true}}, "admin");
        ADD_FAILURE() << "the refused flag should refuse the draft";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "flag refused");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
}

TEST_F(Books, GstSummaryClassifiesAndSumsBySac) {
    // Pins 10 April, so all three invoices fall inside the April period queried below.
    at(2026, 4, 10);
    // Export case: IGST with a foreign state. Its item has qty 2 and rate 500 but no amount, and
    // counts as 1000 taxable under SAC 996521.
    invoice("Export Co", 1000, 0, 0, 180,
            Record{{"relocation_type", "International Moving"},
                   {"customer_state", "Other Country"},
                   {"items",
                    Record::array({Record{
                        {"sac", "996521"}, {"description", "Sea freight"}, {"qty", 2}, {"rate", 500}}})}});
    // The GSTIN's surrounding spaces are trimmed, so this invoice is B2B. Its second item has no
    // SAC and is summed under 996511 "Relocation".
    invoice("Registered Co", 2000, 0, 0, 360,
            Record{{"customer_gstin", " 29BBBBB0000B1Z5 "},
                   {"customer_state", "Karnataka"},
                   {"items", Record::array({Record{{"sac", "998540"},
                                                   {"description", "Packing"},
                                                   {"qty", 1},
                                                   {"rate", 500},
                                                   {"amount", 500}},
                                            Record{{"qty", 1}, {"rate", 1500}}})}});
    // A GSTIN of spaces only counts as unregistered. With no state given, the place of supply is
    // expected to be "Delhi".
    Record walk_in = invoice(
        "Walk In", 3000, 270, 270, 0,
        Record{{"customer_gstin", "   "},
               {"items", Record::array({Record{{"sac", "998540"}, {"rate", 300}}, Record{{"rate", 2700}}})}});
    // A stored list whose line cannot be read ends the invoice's part of the SAC summary there.
    db.run([&](Connection& c) {
        // Replaces the stored items: the string "bad" stops this invoice's part of the SAC summary
        // after its first item. SAC 998540 then holds 500 + 300 = 800 over two invoices, and the
        // 2700 after it is not counted.
        c.execute("UPDATE documents SET items_json = ? WHERE id = ?",
                  {R"([{"sac": "998540", "amount": 300}, "bad", {"amount": 2700}])", walk_in["id"]});
    });
    db.run([&](Connection& c) {
        // An input-credit posting dated 5 April, inside the period.
        db._append_ledger_tx(c, "TX-IN", "2026-04-05T00:00:00+00:00",
                             {Record{{"account", "GST Input - CGST"}, {"debit", 50}},
                              Record{{"account", "Cash"}, {"credit", 50}}},
                             std::nullopt, "input");
    });
    Record gst = books.get_gst_summary("2026-04-01", "2026-04-30");
    ASSERT_EQ(gst["outward_export"].size(), 1u);
    ASSERT_EQ(gst["outward_b2b"].size(), 1u);
    ASSERT_EQ(gst["outward_b2c"].size(), 1u);
    EXPECT_EQ(gst["outward_b2b"][0]["gstin"], "29BBBBB0000B1Z5");
    EXPECT_EQ(gst["outward_b2b"][0]["place_of_supply"], "Karnataka");
    EXPECT_EQ(gst["outward_b2c"][0]["gstin"], "Unregistered");
    EXPECT_EQ(gst["outward_b2c"][0]["place_of_supply"], "Delhi");
    EXPECT_EQ(gst["outward_b2c"][0]["date"], "2026-04-10");
    EXPECT_EQ(gst["sac_summary"],
              (Record::array(
                  {Record{{"sac", "996521"}, {"desc", "Sea freight"}, {"taxable", 1000.0}, {"count", 1}},
                   Record{{"sac", "998540"}, {"desc", "Packing"}, {"taxable", 800.0}, {"count", 2}},
                   Record{{"sac", "996511"}, {"desc", "Relocation"}, {"taxable", 1500.0}, {"count", 1}}})));
    // Taxable value comes from the subtotals, 1000 + 2000 + 3000, not from the items. Output GST
    // is 180 + 360 + 540 = 1080, and less the 50 input gives 1030 payable.
    EXPECT_EQ(gst["total_taxable_value"], 6000.0);
    EXPECT_EQ(gst["total_output_gst"], 1080.0);
    EXPECT_EQ(gst["input_cgst"], 50.0);
    EXPECT_EQ(gst["net_gst_payable"], 1030.0);
    EXPECT_EQ(gst["gstr1"]["b2b"], gst["outward_b2b"]);
    // Input credit is of the period too: a later period has none of April's.
    Record empty = books.get_gst_summary("2027-01-01", "");
    EXPECT_TRUE(empty["outward_b2b"].empty());
    EXPECT_EQ(empty["input_cgst"], 0.0);
    EXPECT_EQ(empty["net_liability"], 0.0);
}

TEST_F(Books, BankReconciliation) {
    // An unreconciled bank with no vouchers shows the same balance in both columns.
    Record fresh = books.get_bank_reconciliation("Bank of Baroda");
    EXPECT_EQ(fresh["balance_as_per_company_books"], 500000.0);
    EXPECT_EQ(fresh["balance_as_per_bank_statement"], 500000.0);
    EXPECT_TRUE(fresh["all_vouchers"].empty());

    Record payment = books.create_voucher(
        voucher("payment", {line("Office Rent", "DR", 1000), line("HDFC Bank", "CR", 1000)}), "admin");
    Record receipt = books.create_voucher(
        voucher("receipt", {line("HDFC Bank", "DR", 500), line("Accounts Receivable", "CR", 500)}), "admin");
    // Books: 250000 − 1000 + 500 = 249500. The bank figure adds back the unpresented payment and
    // takes off the uncleared receipt: 249500 + 1000 − 500 = 250000.
    Record brs = books.get_bank_reconciliation("HDFC Bank");
    EXPECT_EQ(brs["balance_as_per_company_books"], 249500.0);
    EXPECT_EQ(brs["total_unpresented_payments"], 1000.0);
    EXPECT_EQ(brs["total_uncleared_receipts"], 500.0);
    EXPECT_EQ(brs["balance_as_per_bank_statement"], 250000.0);
    EXPECT_EQ(brs["unpresented_cheques"][0]["voucher_number"], payment["voucher_number"]);

    // Reconciling returns the voucher id, the clearance date and the flag.
    EXPECT_EQ(
        books.reconcile_voucher(payment["id"], "HDFC Bank", "2026-03-05", "CHQ-1", "first"),
        (Record{{"voucher_id", payment["id"]}, {"clearance_date", "2026-03-05"}, {"reconciled", true}}));
    std::string created =
        db.run([](Connection& c) { return c.scalar("SELECT created_at FROM bank_reconciliations"); });
    // Moves the clock years on before reconciling the same voucher again. Reconciling again
    // updates the one existing row: the reference changes but created_at keeps its first value.
    set_clock([] { return utc_time(2030, 1, 1); });
    books.reconcile_voucher(payment["id"], "HDFC Bank", "2026-03-06", "CHQ-2", "second");
    auto rows = db.run([](Connection& c) { return c.query("SELECT * FROM bank_reconciliations"); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cheque_or_ref_no"], "CHQ-2");
    EXPECT_EQ(rows[0]["created_at"], created);
    brs = books.get_bank_reconciliation("HDFC Bank");
    EXPECT_TRUE(brs["unpresented_cheques"].empty());
    // With the payment cleared, only the uncleared receipt adjusts the books: 249500 − 500 =
    // 249000.
    EXPECT_EQ(brs["balance_as_per_bank_statement"], 249000.0);
    EXPECT_EQ(brs["all_vouchers"].size(), 2u);
    // The payment is listed first and shows the later clearance date.
    EXPECT_EQ(brs["all_vouchers"][0]["cleared_date"], "2026-03-06");
    try {
        // An unknown voucher id is refused by the database's foreign key check, and its message
        // comes through unchanged.
        books.reconcile_voucher(9999, "HDFC Bank", "2026-03-05");
        FAIL();
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "FOREIGN KEY constraint failed");
    }
    // An unknown bank ledger yields a zero book balance instead of an error.
    EXPECT_EQ(books.get_bank_reconciliation("No Such Bank")["balance_as_per_company_books"], 0.0);
    (void)receipt;
}

// Expenses once credited "Bank/Cash", a ledger of no chart. Reopened books add it under
// "Cash-in-hand" and balance, and no stored posting changes.
TEST_F(Books, LegacyBankCashPostingsBalanceAfterReopening) {
    db.run([&](Connection& c) {
        // A credit to "Bank/Cash", a name outside the chart, of the same kind the earlier
        // statements test posts.
        db._append_ledger_tx(c, "TX-EXP-1", "2026-03-01T00:00:00+00:00",
                             {Record{{"account", "Direct Move Expenses"}, {"debit", 1000}},
                              Record{{"account", "Bank/Cash"}, {"credit", 1000}}},
                             std::nullopt, "Expense");
    });
    // The full entry list before reopening, compared after to show reopening changes no stored
    // posting.
    auto chain_before = db.get_ledger_entries();
    // A second Database on the same file, with the same password callback, is what runs the
    // reopening steps.
    Database reopened(db.db_path, [](const std::string&) { return std::string("password1"); });
    auto ledger = reopened.run([](Connection& c) {
        return c.query_one("SELECT group_name, category FROM chart_of_accounts WHERE name = 'Bank/Cash'");
    });
    ASSERT_TRUE(ledger);
    EXPECT_EQ((*ledger)["group_name"], "Cash-in-hand");
    EXPECT_EQ((*ledger)["category"], "Asset");
    // After reopening, Bank/Cash is a chart ledger, so no "Diff. in Opening Balances" line is
    // needed and debits equal credits.
    Record balance = AccountingManager(reopened).get_trial_balance();
    for (const auto& group : balance["groups"])
        for (const auto& line : group["ledgers"]) EXPECT_NE(line["name"], "Diff. in Opening Balances");
    EXPECT_EQ(balance["grand_total_debit"], balance["grand_total_credit"]);
    EXPECT_EQ(reopened.get_ledger_entries(), chain_before);
    EXPECT_TRUE(reopened.verify_ledger_integrity().is_valid);
}

// Direct or indirect follows the group tree upward from the ledger's own group.
TEST_F(Books, ProfitAndLossWalksTheGroupTree) {
    // Groups are made two levels under Indirect Expenses, under Direct Expenses, under a parent
    // that does not exist, in a two-group loop, and under Indirect Incomes.
    books.create_account_group(Record{
        {"name", "Branch Overheads"}, {"category", "Expense"}, {"parent_group", "Administrative Expenses"}});
    books.create_account_group(
        Record{{"name", "Site Costs"}, {"category", "Expense"}, {"parent_group", "Direct Expenses"}});
    books.create_account_group(
        Record{{"name", "Orphans"}, {"category", "Expense"}, {"parent_group", "Gone"}});
    books.create_account_group(
        Record{{"name", "Loop A"}, {"category", "Expense"}, {"parent_group", "Loop B"}});
    books.create_account_group(
        Record{{"name", "Loop B"}, {"category", "Expense"}, {"parent_group", "Loop A"}});
    books.create_account_group(
        Record{{"name", "Commission Earned"}, {"category", "Income"}, {"parent_group", "Indirect Incomes"}});
    struct Case {
        const char* ledger;
        const char* group;
        const char* section;
    };
    const Case cases[] = {
        {"Branch Tea", "Branch Overheads", "indirect_expenses"},  // two levels under Indirect Expenses
        {"Office Rent", "", "indirect_expenses"},                 // seeded, under Indirect Expenses
        {"Crane Hire", "Site Costs", "direct_expenses"},
        {"Lost Parent", "Orphans", "direct_expenses"},  // a missing parent ends the walk: direct
        {"Looped", "Loop A", "direct_expenses"},        // a loop ends the walk: direct
        {"Agency Commission", "Commission Earned", "indirect_incomes"},
    };
    // Each case posts 100 against Cash. Income ledgers are credited and expense ledgers debited,
    // so every amount reaches the statement as a positive 100.
    for (const auto& c : cases) {
        std::string ledger = c.ledger;
        // An empty group name keeps the ledger as seeded, which is how Office Rent is tested
        // without moving it.
        if (*c.group) books.save_ledger(Record{{"name", ledger}, {"group_name", c.group}});
        bool income = std::string(c.section).ends_with("incomes");
        books.create_voucher(voucher("journal", {line(income ? "Cash" : ledger, "DR", 100),
                                                 line(income ? ledger : "Cash", "CR", 100)}),
                             "admin");
    }
    Record pnl = books.get_profit_and_loss();
    for (const auto& c : cases) {
        bool found = false;
        for (const auto& item : pnl[c.section])
            found = found || (item["name"] == c.ledger && item["amount"] == 100.0);
        EXPECT_TRUE(found) << c.ledger << " in " << c.section;
    }
    // Direct expenses are Crane Hire, Lost Parent and Looped, 300 in all. With no direct income,
    // gross profit is −300, and net profit is −300 − 100 − 100 + 100 = −400 after Branch Tea,
    // Office Rent and Agency Commission.
    EXPECT_EQ(pnl["total_direct_expense"], 300.0);
    EXPECT_EQ(pnl["gross_profit"], -300.0);
    EXPECT_EQ(pnl["net_profit"], -400.0);
}

// Input credit is the net movement of the input ledgers in the period, by voucher date; output tax
// stays invoice-based, and the reconciliation names the numbers that make any difference.
TEST_F(Books, GstSummaryReconcilesWithTheLedgers) {
    // January 2030. The kept invoice carries 180 of output tax and the one cancelled later carries
    // 360.
    at(2030, 1, 10);
    Record kept = invoice("Kept Co", 1000, 90, 90);
    Record cancelled_later = invoice("Gone Co", 2000, 180, 180);
    books.create_voucher(
        voucher("purchase", {line("Truck Freight & Fuel", "DR", 1000), line("GST Input - IGST", "DR", 180),
                             line("Apex Trucking Logistics", "CR", 1180)}),
        "admin");
    Record debit_note = voucher(
        "debit_note", {line("Apex Trucking Logistics", "DR", 1180), line("Truck Freight & Fuel", "CR", 1000),
                       line("GST Input - IGST", "CR", 180)});
    // The debit note reverses the purchase's 180 IGST input within the same month, so January's
    // net input IGST is zero.
    books.create_voucher(debit_note, "admin");
    Record back_dated = voucher(
        "purchase", {line("Packing Materials", "DR", 500), line("GST Input - CGST", "DR", 45),
                     line("GST Input - SGST", "DR", 45), line("SafePack Packaging Supplies", "CR", 590)});
    back_dated["date"] = "2029-12-31";
    Record back_dated_voucher = books.create_voucher(back_dated, "admin");
    // Written as books kept before vouchers recorded their transaction: it follows from the number.
    db.run([&](Connection& c) {
        // Clears the voucher's link to its ledger transaction. The December figure below must
        // still find its 45 CGST.
        c.execute("UPDATE vouchers SET ledger_tx_id = NULL WHERE id = ?", {back_dated_voucher["id"]});
    });
    // An output-tax posting made by journal, not by invoice: 18 that the ledgers hold but no
    // invoice explains.
    Record output_journal = voucher("journal", {line("Cash", "DR", 18), line("GST Output - IGST", "CR", 18)});
    output_journal["reference_no"] = "JV-ROUNDING";
    books.create_voucher(output_journal, "admin");
    at(2030, 2, 3);
    // The cancellation happens on 3 February, so its reversal lands in February's ledgers.
    db.cancel_document(cancelled_later["id"], "admin", "admin");

    Record january = books.get_gst_summary("2030-01-01", "2030-01-31");
    EXPECT_EQ(january["input_igst"], 0.0);          // taken and reversed by the debit note
    EXPECT_EQ(january["input_cgst"], 0.0);          // the back-dated purchase is December's
    EXPECT_EQ(january["total_output_gst"], 180.0);  // only the invoice still issued
    Record rec = january["reconciliation"];
    EXPECT_EQ(rec["output_by_invoices"]["total"], 180.0);
    // Ledgers hold 180 + 360 + 18 = 558 of January output. Invoices still issued give 180, a gap
    // of 378, which the two listed documents account for: 18 from the journal and 360 from the
    // cancelled invoice.
    EXPECT_EQ(rec["output_by_ledgers"]["total"], 558.0);
    EXPECT_EQ(rec["difference"], 378.0);
    ASSERT_EQ(rec["documents"].size(), 2u);
    double explained = 0;
    for (const auto& doc : rec["documents"]) explained += doc["difference"].get<double>();
    EXPECT_EQ(explained, 378.0);
    EXPECT_EQ(rec["documents"][0]["doc_number"], "JV-ROUNDING");
    EXPECT_EQ(rec["documents"][1]["doc_number"], cancelled_later["doc_number"]);
    EXPECT_EQ(rec["documents"][1]["note"], "Invoice cancelled on 2030-02-03");

    EXPECT_EQ(books.get_gst_summary("2029-12-01", "2029-12-31")["input_cgst"], 45.0);
    Record february = books.get_gst_summary("2030-02-01", "2030-02-28");
    // February has no invoice output, while the ledgers show the 360 reversal, hence −360.
    EXPECT_EQ(february["reconciliation"]["difference"], -360.0);  // the reversal of January's invoice
    Record all_time = books.get_gst_summary();
    // Over all time the invoice and its reversal cancel out, leaving only the journal's 18.
    EXPECT_EQ(all_time["reconciliation"]["difference"], 18.0);
    // `kept` is the record returned at issue time.
    EXPECT_EQ(kept["status"], "ISSUED");
}

// Dates people read, and the periods they count in, are local calendar dates; stored moments stay UTC.
TEST_F(Books, DatesAndSeriesFollowTheLocalCalendar) {
    // India is UTC+5:30, so 18:31 UTC is 00:01 the next day there.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    set_clock([] { return utc_time(2026, 12, 16, 18, 31); });  // 00:01 on 17 December in India
    Record issued = invoice("Sharma Logistics", 1000, 90, 90);
    // The stored moment stays in UTC, while the voucher dates written for both the invoice and the
    // expense use the local date, the 17th.
    EXPECT_EQ(issued["issued_at"], "2026-12-16T18:31:00+00:00");
    Record expense = db.record_expense(Record{{"amount", 100}}, "admin");
    auto dates = db.run([](Connection& c) { return c.query("SELECT date FROM vouchers ORDER BY id"); });
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0]["date"], "2026-12-17");
    EXPECT_EQ(dates[1]["date"], "2026-12-17");
    EXPECT_EQ(books.get_daybook("2026-12-17").size(), 2u);
    // The GST period is matched on the local date: the 17th finds the invoice and the 16th does
    // not.
    Record gst = books.get_gst_summary("2026-12-17", "2026-12-17");
    ASSERT_EQ(gst["outward_b2c"].size(), 1u);
    EXPECT_EQ(gst["outward_b2c"][0]["date"], "2026-12-17");
    EXPECT_TRUE(books.get_gst_summary("2026-12-16", "2026-12-16")["outward_b2c"].empty());
    Record statement = books.get_ledger_statement("Accounts Receivable", "2026-12-17", "2026-12-17");
    ASSERT_EQ(statement["transactions"].size(), 1u);
    EXPECT_EQ(statement["transactions"][0]["timestamp"], "2026-12-17");

    // At 03:00 IST on 1 January the new year's series is used.
    set_clock([] { return utc_time(2026, 12, 31, 21, 30); });
    EXPECT_EQ(invoice("Sharma Logistics", 1000, 90, 90)["doc_number"], "Plovex/SHA/001/2027");
    EXPECT_EQ(books.create_voucher(voucher("journal", {line("Cash", "DR", 1), line("HDFC Bank", "CR", 1)}),
                                   "admin")["voucher_number"],
              "JOURNAL-2027-0001");
    unsetenv("TZ");
    tzset();
}

TEST_F(Books, ReconcilingAgainstNoBankIsRefused) {
    Record payment = books.create_voucher(
        voucher("payment", {line("Office Rent", "DR", 1000), line("HDFC Bank", "CR", 1000)}), "admin");
    try {
        // A null bank is refused by the NOT NULL column on bank_ledger.
        books.reconcile_voucher(payment["id"], Record(), "2026-03-05");
        ADD_FAILURE() << "a reconciliation against no bank was stored";
    } catch (const std::exception& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "NOT NULL constraint failed: bank_reconciliations.bank_ledger");
    }
    // After the refusal, neither a reconciliation row nor the voucher's reconciled flag remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bank_reconciliations"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE is_reconciled = 1"), 0);
    // Null reference and notes are allowed and stored as SQL NULLs.
    books.reconcile_voucher(payment["id"], "HDFC Bank", "2026-03-05", Record(), Record());
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM bank_reconciliations WHERE cheque_or_ref_no IS NULL AND notes IS NULL"),
        1);
}
