// The GSTR-1 file of a month, section by section, against the invoices and the GST summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api_fixture.hpp"
#include "xlsx_reader.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

class GstReturns : public ApiTest {
  protected:
    // An issued invoice of `subtotal` at 18%, within the company's state (Delhi) or across.
    Record invoice(const std::string& customer, double subtotal, Record changes, bool inter_state) {
        Record body = invoice_body(customer, subtotal);
        if (inter_state) {
            double tax = body["total_tax"];
            body["tax_type"] = "IGST";
            body["cgst_amount"] = 0;
            body["sgst_amount"] = 0;
            body["igst_amount"] = tax;
        }
        for (const auto& [key, value] : changes.items()) body[key] = value;
        std::int64_t id = ok("/api/documents/draft", body)["document"]["id"];
        return ok("/api/documents/issue", Record{{"doc_id", id}})["document"];
    }
};

TEST_F(GstReturns, AMonthsFileHoldsEachSupplyInItsSectionAndAgreesWithTheSummary) {
    // An advance received in October for a move invoiced in November.
    set_clock([] { return utc_time(2026, 10, 15, 6); });
    std::int64_t october_advance =
        ok("/api/receipts",
           Record{{"customer_name", "Walk In"}, {"amount", 1180}, {"paid_into", "Cash"}})["receipt"]["id"];
    set_clock([] { return utc_time(2026, 11, 10, 6); });
    Record b2b = invoice("Kaveri Exports", 10000, Record{{"customer_gstin", "07AAPFU0939F1ZV"}}, false);
    Record b2b_other = invoice("Sahyadri Foods", 20000, Record{{"customer_gstin", "27AAPFU0939F1ZV"}}, true);
    Record small = invoice("Walk In", 3000, Record::object(), false);
    Record small_away = invoice("Ravi Kumar", 5000, Record{{"customer_state", "Karnataka"}}, true);
    Record large_away = invoice("Meera Iyer", 150000, Record{{"customer_state", "Kerala"}}, true);
    Record abroad = invoice("Global Movers", 40000,
                            Record{{"customer_state", "Other Country"},
                                   {"gst_rate", 0},
                                   {"igst_amount", 0},
                                   {"total_tax", 0},
                                   {"total_amount", 40000}},
                            true);
    Record to_cancel = invoice("Walk In", 100, Record::object(), false);
    ok("/api/documents/cancel", Record{{"doc_id", to_cancel["id"]}});
    set_clock([] { return utc_time(2026, 11, 20, 6); });
    ok("/api/documents/credit-note", Record{{"doc_id", b2b["id"]}, {"amount", 1180}, {"reason", "Damage"}});
    ok("/api/documents/credit-note",
       Record{{"doc_id", large_away["id"]}, {"amount", 11800}, {"reason", "Delay"}});
    ok("/api/documents/credit-note",
       Record{{"doc_id", small["id"]}, {"amount", 354}, {"reason", "Discount"}});
    ok("/api/receipts/allocate",
       Record{{"receipt_id", october_advance},
              {"allocations", Record::array({Record{{"doc_id", small["id"]}, {"amount", 1180}}})}});
    // An advance from a customer in Karnataka, not yet invoiced at the month's end.
    ok("/api/customers", Record{{"name", "Ravi Kumar"}, {"state", "Karnataka"}});
    ok("/api/receipts", Record{{"customer_name", "Ravi Kumar"}, {"amount", 5900}, {"paid_into", "Cash"}});
    set_clock([] { return utc_time(2026, 12, 2, 6); });
    invoice("Kaveri Exports", 999, Record{{"customer_gstin", "07AAPFU0939F1ZV"}}, false);  // next month

    Record made = get("/api/gst/gstr1?period=112026");
    Record file = made["gstr1"];
    EXPECT_EQ(file["fp"], "112026");
    EXPECT_EQ(file["gstin"], "06AABCP1234L1Z5");

    // B2B: by recipient, the place of supply from the GSTIN, CGST + SGST within Delhi.
    ASSERT_EQ(file["b2b"].size(), 2u);
    Record delhi = file["b2b"][0];
    EXPECT_EQ(delhi["ctin"], "07AAPFU0939F1ZV");
    Record first = delhi["inv"][0];
    EXPECT_EQ(first["inum"], b2b["doc_number"]);
    EXPECT_EQ(first["idt"], "10-11-2026");
    EXPECT_EQ(first["val"], 11800.0);
    EXPECT_EQ(first["pos"], "07");
    EXPECT_EQ(first["rchrg"], "N");
    EXPECT_EQ(first["inv_typ"], "R");
    EXPECT_EQ(first["itms"][0]["itm_det"], (Record{{"txval", 10000.0},
                                                   {"rt", 18.0},
                                                   {"iamt", 0.0},
                                                   {"camt", 900.0},
                                                   {"samt", 900.0},
                                                   {"csamt", 0.0}}));
    EXPECT_EQ(file["b2b"][1]["inv"][0]["pos"], "27");
    EXPECT_EQ(file["b2b"][1]["inv"][0]["itms"][0]["itm_det"]["iamt"], 3600.0);

    // B2CL: across states to an unregistered person above ₹1,00,000; the rest is B2CS by place and rate,
    // less the credit note on a small invoice.
    ASSERT_EQ(file["b2cl"].size(), 1u);
    EXPECT_EQ(file["b2cl"][0]["pos"], "32");
    EXPECT_EQ(file["b2cl"][0]["inv"][0]["val"], 177000.0);
    ASSERT_EQ(file["b2cs"].size(), 2u);
    EXPECT_EQ(file["b2cs"][0], (Record{{"sply_ty", "INTER"},
                                       {"pos", "29"},
                                       {"typ", "OE"},
                                       {"rt", 18.0},
                                       {"txval", 5000.0},
                                       {"iamt", 900.0},
                                       {"camt", 0.0},
                                       {"samt", 0.0},
                                       {"csamt", 0.0}}));
    EXPECT_EQ(file["b2cs"][1]["sply_ty"], "INTRA");
    EXPECT_EQ(file["b2cs"][1]["pos"], "07");
    EXPECT_EQ(file["b2cs"][1]["txval"], 3000.0 - 300.0);
    EXPECT_EQ(file["b2cs"][1]["camt"], 270.0 - 27.0);

    // Exports without tax, and the notes on a registered and on a B2CL invoice.
    ASSERT_EQ(file["exp"].size(), 1u);
    EXPECT_EQ(file["exp"][0]["exp_typ"], "WOPAY");
    EXPECT_EQ(file["exp"][0]["inv"][0]["inum"], abroad["doc_number"]);
    ASSERT_EQ(file["cdnr"].size(), 1u);
    EXPECT_EQ(file["cdnr"][0]["ctin"], "07AAPFU0939F1ZV");
    EXPECT_EQ(file["cdnr"][0]["nt"][0]["ntty"], "C");
    EXPECT_EQ(file["cdnr"][0]["nt"][0]["nt_dt"], "20-11-2026");
    EXPECT_EQ(file["cdnr"][0]["nt"][0]["val"], 1180.0);
    ASSERT_EQ(file["cdnur"].size(), 1u);
    EXPECT_EQ(file["cdnur"][0]["typ"], "B2CL");
    EXPECT_EQ(file["cdnur"][0]["pos"], "32");

    // Tax on advances: the one received and not invoiced by the month's end, at the default 18%
    // within the value received, and the one from October set against November's invoice.
    EXPECT_EQ(file["at"], Record::array({Record{{"pos", "29"},
                                                {"sply_ty", "INTER"},
                                                {"itms", Record::array({Record{{"rt", 18.0},
                                                                               {"ad_amt", 5000.0},
                                                                               {"iamt", 900.0},
                                                                               {"camt", 0.0},
                                                                               {"samt", 0.0},
                                                                               {"csamt", 0.0}}})}}}));
    ASSERT_EQ(file["atadj"].size(), 1u);
    EXPECT_EQ(file["atadj"][0]["pos"], "07");
    EXPECT_EQ(file["atadj"][0]["itms"][0]["ad_amt"], 1000.0);
    EXPECT_EQ(file["atadj"][0]["itms"][0]["camt"], 90.0);

    // The SAC summary and the totals add up to the invoices less the notes, as the GST summary does.
    Record summary =
        get("/api/accounting/gst-summary?start_date=2026-11-01&end_date=2026-11-30")["gst_summary"];
    double credited = summary["credit_notes"]["taxable_value"];
    EXPECT_EQ(made["totals"]["taxable"], summary["total_taxable_value"].get<double>() - credited);
    EXPECT_EQ(made["totals"]["igst"],
              summary["output_igst"].get<double>() - summary["credit_notes"]["igst"].get<double>());
    EXPECT_EQ(made["totals"]["cgst"],
              summary["output_cgst"].get<double>() - summary["credit_notes"]["cgst"].get<double>());
    long long hsn_taxable = 0;
    for (const char* list : {"hsn_b2b", "hsn_b2c"})
        for (const auto& row : file["hsn"][list]) {
            EXPECT_EQ(row["uqc"], "NA");
            hsn_taxable += std::llround(row["txval"].get<double>() * 100);
        }
    EXPECT_EQ(hsn_taxable, std::llround(made["totals"]["taxable"].get<double>() * 100));

    // Documents issued: the cancelled invoice counts among the numbers given and as cancelled.
    Record issued = file["doc_issue"]["doc_det"];
    long long given = 0, cancelled = 0, notes = 0;
    for (const auto& kind : issued)
        for (const auto& series : kind["docs"]) {
            (kind["doc_num"] == 5 ? notes : given) += series["totnum"].get<long long>();
            if (kind["doc_num"] == 1) cancelled += series["cancel"].get<long long>();
            EXPECT_EQ(series["net_issue"],
                      series["totnum"].get<long long>() - series["cancel"].get<long long>());
        }
    EXPECT_EQ(given, 7);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(notes, 3);

    // Today's numbers are longer than the 16 characters the return takes: the file is shown, but
    // not written, and the reason names them.
    ASSERT_FALSE(made["problems"].empty());
    auto refused = server.post("/api/gst/gstr1/export", Record{{"period", "112026"}}, {bearer(admin)});
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("longer than 16 characters"), std::string::npos) << refused.body;
    EXPECT_EQ(server.get("/api/gst/gstr1?period=13-2026", {bearer(admin)}).status, 400);

    // GSTR-3B of the same month: table 3.1 from the same supplies (taxable supplies less their notes,
    // with the month's advance and less October's one set off), exports as zero rated, 3.2 the
    // unregistered persons in other states, and table 4 the input ledgers.
    Record three_b = get("/api/gst/gstr3b?period=112026");
    Record sup = three_b["gstr3b"]["sup_details"];
    double outward_tax_value = made["totals"]["taxable"].get<double>() - 40000.0 + 5000.0 - 1000.0;
    EXPECT_EQ(sup["osup_det"]["txval"], outward_tax_value);
    EXPECT_EQ(sup["osup_det"]["iamt"], 3600.0 + 900.0 + 27000.0 - 1800.0 + 900.0);
    EXPECT_EQ(sup["osup_det"]["camt"], 900.0 - 90.0 + 270.0 - 27.0 - 90.0);
    EXPECT_EQ(sup["osup_zero"]["txval"], 40000.0);
    EXPECT_EQ(three_b["gstr3b"]["inter_sup"]["unreg_details"],
              Record::array({Record{{"pos", "29"}, {"txval", 5000.0}, {"iamt", 900.0}},
                             Record{{"pos", "32"}, {"txval", 140000.0}, {"iamt", 25200.0}}}));
    EXPECT_EQ(three_b["tax_payable"]["igst"]["payable"], sup["osup_det"]["iamt"]);  // no input credit booked
    auto workbook = server.get("/api/gst/gstr3b?period=112026&format=xlsx", {bearer(admin)});
    ASSERT_EQ(workbook.status, 200) << workbook.body;
    std::filesystem::path sheet = server.dir().path() / "gstr3b.xlsx";
    std::ofstream(sheet, std::ios::binary) << workbook.body;
    std::string libreoffice = find_libreoffice();
    if (libreoffice.empty()) GTEST_SKIP() << "LibreOffice is not installed; scripts/setup installs it";
    bool found = false;
    auto sheets = libreoffice_sheets(libreoffice, {sheet}, server.dir().path());
    for (const auto& row : sheets.at(0))
        if (!row.empty() && row[0].rfind("(a) Outward taxable supplies", 0) == 0) {
            found = true;
            ASSERT_GE(row.size(), 4u);
            EXPECT_EQ(row[1], "180,700.00");
            EXPECT_EQ(row[3], "963.00");
        }
    EXPECT_TRUE(found);
}

}  // namespace

// Lines taxed at their own rates, within the state and across it, and on reverse charge: what
// issuing accepts, what the books post, what the paper and the GSTR-1 file show.
TEST_F(GstReturns, LinesCarryTheirOwnRatesAndReverseChargeLeavesTheTaxToTheRecipient) {
    set_clock([] { return utc_time(2026, 11, 10, 6); });
    auto line = [](const char* description, double amount, Record rate) {
        return Record{
            {"description", description}, {"sac", "996511"}, {"qty", 1}, {"rate", amount}, {"amount", amount},
            {"gst_rate", std::move(rate)}};
    };
    // Transport at 5% and packing at 18%, within Delhi: 250 + 180 of CGST and as much SGST.
    Record two_rates{{"customer_name", "Kaveri Exports"},
                     {"customer_gstin", "07AAPFU0939F1ZV"},
                     {"items", Record::array({line("Transport", 10000, 5), line("Packing", 2000, 18)})},
                     {"subtotal", 12000},
                     {"gst_rate", 18},
                     {"tax_type", "CGST_SGST"},
                     {"cgst_amount", 430},
                     {"sgst_amount", 430},
                     {"total_tax", 860},
                     {"total_amount", 12860}};
    auto refused = [&](Record body, std::initializer_list<std::pair<const char*, Record>> changes) {
        for (const auto& [key, value] : changes) body[key] = value;
        std::int64_t id = ok("/api/documents/draft", body)["document"]["id"];
        auto reply = server.post("/api/documents/issue", Record{{"doc_id", id}}, {bearer(admin)});
        EXPECT_EQ(reply.status, 400) << reply.body;
        return reply.json()["error"].get<std::string>();
    };
    // 18% on the whole taxable value, as a one-rate invoice would be taxed.
    EXPECT_EQ(
        refused(two_rates,
                {{"cgst_amount", 1080}, {"sgst_amount", 1080}, {"total_tax", 2160}, {"total_amount", 14160}}),
        "CGST of ₹1080.00 is not the sum of each rate's tax on its own lines (₹430.00)");
    Record old_rate = two_rates;
    old_rate["items"][1]["gst_rate"] = 12;
    EXPECT_EQ(
        refused(old_rate,
                {{"cgst_amount", 370}, {"sgst_amount", 370}, {"total_tax", 740}, {"total_amount", 12740}}),
        "Line 2: GST rate 12% is not in force on 10-11-2026 (the rates are 0%, 5%, 18% and 40%)");
    Record unregistered = two_rates;
    unregistered.erase("customer_gstin");
    EXPECT_EQ(refused(unregistered, {{"reverse_charge", true},
                                     {"cgst_amount", 0},
                                     {"sgst_amount", 0},
                                     {"total_tax", 0},
                                     {"total_amount", 12000}}),
              "Reverse charge applies only to a registered recipient (with a GSTIN)");
    EXPECT_EQ(refused(two_rates, {{"reverse_charge", true}}),
              "Under reverse charge the recipient pays the tax: the invoice charges none");

    std::int64_t mixed_id = ok("/api/documents/draft", two_rates)["document"]["id"];
    Record mixed = ok("/api/documents/issue", Record{{"doc_id", mixed_id}})["document"];
    // Truck hire for a registered customer in Maharashtra, on which the customer pays the IGST.
    Record on_reverse{{"customer_name", "Sahyadri Foods"},
                      {"customer_gstin", "27AAPFU0939F1ZV"},
                      {"items", Record::array({line("Truck hire", 10000, 5)})},
                      {"subtotal", 10000},
                      {"gst_rate", 5},
                      {"tax_type", "IGST"},
                      {"reverse_charge", true},
                      {"cgst_amount", 0},
                      {"sgst_amount", 0},
                      {"igst_amount", 0},
                      {"total_tax", 0},
                      {"total_amount", 10000}};
    std::int64_t reverse_id = ok("/api/documents/draft", on_reverse)["document"]["id"];
    Record reverse = ok("/api/documents/issue", Record{{"doc_id", reverse_id}})["document"];
    EXPECT_EQ(reverse["reverse_charge"], 1);

    // The books charge output tax on the two-rate invoice only.
    auto taxed_ledgers = [&](const Record& invoice) {
        return server.db()
            .run([&](Connection& c) {
                return c.scalar(
                    "SELECT COUNT(*) FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
                    "WHERE v.voucher_number LIKE ? AND l.ledger_name LIKE '%GST%'",
                    {"VCH-SAL-" + invoice["doc_number"].get<std::string>() + "-%"});
            })
            .get<std::int64_t>();
    };
    EXPECT_EQ(taxed_ledgers(mixed), 2);
    EXPECT_EQ(taxed_ledgers(reverse), 0);

    auto printed = [&](std::int64_t id) {
        return pdf_page_text(ok("/api/documents/pdf", Record{{"doc_id", id}})["pdf_path"].get<std::string>());
    };
    std::string mixed_page = printed(mixed_id);
    for (const char* shown :
         {"CGST (2.5%): ₹ 250.00", "CGST (9.0%): ₹ 180.00", "Tax summary by rate",
          "5.0% 10,000.00 250.00 250.00", "18.0% 2,000.00 180.00 180.00", "Total 12,000.00 430.00 430.00",
          "Place of Supply: Delhi (07)", "State: Delhi (07)"})
        EXPECT_NE(mixed_page.find(shown), std::string::npos) << shown << "\n" << mixed_page;
    std::string reverse_page = printed(reverse_id);
    for (const char* shown : {"Tax payable on reverse charge: Yes", "5.0% 10,000.00 500.00",
                              "Total Amount: ₹ 10,000.00", "Place of Supply: Maharashtra (27)"})
        EXPECT_NE(reverse_page.find(shown), std::string::npos) << shown << "\n" << reverse_page;
    EXPECT_EQ(reverse_page.find("IGST (5.0%):"), std::string::npos) << reverse_page;

    Record b2b = get("/api/gst/gstr1?period=112026")["gstr1"]["b2b"];
    auto invoice_in_file = [&](const Record& invoice) {
        for (const auto& party : b2b)
            for (const auto& entry : party["inv"])
                if (entry["inum"] == invoice["doc_number"]) return entry;
        return Record();
    };
    Record mixed_entry = invoice_in_file(mixed);
    ASSERT_EQ(mixed_entry["itms"].size(), 2u) << mixed_entry.dump();
    EXPECT_EQ(mixed_entry["itms"][0]["itm_det"], (Record{{"txval", 10000.0},
                                                         {"rt", 5.0},
                                                         {"iamt", 0.0},
                                                         {"camt", 250.0},
                                                         {"samt", 250.0},
                                                         {"csamt", 0.0}}));
    EXPECT_EQ(mixed_entry["itms"][1]["itm_det"], (Record{{"txval", 2000.0},
                                                         {"rt", 18.0},
                                                         {"iamt", 0.0},
                                                         {"camt", 180.0},
                                                         {"samt", 180.0},
                                                         {"csamt", 0.0}}));
    EXPECT_EQ(mixed_entry["rchrg"], "N");
    Record reverse_entry = invoice_in_file(reverse);
    EXPECT_EQ(reverse_entry["rchrg"], "Y");
    EXPECT_EQ(reverse_entry["val"], 10000.0);
    EXPECT_EQ(reverse_entry["itms"][0]["itm_det"],
              (Record{{"txval", 10000.0}, {"rt", 5.0}, {"iamt", 500.0}, {"csamt", 0.0}}));

    // The summary return: our tax is the two-rate invoice's; the reverse-charge supply has none.
    Record sup = get("/api/gst/gstr3b?period=112026")["gstr3b"]["sup_details"];
    EXPECT_EQ(sup["osup_det"],
              (Record{{"txval", 12000.0}, {"iamt", 0.0}, {"camt", 430.0}, {"samt", 430.0}, {"csamt", 0.0}}));
    EXPECT_EQ(sup["osup_nil_exmp"]["txval"], 10000.0);

    // A tenth of the two-rate invoice credited: rate by rate in the invoice's proportions.
    ok("/api/documents/credit-note", Record{{"doc_id", mixed_id}, {"amount", 1286}, {"reason", "Delay"}});
    Record note = get("/api/gst/gstr1?period=112026")["gstr1"]["cdnr"][0]["nt"][0];
    ASSERT_EQ(note["itms"].size(), 2u) << note.dump();
    EXPECT_EQ(
        note["itms"][0]["itm_det"],
        (Record{
            {"txval", 1000.0}, {"rt", 5.0}, {"iamt", 0.0}, {"camt", 25.0}, {"samt", 25.0}, {"csamt", 0.0}}));
    EXPECT_EQ(
        note["itms"][1]["itm_det"],
        (Record{
            {"txval", 200.0}, {"rt", 18.0}, {"iamt", 0.0}, {"camt", 18.0}, {"samt", 18.0}, {"csamt", 0.0}}));

    // Before 22-09-2025 a line could carry 12%.
    set_clock([] { return utc_time(2025, 9, 1, 6); });
    admin = server.admin_token();
    std::int64_t earlier = ok("/api/documents/draft", old_rate)["document"]["id"];
    Record before = old_rate;
    const Record changes{{"cgst_amount", 370},
                         {"sgst_amount", 370},
                         {"total_tax", 740},
                         {"total_amount", 12740},
                         {"id", earlier}};
    for (const auto& [key, value] : changes.items()) before[key] = value;
    ok("/api/documents/draft", before);
    EXPECT_EQ(ok("/api/documents/issue", Record{{"doc_id", earlier}})["document"]["status"], "ISSUED");
}

// A supply to an SEZ unit is filed with the B2B invoices as "SEWP" and is zero rated in GSTR-3B.
TEST_F(GstReturns, SupplyToAnSezUnitIsZeroRated) {
    on(2026, 11, 10);
    Record sez =
        invoice("Noida SEZ Unit", 10000, Record{{"customer_gstin", "07AAPFU0939F1ZX"}, {"sez", true}}, true);
    EXPECT_EQ(sez["supply_type"], "SEZWP");
    Record entry = get("/api/gst/gstr1?period=112026")["gstr1"]["b2b"][0]["inv"][0];
    EXPECT_EQ(entry["inum"], sez["doc_number"]);
    EXPECT_EQ(entry["inv_typ"], "SEWP");
    EXPECT_EQ(entry["pos"], "07");
    Record sup = get("/api/gst/gstr3b?period=112026")["gstr3b"]["sup_details"];
    EXPECT_EQ(sup["osup_zero"]["txval"], 10000.0);
    EXPECT_EQ(sup["osup_zero"]["iamt"], 1800.0);
    EXPECT_EQ(sup["osup_det"]["txval"], 0.0);
}

// Truck hire from a transport agency on reverse charge: the bill carries no GST, the voucher adds the
// tax we pay as input credit against the reverse-charge liability, and GSTR-3B shows it in 3.1(d),
// as reverse-charge credit in table 4 and as tax to pay in cash.
TEST_F(GstReturns, TruckHireOnReverseChargeFillsTable31d) {
    on(2026, 11, 12);
    auto purchase = [&](double amount, Record extra) {
        Record voucher{
            {"voucher_type", "PURCHASE"},
            {"date", "2026-11-12"},
            {"lines",
             Record::array(
                 {Record{{"ledger_name", "Truck Freight & Fuel"}, {"type", "DR"}, {"amount", amount}},
                  Record{{"ledger_name", "Apex Trucking Logistics"}, {"type", "CR"}, {"amount", amount}}})}};
        voucher.update(extra);
        return post("/api/accounting/vouchers", voucher);
    };
    auto within = purchase(10000, Record{{"reverse_charge", true}, {"gst_rate", 5}});
    ASSERT_EQ(within.status, 200) << within.body;
    Record voucher = within.json()["voucher"];
    EXPECT_EQ(voucher["total_amount"], 10500.0);
    std::map<std::string, double> posted;
    for (const auto& line : voucher["lines"])
        posted[line["ledger_name"].get<std::string>() + " " + line["type"].get<std::string>()] =
            line["amount"].get<double>();
    EXPECT_EQ(posted, (std::map<std::string, double>{{"Apex Trucking Logistics CR", 10000.0},
                                                     {"GST Input - CGST DR", 250.0},
                                                     {"GST Input - SGST DR", 250.0},
                                                     {"GST Payable on Reverse Charge CR", 500.0},
                                                     {"Truck Freight & Fuel DR", 10000.0}}));
    ASSERT_EQ(
        purchase(2000, Record{{"reverse_charge", true}, {"gst_rate", 18}, {"inter_state", true}}).status,
        200);
    ASSERT_EQ(purchase(999, Record::object()).status, 200);  // an ordinary bill stays out of 3.1(d)

    // Refused, nothing written: the mark on another kind of voucher, a rate not in force, and GST
    // lines of the vendor's on a bill that carries none.
    std::size_t vouchers_before = get("/api/accounting/vouchers")["vouchers"].size();
    Record tax_line{{"ledger_name", "GST Input - IGST"}, {"type", "DR"}, {"amount", 10}};
    const std::pair<Record, const char*> refusals[] = {
        {Record{{"reverse_charge", true}, {"gst_rate", 5}, {"voucher_type", "JOURNAL"}}, "Only a purchase"},
        {Record{{"reverse_charge", true}}, "needs its GST rate"},
        {Record{{"reverse_charge", true}, {"gst_rate", 12}}, "needs its GST rate"},
        {Record{
             {"reverse_charge", true},
             {"gst_rate", 5},
             {"lines",
              Record::array(
                  {Record{{"ledger_name", "Truck Freight & Fuel"}, {"type", "DR"}, {"amount", 100}}, tax_line,
                   Record{{"ledger_name", "Apex Trucking Logistics"}, {"type", "CR"}, {"amount", 110}}})}},
         "carries no GST"}};
    for (const auto& [extra, message] : refusals) {
        auto refused = purchase(100, extra);
        EXPECT_EQ(refused.status, 400) << extra.dump();
        EXPECT_NE(refused.body.find(message), std::string::npos) << refused.body;
    }
    EXPECT_EQ(get("/api/accounting/vouchers")["vouchers"].size(), vouchers_before);

    Record three_b = get("/api/gst/gstr3b?period=112026");
    Record inward = three_b["gstr3b"]["sup_details"]["isup_rev"];
    EXPECT_EQ(inward["txval"], 12000.0);
    EXPECT_EQ(inward["iamt"], 360.0);
    EXPECT_EQ(inward["camt"], 250.0);
    EXPECT_EQ(inward["samt"], 250.0);
    Record credit = three_b["gstr3b"]["itc_elg"]["itc_avl"];
    ASSERT_EQ(credit.size(), 2u);
    EXPECT_EQ(credit[0]["ty"], "ISRC");
    EXPECT_EQ(credit[0]["iamt"], 360.0);
    EXPECT_EQ(credit[0]["camt"], 250.0);
    EXPECT_EQ(credit[1]["ty"], "OTH");
    EXPECT_EQ(credit[1]["camt"], 0.0);
    EXPECT_EQ(three_b["gstr3b"]["itc_elg"]["itc_net"]["iamt"], 360.0);
    // The tax on reverse charge is paid in cash, whatever credit there is.
    EXPECT_EQ(three_b["tax_payable"]["cgst"]["reverse_charge"], 250.0);
    EXPECT_EQ(three_b["tax_payable"]["cgst"]["input_credit"], 250.0);
    EXPECT_EQ(three_b["tax_payable"]["cgst"]["payable"], 0.0);
    EXPECT_EQ(get("/api/gst/gstr3b?period=122026")["gstr3b"]["sup_details"]["isup_rev"]["txval"], 0.0);
}
