// The document lifecycle and its neighbours (customers, settings, inventory, uploads) over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/clock.hpp"
#include "crypto_vault/key_vault.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Builds an invoice body whose figures balance: 1000 taxable + 90 CGST + 90 SGST = 1180, one line
// of 1 × 1000; with the defaults it passes the issue checks, while a total of 1181 makes it fail.
Record sale(const std::string& customer, double subtotal = 1000, double total = 1180) {
    return Record{{"doc_type", "invoice"},
                  {"customer_name", customer},
                  {"subtotal", subtotal},
                  {"cgst_amount", 90},
                  {"sgst_amount", 90},
                  {"total_tax", 180},
                  {"total_amount", total},
                  {"cost_amount", 400},
                  {"items", Record::array({Record{{"description", "Packing"},
                                                  {"sac", "998540"},
                                                  {"qty", 1},
                                                  {"rate", 1000},
                                                  {"amount", 1000},
                                                  {"cost", 400}}})}};
}

// Each test gets a fresh TestServer; the two tokens are taken at construction, under the clock as
// it then stands.
class DocumentsApi : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();

    // Restores the default clock with an empty function so a moved clock does not leak into the
    // next test.
    void TearDown() override { set_clock({}); }

    // Posts with the token as bearer, records a status mismatch without stopping, and returns the
    // reply's JSON, error replies included.
    Record call(const std::string& path, const Record& body, const std::string& token, int expected = 200) {
        auto reply = server.post(path, body, {bearer(token)});
        EXPECT_EQ(reply.status, expected) << path << " " << reply.body;
        return reply.json();
    }
    // An empty token means admin; returns the saved document's id.
    std::int64_t draft(const Record& body, const std::string& token = "") {
        return call("/api/documents/draft", body, token.empty() ? admin : token)["document"]["id"];
    }
    // Returns the number the issue reply assigns.
    std::string issue(std::int64_t id, const std::string& token = "") {
        return call("/api/documents/issue", Record{{"doc_id", id}},
                    token.empty() ? admin : token)["document"]["doc_number"];
    }
    std::string issue_new(const Record& body) { return issue(draft(body)); }
    void cancel(std::int64_t id) { call("/api/documents/cancel", Record{{"doc_id", id}}, admin); }
    Record document(std::int64_t id) {
        return server.get("/api/documents/" + std::to_string(id), {bearer(admin)}).json()["document"];
    }
    // Runs raw SQL and reads the single result as an integer, used here to count rows.
    std::int64_t count(const std::string& sql) {
        return server.db().run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
    }
    // Moves the clock and signs in again, since sessions last seven days from sign-in.
    void at(int year, int month, int day, int hour = 12) {
        // utc_time builds the moment in UTC; the hour defaults to noon.
        TimePoint moment = utc_time(year, month, day, hour);
        set_clock([moment] { return moment; });
        admin = server.admin_token();
        employee = server.employee_token();
    }
};

}  // namespace

// Both customers here get the SHA code and so share one series; the quotation runs its own "-Q"
// series, which starts again at 001.
TEST_F(DocumentsApi, NumbersPerSeriesAndSharedPrefixes) {
    at(2026, 3, 1);
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/001/2026");
    Record quote = sale("Sharma Logistics");
    quote["doc_type"] = "quotation";
    EXPECT_EQ(issue_new(quote), "Plovex-Q/SHA/001/2026");
    EXPECT_EQ(issue_new(sale("Shah Packers")), "Plovex/SHA/002/2026");
    EXPECT_EQ(issue_new(sale("Zeta Movers")), "Plovex/ZET/001/2026");
    // The series year is UTC: 03:00 on 1 January in India is still 31 December in UTC.
    at(2026, 12, 31, 21);
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/003/2026");
    // Midnight UTC on 1 January opens the 2027 series, which restarts at 001.
    at(2027, 1, 1, 0);
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/001/2027");
}

TEST_F(DocumentsApi, CancelledNumbersAreReusedOldestFirst) {
    at(2026, 3, 1);
    std::vector<std::int64_t> ids;
    // Five issues take 001 to 005 in the SHA series.
    for (int i = 0; i < 5; ++i) {
        ids.push_back(draft(sale("Sharma Logistics")));
        issue(ids.back());
    }
    cancel(ids[4]);  // 005 first, then 002
    cancel(ids[1]);
    // The pool lists the earliest cancellation first, so 005 heads it.
    Record pool = server.get("/api/recycled-pool", {bearer(admin)}).json()["pool"];
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool[0]["cancelled_doc_number"], "Plovex/SHA/005/2026");
    // Pooled numbers go out earliest cancellation first; once the pool is empty, numbering resumes
    // after the highest sequence, 006.
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/005/2026");
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/002/2026");
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/006/2026");
    EXPECT_EQ(document(ids[1])["doc_number"], "Plovex/SHA/002/2026");  // the cancelled one keeps it too
    EXPECT_EQ(document(ids[1])["status"], "CANCELLED");
}

TEST_F(DocumentsApi, ReissueTakesTheCancelledNumber) {
    at(2026, 3, 1);
    std::int64_t id = draft(sale("Sharma Logistics"));
    std::string number = issue(id);
    cancel(id);
    // An employee reissues the cancelled document: the copy is a new row that takes the cancelled
    // number, and the reply hides its cost.
    Record copy = call("/api/documents/reissue", Record{{"doc_id", id}}, employee)["document"];
    EXPECT_EQ(copy["doc_number"], number);
    EXPECT_NE(copy["id"], id);
    EXPECT_FALSE(copy.contains("cost_amount"));
    auto log = server.db().get_activity_log("reissue", 1);
    // The detail names the source number and the copy's number, here the same.
    EXPECT_EQ(log[0]["detail"], "Reissued from #" + number + " to #" + number);
    EXPECT_EQ(log[0]["role"], "employee");
    // A draft has no number to come from.
    std::int64_t fresh = draft(sale("Kapoor Shifting"));
    // Reissuing a draft still issues the copy with a fresh number; the source's missing number is
    // logged as "None".
    call("/api/documents/reissue", Record{{"doc_id", fresh}}, admin);
    EXPECT_EQ(server.db().get_activity_log("reissue", 1)[0]["detail"],
              "Reissued from #None to #Plovex/KAP/001/2026");
    // An unknown source id is a 400 here, not a 404.
    EXPECT_EQ(call("/api/documents/reissue", Record{{"doc_id", 999}}, admin, 400)["error"],
              "Source document not found");
}

TEST_F(DocumentsApi, PreviousYearsPoolIsOnlyReassignedByAnAdministrator) {
    at(2025, 6, 1);
    std::int64_t old_id = draft(sale("Sharma Logistics"));
    issue(old_id);
    issue_new(sale("Sharma Logistics"));
    // The pooled 001/2025 is not handed out in 2026: the 2026 series starts at its own 001.
    cancel(old_id);  // Plovex/SHA/001/2025 waits in the pool
    at(2026, 2, 1);
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/001/2026");

    std::int64_t target = draft(sale("Mehta Homes"));
    // An employee's request to reassign is refused with 403, and both the draft and the pool are
    // left as they were.
    auto refused =
        call("/api/documents/issue",
             Record{{"doc_id", target}, {"reassign_recycled_num", "Plovex/SHA/001/2025"}}, employee, 403);
    EXPECT_EQ(refused["error"], "Only an administrator may reassign a recycled document number.");
    EXPECT_EQ(document(target)["status"], "DRAFT");
    EXPECT_EQ(server.db().get_recycled_pool().size(), 1u);

    // The administrator's reassignment copies the old number text verbatim, but prefix, year and
    // seq are the document's own series (MEH, 2026, 1).
    Record reassigned =
        call("/api/documents/issue",
             Record{{"doc_id", target}, {"reassign_recycled_num", "Plovex/SHA/001/2025"}}, admin)["document"];
    EXPECT_EQ(reassigned["doc_number"], "Plovex/SHA/001/2025");
    EXPECT_EQ(reassigned["prefix"], "MEH");
    EXPECT_EQ(reassigned["year"], 2026);
    EXPECT_EQ(reassigned["seq"], 1);
    // The next MEH document gets 002 because the reassigned document's seq 1 counts in that
    // series.
    EXPECT_EQ(issue_new(sale("Mehta Homes")), "Plovex/MEH/002/2026");  // its seq counts in its own series
    // A number absent from the pool is a 400 that quotes the number.
    auto missing =
        call("/api/documents/issue",
             Record{{"doc_id", draft(sale("Mehta Homes"))}, {"reassign_recycled_num", "Plovex/X/1/2020"}},
             admin, 400);
    EXPECT_EQ(missing["error"], "Recycled number Plovex/X/1/2020 not found in pool");
    // An employee sending an empty number issues normally.
    EXPECT_EQ(call("/api/documents/issue",
                   Record{{"doc_id", draft(sale("Mehta Homes"))}, {"reassign_recycled_num", ""}},
                   employee)["document"]["status"],
              "ISSUED");
}

TEST_F(DocumentsApi, SequenceTextsPadToThreeDigits) {
    at(2026, 3, 1);
    std::int64_t seed = draft(sale("Sharma Logistics"));
    // Raises the draft's seq to 999; the next issue then gets 1000, so drafts count toward the
    // highest seq and three digits is only the minimum width.
    server.db().run([&](Connection& c) { c.execute("UPDATE documents SET seq = 999 WHERE id = ?", {seed}); });
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/1000/2026");
    // Lowers both rows at 999 and above to 6, so the next number is 007.
    server.db().run([&](Connection& c) { c.execute("UPDATE documents SET seq = 6 WHERE seq >= 999"); });
    EXPECT_EQ(issue_new(sale("Sharma Logistics")), "Plovex/SHA/007/2026");
}

TEST_F(DocumentsApi, IssuePostsSignsAndWritesTheSalesVoucher) {
    at(2026, 3, 1, 10);
    std::int64_t id = draft(sale("Sharma Logistics"));
    Record doc = call("/api/documents/issue", Record{{"doc_id", id}}, admin)["document"];
    // issued_at is the moved clock in ISO form with +00:00.
    EXPECT_EQ(doc["issued_at"], "2026-03-01T10:00:00+00:00");
    // The signature is checked over the number, the total and issued_at.
    EXPECT_TRUE(server.context().key_vault->verify_document(
        "Plovex/SHA/001/2026", 1180, "2026-03-01T10:00:00+00:00", doc["signature"].get<std::string>()));
    auto rows = server.db().get_ledger_entries();
    // The issue posts four ledger rows; rows[3] carries the receivable debit, its payload being
    // transaction id|account|debit|credit|reference with two-decimal amounts.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]["payload"], "TX-ISSUE-Plovex/SHA/001/2026-" + std::to_string(id) +
                                      "|Accounts Receivable|1180.00|0.00|Plovex/SHA/001/2026");
    EXPECT_EQ(rows[0]["account"], "GST Output - SGST");
    EXPECT_EQ(rows[0]["description"], "Issued invoice Plovex/SHA/001/2026");
    auto voucher = server.db().run([&](Connection& c) { return c.query_one("SELECT * FROM vouchers"); });
    // The voucher number joins VCH-SAL-, the document number and the document id.
    EXPECT_EQ((*voucher)["voucher_number"], "VCH-SAL-Plovex/SHA/001/2026-" + std::to_string(id));
    EXPECT_EQ((*voucher)["voucher_type"], "SALES");
    EXPECT_EQ((*voucher)["date"], "2026-03-01");
    EXPECT_EQ((*voucher)["narration"], "Sales Invoice Plovex/SHA/001/2026");
    EXPECT_EQ((*voucher)["created_by"], "admin");
    auto lines = server.db().run([](Connection& c) {
        return c.query("SELECT ledger_name, type, amount, particulars FROM voucher_lines ORDER BY id");
    });
    ASSERT_EQ(lines.size(), 4u);
    // The voucher lines mirror the ledger: the first line is the receivable debit of 1180.
    EXPECT_EQ(lines[0], (Record{{"ledger_name", "Accounts Receivable"},
                                {"type", "DR"},
                                {"amount", 1180.0},
                                {"particulars", "Invoice Plovex/SHA/001/2026"}}));
    EXPECT_EQ(lines[1]["type"], "CR");
    EXPECT_EQ(server.db().get_activity_log("issue_document", 1)[0]["detail"],
              "Issued INVOICE Plovex/SHA/001/2026 (Total: 1180.00)");

    // Cancellation mirrors it.
    at(2026, 3, 2, 9);
    // An employee may cancel an issued document.
    Record cancelled = call("/api/documents/cancel", Record{{"doc_id", id}}, employee)["document"];
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    EXPECT_EQ(cancelled["cancelled_at"], "2026-03-02T09:00:00+00:00");
    rows = server.db().get_ledger_entries();
    // Cancelling adds four more rows whose payloads swap debit and credit.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3]["payload"], "TX-CANCEL-Plovex/SHA/001/2026-" + std::to_string(id) +
                                      "|Accounts Receivable|0.00|1180.00|Plovex/SHA/001/2026");
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM vouchers WHERE voucher_type = 'CREDIT_NOTE' AND date = '2026-03-02'"), 1);
    // Three reversal lines are debits, undoing the sale's three credit lines.
    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_lines WHERE particulars = 'Reversal for "
                    "Plovex/SHA/001/2026' AND type = 'DR'"),
              3);
    EXPECT_EQ(server.db().get_activity_log("cancel_document", 1)[0]["detail"],
              "Cancelled INVOICE Plovex/SHA/001/2026, returned to pool, posted reversals");
    // A second cancel is refused, and the message names the current status.
    auto again = call("/api/documents/cancel", Record{{"doc_id", id}}, admin, 400);
    EXPECT_EQ(again["error"], "Only ISSUED documents can be cancelled (current status: CANCELLED)");

    // Issued again: posts the sale again under a voucher of its own (the number takes a suffix),
    // and keeps cancelled_at; cancelled a second time, the reversal gets its voucher too.
    Record reissued = call("/api/documents/issue", Record{{"doc_id", id}}, admin)["document"];
    EXPECT_EQ(reissued["doc_number"], "Plovex/SHA/001/2026");
    EXPECT_EQ(reissued["cancelled_at"], "2026-03-02T09:00:00+00:00");
    // 12 rows: 4 from the first issue, 4 from the cancel, 4 from issuing again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 12);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE voucher_type = 'SALES'"), 2);
    // The second sales voucher of the same document takes a "-2" suffix, keeping voucher numbers
    // distinct.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE voucher_number = 'VCH-SAL-Plovex/SHA/001/2026-" +
                    std::to_string(id) + "-2'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_lines"), 12);
    // Every posting set has its voucher: the vouchers' lines and the ledger agree line for line.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT transaction_id) FROM ledger_entries"),
              count("SELECT COUNT(*) FROM vouchers"));
    // Issuing a document that is already ISSUED is refused.
    EXPECT_EQ(call("/api/documents/issue", Record{{"doc_id", id}}, admin, 400)["error"],
              "Document Plovex/SHA/001/2026 has already been issued");
    call("/api/documents/cancel", Record{{"doc_id", id}}, admin);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE voucher_type = 'CREDIT_NOTE'"), 2);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT transaction_id) FROM ledger_entries"),
              count("SELECT COUNT(*) FROM vouchers"));
    // The ledger's integrity check still holds after two issue-and-cancel cycles.
    EXPECT_TRUE(server.db().verify_ledger_integrity().is_valid);
}

TEST_F(DocumentsApi, UnbalancedInvoiceStaysADraftAndQuotationsPostNothing) {
    at(2026, 3, 1);
    issue_new(sale("Sharma Logistics"));
    // The single document so far heads the listing.
    std::int64_t first = server.db().list_documents()[0]["id"];
    cancel(first);  // a pooled number that the failed issue must not consume
    // A total of 1181 against 1000 + 180 fails the issue check.
    std::int64_t bad = draft(sale("Sharma Logistics", 1000, 1181));
    auto refused = call("/api/documents/issue", Record{{"doc_id", bad}}, admin, 400);
    EXPECT_EQ(refused["error"], "Total ₹1181.00 is not the taxable value plus the taxes (₹1180.00)");
    EXPECT_EQ(document(bad)["status"], "DRAFT");
    EXPECT_TRUE(document(bad)["doc_number"].is_null());
    // The pooled number is still there: the refused issue did not consume it.
    EXPECT_EQ(server.db().get_recycled_pool().size(), 1u);
    // 8 rows, all from the first document's issue and cancel.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 8);

    Record quote = sale("Sharma Logistics");
    // "QUOTE" is also taken as a quotation: its issue and cancel add no ledger rows and no
    // vouchers.
    quote["doc_type"] = "QUOTE";
    std::int64_t q = draft(quote);
    issue(q);
    cancel(q);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers WHERE reference_no LIKE 'Plovex-Q/%'"), 0);
    EXPECT_EQ(server.db().get_activity_log("cancel_document", 1)[0]["detail"],
              "Cancelled QUOTE Plovex-Q/SHA/001/2026, returned to pool, posted reversals");
}

TEST_F(DocumentsApi, DraftDefaultsAndLaterSaves) {
    // No doc_type is given, the name has padding, and the subtotal is text: the draft defaults to
    // INVOICE, trims the name and parses the number.
    Record doc = call("/api/documents/draft",
                      Record{{"customer_name", "  Sharma Logistics "},
                             {"gst_rate", 0},
                             {"customer_state", nullptr},
                             {"subtotal", "1180.50"}},
                      admin)["document"];
    EXPECT_EQ(doc["doc_type"], "INVOICE");
    EXPECT_EQ(doc["customer_name"], "Sharma Logistics");
    EXPECT_EQ(doc["gst_rate"], 0.0);  // an explicit 0 is a zero-rated supply, not "no rate given"
    EXPECT_EQ(doc["subtotal"], 1180.5);
    EXPECT_EQ(doc["tax_type"], "CGST_SGST");
    EXPECT_EQ(doc["items_json"], "[]");
    EXPECT_EQ(doc["items"], Record::array());
    // An absent address becomes an empty string, while an explicit null state stays null.
    EXPECT_EQ(doc["customer_address"], "");
    EXPECT_TRUE(doc["customer_state"].is_null());
    // A draft's seq is 0 until it is issued.
    EXPECT_EQ(doc["seq"], 0);
    EXPECT_EQ(doc["created_by"], "admin");
    EXPECT_EQ(server.db().get_activity_log("save_draft", 1)[0]["detail"],
              "Saved draft document ID " + doc["id"].dump());

    Record with_cost = sale("Sharma Logistics");
    with_cost["id"] = doc["id"];
    with_cost["customer_name"] = "Zeta Movers";  // renaming keeps the first prefix
    // An id in the body updates that existing draft rather than creating another.
    EXPECT_EQ(call("/api/documents/draft", with_cost, admin)["document"]["cost_amount"], 400.0);
    Record without_cost = with_cost;
    without_cost.erase("cost_amount");
    // Leaving cost_amount out of a later save resets it to 0 instead of keeping 400.
    EXPECT_EQ(call("/api/documents/draft", without_cost, admin)["document"]["cost_amount"], 0.0);
    // No at() call here, so the year comes from the real clock; the SHA code comes from the first
    // save.
    EXPECT_EQ(issue(doc["id"]), "Plovex/SHA/001/" + std::to_string(utc_year(now_utc())));
    // A saved issued document is left as it is.
    with_cost["customer_name"] = "Changed Later";
    // Saving an issued document returns it unchanged.
    EXPECT_EQ(call("/api/documents/draft", with_cost, admin)["document"]["customer_name"], "Zeta Movers");
    // An unparseable number is a 400 carrying the conversion message.
    EXPECT_EQ(call("/api/documents/draft", Record{{"subtotal", "lots"}}, admin, 400)["error"],
              "could not convert string to float: 'lots'");
}

TEST_F(DocumentsApi, EmployeesNeverSeeCosts) {
    // The cost an employee sends with a draft is dropped.
    std::int64_t id = draft(sale("Sharma Logistics"), employee);
    EXPECT_EQ(document(id)["cost_amount"], 0.0);  // an employee's cost_amount is dropped
    // The administrator then sets a cost, and below saves items that each carry a cost.
    call("/api/documents/draft",
         Record{{"id", id}, {"customer_name", "Sharma Logistics"}, {"cost_amount", 55}}, admin);
    // Employee views must omit cost_amount, items_json and every item's cost, while keeping the
    // items' other fields.
    auto check_hidden = [](const Record& doc) {
        EXPECT_FALSE(doc.contains("cost_amount"));
        EXPECT_FALSE(doc.contains("items_json"));
        for (const auto& item : doc["items"]) EXPECT_FALSE(item.contains("cost"));
    };
    Record with_items = sale("Sharma Logistics");
    with_items["id"] = id;
    call("/api/documents/draft", with_items, admin);
    Record as_employee =
        server.get("/api/documents/" + std::to_string(id), {bearer(employee)}).json()["document"];
    check_hidden(as_employee);
    EXPECT_EQ(as_employee["items"][0]["description"], "Packing");
    const Record listed = server.get("/api/documents", {bearer(employee)}).json()["documents"];
    for (const auto& doc : listed) check_hidden(doc);
    // A doc_id sent as numeric text is accepted.
    check_hidden(call("/api/documents/issue", Record{{"doc_id", std::to_string(id)}}, employee)["document"]);
    check_hidden(call("/api/documents/cancel", Record{{"doc_id", id}}, employee)["document"]);
    // The administrator's listing keeps items_json and the item costs.
    Record as_admin = server.get("/api/documents", {bearer(admin)}).json()["documents"][0];
    EXPECT_TRUE(as_admin.contains("items_json"));
    EXPECT_EQ(as_admin["items"][0]["cost"], 400);
}

TEST_F(DocumentsApi, DocIdRulesAndLookups) {
    // 0, null, "" and false all count as a missing doc_id, on each of the three routes.
    for (const Record& missing : {Record(0), Record(nullptr), Record(""), Record(false)})
        for (const char* route : {"/api/documents/issue", "/api/documents/cancel", "/api/documents/reissue"})
            EXPECT_EQ(call(route, Record{{"doc_id", missing}}, employee, 400)["error"], "Missing doc_id")
                << route;
    EXPECT_EQ(call("/api/documents/issue", Record::object(), employee, 400)["error"], "Missing doc_id");
    // An unknown id is a 400 on these POST routes but a 404 on the GET below.
    EXPECT_EQ(call("/api/documents/issue", Record{{"doc_id", 4242}}, employee, 400)["error"],
              "Document not found");
    // Non-numeric text is a 400 carrying the conversion message.
    EXPECT_EQ(call("/api/documents/cancel", Record{{"doc_id", "abc"}}, employee, 400)["error"],
              "invalid literal for int() with base 10: 'abc'");
    auto missing_doc = server.get("/api/documents/4242", {bearer(employee)});
    EXPECT_EQ(missing_doc.status, 404);
    EXPECT_EQ(missing_doc.json()["error"], "Document not found");
    std::int64_t draft_id = draft(sale("Sharma Logistics"));
    EXPECT_EQ(call("/api/documents/cancel", Record{{"doc_id", draft_id}}, employee, 400)["error"],
              "Only ISSUED documents can be cancelled (current status: DRAFT)");
}

TEST_F(DocumentsApi, ListingFiltersAndSearch) {
    at(2026, 3, 1);
    issue_new(sale("Sharma Logistics"));
    Record moving = sale("Verma Homes");
    moving["destination"] = "Marshall Islands";
    issue_new(moving);
    draft(sale("Sharma Logistics"));
    Record quote = sale("Another Co");
    quote["doc_type"] = "QUOTATION";
    draft(quote);
    auto list = [&](const std::string& query) {
        std::vector<std::int64_t> ids;
        Record reply = server.get("/api/documents" + query, {bearer(admin)}).json();
        for (const auto& doc : reply["documents"]) ids.push_back(doc["id"]);
        return ids;
    };
    // Ids 1 to 4 follow creation order, and the listing puts the newest first.
    EXPECT_EQ(list(""), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(list("?status=ISSUED&q=sha"), (std::vector<std::int64_t>{2, 1}));  // destination and number
    EXPECT_EQ(list("?type=QUOTATION"), (std::vector<std::int64_t>{4}));
    // Empty filter parameters are ignored.
    EXPECT_EQ(list("?type=&status=DRAFT&q="), (std::vector<std::int64_t>{4, 3}));
    EXPECT_EQ(list("?q=MARSH"), (std::vector<std::int64_t>{2}));
}

TEST_F(DocumentsApi, EightClientsIssueGaplessNumbers) {
    constexpr int CLIENTS = 8;
    constexpr int PER_CLIENT = 5;
    std::vector<std::int64_t> ids;
    // The 40 drafts are created one after another before any thread starts.
    for (int i = 0; i < CLIENTS * PER_CLIENT; ++i) ids.push_back(draft(sale("Sharma Logistics")));
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    // Eight threads each issue five drafts, alternating administrator and employee tokens by
    // thread parity.
    for (int client = 0; client < CLIENTS; ++client)
        clients.emplace_back([&, client] {
            for (int k = 0; k < PER_CLIENT; ++k) {
                auto reply =
                    server.post("/api/documents/issue", Record{{"doc_id", ids[client * PER_CLIENT + k]}},
                                {bearer(client % 2 ? admin : employee)});
                if (reply.status != 200) ++failures;
            }
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(failures, 0);
    std::set<std::int64_t> seqs;
    for (const auto& doc : server.db().list_documents("INVOICE", "ISSUED"))
        seqs.insert(doc["seq"].get<std::int64_t>());
    // 40 distinct seqs running from 1 to 40 means no number was duplicated or skipped under
    // concurrency.
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(CLIENTS * PER_CLIENT));
    EXPECT_EQ(*seqs.begin(), 1);
    EXPECT_EQ(*seqs.rbegin(), CLIENTS * PER_CLIENT);
    EXPECT_TRUE(server.db().verify_ledger_integrity().is_valid);
    auto sums = server.db().run([](Connection& c) {
        return c.query_one("SELECT SUM(debit) AS d, SUM(credit) AS c FROM ledger_entries");
    });
    // Debits equal credits, and the debits total 1180 × 40 = 47200, one full posting per issue.
    EXPECT_EQ((*sums)["d"], (*sums)["c"]);
    EXPECT_EQ((*sums)["d"], 1180.0 * CLIENTS * PER_CLIENT);
}

TEST_F(DocumentsApi, CustomersSettingsAndInventoryRoutes) {
    // The name is trimmed before saving, and the customer gets the SHA code.
    Record customer = call("/api/customers", Record{{"name", " Sharma Logistics "}}, employee)["customer"];
    EXPECT_EQ(customer["prefix"], "SHA");
    EXPECT_EQ(server.db().get_activity_log("save_customer", 1)[0]["detail"],
              "Saved customer Sharma Logistics");
    EXPECT_EQ(call("/api/customers", Record{{"name", ""}}, employee, 400)["error"],
              "Customer name is required");
    EXPECT_EQ(server.get("/api/customers", {bearer(employee)}).json()["customers"].size(), 1u);

    // With a visible key removed from the table, the settings route still lists it, as null.
    server.db().run([](Connection& c) { c.execute("DELETE FROM settings WHERE key = 'company_pan'"); });
    Record visible = server.get("/api/settings", {bearer(employee)}).json()["settings"];
    // An employee sees 14 keys in the seeded order; signature_path is among those withheld from
    // employees.
    ASSERT_EQ(visible.size(), 14u);
    EXPECT_EQ(visible.begin().key(), "company_legal_name");
    EXPECT_TRUE(visible["company_pan"].is_null());
    EXPECT_FALSE(visible.contains("signature_path"));
    EXPECT_TRUE(server.get("/api/settings", {bearer(admin)}).json()["settings"].contains("signature_path"));
    Record updated = call("/api/settings", Record{{"company_state", "Karnataka"}, {"default_gst_rate", 12}},
                          admin)["settings"];
    EXPECT_EQ(updated["company_state"], "Karnataka");
    // The integer 12 comes back as 12.
    EXPECT_EQ(updated["default_gst_rate"], 12);
    // An employee posting settings gets 403.
    EXPECT_EQ(call("/api/settings", Record::object(), employee, 403)["error"],
              "Access forbidden: Administrator privileges required.");

    Record item =
        call("/api/inventory",
             Record{{"category", "Furniture"}, {"name", "Almirah"}, {"has_size_type", true}}, admin)["item"];
    // The boolean flag is stored as the integer 1.
    EXPECT_EQ(item["has_size_type"], 1);
    // The PUT gives only a name, and the category comes back empty: the update replaces the item
    // instead of merging into it.
    auto put = http(server.port(), "PUT", "/api/inventory/" + item["id"].dump(),
                    R"({"name": "Steel Almirah"})", {bearer(admin)});
    EXPECT_EQ(put.json()["item"]["category"], "");
    EXPECT_EQ(server.db().get_activity_log("update_inventory", 1)[0]["detail"],
              "Updated inventory Steel Almirah");
    auto put_missing =
        http(server.port(), "PUT", "/api/inventory/99999", R"({"name": "x"})", {bearer(admin)});
    // A PUT to an unknown id is a 400, while a DELETE of one is a 200 and is still logged.
    EXPECT_EQ(put_missing.status, 400);
    auto deleted = http(server.port(), "DELETE", "/api/inventory/99999", "", {bearer(admin)});
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(server.db().get_activity_log("delete_inventory", 1)[0]["detail"], "Deleted inventory 99999");
    // Employees may not delete inventory.
    EXPECT_EQ(http(server.port(), "DELETE", "/api/inventory/1", "", {bearer(employee)}).status, 403);
}

TEST_F(DocumentsApi, UploadsWithAndWithoutDataUrlPrefix) {
    const std::string png_base64 =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    // A signature upload is written to attachments_dir/signature.png.
    std::filesystem::path signature = server.context().folders.attachments_dir / "signature.png";
    Record reply =
        call("/api/artifacts/upload",
             Record{{"artifact_type", "signature"}, {"data", "data:image/png;base64," + png_base64}}, admin);
    EXPECT_EQ(reply["message"], "Signature uploaded successfully.");
    // The data-URL prefix is stripped before decoding, so the file starts with the PNG signature.
    std::string with_prefix = read(signature);
    EXPECT_EQ(with_prefix.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Without the prefix and with a newline inside the base64, the upload decodes to the same
    // bytes.
    call("/api/artifacts/upload",
         Record{{"artifact_type", "signature"},
                {"data", png_base64.substr(0, 20) + "\n" + png_base64.substr(20)}},
         admin);
    EXPECT_EQ(read(signature), with_prefix);
    // The upload also stores the file's path in settings.
    EXPECT_EQ(server.db().get_settings()["signature_path"], signature.string());
    EXPECT_EQ(server.db().get_activity_log("upload_signature", 1)[0]["detail"],
              "Uploaded admin signature image.");

    // A PDF header alone has no pages to append: refused at upload, nothing stored.
    EXPECT_NE(call("/api/artifacts/upload", Record{{"artifact_type", "terms"}, {"data", "JVBERi0xLjQK"}},
                   admin, 400)["error"]
                  .get<std::string>()
                  .find("The terms file is not a PDF with pages"),
              std::string::npos);
    // The refused terms upload leaves no terms.pdf behind.
    EXPECT_FALSE(std::filesystem::exists(server.context().folders.attachments_dir / "terms.pdf"));

    // The artifact type is checked before any decoding and nothing is written.
    EXPECT_EQ(call("/api/artifacts/upload", Record{{"artifact_type", "logo"}, {"data", "JVBERi0xLjQK"}},
                   admin, 400)["error"],
              "Unknown artifact type");
    EXPECT_FALSE(std::filesystem::exists(server.context().folders.attachments_dir / "logo.webp"));
    // Decoding errors are 500 replies: the decoder's message after "Failed to save upload: ".
    EXPECT_EQ(call("/api/artifacts/upload", Record{{"artifact_type", "terms"}, {"data", "JVBERi0xLjQ"}},
                   admin, 500)["error"],
              "Failed to save upload: Incorrect padding");
    EXPECT_EQ(call("/api/artifacts/upload", Record{{"artifact_type", "terms"}, {"data", "QUJDR"}}, admin,
                   500)["error"],
              "Failed to save upload: Invalid base64-encoded string: number of data characters (5) cannot be "
              "1 more than a multiple of 4");
    // A body without data is a 400.
    EXPECT_EQ(call("/api/artifacts/upload", Record{{"artifact_type", "terms"}}, admin, 400)["error"],
              "No file data received");
}

// Issuing stores the place of supply as a state code and the supply type, which the GST files use.
TEST_F(DocumentsApi, PlaceOfSupplyIsAStateCodeStoredAtIssue) {
    // invoice_body comes from the test support; this helper keeps the CGST + SGST taxes and
    // applies the changes over them.
    auto with_state_taxes = [](std::initializer_list<std::pair<const char*, Record>> changes) {
        Record body = invoice_body("Sharma Logistics", 1000);
        for (const auto& [key, value] : changes) body[key] = value;
        return body;
    };
    // Switches the body to IGST 180 with zero CGST and SGST, then applies the changes.
    auto inter_state = [](std::initializer_list<std::pair<const char*, Record>> changes) {
        Record body = invoice_body("Sharma Logistics", 1000);
        const Record igst{{"tax_type", "IGST"}, {"cgst_amount", 0}, {"sgst_amount", 0}, {"igst_amount", 180}};
        for (const auto& [key, value] : igst.items()) body[key] = value;
        for (const auto& [key, value] : changes) body[key] = value;
        return body;
    };
    // A GSTIN makes the supply B2B, and its first two digits (27, 29, 07) outrank the written
    // state; a foreign state gives 96 and EXPWP; a town alone such as Gurugram names no state, so
    // the customer's state (Karnataka 29) decides.
    struct Case {
        Record body;
        const char* place;
        const char* supply_type;
    } cases[] = {
        {invoice_body("Sharma Logistics", 1000), "07", "B2C"},  // no state: the company's own
        {inter_state({{"customer_state", " maharashtra"}}), "27", "B2C"},
        {inter_state({{"customer_state", "Delhi"}, {"customer_gstin", "27AAGCB7383J1Z0"}}), "27", "B2B"},
        // An unregistered customer moving out of Pune: the administrator sets where the goods are handed
        // over.
        {inter_state({{"customer_state", "Delhi"}, {"place_of_supply", "Maharashtra"}}), "27", "B2C"},
        {inter_state({{"customer_state", "Other Country"}}), "96", "EXPWP"},
        // Where an unregistered customer's goods are handed over (the origin, when it names a state)
        // decides, before the customer's own state; never for a registered or a foreign customer.
        {inter_state({{"customer_state", "Delhi"}, {"origin", "Pune, Maharashtra"}}), "27", "B2C"},
        {with_state_taxes({{"customer_state", "Karnataka"}, {"origin", "Delhi"}}), "07", "B2C"},
        {inter_state({{"customer_gstin", "27AAGCB7383J1Z0"}, {"origin", "Delhi"}}), "27", "B2B"},
        {inter_state({{"customer_state", "Other Country"}, {"origin", "Delhi"}}), "96", "EXPWP"},
        {inter_state({{"customer_state", "Karnataka"}, {"origin", "Gurugram"}}), "29",
         "B2C"},  // a town alone
        // A supply to an SEZ unit is taxed IGST even within the state.
        {inter_state({{"customer_gstin", "07AAPFU0939F1ZX"}, {"sez", true}}), "07", "SEZWP"},
    };
    // Each case is drafted and issued by the administrator, then read back from the stored
    // document.
    for (const Case& c : cases) {
        std::int64_t id = draft(c.body);
        call("/api/documents/issue", Record{{"doc_id", id}}, admin, 200);
        Record issued = document(id);
        EXPECT_EQ(issued["place_of_supply"], c.place) << c.body.dump();
        EXPECT_EQ(issued["supply_type"], c.supply_type) << c.body.dump();
    }
    // A misspelt place of supply is refused when the draft is saved, before any issue.
    EXPECT_EQ(
        call("/api/documents/draft", inter_state({{"place_of_supply", "Maharastra"}}), admin, 400)["error"],
        "The place of supply \"Maharastra\" is not a state or union territory of the list");
}

// The signature and the books take an invoice's figures as they stand, so issuing checks them
// first; a refused invoice stays a draft and nothing is posted.
TEST_F(DocumentsApi, IssuingChecksTheInvoiceFigures) {
    // The amount is left out when null, so the server takes quantity × rate.
    auto line = [](Record qty, Record rate, Record amount = nullptr) {
        Record item{{"description", "Packing"}, {"qty", std::move(qty)}, {"rate", std::move(rate)}};
        if (!amount.is_null()) item["amount"] = std::move(amount);
        return item;
    };
    auto with = [](std::initializer_list<std::pair<const char*, Record>> changes) {
        Record body = invoice_body("Sharma Logistics", 1000);
        for (const auto& [key, value] : changes) body[key] = value;
        return body;
    };
    struct Case {
        Record body;
        const char* error;
    };
    // Each body fails one check: 2 × 400 = 800 against an amount of 1000, lines of 600 + 300 = 900
    // against a taxable 1000, and CGST of 80 against 9% of 1000 = 90.
    const Case cases[] = {
        {with({{"sez", true}, {"customer_gstin", "07AAPFU0939F1ZX"}}),
         "A supply to an SEZ unit or developer is taxed IGST (or nothing, under a letter of undertaking), "
         "even "
         "within the state"},
        {with({{"sez", true}}), "An SEZ unit or developer is registered: give the customer's GSTIN"},
        {with({{"tax_type", "IGST"},
               {"gst_rate", 10},
               {"cgst_amount", 50},
               {"sgst_amount", 50},
               {"total_tax", 100},
               {"total_amount", 1100}}),
         "CGST and SGST are charged on an IGST invoice: charge IGST alone"},
        {with({{"tax_type", "IGST"}, {"cgst_amount", 0}, {"sgst_amount", 0}, {"igst_amount", 180}}),
         "IGST is charged but the place of supply (Delhi 07) is the company's own state: charge CGST + SGST"},
        {with({{"customer_state", "Karnataka"}}),
         "CGST and SGST are charged but the place of supply (Karnataka 29) is another state than the "
         "company's: "
         "charge IGST"},
        // The place of supply goes by state codes: a misspelt state decides nothing, and a registered
        // recipient's GSTIN outweighs the state written beside it.
        {with({{"customer_state", "Maharastra"}}),
         "The customer's state \"Maharastra\" is not a state or union territory of the list: choose it from "
         "the "
         "list, or choose the place of supply"},
        {with({{"customer_state", "delhi "}, {"customer_gstin", "29AAGCB7383J1Z4"}}),
         "CGST and SGST are charged but the place of supply (Karnataka 29) is another state than the "
         "company's: "
         "charge IGST"},
        {with({{"total_amount", 11.80}}), "Total ₹11.80 is not the taxable value plus the taxes (₹1180.00)"},
        {with({{"items", Record::array({line(1, 1000), line(-3, 100)})}}),
         "Line 2: quantity must be more than zero"},
        {with({{"items", Record::array({line(1, 0)})}}), "Line 1: rate must be more than zero"},
        {with({{"items", Record::array({line(2, 400, 1000)})}}),
         "Line 1: amount ₹1000.00 is not quantity × rate (₹800.00)"},
        {with({{"items", Record::array({line(1, 600), line(1, 300)})}}),
         "Taxable value ₹1000.00 is not the sum of the lines (₹900.00)"},
        {with({{"items", Record::array()}}), "The invoice has no lines: add at least one service"},
        {with({{"cgst_amount", 80}, {"sgst_amount", 80}, {"total_tax", 160}, {"total_amount", 1160}}),
         "CGST of ₹80.00 is not 9.0% of the taxable value (₹90.00)"},
        {with({{"cgst_amount", 90}, {"sgst_amount", 91}, {"total_tax", 181}, {"total_amount", 1181}}),
         "CGST and SGST must be equal"},
        {invoice_body("Sharma Logistics", 1e15), "Line 1: the amount must be below ₹1,000 crore"},
        {with({{"tax_type", "VAT"}}),
         "Tax type must be CGST_SGST (within the state) or IGST (across states)"},
    };
    for (const auto& c : cases) {
        std::int64_t id = draft(c.body);
        // The exact message is compared, and the document must still be a draft.
        EXPECT_EQ(call("/api/documents/issue", Record{{"doc_id", id}}, admin, 400)["error"], c.error);
        EXPECT_EQ(document(id)["status"], "DRAFT");
    }
    // No refused invoice posted anything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);

    // A zero-rated export keeps its rate of 0 and issues with no tax; quotations are not checked;
    // an absent amount is quantity × rate, and a sum a paisa off per line is the lines' rounding.
    Record export_sale = with({{"gst_rate", 0},
                               {"tax_type", "IGST"},
                               {"cgst_amount", 0},
                               {"sgst_amount", 0},
                               {"total_tax", 0},
                               {"total_amount", 1000},
                               {"relocation_type", "International"}});
    std::int64_t exported = draft(export_sale);
    // The explicit rate of 0 is kept on the draft.
    EXPECT_EQ(document(exported)["gst_rate"], 0.0);
    call("/api/documents/issue", Record{{"doc_id", exported}}, admin);
    Record quote = with({{"doc_type", "QUOTE"}, {"total_amount", 5}});
    // A quotation's total of 5 is not checked, so it issues.
    call("/api/documents/issue", Record{{"doc_id", draft(quote)}}, admin);
    // 3 × 333.333 = 999.999 rounds to ₹1000.00, and the second line gives 0.01 for 0.001; the
    // lines total ₹1000.01, one paisa over the taxable value across two lines, and the issue
    // accepts it.
    Record thirds = with({{"items", Record::array({line(3, 333.333), line(1, 0.001, 0.01)})}});
    call("/api/documents/issue", Record{{"doc_id", draft(thirds)}}, admin);
    // The export, the quotation and the thirds invoice are the three issued.
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE status = 'ISSUED'"), 3);
}
