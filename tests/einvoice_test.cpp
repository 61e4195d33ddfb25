// E-invoices: the registration portal's JSON of a two-rate invoice field by field, what stops it,
// and the portal's answer kept, printed and keeping the number out of the pool.
#include <gtest/gtest.h>

#include "api_fixture.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Fixture for the e-invoice test. SetUp pins the day with on(2026, 11, 10), and the document date
// asserted later as 10/11/2026 matches it. Every helper calls the server with the admin's bearer
// token.
class Einvoices : public ApiTest {
  protected:
    void SetUp() override { on(2026, 11, 10); }

    // Returns the raw reply instead of parsed JSON, so callers can check the status (200, 400, 403
    // or 404) before reading the body.
    HttpResult einvoice(std::int64_t id) const {
        return server.get("/api/documents/" + std::to_string(id) + "/einvoice", {bearer(admin)});
    }
    // Uses EXPECT rather than ASSERT on the 400, so a wrong status is reported and the test still
    // compares whatever error text came back.
    std::string refusal(std::int64_t id) const {
        auto reply = einvoice(id);
        EXPECT_EQ(reply.status, 400) << reply.body;
        return reply.json()["error"];
    }
    // Drafts the document, then issues it. The id comes from the draft reply, and the issue reply
    // is dropped.
    std::int64_t issued(const Record& body) const {
        std::int64_t id = ok("/api/documents/draft", body)["document"]["id"];
        ok("/api/documents/issue", Record{{"doc_id", id}});
        return id;
    }
};

// Transport at 5% and packing at 18% for a registered customer in Maharashtra, from Delhi: IGST.
Record two_rate_invoice() {
    // Each line has qty 1, so rate and amount are the same figure. Both lines share SAC 996511,
    // which the e-invoice later shows as HsnCd.
    auto line = [](const char* description, double amount, double rate) {
        return Record{{"description", description}, {"sac", "996511"}, {"qty", 1}, {"rate", amount},
                      {"amount", amount},           {"gst_rate", rate}};
    };
    // The totals follow from the lines: 10000 at 5% is 500, and 2000 at 18% is 360. That gives
    // IGST 860 on a subtotal of 12000, a total of 12860. The top-level gst_rate of 18 differs from
    // the first line's 5%.
    return Record{{"customer_name", "Sahyadri Foods"},
                  {"customer_gstin", "27AAPFU0939F1ZV"},
                  {"customer_address", "Plot 4, MIDC, Andheri East, Mumbai"},
                  {"items", Record::array({line("Transport", 10000, 5), line("Packing", 2000, 18)})},
                  {"subtotal", 12000},
                  {"gst_rate", 18},
                  {"tax_type", "IGST"},
                  {"cgst_amount", 0},
                  {"sgst_amount", 0},
                  {"igst_amount", 860},
                  {"total_tax", 860},
                  {"total_amount", 12860}};
}

TEST_F(Einvoices, ATwoRateInvoiceFieldByFieldAndThePortalsAnswerKept) {
    // With the pattern PX/{seq:3}/{year}, the first invoice issued in this test is numbered
    // PX/001/2026, as DocDtls asserts below.
    ok("/api/settings", Record{{"company_gstin", "07AABCP1234L1ZJ"},
                               {"company_state", "Delhi"},
                               {"invoice_number_pattern", "PX/{seq:3}/{year}"}});
    ok("/api/customers",
       Record{{"name", "Sahyadri Foods"}, {"state", "Maharashtra"}, {"gstin", "27AAPFU0939F1ZV"}});
    std::int64_t id = issued(two_rate_invoice());
    // The invoice is already issued, yet its e-invoice is refused until the setting is turned on.
    EXPECT_EQ(refusal(id),
              "E-invoicing is off: turn it on in Settings when the business must register its invoices");

    ok("/api/settings", Record{{"einvoice_enabled", true}});
    // Both missing PINs are reported in one message, one line each, prefixed by the JSON path of
    // the field.
    EXPECT_EQ(refusal(id),
              "The e-invoice cannot be made yet:\n- SellerDtls.Pin: set the company's PIN code (6 digits) "
              "in Settings\n- BuyerDtls.Pin: set the customer's PIN code (6 digits) on the customer");
    // A five-digit PIN is rejected when the customer is saved.
    auto bad_pin =
        server.post("/api/customers", Record{{"name", "Sahyadri Foods"}, {"pin", "04000"}}, {bearer(admin)});
    EXPECT_EQ(bad_pin.json()["error"], "PIN code must be 6 digits, for example 560001");
    // Takes the first search hit and saves it again by id with a valid PIN, keeping the GSTIN and
    // state.
    Record customer = server.get("/api/customers?q=Sahyadri", {bearer(admin)}).json()["customers"][0];
    ok("/api/customers", Record{{"id", customer["id"]},
                                {"name", "Sahyadri Foods"},
                                {"gstin", "27AAPFU0939F1ZV"},
                                {"state", "Maharashtra"},
                                {"pin", "400093"}});
    ok("/api/settings", Record{{"company_pin", "122001"}});

    auto made = einvoice(id);
    ASSERT_EQ(made.status, 200) << made.body;
    Record json = made.json()["einvoice"];
    EXPECT_EQ(json["Version"], "1.1");
    EXPECT_EQ(json["TranDtls"],
              (Record{{"TaxSch", "GST"}, {"SupTyp", "B2B"}, {"RegRev", "N"}, {"IgstOnIntra", "N"}}));
    EXPECT_EQ(json["DocDtls"], (Record{{"Typ", "INV"}, {"No", "PX/001/2026"}, {"Dt", "10/11/2026"}}));
    EXPECT_EQ(json["SellerDtls"]["Gstin"], "07AABCP1234L1ZJ");
    // Stcd 07 matches the first two digits of the seller GSTIN 07AABCP1234L1ZJ. The PIN was sent
    // as the string "122001" and comes back as a number.
    EXPECT_EQ(json["SellerDtls"]["Stcd"], "07");
    EXPECT_EQ(json["SellerDtls"]["Pin"], 122001);
    EXPECT_EQ(json["BuyerDtls"], (Record{{"Gstin", "27AAPFU0939F1ZV"},
                                         {"LglNm", "Sahyadri Foods"},
                                         {"Pos", "27"},
                                         {"Addr1", "Plot 4, MIDC, Andheri East, Mumbai"},
                                         {"Loc", "Maharashtra"},
                                         {"Pin", 400093},
                                         {"Stcd", "27"}}));
    ASSERT_EQ(json["ItemList"].size(), 2u);
    // Expected values per line: IGST is value times rate, so 10000 × 5% = 500 and 2000 × 18% =
    // 360.
    struct Item {
        const char* number;
        double rate, value, igst;
    } items[] = {{"1", 5, 10000, 500}, {"2", 18, 2000, 360}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Record& item = json["ItemList"][i];
        EXPECT_EQ(item["SlNo"], items[i].number);
        EXPECT_EQ(item["IsServc"], "Y");
        EXPECT_EQ(item["HsnCd"], "996511");
        EXPECT_EQ(item["GstRt"], items[i].rate);
        EXPECT_EQ(item["AssAmt"], items[i].value);
        EXPECT_EQ(item["TotAmt"], items[i].value);
        EXPECT_EQ(item["IgstAmt"], items[i].igst);
        EXPECT_EQ(item["CgstAmt"], 0.0);
        EXPECT_EQ(item["TotItemVal"], items[i].value + items[i].igst);
    }
    // Invoice totals are the sums of the item rows: 10000 + 2000 = 12000 assessable and 500 + 360
    // = 860 IGST.
    EXPECT_EQ(json["ValDtls"]["AssVal"], 12000.0);
    EXPECT_EQ(json["ValDtls"]["IgstVal"], 860.0);
    EXPECT_EQ(json["ValDtls"]["CgstVal"], 0.0);
    EXPECT_EQ(json["ValDtls"]["TotInvVal"], 12860.0);

    // A supply to an unregistered customer is not e-invoiced.
    Record walk_in = invoice_body("Walk In", 1000);
    // The walk-in invoice is the second one issued, so the refusal names PX/002/2026.
    EXPECT_EQ(refusal(issued(walk_in)),
              "An e-invoice is made for a supply to a registered customer or an export; PX/002/2026 is to an "
              "unregistered customer");

    // The portal's answer.
    std::string irn(64, 'a');
    std::string path = "/api/documents/" + std::to_string(id) + "/irn";
    // An Irn of three characters fails the 64-hex-character rule, and the whole answer is refused.
    auto wrong = server.post(path,
                             Record{{"Irn", "123"},
                                    {"AckNo", 112010000012345},
                                    {"AckDt", "2026-11-10 12:30:00"},
                                    {"SignedQRCode", "eyJhbGciOi.signed.code"}},
                             {bearer(admin)});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["error"],
              "The portal's answer was not recorded:\n- Irn: the invoice reference number is 64 hexadecimal "
              "characters");
    Record answer{{"Irn", irn},
                  {"AckNo", 112010000012345},
                  {"AckDt", "2026-11-10 12:30:00"},
                  {"SignedQRCode", "eyJhbGciOi.signed.code"}};
    // The valid answer uses an Irn of 64 'a' characters.
    ok(path, answer);
    EXPECT_EQ(server.post(path, answer, {bearer(admin)}).status, 400);  // once only
    // An unknown document gives 404; an employee token on a real document gives 403.
    EXPECT_EQ(server.get("/api/documents/999999/einvoice", {bearer(admin)}).status, 404);
    EXPECT_EQ(
        server.get("/api/documents/" + std::to_string(id) + "/einvoice", {bearer(server.employee_token())})
            .status,
        403);

    std::string page =
        pdf_page_text(ok("/api/documents/pdf", Record{{"doc_id", id}})["pdf_path"].get<std::string>());
    for (const char* shown : {"E-invoice (signed QR code)", "Ack No: 112010000012345",
                              "Ack Date: 2026-11-10 12:30:00", "Cryptographic Verification QR"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    // After whitespace is flattened, the printed page must contain a run of the IRN's 'a'
    // characters.
    EXPECT_NE(flatten_whitespace(page).find("aaaaaaaa"), std::string::npos) << page;

    // A credit note on it refers to the invoice; a cancelled registered invoice keeps its number.
    std::int64_t note = ok("/api/documents/credit-note",
                           Record{{"doc_id", id}, {"amount", 1286}, {"reason", "Delay"}})["document"]["id"];
    // The credit note of 1286 is a tenth of 12860. Its e-invoice is typed CRN and lists the
    // original number and date under PrecDocDtls.
    auto note_json = einvoice(note);
    ASSERT_EQ(note_json.status, 200) << note_json.body;
    EXPECT_EQ(note_json.json()["einvoice"]["DocDtls"]["Typ"], "CRN");
    EXPECT_EQ(note_json.json()["einvoice"]["RefDtls"]["PrecDocDtls"][0],
              (Record{{"InvNo", "PX/001/2026"}, {"InvDt", "10/11/2026"}}));
    // This third invoice, PX/003/2026, is cancelled with no portal answer recorded. After that the
    // recycled pool holds exactly one number.
    std::int64_t spare = issued(two_rate_invoice());
    ok("/api/documents/cancel", Record{{"doc_id", spare}});
    EXPECT_EQ(server.db().get_recycled_pool().size(), 1u);  // the unregistered one waits in the pool
}

}  // namespace
