// Receipts against invoices, credit notes, payment status and the outstanding bills, over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "api_fixture.hpp"
#include "xlsx_reader.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Builds on ApiTest to add request bodies and shortcuts for receivables. Each helper goes through
// the same HTTP routes as a client would. The one exception is count, which reads the database
// directly.
class Receivables : public ApiTest {
  protected:
    // An issued invoice of `subtotal` + 18% GST; its id.
    std::int64_t invoice(const std::string& customer, double subtotal) {
        // An invoice is drafted and then issued. Issuing is the step that gives it a balance due
        // and, judging by the later ledger checks, its postings.
        std::int64_t id = ok("/api/documents/draft", invoice_body(customer, subtotal))["document"]["id"];
        ok("/api/documents/issue", Record{{"doc_id", id}});
        return id;
    }
    Record document(std::int64_t id) const { return get("/api/documents/" + std::to_string(id))["document"]; }
    // Every receipt lands in "HDFC Bank" with a fixed reference. `tds` defaults to 0, so by
    // default `amount` is the whole sum credited against the allocations.
    Record receipt(const std::string& customer, double amount, Record allocations, double tds = 0) {
        return Record{{"customer_name", customer}, {"amount", amount},
                      {"tds_amount", tds},         {"paid_into", "HDFC Bank"},
                      {"reference", "UTR123"},     {"allocations", std::move(allocations)}};
    }
    // A one-line allocation array, the common case of a receipt applied to a single document.
    static Record against(std::int64_t id, double amount) {
        return Record::array({Record{{"doc_id", id}, {"amount", amount}}});
    }
    // The table name is pasted into the SQL, so only literal table names from this file are passed
    // in.
    long long count(const char* table) {
        return server.db()
            .run([&](Connection& c) { return c.scalar(std::string("SELECT COUNT(*) FROM ") + table); })
            .get<long long>();
    }
    // The closing balance of a ledger from its statement (Dr positive).
    double ledger_balance(const std::string& ledger) const {
        // Spaces become '+' for the query string. For example "TDS Receivable" is sent as
        // "TDS+Receivable". No other character is encoded.
        std::string query = ledger;
        for (auto& ch : query)
            if (ch == ' ') ch = '+';
        Record statement = get("/api/accounting/ledger-statement?ledger=" + query)["statement"];
        double closing = statement["closing_balance"];
        // A Cr closing balance comes back negative. Liability and creditor ledgers therefore read
        // below zero, which is why the Payables test negates them.
        return statement["closing_balance_type"] == "Cr" ? -closing : closing;
    }
};

TEST_F(Receivables, PartPaymentThenFullPaymentWithTdsSettleTheInvoice) {
    // The draft uses subtotal 10,000 plus 18% GST, so 11,800 is due before any receipt.
    std::int64_t id = invoice("Kaveri Exports", 10000);  // ₹11,800
    Record fresh = document(id);
    EXPECT_EQ(fresh["payment_status"], "UNPAID");
    EXPECT_EQ(fresh["balance_due"], 11800.0);
    // Searches the whole ledger list dump, so any ledger named "TDS Receivable" would fail this
    // check.
    EXPECT_FALSE(get("/api/accounting/ledgers?q=TDS")["ledgers"].dump().find("TDS Receivable") !=
                 std::string::npos)
        << "a fresh chart has no TDS ledger";

    // A part payment of 5,000 leaves 11,800 - 5,000 = 6,800 due.
    ok("/api/receipts", receipt("Kaveri Exports", 5000, against(id, 5000)));
    Record part = document(id);
    EXPECT_EQ(part["payment_status"], "PART_PAID");
    EXPECT_EQ(part["amount_paid"], 5000.0);
    EXPECT_EQ(part["balance_due"], 6800.0);

    // TDS is deducted on the value before GST: 2% of ₹10,000.
    Record settled = ok("/api/receipts", receipt("kaveri exports ", 6600, against(id, 6800), 200))["receipt"];
    // The second receipt names the customer in lower case with a trailing space and still matches.
    // It brings 6,600 of cash plus 200 of TDS, which is 6,800 to allocate. All of it goes to the
    // invoice, leaving nothing unallocated.
    EXPECT_EQ(settled["unallocated"], 0.0);
    Record paid = document(id);
    EXPECT_EQ(paid["payment_status"], "PAID");
    EXPECT_EQ(paid["balance_due"], 0.0);
    // This is the first receipt with TDS, and the ledger now exists holding exactly the 200
    // deducted.
    EXPECT_EQ(ledger_balance("TDS Receivable"), 200.0);
    // Receivable: 11,800 - 5,000 - 6,600 - 200 = 0.
    EXPECT_EQ(ledger_balance("Accounts Receivable"), 0.0);
    EXPECT_EQ(get("/api/documents?payment_status=PAID")["documents"].size(), 1u);
    EXPECT_EQ(get("/api/documents?payment_status=UNPAID")["documents"].size(), 0u);
    EXPECT_TRUE(get("/api/accounting/trial-balance")["trial_balance"]["is_balanced"]);
}

TEST_F(Receivables, RefusedReceiptsWriteNothing) {
    std::int64_t kaveri = invoice("Kaveri Exports", 10000);
    std::int64_t other = invoice("Sahyadri Foods", 1000);
    std::int64_t cancelled = invoice("Kaveri Exports", 500);
    ok("/api/documents/cancel", Record{{"doc_id", cancelled}});
    std::int64_t quotation =
        ok("/api/documents/draft",
           Record{{"doc_type", "QUOTATION"}, {"customer_name", "Kaveri Exports"}})["document"]["id"];
    // Two allocations of 300 to the same invoice ask for 600. The receipt has only 500 + 50 TDS =
    // 550, so the refusal message names 550.
    Record two = Record::array(
        {Record{{"doc_id", kaveri}, {"amount", 300}}, Record{{"doc_id", kaveri}, {"amount", 300}}});
    // Each body pairs with a fragment that the 400 error must contain, so every refusal is checked
    // for its own reason.
    struct Case {
        Record body;
        std::string message_part;
    } cases[] = {
        {receipt("Kaveri Exports", 20000, against(kaveri, 11800.01)), "has only ₹11,800.00 left to pay"},
        {receipt("Kaveri Exports", 590, against(cancelled, 590)), "is cancelled"},
        {receipt("Kaveri Exports", 1180, against(other, 1180)), "belongs to Sahyadri Foods"},
        {receipt("Kaveri Exports", 100, against(quotation, 100)), "not an invoice"},
        {receipt("Kaveri Exports", 500, two, 50), "more than the ₹550.00 this receipt has to allocate"},
        {receipt("Kaveri Exports", -5, Record::array()), "cannot be negative"},
        {receipt("", 5, Record::array()), "Choose the customer"},
        {Record{{"customer_name", "Kaveri Exports"}, {"amount", 100}, {"paid_into", "Office Rent"}},
         "not a cash or bank ledger"},
        {Record{{"customer_name", "Kaveri Exports"}, {"amount", 100}, {"date", "2026-02-30"}},
         "calendar date"},
    };
    // Counts are taken before the refused posts so the test can show that none of them wrote a
    // receipt, voucher or posting.
    long long receipts = count("receipts"), vouchers = count("vouchers"), postings = count("ledger_entries");
    for (const auto& [body, message_part] : cases) {
        auto reply = post("/api/receipts", body);
        EXPECT_EQ(reply.status, 400) << body.dump();
        EXPECT_NE(reply.json()["error"].get<std::string>().find(message_part), std::string::npos)
            << reply.json()["error"];
    }
    EXPECT_EQ(count("receipts"), receipts);
    // No receipt has been accepted yet in this test, so the allocation table is expected to be
    // empty, not merely unchanged.
    EXPECT_EQ(count("receipt_allocations"), 0);
    EXPECT_EQ(count("vouchers"), vouchers);
    EXPECT_EQ(count("ledger_entries"), postings);
    // A valid receipt with nothing allocated succeeds. This shows the refusals above came from
    // their bodies and not from the route.
    EXPECT_EQ(post("/api/receipts", receipt("Kaveri Exports", 1, Record::array())).status, 200);
    // The same valid body sent with an employee's token is refused with 403.
    auto employee = server.post("/api/receipts", receipt("Kaveri Exports", 1, Record::array()),
                                {bearer(server.employee_token())});
    EXPECT_EQ(employee.status, 403);
}

TEST_F(Receivables, RacingReceiptsNeverOverAllocateAnInvoice) {
    // Six concurrent receipts of 7,000 each chase an invoice of 11,800. Two of them would need
    // 14,000, so exactly one may be allocated.
    std::int64_t id = invoice("Kaveri Exports", 10000);  // ₹11,800: only one of the ₹7,000 fits
    // The counters are atomic because every client thread increments them at once.
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&] {
            auto reply = post("/api/receipts", receipt("Kaveri Exports", 7000, against(id, 7000)));
            (reply.status == 200 ? accepted : refused)++;
        });
    // All threads are joined before the counts are read.
    for (auto& client : clients) client.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(refused, 5);
    // Only the single accepted receipt was applied: 11,800 - 7,000 = 4,800.
    EXPECT_EQ(document(id)["balance_due"], 4800.0);
}

TEST_F(Receivables, AnAdvanceIsAllocatedLaterAndSettledInvoicesCannotBeCancelled) {
    std::int64_t first = invoice("Kaveri Exports", 1000);   // ₹1,180
    std::int64_t second = invoice("Kaveri Exports", 2000);  // ₹2,360
    // A receipt with an empty allocation array is an advance, and its full 3,000 stays
    // unallocated.
    Record advance = ok("/api/receipts", receipt("Kaveri Exports", 3000, Record::array()))["receipt"];
    EXPECT_EQ(advance["unallocated"], 3000.0);
    std::int64_t receipt_id = advance["id"];
    // Allocated later in one call: 1,180 settles the first invoice and 1,820 goes to the second.
    // That uses all 3,000.
    Record allocated =
        ok("/api/receipts/allocate",
           Record{{"receipt_id", receipt_id},
                  {"allocations", Record::array({Record{{"doc_id", first}, {"amount", 1180}},
                                                 Record{{"doc_id", second}, {"amount", 1820}}})}})["receipt"];
    EXPECT_EQ(allocated["unallocated"], 0.0);
    // The second invoice had 2,360, so 2,360 - 1,820 = 540 remains.
    EXPECT_EQ(document(second)["balance_due"], 540.0);
    // The receipt has nothing left to allocate, so even 1 more is refused.
    auto more = post("/api/receipts/allocate",
                     Record{{"receipt_id", receipt_id}, {"allocations", against(second, 1)}});
    EXPECT_EQ(more.status, 400);

    // The first invoice is fully paid, so cancelling it is refused. The message names the 1,180
    // held by receipts.
    auto refused = post("/api/documents/cancel", Record{{"doc_id", first}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.json()["error"].get<std::string>().find("Release its ₹1,180.00 of receipts first"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(document(first)["status"], "ISSUED");
}

// A released allocation gives the invoice its balance back from the day of release, and a cancelled
// receipt (a cheque returned unpaid) is reversed in the books; earlier days keep what stood then.
TEST_F(Receivables, ReleasedAndCancelledReceiptsGiveTheInvoiceItsBalanceBack) {
    // The invoice is issued on 2026-10-01 and, as the later comment says, falls due on 2026-10-16.
    set_clock([] { return utc_time(2026, 10, 1, 6); });
    std::int64_t id = invoice("Kaveri Exports", 1000);  // ₹1,180
    // The bank balance is noted now so the test can later check that the cancelled receipt left
    // the bank where it started.
    double bank_before = ledger_balance("HDFC Bank");
    std::int64_t receipt_id =
        ok("/api/receipts", receipt("Kaveri Exports", 1180, against(id, 1180)))["receipt"]["id"];
    EXPECT_EQ(document(id)["payment_status"], "PAID");

    set_clock([] { return utc_time(2026, 10, 20, 6); });
    // Releasing on 2026-10-20 turns the 1,180 back into unallocated money and records the release
    // date on the allocation.
    Record released =
        ok("/api/receipts/release", Record{{"receipt_id", receipt_id}, {"doc_id", id}})["receipt"];
    EXPECT_EQ(released["unallocated"], 1180.0);
    EXPECT_EQ(released["allocations"][0]["released_on"], "2026-10-20");
    EXPECT_EQ(document(id)["balance_due"], 1180.0);
    // After release the invoice is unpaid again, and 20 October is past its due date of 16
    // October.
    EXPECT_EQ(document(id)["payment_status"], "OVERDUE");  // due 2026-10-16
    // This second release names no doc_id. The receipt holds no allocation now, so it is refused.
    auto again = post("/api/receipts/release", Record{{"receipt_id", receipt_id}});
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.body.find("has nothing allocated to release"), std::string::npos) << again.body;

    set_clock([] { return utc_time(2026, 11, 5, 6); });
    // Cancelling a receipt whose allocation is already released must add no further release rows.
    long long releases = count("receipt_allocation_releases");
    EXPECT_EQ(post("/api/receipts/cancel", Record{{"receipt_id", receipt_id}}).status, 400);  // no reason
    Record cancelled = ok("/api/receipts/cancel", Record{{"receipt_id", receipt_id},
                                                         {"reason", "Cheque returned unpaid"}})["receipt"];
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    EXPECT_EQ(cancelled["cancelled_on"], "2026-11-05");
    // A cancelled receipt keeps no unallocated money, so it no longer counts as an advance.
    EXPECT_EQ(cancelled["unallocated"], 0.0);
    EXPECT_EQ(count("receipt_allocation_releases"), releases);
    // Each body carries every field that any of the three routes reads. The refusal therefore
    // comes from the cancellation itself, and its message quotes the cancellation date.
    for (const char* path : {"/api/receipts/cancel", "/api/receipts/release", "/api/receipts/allocate"}) {
        auto refused = post(
            path, Record{{"receipt_id", receipt_id}, {"reason", "again"}, {"allocations", against(id, 1)}});
        EXPECT_EQ(refused.status, 400) << path;
        EXPECT_NE(refused.body.find("was cancelled on 2026-11-05"), std::string::npos) << refused.body;
    }

    struct Day {
        const char* as_of;
        double bills, advances;
    } days[] = {{"2026-10-10", 0, 0}, {"2026-10-25", 1180, 1180}, {"2026-11-05", 1180, 0}};
    for (const Day& day : days) {
        Record report = get(std::string("/api/receivables?as_of=") + day.as_of);
        EXPECT_EQ(report["totals"]["bills"], day.bills) << day.as_of;
        EXPECT_EQ(report["totals"]["advances"], day.advances) << day.as_of;
        EXPECT_EQ(report["totals"]["on_account"], 0.0) << day.as_of << report.dump();
        // On every date the report's total must equal the Accounts Receivable balance as it stood
        // on that day.
        EXPECT_EQ(report["totals"]["total"], report["ledger_balance"]) << day.as_of;
    }
    EXPECT_EQ(ledger_balance("Accounts Receivable"), 1180.0);
    // Cancelling the receipt reversed its bank posting, so the bank is back where it was before
    // the receipt.
    EXPECT_EQ(ledger_balance("HDFC Bank"), bank_before);
    EXPECT_TRUE(get("/api/accounting/trial-balance")["trial_balance"]["is_balanced"]);
    // With nothing allocated any more, the invoice may be cancelled.
    ok("/api/documents/cancel", Record{{"doc_id", id}});
}

TEST_F(Receivables, CreditNoteIsSignedNumberedPostedAndLimited) {
    // 2026-12-16 falls in financial year 2026-27, which gives the note the number CN/2026-27/0001.
    set_clock([] { return utc_time(2026, 12, 16, 6); });
    std::int64_t id = invoice("Kaveri Exports", 10000);  // ₹11,800 = 10,000 + 900 + 900
    Record note =
        ok("/api/documents/credit-note",
           Record{{"doc_id", id}, {"amount", 1180}, {"reason", "Two cartons not delivered"}})["document"];
    EXPECT_EQ(note["doc_type"], "CREDIT_NOTE");
    EXPECT_EQ(note["doc_number"], "CN/2026-27/0001");
    EXPECT_LE(note["doc_number"].get<std::string>().size(), 16u);
    // The 1,180 credited includes tax. At 18% the value is 1,180 / 1.18 = 1,000, and CGST is 9% of
    // that, which is 90.
    EXPECT_EQ(note["subtotal"], 1000.0);
    EXPECT_EQ(note["cgst_amount"], 90.0);
    EXPECT_EQ(note["total_amount"], 1180.0);
    EXPECT_FALSE(note["signature"].get<std::string>().empty());
    EXPECT_EQ(note["against_doc_id"], id);
    Record after = document(id);
    EXPECT_EQ(after["amount_credited"], 1180.0);
    // 11,800 - 1,180 = 10,620, and Accounts Receivable falls by the same amount.
    EXPECT_EQ(after["balance_due"], 10620.0);
    EXPECT_EQ(ledger_balance("Accounts Receivable"), 10620.0);
    // CGST output was 900 Cr. The note takes 90 off it, leaving 810 Cr, which reads as -810.
    EXPECT_EQ(ledger_balance("GST Output - CGST"), -810.0);

    // Printed as a credit note naming its invoice.
    std::int64_t note_id = note["id"];
    // The note's PDF is fetched, written to disk and turned into text with pdftotext. The
    // whitespace is flattened so layout spacing cannot split the phrases being searched for.
    auto pdf = server.get("/api/documents/" + std::to_string(note_id) + "/pdf", {bearer(admin)});
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    std::string file = (server.dir().path() / "cn.pdf").string();
    std::ofstream(file, std::ios::binary) << pdf.body;
    std::string text_file = file + ".txt";
    ASSERT_EQ(std::system(("pdftotext -layout " + file + " " + text_file).c_str()), 0);
    std::ifstream text_in(text_file);
    std::string text((std::istreambuf_iterator<char>(text_in)), std::istreambuf_iterator<char>());
    std::string flat = flatten_whitespace(text);
    EXPECT_NE(flat.find("CREDIT NOTE"), std::string::npos) << flat;
    // The printed note must carry the number of the invoice it is against.
    EXPECT_NE(flat.find(after["doc_number"].get<std::string>()), std::string::npos) << flat;

    // 10,620.01 is one paisa more than the invoice has left, so it is refused.
    auto too_much =
        post("/api/documents/credit-note", Record{{"doc_id", id}, {"amount", 10620.01}, {"reason", "x"}});
    EXPECT_EQ(too_much.status, 400);
    EXPECT_NE(too_much.json()["error"].get<std::string>().find("left on invoice"), std::string::npos);
    // An issued invoice cannot be cancelled here. The error points to a credit note instead.
    auto cancel_invoice = post("/api/documents/cancel", Record{{"doc_id", id}});
    EXPECT_NE(cancel_invoice.json()["error"].get<std::string>().find("Record a credit note instead"),
              std::string::npos);

    // The GST summary shows the note apart (unregistered customer: CDNUR), takes its tax off the net
    // and agrees with the ledgers document by document.
    Record gst = get("/api/accounting/gst-summary")["gst_summary"];
    // Output CGST stays at the invoice's gross 900. The note appears separately with 90 of CGST
    // and 180 of tax in total.
    EXPECT_EQ(gst["output_cgst"], 900.0);
    EXPECT_EQ(gst["credit_notes"]["cgst"], 90.0);
    EXPECT_EQ(gst["credit_notes"]["total_gst"], 180.0);
    ASSERT_EQ(gst["gstr1"]["cdnur"].size(), 1u);
    EXPECT_EQ(gst["gstr1"]["cdnur"][0]["against_doc_number"], after["doc_number"]);
    // The net is 1,800 of output tax less the note's 180, less the input credit, whatever that may
    // be.
    EXPECT_EQ(gst["net_gst_payable"], 1800.0 - 180.0 - gst["total_input_itc"].get<double>());
    EXPECT_EQ(gst["reconciliation"]["difference"], 0.0) << gst["reconciliation"].dump();
    EXPECT_TRUE(gst["reconciliation"]["documents"].empty()) << gst["reconciliation"].dump();

    // Cancelling the credit note reverses its postings and gives the invoice its balance back.
    ok("/api/documents/cancel", Record{{"doc_id", note_id}});
    // Cancelling the note restores the full 11,800 due and the 900 Cr of CGST.
    EXPECT_EQ(document(id)["balance_due"], 11800.0);
    EXPECT_EQ(ledger_balance("Accounts Receivable"), 11800.0);
    EXPECT_EQ(ledger_balance("GST Output - CGST"), -900.0);
    // A credit note drafted directly is refused, and so is reissuing the cancelled note.
    EXPECT_EQ(
        post("/api/documents/draft", Record{{"doc_type", "credit_note"}, {"customer_name", "X"}}).status,
        400);
    EXPECT_EQ(post("/api/documents/reissue", Record{{"doc_id", note_id}}).status, 400);

    // After 30 November following the invoice's financial year only a note without tax is allowed.
    set_clock([] { return utc_time(2027, 12, 1, 6); });
    // The clock moved a year, so a fresh admin token is taken for the requests that follow.
    admin = server.admin_token();  // a year on, the earlier session has ended
    auto late =
        post("/api/documents/credit-note", Record{{"doc_id", id}, {"amount", 1180}, {"reason", "Late"}});
    EXPECT_EQ(late.status, 400);
    EXPECT_NE(
        late.json()["error"].get<std::string>().find("only a credit note without tax is allowed this late"),
        std::string::npos);
    Record untaxed =
        ok("/api/documents/credit-note",
           Record{{"doc_id", id}, {"amount", 1180}, {"reason", "Late"}, {"with_tax", false}})["document"];
    // The untaxed note falls in financial year 2027-28, so its numbering starts again at 0001.
    EXPECT_EQ(untaxed["doc_number"], "CN/2027-28/0001");
    EXPECT_EQ(untaxed["total_tax"], 0.0);
    // A note without tax leaves the CGST ledger where it was.
    EXPECT_EQ(ledger_balance("GST Output - CGST"), -900.0);
}

TEST_F(Receivables, InvoicesFallOverdueByTheirCustomersCreditDays) {
    ok("/api/customers", Record{{"name", "Patient Payer"}, {"credit_days", 30}});
    // credit_days must be numeric; a string is refused.
    EXPECT_EQ(post("/api/customers", Record{{"name", "Bad Days"}, {"credit_days", "soon"}}).status, 400);
    set_clock([] { return utc_time(2026, 11, 1, 6); });
    std::int64_t standard = invoice("Prompt Payer", 1000);
    std::int64_t patient = invoice("Patient Payer", 1000);
    // With no credit days set, the due date is 15 days on: 11-01 becomes 11-16. The customer with
    // 30 credit days is due on 12-01.
    EXPECT_EQ(document(standard)["due_date"], "2026-11-16");
    EXPECT_EQ(document(patient)["due_date"], "2026-12-01");

    set_clock([] { return utc_time(2026, 11, 20, 6); });
    // On 11-20 the standard invoice is past its 16th, while the patient one still has until 12-01.
    EXPECT_EQ(document(standard)["payment_status"], "OVERDUE");
    EXPECT_EQ(document(patient)["payment_status"], "UNPAID");
    ok("/api/receipts", receipt("Prompt Payer", 100, against(standard, 100)));
    EXPECT_EQ(document(standard)["payment_status"], "OVERDUE") << "overdue wins over part paid";
    // Filtering by OVERDUE with a limit returns only the standard invoice, and total_count agrees.
    Record overdue = get("/api/documents?payment_status=OVERDUE&limit=10");
    ASSERT_EQ(overdue["documents"].size(), 1u);
    EXPECT_EQ(overdue["documents"][0]["id"], standard);
    EXPECT_EQ(overdue["total_count"], 1);
    // An unknown payment status is a 400, not an empty list.
    EXPECT_EQ(server.get("/api/documents?payment_status=LATE", {bearer(admin)}).status, 400);
}

TEST_F(Receivables, AQuotationBecomesAnInvoiceDraftWithItsTaxesWorkedOut) {
    // Quoted to another state without taxes; the invoice charges IGST at the quoted rate.
    Record quote{
        {"doc_type", "QUOTATION"},
        {"customer_name", "Kaveri Exports"},
        {"customer_state", "Karnataka"},
        {"gst_rate", 18},
        {"items",
         Record::array({Record{{"description", "Packing"}, {"qty", 2}, {"rate", 2500}, {"amount", 5000}},
                        Record{{"description", "Transport"}, {"qty", 1}, {"rate", 1000.5}}})}};
    // The quotation lines come to 2 × 2,500 = 5,000 and 1 × 1,000.5. The second line has no
    // amount, so the server works it out. The subtotal is 6,000.5.
    std::int64_t quotation = ok("/api/documents/draft", quote)["document"]["id"];
    ok("/api/documents/issue", Record{{"doc_id", quotation}});
    // The conversion is made with an employee's token, and it succeeds.
    auto converted = server.post("/api/documents/convert", Record{{"doc_id", quotation}},
                                 {bearer(server.employee_token())});
    ASSERT_EQ(converted.status, 200) << converted.body;
    Record invoice = converted.json()["document"];
    EXPECT_EQ(invoice["doc_type"], "INVOICE");
    EXPECT_EQ(invoice["status"], "DRAFT");
    // Karnataka is another state, so the tax is IGST at 18%: 6,000.5 × 0.18 = 1,080.09, for a
    // total of 7,080.59.
    EXPECT_EQ(invoice["tax_type"], "IGST");
    EXPECT_EQ(invoice["subtotal"], 6000.5);
    EXPECT_EQ(invoice["igst_amount"], 1080.09);
    EXPECT_EQ(invoice["total_amount"], 7080.59);
    EXPECT_EQ(invoice["source_doc_id"], quotation);
    EXPECT_EQ(document(quotation)["converted_doc_id"], invoice["id"]);
    ok("/api/documents/issue", Record{{"doc_id", invoice["id"]}});
    // Only quotations convert: the invoice is refused, and a second conversion of the quotation is
    // refused too. The quotation's link to its invoice stays as it was.
    EXPECT_EQ(post("/api/documents/convert", Record{{"doc_id", invoice["id"]}}).status, 400);
    auto again = post("/api/documents/convert", Record{{"doc_id", quotation}});
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.json()["error"].get<std::string>().find("already been converted"), std::string::npos);
    EXPECT_EQ(document(quotation)["converted_doc_id"], invoice["id"]);
}

TEST_F(Receivables, OutstandingBillsAgreeWithTheLedgerAtEveryDate) {
    set_clock([] { return utc_time(2026, 9, 1, 6); });
    // On 09-01 three invoices are issued: 11,800, 5,900 and 700 × 1.18 = 826.
    std::int64_t a1 = invoice("Kaveri Exports", 10000);
    std::int64_t b1 = invoice("Sahyadri Foods", 5000);
    std::int64_t gone = invoice("Sahyadri Foods", 700);
    // A hand-made receipt voucher on Accounts Receivable is not against any bill.
    ok("/api/accounting/vouchers",
       Record{{"voucher_type", "receipt"},
              {"date", "2026-09-05"},
              {"lines",
               Record::array(
                   {Record{{"ledger_name", "Cash"}, {"type", "DR"}, {"amount", 1000}},
                    Record{{"ledger_name", "Accounts Receivable"}, {"type", "CR"}, {"amount", 1000}}})}});
    // On 10-10 the following happen: 4,000 is paid against a1, leaving 7,800; Sahyadri pays a
    // 2,500 advance; a 590 credit note leaves b1 at 5,310; and the 826 invoice is cancelled.
    set_clock([] { return utc_time(2026, 10, 10, 6); });
    ok("/api/receipts", receipt("Kaveri Exports", 4000, against(a1, 4000)));
    ok("/api/receipts", receipt("Sahyadri Foods", 2500, Record::array()));  // an advance
    ok("/api/documents/credit-note", Record{{"doc_id", b1}, {"amount", 590}, {"reason", "Damage"}});
    ok("/api/documents/cancel", Record{{"doc_id", gone}});
    set_clock([] { return utc_time(2026, 12, 16, 6); });
    std::int64_t a2 = invoice("Kaveri Exports", 100);

    // Each date falls before, between or after the changes above, and the bill-by-bill total must
    // match the ledger on each of them.
    for (const char* day : {"2026-09-01", "2026-09-30", "2026-10-10", "2026-12-16"}) {
        Record report = get(std::string("/api/receivables?as_of=") + day);
        EXPECT_EQ(report["totals"]["total"], report["ledger_balance"]) << day << report.dump();
    }
    Record today = get("/api/receivables");
    EXPECT_EQ(today["ledger_balance"], ledger_balance("Accounts Receivable"));
    // The hand-made voucher of 1,000 credited Accounts Receivable against no bill, so it shows as
    // -1,000 on account.
    EXPECT_EQ(today["totals"]["on_account"], -1000.0);
    EXPECT_EQ(today["totals"]["advances"], 2500.0);
    ASSERT_EQ(today["parties"].size(), 2u);
    Record kaveri = today["parties"][0];
    EXPECT_EQ(kaveri["party"], "Kaveri Exports");
    ASSERT_EQ(kaveri["bills"].size(), 2u);
    EXPECT_EQ(kaveri["bills"][0]["doc_id"], a1);
    EXPECT_EQ(kaveri["bills"][0]["balance_due"], 7800.0);
    // a1 was due 2026-09-16. Counting 14 + 31 + 30 + 16 days gives 91 days to 12-16, which puts it
    // in the over-90 bucket.
    EXPECT_EQ(kaveri["bills"][0]["days_overdue"], 91);  // due 2026-09-16
    EXPECT_EQ(kaveri["bills"][0]["bucket"], "b90_plus");
    EXPECT_EQ(kaveri["bills"][1]["doc_id"], a2);
    // a2 is 100 + 18% = 118, issued that day, so it falls in the 0–30 bucket.
    EXPECT_EQ(kaveri["b0_30"], 118.0);
    Record sahyadri = today["parties"][1];
    EXPECT_EQ(sahyadri["bills_total"], 5310.0);
    // Sahyadri's bills total 5,310. Less the 2,500 advance, the balance is 2,810.
    EXPECT_EQ(sahyadri["balance"], 2810.0);
    // The dashboard's figures are the same bills: what is to collect, and what of it is overdue.
    Record dashboard = get("/api/dashboard/summary");
    // To collect is 7,800 + 5,310 + 118 = 13,228 over three bills. Overdue leaves out a2, which is
    // not yet due.
    EXPECT_EQ(dashboard["to_collect"], (Record{{"amount", 7800.0 + 5310.0 + 118.0}, {"count", 3}}));
    EXPECT_EQ(dashboard["overdue"], (Record{{"amount", 7800.0 + 5310.0}, {"count", 2}}));
    // On the first day only the three invoices stood, nothing yet paid.
    Record first_day = get("/api/receivables?as_of=2026-09-01");
    // The cancellation came on 10-10, so on 09-01 all three invoices count: 11,800 + 5,900 + 826 =
    // 18,526.
    EXPECT_EQ(first_day["totals"]["bills"], 11800.0 + 5900.0 + 826.0);
    // A day-month-year date is refused.
    EXPECT_EQ(server.get("/api/receivables?as_of=16-12-2026", {bearer(admin)}).status, 400);

    // The exports: every bill, advance and on-account line, and totals that agree with the ledger.
    auto csv = server.get("/api/receivables?format=csv", {bearer(admin)});
    ASSERT_EQ(csv.status, 200) << csv.body;
    // The CSV total is 13,228 of bills, less the 2,500 advance and the 1,000 on account, which is
    // 9,728. The ledger balance row must show the same figure.
    for (const char* row :
         {"Kaveri Exports,Bill,", ",7800.00\r\n", "Sahyadri Foods,Advance,RCT-2,", "On account,On account,",
          "Total,,,,,,,,,,9728.00\r\n", "Ledger balance,,,,,,,,,,9728.00"})
        EXPECT_NE(csv.body.find(row), std::string::npos) << row << " in " << csv.body;
    auto workbook = server.get("/api/receivables?format=xlsx", {bearer(admin)});
    ASSERT_EQ(workbook.status, 200);
    std::filesystem::path file = server.dir().path() / "receivables.xlsx";
    std::ofstream(file, std::ios::binary) << workbook.body;
    // Without LibreOffice the workbook cannot be recalculated, and the rest of the test is
    // skipped.
    std::string libreoffice = find_libreoffice();
    if (libreoffice.empty()) GTEST_SKIP() << "LibreOffice is not installed; scripts/setup installs it";
    auto rows = libreoffice_sheets(libreoffice, {file}, server.dir().path()).at(0);
    ASSERT_GE(rows.size(), 2u);
    // The total row is the second-to-last row, and its eleventh column holds the amount.
    const auto& total_row = rows[rows.size() - 2];
    ASSERT_EQ(total_row.size(), 11u);
    EXPECT_EQ(total_row[0], "Total");
    EXPECT_EQ(total_row[10], "9,728.00");  // the SUM over the lines, recomputed
}

// The setting of digit grouping reaches the workbooks: lakhs and crores, or thousands.
TEST_F(Receivables, WorkbooksGroupDigitsAsTheSettingSays) {
    std::string libreoffice = find_libreoffice();
    if (libreoffice.empty()) GTEST_SKIP() << "LibreOffice is not installed; scripts/setup installs it";
    invoice("Kaveri Exports", 1234567.50);  // 14,56,789.66 with 18% GST
    // Each call saves the setting, downloads the receivables workbook, and reads the total cell
    // after LibreOffice has recalculated it.
    auto total_shown = [&](const char* grouping) {
        ok("/api/settings", Record{{"digit_grouping", grouping}});
        auto workbook = server.get("/api/receivables?format=xlsx", {bearer(admin)});
        EXPECT_EQ(workbook.status, 200);
        std::filesystem::path file = server.dir().path() / (std::string(grouping) + ".xlsx");
        std::ofstream(file, std::ios::binary) << workbook.body;
        auto rows = libreoffice_sheets(libreoffice, {file}, server.dir().path()).at(0);
        return rows.at(rows.size() - 2).at(10);
    };
    // The same total reads in lakhs and crores under "indian" and in groups of three under
    // "thousands".
    EXPECT_EQ(total_shown("indian"), "14,56,789.66");
    EXPECT_EQ(total_shown("thousands"), "1,456,789.66");
}

}  // namespace

namespace {

// Returns the PDF's text with flattened whitespace, or an empty string if pdftotext fails. In that
// case every later find also fails. Both paths are single-quoted for the shell.
std::string pdf_text(const std::filesystem::path& pdf) {
    std::string text_file = pdf.string() + ".txt";
    if (std::system(("pdftotext -layout '" + pdf.string() + "' '" + text_file + "'").c_str()) != 0) return "";
    std::ifstream in(text_file);
    return flatten_whitespace(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TEST_F(Receivables, StatementOfAccountRunsTheBalanceFromTheOneBroughtForward) {
    set_clock([] { return utc_time(2026, 9, 1, 6); });
    // Issued on 09-01, before the period opens on 10-01, so its 11,800 is the balance brought
    // forward.
    std::int64_t first = invoice("Kaveri Exports", 10000);  // ₹11,800 before the period
    invoice("Sahyadri Foods", 5000);                        // another customer's, not shown
    set_clock([] { return utc_time(2026, 10, 10, 6); });
    // 3,900 received plus 100 of TDS clears 4,000 of the invoice, which is the credit the
    // statement shows.
    ok("/api/receipts", receipt("Kaveri Exports", 3900, against(first, 4000), 100));
    ok("/api/documents/credit-note",
       Record{{"doc_id", first}, {"amount", 1180}, {"reason", "Short delivery"}});
    set_clock([] { return utc_time(2026, 12, 16, 6); });
    // The clock jumped past the earlier session, so a new admin token is taken.
    admin = server.admin_token();
    // The name is typed in lower case and still lands on Kaveri's statement.
    invoice("kaveri exports", 100);  // ₹118, the name typed in other case

    Record body{{"customer_name", "Kaveri Exports"}, {"from", "2026-10-01"}, {"to", "2026-12-16"}};
    Record reply = ok("/api/customers/statement", body);
    Record statement = reply["statement"];
    EXPECT_EQ(statement["opening_balance"], 11800.0);
    ASSERT_EQ(statement["entries"].size(), 3u);
    EXPECT_EQ(statement["entries"][0]["kind"], "Credit note");
    // The running balance goes 11,800 - 1,180 = 10,620, then - 4,000 = 6,620, then + 118 = 6,738.
    EXPECT_EQ(statement["entries"][0]["balance"], 10620.0);
    EXPECT_EQ(statement["entries"][1]["kind"], "Receipt");
    EXPECT_EQ(statement["entries"][1]["credit"], 4000.0);
    EXPECT_EQ(statement["entries"][2]["balance"], 6738.0);
    EXPECT_EQ(statement["closing_balance"], 6738.0);
    // Two bills are still open: the first invoice with 6,620 and the new one with 118.
    EXPECT_EQ(statement["outstanding_bills"].size(), 2u);

    std::filesystem::path pdf = reply["path"].get<std::string>();
    // The PDF is written inside a folder named after the customer.
    EXPECT_EQ(pdf.parent_path().filename(), "Kaveri Exports");
    std::string text = pdf_text(pdf);
    for (const char* shown : {"STATEMENT OF ACCOUNT", "Balance brought forward", "11,800.00 Dr",
                              "6,738.00 Dr", "Short delivery", "Bills outstanding on 2026-12-16"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    EXPECT_EQ(text.find("Sahyadri"), std::string::npos);
    // The GET form returns the PDF itself. rfind with position 0 checks a prefix, both for the
    // content type and for the "%PDF" signature.
    auto tab =
        server.get("/api/customers/statement?customer_name=Kaveri%20Exports&from=2026-10-01&to=2026-12-16",
                   {bearer(admin)});
    EXPECT_EQ(tab.status, 200);
    EXPECT_EQ(tab.header("Content-Type").rfind("application/pdf", 0), 0u) << tab.header("Content-Type");
    EXPECT_EQ(tab.body.rfind("%PDF", 0), 0u);

    body["format"] = "xlsx";
    std::filesystem::path workbook = ok("/api/customers/statement", body)["path"].get<std::string>();
    EXPECT_EQ(workbook.extension(), ".xlsx");
    std::string libreoffice = find_libreoffice();
    if (libreoffice.empty()) GTEST_SKIP() << "LibreOffice is not installed; scripts/setup installs it";
    auto rows = libreoffice_sheets(libreoffice, {workbook}, server.dir().path()).at(0);
    ASSERT_GE(rows.size(), 9u);
    // Row index 4 and column index 6 are cell G5.
    EXPECT_EQ(rows[4][6], "11,800.00");  // G5, brought forward
    EXPECT_EQ(rows[7][6], "6,738.00");   // G8, recomputed from the debit and credit columns
    EXPECT_EQ(rows[8][6], "6,738.00");   // the closing row
    // A "from" date after the "to" date is refused.
    EXPECT_EQ(post("/api/customers/statement",
                   Record{{"customer_name", "X"}, {"from", "2026-12-31"}, {"to", "2026-01-01"}})
                  .status,
              400);
}

// Reuses the Receivables helpers and adds vendor purchases and payments made through the same API.
class Payables : public Receivables {
  protected:
    // A purchase voucher debits the expense and credits the vendor, plus TDS Payable if TDS is
    // given. The caller passes figures that balance, for example 11,600 = 11,400 + 200.
    std::int64_t purchase(const std::string& vendor, double expense, double vendor_credit, double tds = 0) {
        Record lines = Record::array(
            {Record{{"ledger_name", "Truck Freight & Fuel"}, {"type", "DR"}, {"amount", expense}},
             Record{{"ledger_name", vendor}, {"type", "CR"}, {"amount", vendor_credit}}});
        if (tds > 0) lines.push_back(Record{{"ledger_name", "TDS Payable"}, {"type", "CR"}, {"amount", tds}});
        return ok("/api/accounting/vouchers",
                  Record{{"voucher_type", "purchase"}, {"lines", lines}})["voucher"]["id"];
    }
    // A voucher id of 0 means nothing is allocated, which makes the payment an advance.
    Record payment(const std::string& vendor, double amount, double tds, std::int64_t voucher,
                   double allocated) {
        Record allocations = Record::array();
        if (voucher != 0) allocations.push_back(Record{{"voucher_id", voucher}, {"amount", allocated}});
        return Record{{"vendor", vendor},
                      {"amount", amount},
                      {"tds_amount", tds},
                      {"paid_from", "HDFC Bank"},
                      {"allocations", allocations}};
    }
};

TEST_F(Payables, BillsLessAdvancesPlusOnAccountLinesMakeEachCreditorsLedger) {
    // The seeded creditors carry opening balances: those are on-account lines.
    std::int64_t apex_bill =
        purchase("Apex Trucking Logistics", 11600, 11400, 200);  // TDS deducted at credit
    std::int64_t safe_bill = purchase("SafePack Packaging Supplies", 5000, 5000);
    ok("/api/payments", payment("apex trucking logistics", 6000, 0, apex_bill, 6000));  // typed in lower case
    // 4,900 paid plus 100 of TDS clears SafePack's 5,000 bill.
    ok("/api/payments",
       payment("SafePack Packaging Supplies", 4900, 100, safe_bill, 5000));     // TDS at payment
    ok("/api/payments", payment("SafePack Packaging Supplies", 700, 0, 0, 0));  // an advance
    // A hand-made payment of 1,000 to Apex is against no bill, so it reduces Apex's on-account
    // line.
    ok("/api/accounting/vouchers",
       Record{{"voucher_type", "payment"},
              {"lines",
               Record::array(
                   {Record{{"ledger_name", "Apex Trucking Logistics"}, {"type", "DR"}, {"amount", 1000}},
                    Record{{"ledger_name", "Cash"}, {"type", "CR"}, {"amount", 1000}}})}});

    Record report = get("/api/payables");
    ASSERT_GE(report["parties"].size(), 2u);
    for (const auto& party : report["parties"]) {
        std::string vendor = party["party"];
        EXPECT_EQ(party["balance"], party["ledger_balance"]) << vendor;
        // Creditor ledgers close Cr, which ledger_balance returns as negative, so it is negated to
        // compare.
        EXPECT_EQ(-ledger_balance(vendor), party["ledger_balance"].get<double>()) << vendor;
        if (vendor == "Apex Trucking Logistics") {
            ASSERT_EQ(party["bills"].size(), 1u);
            EXPECT_EQ(party["bills"][0]["balance_due"], 5400.0);
            // 45,000 on account (the figure is from the test) less the 1,000 paid against no bill.
            EXPECT_EQ(party["on_account_total"], 45000.0 - 1000.0);
        }
        if (vendor == "SafePack Packaging Supplies") {
            EXPECT_EQ(party["bills"].size(), 0u);
            EXPECT_EQ(party["advances_total"], 700.0);
            // The 22,000 carried on the ledger (the figure is from the test) less the 700 advance;
            // the bill itself is settled.
            EXPECT_EQ(party["ledger_balance"], 22000.0 - 700.0);
        }
    }
    // 200 deducted at the purchase plus 100 at payment is 300 Cr.
    EXPECT_EQ(ledger_balance("TDS Payable"), -300.0);
    auto csv = server.get("/api/payables?format=csv", {bearer(admin)});
    ASSERT_EQ(csv.status, 200);
    EXPECT_NE(csv.body.find("Apex Trucking Logistics,Bill,"), std::string::npos) << csv.body;
    EXPECT_NE(csv.body.find("SafePack Packaging Supplies,Advances paid,,,,,,,,,-700.00"), std::string::npos)
        << csv.body;

    long long payments = count("vendor_payments");
    // 5,400.01 is one paisa more than the bill has left.
    auto too_much = post("/api/payments", payment("Apex Trucking Logistics", 6000, 0, apex_bill, 5400.01));
    EXPECT_EQ(too_much.status, 400);
    EXPECT_NE(too_much.json()["error"].get<std::string>().find("has only ₹5,400.00 left to pay"),
              std::string::npos);
    // "Cash" is refused as a vendor. SafePack's payment may not be allocated to Apex's bill.
    EXPECT_EQ(post("/api/payments", payment("Cash", 10, 0, 0, 0)).status, 400);
    EXPECT_EQ(post("/api/payments", payment("SafePack Packaging Supplies", 10, 0, apex_bill, 10)).status,
              400);
    // None of the refused payments left a row.
    EXPECT_EQ(count("vendor_payments"), payments);
}

}  // namespace
