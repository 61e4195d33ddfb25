// Tally XML exchange: the masters and voucher exports, and the import with its refusals, skip
// rules and safety limits.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>

#include "common/clock.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

const std::string DECLARATION = "<?xml version='1.0' encoding='utf-8'?>\n";
const std::string ENVELOPE_START =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>";
const std::string ENVELOPE_END = "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

// The messages inside a Tally import envelope.
std::string envelope(const std::string& messages) {
    return "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>" + messages +
           "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

std::string entry(const std::string& ledger, const std::string& amount,
                  const char* deemed_positive = nullptr) {
    std::string out = "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + ledger + "</LEDGERNAME>";
    if (deemed_positive) out += std::string("<ISDEEMEDPOSITIVE>") + deemed_positive + "</ISDEEMEDPOSITIVE>";
    return out + "<AMOUNT>" + amount + "</AMOUNT></ALLLEDGERENTRIES.LIST>";
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Runs the work on a thread with a small stack, so that any recursion over the depth of a
// document would overflow it.
void on_small_stack(const std::function<void()>& work) {
    struct Call {
        const std::function<void()>& work;
        std::exception_ptr failure;
    } call{work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* call = static_cast<Call*>(argument);
                      try {
                          call->work();
                      } catch (...) {
                          call->failure = std::current_exception();
                      }
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    if (call.failure) std::rethrow_exception(call.failure);
}

class Tally : public ::testing::Test {
  protected:
    TempDir dir;
    std::unique_ptr<Database> db = open("plovex.db");
    AccountingManager& books() { return *db->accounting; }

    std::unique_ptr<Database> open(const std::string& file) {
        return std::make_unique<Database>((dir.path() / file).string(),
                                          [](const std::string&) { return std::string("password1"); });
    }
    void TearDown() override { set_clock({}); }
    void at(int year, int month, int day) {
        TimePoint moment = utc_time(year, month, day, 12);
        set_clock([moment] { return moment; });
    }
    Record import(const std::string& xml) { return books().import_tally_xml(xml, "admin"); }
    std::string refusal(const std::string& xml) {
        try {
            import(xml);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "(accepted)";
    }
    std::optional<Record> ledger(const std::string& name, Database* in = nullptr) {
        return (in ? *in : *db).run([&](Connection& c) {
            return c.query_one("SELECT * FROM chart_of_accounts WHERE name = ?", {name});
        });
    }
    int delete_ledger(const std::string& name) {
        return db->run(
            [&](Connection& c) { return c.execute("DELETE FROM chart_of_accounts WHERE name = ?", {name}); });
    }
    std::int64_t count(const std::string& sql) {
        return db->run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
    }
    std::vector<Record> vouchers_by_id() {
        std::vector<Record> out;
        auto ids = db->run([](Connection& c) { return c.query("SELECT id FROM vouchers ORDER BY id"); });
        for (const auto& row : ids) out.push_back(*books().get_voucher_by_id(row["id"].get<std::int64_t>()));
        return out;
    }
    Record voucher(const std::string& type, const std::string& date, std::vector<Record> lines,
                   const std::string& reference = "", const std::string& narration = "") {
        Record data{
            {"voucher_type", type}, {"date", date}, {"reference_no", reference}, {"narration", narration}};
        data["lines"] = Record::array();
        for (auto& line : lines) data["lines"].push_back(std::move(line));
        return books().create_voucher(data, "admin");
    }
};

Record line(const std::string& ledger, const std::string& side, double amount) {
    return Record{{"ledger_name", ledger}, {"type", side}, {"amount", amount}};
}

std::vector<Record> line_summary(const Record& voucher) {
    std::vector<Record> out;
    for (const auto& l : voucher["lines"]) out.push_back(Record{l["ledger_name"], l["type"], l["amount"]});
    return out;
}

}  // namespace

TEST_F(Tally, MastersExportOfFreshBooks) {
    db->run([](Connection& c) {
        c.execute("UPDATE chart_of_accounts SET is_active = 0 WHERE name = 'Office Rent'");
    });
    std::string xml = books().export_tally_xml_masters();

    EXPECT_EQ(
        xml.rfind(DECLARATION + ENVELOPE_START +
                      "<REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
                      "<GROUP NAME=\"Bank Accounts\" ACTION=\"Create\"><NAME>Bank Accounts</NAME>"
                      "<PARENT>Current Assets</PARENT><ISSUBLEDGER>No</ISSUBLEDGER></GROUP></TALLYMESSAGE>"
                      "<TALLYMESSAGE><GROUP NAME=\"Cash-in-hand\" ACTION=\"Create\">",
                  0),
        0u);
    EXPECT_TRUE(xml.ends_with(ENVELOPE_END));
    EXPECT_EQ(occurrences(xml, "\n"), 1u);
    EXPECT_EQ(occurrences(xml, "> <"), 0u);

    EXPECT_EQ(occurrences(xml, "<TALLYMESSAGE><GROUP "), 32u);
    EXPECT_EQ(occurrences(xml, "<TALLYMESSAGE><LEDGER "), 27u);  // 28 seeded, one made inactive
    EXPECT_LT(xml.rfind("<GROUP "), xml.find("<LEDGER "));
    EXPECT_EQ(occurrences(xml, "<PARENT>"), 32u - 8u + 27u);  // the eight top-level groups have none

    for (const char* message : {
             "<GROUP NAME=\"Current Assets\" ACTION=\"Create\"><NAME>Current "
             "Assets</NAME><ISSUBLEDGER>No</ISSUBLEDGER>"
             "</GROUP>",
             "<GROUP NAME=\"Loans &amp; Advances\" ACTION=\"Create\"><NAME>Loans &amp; Advances</NAME>",
             "<REQUESTDATA><TALLYMESSAGE><GROUP NAME=\"Bank Accounts\"",
             "</GROUP></TALLYMESSAGE><TALLYMESSAGE><LEDGER NAME=\"Accounts Receivable\" ACTION=\"Create\">"
             "<NAME>Accounts Receivable</NAME><PARENT>Sundry "
             "Debtors</PARENT><OPENINGBALANCE>-0.00</OPENINGBALANCE>"
             "</LEDGER>",
             "<LEDGER NAME=\"Cash\" ACTION=\"Create\"><NAME>Cash</NAME><PARENT>Cash-in-hand</PARENT>"
             "<OPENINGBALANCE>-25000.00</OPENINGBALANCE></LEDGER>",
             "<LEDGER NAME=\"Owner's Capital\" ACTION=\"Create\"><NAME>Owner's Capital</NAME>"
             "<PARENT>Capital Account</PARENT><OPENINGBALANCE>708000.00</OPENINGBALANCE></LEDGER>",
             "<NAME>Accounts Payable</NAME><PARENT>Sundry "
             "Creditors</PARENT><OPENINGBALANCE>0.00</OPENINGBALANCE>"
             "</LEDGER>",
             "<NAME>Apex Trucking Logistics</NAME><PARENT>Sundry Creditors</PARENT>"
             "<OPENINGBALANCE>45000.00</OPENINGBALANCE><PARTYGSTIN>07AAACA1111A1Z1</PARTYGSTIN>"
             "<LEDSTATENAME>Delhi</LEDSTATENAME></LEDGER>",
         })
        EXPECT_NE(xml.find(message), std::string::npos) << message;
    EXPECT_EQ(xml.find("Office Rent\""), std::string::npos);
}

TEST_F(Tally, ExportEscapesTextAndAttributesAndReadsBack) {
    books().save_ledger(Record{{"name", "Tab\tCR\rLF\n<&>\"' \xE2\x82\xB9\x01"},
                               {"group_name", "Sundry Debtors"},
                               {"opening_balance", 10},
                               {"opening_balance_type", "Cr"},
                               {"state", "Daman & Diu"}});
    std::string xml = books().export_tally_xml_masters();
    EXPECT_NE(
        xml.find(
            "<LEDGER NAME=\"Tab&#09;CR&#13;LF&#10;&lt;&amp;&gt;&quot;' \xE2\x82\xB9\" ACTION=\"Create\">"
            "<NAME>Tab\tCR\rLF\n&lt;&amp;&gt;\"' \xE2\x82\xB9</NAME><PARENT>Sundry Debtors</PARENT>"
            "<OPENINGBALANCE>10.00</OPENINGBALANCE><LEDSTATENAME>Daman &amp; Diu</LEDSTATENAME></LEDGER>"),
        std::string::npos);

    // The control character XML cannot hold is left out; everything else comes back exactly.
    auto fresh = open("fresh.db");
    Record result = fresh->accounting->import_tally_xml(xml, "admin");
    EXPECT_EQ(result, (Record{{"ok", true}, {"imported_ledgers", 1}, {"imported_vouchers", 0}}));
    auto copy = ledger("Tab\tCR\rLF\n<&>\"' \xE2\x82\xB9", fresh.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["group_name"], "Sundry Debtors");
    EXPECT_EQ((*copy)["category"], "Asset");
    EXPECT_EQ((*copy)["opening_balance"], 10.0);
    EXPECT_EQ((*copy)["opening_balance_type"], "Cr");
    EXPECT_EQ((*copy)["state"], "Daman & Diu");

    EXPECT_EQ(books().export_tally_xml_vouchers(),
              DECLARATION + ENVELOPE_START +
                  "<REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA />" +
                  "</IMPORTDATA></BODY></ENVELOPE>");
}

TEST_F(Tally, VoucherExportLinesSignsAndRange) {
    at(2026, 3, 31);
    voucher("SALES", "2026-03-31",
            {line("Accounts Receivable", "DR", 1180), line("Relocation Income", "CR", 1000),
             line("GST Output - CGST", "CR", 90), line("GST Output - SGST", "CR", 90)},
            "INV/0001", "Delhi -> Mumbai & back");
    voucher("JOURNAL", "2026-03-01", {line("Cash", "DR", 100.004), line("HDFC Bank", "CR", 100)});
    voucher("DEBIT_NOTE", "2026-04-01", {line("Cash", "DR", 5), line("HDFC Bank", "CR", 5)});
    db->run([](Connection& c) {
        c.execute(
            "INSERT INTO vouchers (voucher_type, voucher_number, date, reference_no, narration, "
            "total_amount, "
            "created_at) VALUES ('ODD', 'ODD-1', '2026-03-15', NULL, '', 5, '2026-03-15T00:00:00+00:00')");
        auto id = c.last_insert_id();
        c.execute(
            "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount) VALUES (?, 'Cash', 'DR', 5)",
            {id});
        c.execute(
            "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount) VALUES (?, 'Cash', 'CR', 5)",
            {id});
    });

    std::string xml = books().export_tally_xml_vouchers("2026-03-01", "2026-03-31");
    EXPECT_EQ(
        xml,
        DECLARATION + ENVELOPE_START + "<REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA>" +
            "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\"><DATE>20260331</DATE>"
            "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>SALES-2026-0001</VOUCHERNUMBER>"
            "<REFERENCE>INV/0001</REFERENCE><NARRATION>Delhi -&gt; Mumbai &amp; back</NARRATION>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Accounts "
            "Receivable</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
            "<AMOUNT>-1180.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Relocation "
            "Income</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<AMOUNT>1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>GST Output - "
            "CGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<AMOUNT>90.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>GST Output - "
            "SGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<AMOUNT>90.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE>"
            "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>20260315</DATE>"
            "<VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><VOUCHERNUMBER>ODD-1</VOUCHERNUMBER>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
            "<AMOUNT>-5.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<AMOUNT>5.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE>"
            "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>20260301</DATE>"
            "<VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><VOUCHERNUMBER>JOURNAL-2026-0001</VOUCHERNUMBER>"
            "<NARRATION>Journal voucher</NARRATION>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
            "<AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
            "<AMOUNT>100.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE>" +
            ENVELOPE_END);

    std::string all = books().export_tally_xml_vouchers();
    EXPECT_EQ(occurrences(all, "<VOUCHER "), 4u);
    EXPECT_EQ(all.find("<VOUCHER "),
              all.find("<VOUCHER VCHTYPE=\"Debit Note\" ACTION=\"Create\"><DATE>20260401</DATE>"
                       "<VOUCHERTYPENAME>Debit Note</VOUCHERTYPENAME>"));
}

TEST_F(Tally, DocumentLevelRefusalsInOrder) {
    const std::string too_big = "<!DOCTYPE x>" + std::string(5 * 1024 * 1024, ' ');
    const std::string billion_laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<LEDGER NAME=\"&lol3;\"/>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><LEDGER "
        "NAME=\"&xxe;\"/>";
    const char* DECLARED = "XML contains disallowed DOCTYPE or ENTITY declaration";
    struct Case {
        std::string xml;
        std::string message;
    } cases[] = {
        {"", "XML content must be a non-empty string"},
        {too_big, "Tally XML payload exceeds maximum allowed size of 5 MB"},
        {billion_laughs, DECLARED},
        {external, DECLARED},
        {"<!doctype LEDGER><LEDGER NAME=\"A\"/>", DECLARED},
        {"<LEDGER NAME=\"A\"/><!-- an <!eNtItY mentioned in a comment -->", DECLARED},
        {"<LEDGER NAME=\"A\"><NAME><![CDATA[<!DocType]]></NAME></LEDGER>", DECLARED},
        {"<LEDGER NAME=\"A\"/>\n<LEDGER NAME=\"B\"/>",
         "Invalid XML syntax: Junk after document element: line 2, column 1"},
        {"<LEDGER NAME=\"&xxe;\"/>", "Invalid XML syntax: Undefined entity &xxe;: line 1, column 15"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.xml), c.message) << c.xml.substr(0, 80);

    for (const char* malformed :
         {"this is not xml", "<LEDGER><NAME>A</LEDGER>", "<LEDGER NAME=\"A\"/>trailing",
          "<LEDGER NAME=\"AT&T\"/>", "<LEDGER NAME=\"&#0;\"/>", "<LEDGER NAME=\"a<b\"/>",
          "<LEDGER NAME=\"A\">]]></LEDGER>", "<LEDGER NAME=\"\x01\"/>", "<LEDGER NAME=\"\xFF\"/>",
          "<LEDGER NAME=\"A\"/><?xml version='1.0'?>", "<LEDGER NAME=\"A\">", "<LEDGER NAME=\"A\"",
          "<LEDGER NAME=\"A\"><!-- open </LEDGER>", "</LEDGER>", "<1LEDGER/>"}) {
        std::string message = refusal(malformed);
        EXPECT_EQ(message.rfind("Invalid XML syntax: ", 0), 0u) << malformed << " gave " << message;
        EXPECT_GT(message.size(), std::string("Invalid XML syntax: ").size()) << malformed;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM chart_of_accounts"), 28);
}

TEST_F(Tally, SizeLimitCountsCharactersNotBytes) {
    // Padding of three-byte characters: the document is far above 5 MB in bytes.
    const std::string head = "<LEDGER NAME=\"Big\"/><!--";
    const std::string tail = "-->";
    const std::size_t padding = 5 * 1024 * 1024 - head.size() - tail.size();
    std::string exact = head + repeat("\xE2\x82\xB9", padding) + tail;
    EXPECT_EQ(import(exact)["imported_ledgers"], 1);
    std::string one_more = head + repeat("\xE2\x82\xB9", padding + 1) + tail;
    EXPECT_EQ(refusal(one_more), "Tally XML payload exceeds maximum allowed size of 5 MB");
}

TEST_F(Tally, WellFormedDocumentsInOtherFormsImport) {
    const char* forms[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<LEDGER NAME=\"Form\"/>\r\n",
        "<!-- before --><?tally note?>\n<LEDGER NAME='Form'/><!-- after -->\n",
        "<LEDGER><NAME><![CDATA[Fo]]>rm</NAME></LEDGER>",
        "<LEDGER><NAME>Fo<!-- split -->rm</NAME></LEDGER>",
        "<LEDGER NAME=\"&#x46;&#111;rm\" NOTE=\"a > b / c\"/>",
        "<ENVELOPE><A><B><C><LEDGER NAME=\"\"><NAME>\n  Form\t</NAME></LEDGER></C></B></A></ENVELOPE>",
    };
    for (const char* form : forms) {
        EXPECT_EQ(import(form), (Record{{"ok", true}, {"imported_ledgers", 1}, {"imported_vouchers", 0}}))
            << form;
        EXPECT_EQ(delete_ledger("Form"), 1) << form;
    }
}

TEST_F(Tally, LedgerImportRules) {
    const std::string rupees120 = repeat("\xE2\x82\xB9", 120);
    std::string xml = envelope(
        "<TALLYMESSAGE><LEDGER NAME=\"  Crane Hire  \"><PARENT>Direct Expenses</PARENT>"
        "<OPENINGBALANCE> -1500.50 </OPENINGBALANCE><PARTYGSTIN>27ABCDE1234F1Z5EXTRA-CHARS</PARTYGSTIN>"
        "<LEDSTATENAME>  Maharashtra  </LEDSTATENAME></LEDGER></TALLYMESSAGE>"
        "<LEDGER NAME=\"\"><NAME>From Child</NAME><OPENINGBALANCE>-0.00</OPENINGBALANCE></LEDGER>"
        "<LEDGER><NAME>Unknown Group</NAME><PARENT>No Such "
        "Group</PARENT><OPENINGBALANCE>2.5e3</OPENINGBALANCE>"
        "</LEDGER>"
        "<LEDGER NAME=\"" +
        rupees120 + "\"/><LEDGER NAME=\"" + rupees120 +
        "X\"/>"
        "<LEDGER NAME=\"Long Parent\"><PARENT>" +
        repeat("P", 120) + "</PARENT></LEDGER><LEDGER NAME=\"Longer Parent\"><PARENT>" + repeat("P", 121) +
        "</PARENT></LEDGER>"
        "<LEDGER NAME=\"Bad 1\"><OPENINGBALANCE>abc</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Bad 2\"><OPENINGBALANCE>inf</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Bad 3\"><OPENINGBALANCE>nan</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Bad 4\"><OPENINGBALANCE>1e12</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Bad 5\"><OPENINGBALANCE>-1000000000000</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Near Limit\"><OPENINGBALANCE>999999999999.99</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Cash\"><PARENT>Sundry Debtors</PARENT><OPENINGBALANCE>-1</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"   \"/>"
        "<GROUP NAME=\"New Group\"><NAME>New Group</NAME></GROUP>");
    EXPECT_EQ(import(xml), (Record{{"ok", true}, {"imported_ledgers", 6}, {"imported_vouchers", 0}}));

    auto crane = ledger("Crane Hire");
    ASSERT_TRUE(crane);
    EXPECT_EQ((*crane)["group_name"], "Direct Expenses");
    EXPECT_EQ((*crane)["category"], "Expense");
    EXPECT_EQ((*crane)["opening_balance"], 1500.5);
    EXPECT_EQ((*crane)["opening_balance_type"], "Dr");
    EXPECT_EQ((*crane)["current_balance"], 1500.5);
    EXPECT_EQ((*crane)["gstin"], "27ABCDE1234F1Z5EXTRA");
    EXPECT_EQ((*crane)["state"], "Maharashtra");
    EXPECT_EQ((*crane)["pan"], "");
    EXPECT_EQ((*crane)["is_system"], 0);

    auto child = ledger("From Child");
    ASSERT_TRUE(child);
    EXPECT_EQ((*child)["group_name"], "Direct Expenses");
    EXPECT_EQ((*child)["opening_balance"], 0.0);
    EXPECT_EQ((*child)["opening_balance_type"], "Cr");

    auto unknown = ledger("Unknown Group");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["category"], "Asset");
    EXPECT_EQ((*unknown)["opening_balance"], 2500.0);
    EXPECT_EQ((*unknown)["opening_balance_type"], "Cr");

    EXPECT_TRUE(ledger(rupees120));
    EXPECT_FALSE(ledger(rupees120 + "X"));
    EXPECT_TRUE(ledger("Long Parent"));
    EXPECT_FALSE(ledger("Longer Parent"));
    for (const char* bad : {"Bad 1", "Bad 2", "Bad 3", "Bad 4", "Bad 5"}) EXPECT_FALSE(ledger(bad)) << bad;
    EXPECT_EQ((*ledger("Near Limit"))["opening_balance"], 999999999999.99);

    auto cash = ledger("Cash");
    EXPECT_EQ((*cash)["group_name"], "Cash-in-hand");
    EXPECT_EQ((*cash)["opening_balance"], 25000.0);
    EXPECT_EQ((*cash)["opening_balance_type"], "Dr");
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 32);
}

TEST_F(Tally, VoucherImportRules) {
    at(2026, 5, 20);
    db->run([](Connection& c) {
        c.execute("UPDATE chart_of_accounts SET is_active = 0 WHERE name = 'Office Rent'");
    });
    std::string xml = envelope(
        // Type by display name, compact date, the number in the document not used, an alias, and a
        // ledger that the same document defines further down.
        "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Debit Note\" ACTION=\"Create\"><DATE>20260331</DATE>"
        "<VOUCHERNUMBER>TALLY-77</VOUCHERNUMBER><REFERENCE>" +
        repeat("R", 60) + "</REFERENCE>" + entry("Apex Trucking Logistics", "-500.00", "Yes") +
        entry("CGST Payable", "250.00") + entry("  Crane Hire  ", "250.00", "No") +
        "</VOUCHER></TALLYMESSAGE>"
        // An unknown type name; any other date form kept; sides from signs and the flag; unusable
        // lines dropped.
        "<VOUCHER VCHTYPE=\"Sales Order\"><DATE>31-03-2026</DATE><NARRATION>" +
        repeat("N", 300) + "</NARRATION>" + entry("Cash", "-500.00", "No") +
        entry("HDFC Bank", "200", " yes") + entry("Bank of Baroda", "300") + entry("Cash", "0.00") +
        entry("", "100") + entry("Cash", "abc") + entry("Cash", "1e12") + entry("Cash", "") +
        "</VOUCHER>"
        // The type from VOUCHERTYPENAME, no date (today), a new ledger, an amount rounded.
        "<VOUCHER><VOUCHERTYPENAME>RECEIPT</VOUCHERTYPENAME>" +
        entry("Cash", "100", "YES") + entry("New Party", "100.004") +
        "</VOUCHER>"
        // The type name is not trimmed; a longer date keeps its first ten characters; a narration
        // of white space is a narration.
        "<VOUCHER VCHTYPE=\" Sales\"><DATE>2026-04-01T10:00:00</DATE><NARRATION>  </NARRATION>" +
        entry("Cash", "10", "yes") + entry("Bank of Baroda", "10") +
        "</VOUCHER>"
        // Skipped without a message: one usable line.
        "<VOUCHER VCHTYPE=\"Sales\">" +
        entry("Cash", "10", "Yes") + entry("Cash", "0") +
        "</VOUCHER>"
        // Refused by voucher creation: reported, the new ledger stays.
        "<VOUCHER VCHTYPE=\"Journal\">" +
        entry("Fresh Ledger", "500", "Yes") + entry("Cash", "400") +
        "</VOUCHER><VOUCHER VCHTYPE=\"Journal\">" + entry("Office Rent", "10", "Yes") + entry("Cash", "10") +
        "</VOUCHER>"
        "<LEDGER NAME=\"Crane Hire\"><PARENT>Truck Freight &amp; Fuel</PARENT></LEDGER>");

    testing::internal::CaptureStdout();
    Record result = books().import_tally_xml(xml, "accountant");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, (Record{{"ok", true}, {"imported_ledgers", 1}, {"imported_vouchers", 4}}));
    EXPECT_EQ(
        console,
        "[TallyImport] Voucher error: Unbalanced voucher: Total Debits (₹500.00) != Total Credits (₹400.00)\n"
        "[TallyImport] Voucher error: Ledger 'Office Rent' is inactive\n");

    auto vouchers = vouchers_by_id();
    ASSERT_EQ(vouchers.size(), 4u);
    EXPECT_EQ(vouchers[0]["voucher_type"], "DEBIT_NOTE");
    EXPECT_EQ(vouchers[0]["voucher_number"], "DEBIT_NOTE-2026-0001");
    EXPECT_EQ(vouchers[0]["date"], "2026-03-31");
    EXPECT_EQ(vouchers[0]["reference_no"], repeat("R", 50));
    EXPECT_EQ(vouchers[0]["narration"], "Imported DEBIT_NOTE");
    EXPECT_EQ(vouchers[0]["created_by"], "accountant");
    EXPECT_EQ(line_summary(vouchers[0]), (std::vector<Record>{{"Apex Trucking Logistics", "DR", 500.0},
                                                              {"GST Output - CGST", "CR", 250.0},
                                                              {"Crane Hire", "CR", 250.0}}));
    EXPECT_FALSE(ledger("CGST Payable"));
    EXPECT_EQ((*ledger("Crane Hire"))["group_name"], "Truck Freight & Fuel");  // made by the ledger phase

    EXPECT_EQ(vouchers[1]["voucher_type"], "JOURNAL");
    EXPECT_EQ(vouchers[1]["date"], "31-03-2026");
    EXPECT_EQ(vouchers[1]["narration"], repeat("N", 250));
    EXPECT_EQ(line_summary(vouchers[1]),
              (std::vector<Record>{
                  {"Cash", "DR", 500.0}, {"HDFC Bank", "CR", 200.0}, {"Bank of Baroda", "CR", 300.0}}));

    EXPECT_EQ(vouchers[2]["voucher_type"], "RECEIPT");
    EXPECT_EQ(vouchers[2]["date"], "2026-05-20");
    EXPECT_EQ(vouchers[2]["narration"], "Imported RECEIPT");
    EXPECT_EQ(line_summary(vouchers[2]),
              (std::vector<Record>{{"Cash", "DR", 100.0}, {"New Party", "CR", 100.0}}));
    auto party = ledger("New Party");
    ASSERT_TRUE(party);
    EXPECT_EQ((*party)["group_name"], "Direct Expenses");
    EXPECT_EQ((*party)["category"], "Expense");
    EXPECT_EQ((*party)["opening_balance"], 0.0);
    EXPECT_EQ((*party)["opening_balance_type"], "Dr");
    EXPECT_EQ((*party)["is_active"], 1);
    EXPECT_EQ((*party)["is_system"], 0);

    EXPECT_EQ(vouchers[3]["voucher_type"], "JOURNAL");
    EXPECT_EQ(vouchers[3]["date"], "2026-04-01");
    EXPECT_EQ(vouchers[3]["narration"], "  ");

    EXPECT_TRUE(ledger("Fresh Ledger"));
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM activity_log WHERE action = 'create_voucher' AND username = 'accountant'"),
        4);
}

TEST_F(Tally, ExportReimportedIntoTheSameBooks) {
    at(2026, 3, 31);
    books().save_ledger(
        Record{{"name", "Crane Hire"}, {"group_name", "Truck Freight & Fuel"}, {"opening_balance", 1500}});
    auto first = voucher("SALES", "2026-03-31",
                         {line("Accounts Receivable", "DR", 1180), line("Relocation Income", "CR", 1000),
                          line("GST Output - CGST", "CR", 90), line("GST Output - SGST", "CR", 90)},
                         "INV/0001", "Move <Delhi> & back\nsecond line");
    auto second =
        voucher("PAYMENT", "2026-03-02", {line("Crane Hire", "DR", 250.5), line("Cash", "CR", 250.5)});
    std::string masters = books().export_tally_xml_masters();
    std::string vouchers = books().export_tally_xml_vouchers();

    EXPECT_EQ(import(masters), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 0}}));
    EXPECT_EQ(import(vouchers), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 2}}));
    auto all = vouchers_by_id();
    ASSERT_EQ(all.size(), 4u);
    // The export lists the newest first, which is the first voucher here.
    const Record* originals[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const Record& original = *originals[i];
        const Record& copy = all[2 + i];
        EXPECT_NE(copy["voucher_number"], original["voucher_number"]);
        for (const char* key : {"voucher_type", "date", "reference_no", "narration", "total_amount"})
            EXPECT_EQ(copy[key], original[key]) << key;
        EXPECT_EQ(line_summary(copy), line_summary(original));
    }

    auto fresh = open("fresh.db");
    EXPECT_EQ(fresh->accounting->import_tally_xml(masters, "admin")["imported_ledgers"], 1);
    auto crane = ledger("Crane Hire", fresh.get());
    ASSERT_TRUE(crane);
    EXPECT_EQ((*crane)["group_name"], "Truck Freight & Fuel");
    EXPECT_EQ((*crane)["opening_balance"], 1500.0);
    EXPECT_EQ((*crane)["opening_balance_type"], "Dr");
    EXPECT_EQ(fresh->accounting->import_tally_xml(vouchers, "admin")["imported_vouchers"], 2);
    EXPECT_EQ(fresh->accounting->export_tally_xml_vouchers(), vouchers);  // same numbers there
}

TEST_F(Tally, HostileShapesStayBounded) {
    // Nested vouchers: each line belongs to the nearest voucher only, so nesting cannot multiply work.
    std::string nested = repeat("<VOUCHER VCHTYPE=\"Contra\">", 2000) + entry("Cash", "5", "Yes") +
                         entry("HDFC Bank", "5") + repeat("</VOUCHER>", 2000);
    EXPECT_EQ(import(nested)["imported_vouchers"], 1);

    // About 5 MB of nesting, parsed and walked on a 512 KB stack.
    const std::size_t depth = (5 * 1024 * 1024 - 100) / 7;
    std::string deep = repeat("<a>", depth) + "<LEDGER NAME=\"Deep\"/>" + repeat("</a>", depth);
    Record result;
    on_small_stack([&] { result = import(deep); });
    EXPECT_EQ(result["imported_ledgers"], 1);

    // About 5 MB of empty ledger elements: all skipped without touching the books.
    std::string wide = "<E>" + repeat("<LEDGER/>", (5 * 1024 * 1024 - 10) / 9) + "</E>";
    EXPECT_EQ(import(wide), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 0}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM chart_of_accounts"), 29);
}
