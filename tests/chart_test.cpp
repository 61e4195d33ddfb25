// The chart of accounts: seeding, balances, groups, ledgers and cost centres.
#include <gtest/gtest.h>

#include "accounting/accounting_manager.hpp"
#include "common/errors.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

// Each test gets a fresh temporary folder and database. Members initialise in declaration order:
// dir comes before path, and path before db, because open() reads path.
class Chart : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = (dir.path() / "plovex.db").string();
    std::unique_ptr<Database> db = open();
    // Each call builds a new AccountingManager over the same database, so no manager state carries
    // from one call to the next.
    AccountingManager books() { return AccountingManager(*db); }

    // The callback always returns the same password. Opening the same path a second time is how
    // the first test checks what seeding does to an existing file.
    std::unique_ptr<Database> open() {
        return std::make_unique<Database>(path, [](const std::string&) { return std::string("password1"); });
    }
    std::int64_t count(const char* table) {
        return db->run([&](Connection& c) { return c.scalar(std::string("SELECT COUNT(*) FROM ") + table); })
            .get<std::int64_t>();
    }
    // Scans the full ledger list and returns the first exact name match, or a null Record when no
    // ledger has that name.
    Record ledger_named(const std::string& name) {
        for (auto& ledger : books().get_ledgers())
            if (ledger["name"] == name) return ledger;
        return nullptr;
    }
};

// Keeps the rows' order, so a comparison against an expected list checks order as well as
// membership.
std::vector<std::string> names(const std::vector<Record>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["name"]);
    return out;
}

}  // namespace

// Reopening does not duplicate the 32 groups or the 28 ledgers, but it refills the cost-centre
// table after it was emptied.
TEST_F(Chart, FreshBooksAreSeededOnceAndEmptyTablesAgain) {
    EXPECT_EQ(count("account_groups"), 32);
    EXPECT_EQ(count("chart_of_accounts"), 28);
    EXPECT_EQ(count("cost_centers"), 4);
    auto totals = db->run([](Connection& c) {
        return c.query_one(
            "SELECT SUM(CASE WHEN opening_balance_type = 'Dr' THEN opening_balance ELSE 0 END) AS dr, "
            "SUM(CASE WHEN opening_balance_type = 'Cr' THEN opening_balance ELSE 0 END) AS cr, "
            "SUM(current_balance) AS net FROM chart_of_accounts");
    });
    EXPECT_EQ((*totals)["dr"], 775000.0);
    EXPECT_EQ((*totals)["cr"], 775000.0);
    // A net of zero shows that current balances are signed, so the 775000 on the Dr side and the
    // 775000 on the Cr side cancel.
    EXPECT_EQ((*totals)["net"], 0.0);

    db->run([](Connection& c) { c.execute("DELETE FROM cost_centers"); });
    db = open();
    EXPECT_EQ(count("account_groups"), 32);
    EXPECT_EQ(count("chart_of_accounts"), 28);
    EXPECT_EQ(count("cost_centers"), 4);
    auto centers = books().get_cost_centers();
    // Cost centres are listed newest first, so the reseeded JOB-GEN-OVERHEAD comes first.
    EXPECT_EQ(centers[0]["code"], "JOB-GEN-OVERHEAD");  // newest first
    EXPECT_EQ(centers[3]["status"], "Open");
}

// The listed balance is the opening balance plus postings. A credit of 1180 lifts Owner's Capital
// from 708000 Cr to 709180, and a debit of 1180 lifts Accounts Receivable from 0 to 1180.
TEST_F(Chart, ListedBalancesComeFromOpeningAndPostings) {
    Record capital = ledger_named("Owner's Capital");
    EXPECT_EQ(capital["current_balance"], 708000.0);
    EXPECT_EQ(capital["current_balance_type"], "Cr");
    // The listed record's last field is the balance side.
    EXPECT_EQ(capital.back(), "Cr");  // the balance side comes last
    Record receivable = ledger_named("Accounts Receivable");
    EXPECT_EQ(receivable["current_balance"], 0.0);
    EXPECT_EQ(receivable["current_balance_type"], "Dr");

    db->run([&](Connection& c) {
        db->_append_ledger_tx(c, "TX-1", "t",
                              {Record{{"account", "Accounts Receivable"}, {"debit", 1180}},
                               Record{{"account", "Owner's Capital"}, {"credit", 1180}}},
                              std::nullopt, "x");
    });
    EXPECT_EQ(ledger_named("Accounts Receivable")["current_balance"], 1180.0);
    EXPECT_EQ(ledger_named("Owner's Capital")["current_balance"], 709180.0);
}

TEST_F(Chart, LedgerSearchAndGroupFilter) {
    // Matching ignores case, since "gst" finds "GST …". Results come back sorted by name.
    EXPECT_EQ(names(books().get_ledgers("", "gst")),
              (std::vector<std::string>{"GST Input - CGST", "GST Input - IGST", "GST Input - SGST",
                                        "GST Output - CGST", "GST Output - IGST", "GST Output - SGST"}));
    // Filtering on "Current Assets" returns no ledgers, while "Bank Accounts" returns its two.
    EXPECT_TRUE(books().get_ledgers("Current Assets").empty());
    EXPECT_EQ(names(books().get_ledgers("Bank Accounts")),
              (std::vector<std::string>{"Bank of Baroda", "HDFC Bank"}));
    EXPECT_EQ(books().get_ledgers("", "07AAACA").size(), 1u);  // GSTIN matches too
    // The search uses LIKE semantics, so "_" stands for any one character and "Bank_of" matches
    // "Bank of Baroda".
    EXPECT_EQ(books().get_ledgers("", "Bank_of").size(), 1u);  // "_" is a wildcard
}

// Names are trimmed, then matched against aliases with case counting. "cash in hand " comes back
// trimmed but unmapped, and a null name gives "".
TEST_F(Chart, AliasesResolveAfterTrimmingOnly) {
    EXPECT_EQ(books().resolve_ledger_name(Record("  Cash in Hand ")), "Cash");
    EXPECT_EQ(books().resolve_ledger_name(Record("cash in hand ")), "cash in hand");
    EXPECT_EQ(books().resolve_ledger_name(Record("IGST Payable")), "GST Output - IGST");
    EXPECT_EQ(books().resolve_ledger_name(Record(nullptr)), "");
}

TEST_F(Chart, AccountGroups) {
    auto groups = books().get_account_groups();
    // Groups are ordered by category with Asset first, then by name, so the list ends with a
    // Liability group.
    EXPECT_EQ(groups.front()["name"], "Bank Accounts");  // Asset first, then by name
    EXPECT_EQ(groups.back()["category"], "Liability");
    // The name is trimmed, the category defaults to Asset and the parent is null. The id 33
    // follows the 32 seeded groups.
    EXPECT_EQ(books().create_account_group(Record{{"name", " Vendors "}}),
              (Record{{"id", 33}, {"name", "Vendors"}, {"category", "Asset"}, {"parent_group", nullptr}}));
    // A parent_group is stored as given, even when no group has that name.
    EXPECT_EQ(books().create_account_group(Record{
                  {"name", "Sub"}, {"category", "Income"}, {"parent_group", "Nowhere"}})["parent_group"],
              "Nowhere");
    struct Case {
        Record data;
        std::string message;
    };
    // Each case must throw exactly the listed message. Category checks are case-sensitive, and a
    // duplicate name reaches the database's UNIQUE error unchanged.
    for (const Case& c : std::initializer_list<Case>{
             {Record{{"name", "  "}}, "Group name is required"},
             {Record{{"name", "X"}, {"category", "asset"}}, "Invalid group category"},
             {Record{{"name", "Vendors"}}, "UNIQUE constraint failed: account_groups.name"}}) {
        try {
            books().create_account_group(c.data);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.message;
        } catch (const std::exception& failure) {
            EXPECT_EQ(failure.what(), c.message);
        }
    }
}

TEST_F(Chart, SavingLedgers) {
    // An unknown group falls back to Asset. A Cr opening balance of 150 is stored as a
    // current_balance of -150, and the returned record has no current_balance_type.
    Record created = books().save_ledger(Record{{"name", " Movers Co "},
                                                {"group_name", "No Such Group"},
                                                {"opening_balance", 150},
                                                {"opening_balance_type", "Cr"},
                                                {"gstin", "07AAAAA0000A1Z5"}});
    EXPECT_EQ(created["name"], "Movers Co");
    EXPECT_EQ(created["category"], "Asset");
    EXPECT_EQ(created["current_balance"], -150.0);
    EXPECT_EQ(created["is_system"], 0);
    EXPECT_FALSE(created.contains("current_balance_type"));

    // The string "200" is converted to 200.0. The category follows the Sundry Creditors group to
    // Liability, and gstin is cleared to "" because it was omitted.
    Record updated = books().save_ledger(Record{{"id", created["id"]},
                                                {"name", "Movers Co"},
                                                {"group_name", "Sundry Creditors"},
                                                {"opening_balance", "200"},
                                                {"opening_balance_type", "Cr"}});
    EXPECT_EQ(updated["current_balance"], -150.0);  // written at creation only
    EXPECT_EQ(updated["opening_balance"], 200.0);
    EXPECT_EQ(updated["category"], "Liability");
    EXPECT_EQ(updated["gstin"], "");  // left out, so cleared
    // The listing derives 200 from the new opening balance, while the stored column still holds
    // -150.
    EXPECT_EQ(ledger_named("Movers Co")["current_balance"], 200.0);

    struct Case {
        Record data;
        std::string message;
    };
    // The cases are a non-numeric balance, an empty name, a duplicate name and an unknown id. The
    // first case's message comes from the float conversion.
    for (const Case& c : std::initializer_list<Case>{
             {Record{{"name", "X"}, {"opening_balance", "abc"}}, "could not convert string to float: 'abc'"},
             {Record{{"name", ""}}, "Ledger name is required"},
             {Record{{"name", "Cash"}}, "UNIQUE constraint failed: chart_of_accounts.name"},
             {Record{{"id", 999}, {"name", "Ghost"}}, "No ledger has id 999"}}) {
        try {
            books().save_ledger(c.data);
            ADD_FAILURE() << c.message;
        } catch (const std::exception& failure) {
            EXPECT_EQ(failure.what(), c.message);
        }
    }
    // 28 seeded ledgers plus Movers Co; none of the failed saves added a row.
    EXPECT_EQ(count("chart_of_accounts"), 29);
}

// Postings name their ledger by text, so after the rename the 5000 stays under "Office Rent" and
// "Premises Rent" lists 0.
TEST_F(Chart, RenamedLedgerLeavesItsPostingsBehind) {
    db->run([&](Connection& c) {
        db->_append_ledger_tx(c, "TX-R", "t",
                              {Record{{"account", "Office Rent"}, {"debit", 5000}},
                               Record{{"account", "Cash"}, {"credit", 5000}}},
                              std::nullopt, "rent");
    });
    Record rent = ledger_named("Office Rent");
    EXPECT_EQ(rent["current_balance"], 5000.0);
    books().save_ledger(
        Record{{"id", rent["id"]}, {"name", "Premises Rent"}, {"group_name", "Office Rent & Maintenance"}});
    EXPECT_EQ(ledger_named("Premises Rent")["current_balance"], 0.0);
}

TEST_F(Chart, SavingCostCenters) {
    // The code is trimmed and upper-cased and the name is trimmed. A new centre is always Open
    // whatever status is sent, its category defaults to Domestic and doc_number is null.
    Record created = books().save_cost_center(
        Record{{"code", " job-2027-pun-hyd "}, {"name", " Pune move "}, {"status", "Closed"}});
    EXPECT_EQ(created["code"], "JOB-2027-PUN-HYD");
    EXPECT_EQ(created["name"], "Pune move");
    EXPECT_EQ(created["status"], "Open");
    EXPECT_EQ(created["category"], "Domestic");
    EXPECT_TRUE(created["doc_number"].is_null());
    // An update takes status and doc_number as given.
    Record updated = books().save_cost_center(Record{{"id", created["id"]},
                                                     {"code", "JOB-2027-PUN-HYD"},
                                                     {"name", "Pune"},
                                                     {"status", "Closed"},
                                                     {"doc_number", "Plovex/PUN/001/2027"}});
    EXPECT_EQ(updated["status"], "Closed");
    EXPECT_EQ(updated["doc_number"], "Plovex/PUN/001/2027");
    // Both a missing name and an unknown id (77) raise ValidationError.
    EXPECT_THROW(books().save_cost_center(Record{{"code", "X"}}), ValidationError);
    EXPECT_THROW(books().save_cost_center(Record{{"id", 77}, {"code", "X"}, {"name", "Y"}}), ValidationError);
}
