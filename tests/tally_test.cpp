// Tally XML exchange: the masters and voucher exports, and the import with its refusals, skip
// rules and safety limits.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

#include "accounting/accounting_manager.hpp"
#include "accounting/import_progress.hpp"
#include "common/clock.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

// The declaration that starts every export; after it the export is one unbroken line, so this
// holds the only newline the masters test counts.
const std::string DECLARATION = "<?xml version='1.0' encoding='utf-8'?>\n";
// The opening both exports share up to the report name; each test appends its own REPORTNAME and
// REQUESTDATA part.
const std::string ENVELOPE_START =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>";
// Closes an export that has at least one message; an export with no vouchers ends differently,
// with a self-closing REQUESTDATA, so it cannot use this.
const std::string ENVELOPE_END = "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

// The messages inside a Tally import envelope.
std::string envelope(const std::string& messages) {
    // A plainer wrapper than the exports write: no HEADER and no REQUESTDESC. The import finds its
    // messages at any depth, as the tests that wrap messages in arbitrary elements show, so the
    // wrapper's shape does not affect what is read.
    return "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>" + messages +
           "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// With no flag the ISDEEMEDPOSITIVE element is left out and the side comes from the sign alone. As
// the voucher import tests read it, a flag of yes in any letter case or a negative amount makes a
// debit; a flag of " yes" with its leading space and a positive amount stays a credit.
std::string entry(const std::string& ledger, const std::string& amount,
                  const char* deemed_positive = nullptr) {
    std::string out = "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + ledger + "</LEDGERNAME>";
    if (deemed_positive) out += std::string("<ISDEEMEDPOSITIVE>") + deemed_positive + "</ISDEEMEDPOSITIVE>";
    return out + "<AMOUNT>" + amount + "</AMOUNT></ALLLEDGERENTRIES.LIST>";
}

// Reserving first keeps building the multi-megabyte documents of the size and nesting tests to a
// single allocation.
std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The next search starts one past the last match, so overlapping matches count: "aa" in "aaa"
// gives 2. The tags and texts counted here cannot overlap themselves.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Runs the work on a thread with a small stack, so that any recursion over the depth of a
// document would overflow it.
void on_small_stack(const std::function<void()>& work) {
    // An exception cannot cross the thread's entry function, so it is caught there, stored here
    // and rethrown on the caller's thread. The work is held by reference, which holds only because
    // this function joins before returning.
    struct Call {
        const std::function<void()>& work;
        std::exception_ptr failure;
    } call{work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 512 KB is far below the depth of the hostile documents: about 750,000 nested elements, or a
    // chain of 50,000 groups, would overflow it if handled by one stack frame per level.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // The thread entry must be a plain function pointer, so the lambda captures nothing and gets
    // its state through the void pointer to call.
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
    // The join must come before reading call.failure or returning, since the thread writes into
    // call, which lives in this frame.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // Rethrowing here lets refusal() on the small stack still see the import's exception and
    // return its message.
    if (call.failure) std::rethrow_exception(call.failure);
}

// Each test gets a fresh temporary folder and a fresh database in it, created with the seeded
// chart of 32 groups and 28 ledgers that the counts below rely on.
class Tally : public ::testing::Test {
  protected:
    // Declared before db so it is built first; open() reads its path. Members are destroyed in
    // reverse, so the database is closed before its folder goes.
    TempDir dir;
    std::unique_ptr<Database> db = open("plovex.db");
    // A new manager over the same database on each call; the tests keep no state in it between
    // calls.
    AccountingManager books() { return AccountingManager(*db); }

    // Opens or creates a database file inside the test folder; a second file here gives clean
    // books to import an export into.
    std::unique_ptr<Database> open(const std::string& file) {
        return std::make_unique<Database>((dir.path() / file).string(),
                                          [](const std::string&) { return std::string("password1"); });
    }
    // An empty function puts the real clock back, so the fixed day set by at() does not reach the
    // next test.
    void TearDown() override { set_clock({}); }
    // Noon UTC keeps the chosen day the same in any nearby time zone. A voucher without a date
    // takes this day, and voucher numbers take their year from it.
    void at(int year, int month, int day) {
        TimePoint moment = utc_time(year, month, day, 12);
        set_clock([moment] { return moment; });
    }
    // Imports as "admin"; the voucher rules test calls the manager itself to check that the
    // importing user is recorded.
    Record import(const std::string& xml) { return books().import_tally_xml(xml, "admin"); }
    // Answers the exception text, or "(accepted)" when the import succeeds, so an unexpected
    // success shows as a plain mismatch in EXPECT_EQ.
    std::string refusal(const std::string& xml) {
        try {
            import(xml);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "(accepted)";
    }
    // Looks a ledger up by its exact name, in the fixture's books or, given a pointer, in another
    // database such as a fresh import target.
    std::optional<Record> ledger(const std::string& name, Database* in = nullptr) {
        return (in ? *in : *db).run([&](Connection& c) {
            return c.query_one("SELECT * FROM chart_of_accounts WHERE name = ?", {name});
        });
    }
    std::optional<Record> group(const std::string& name, Database* in = nullptr) {
        return (in ? *in : *db).run([&](Connection& c) {
            return c.query_one("SELECT * FROM account_groups WHERE name = ?", {name});
        });
    }
    // One column of a group or ledger, or a text saying that there is none.
    Record group_value(const std::string& name, const char* key) {
        auto row = group(name);
        return row ? (*row)[key] : Record("(no group " + name + ")");
    }
    Record ledger_value(const std::string& name, const char* key) {
        auto row = ledger(name);
        return row ? (*row)[key] : Record("(no ledger " + name + ")");
    }
    // Answers the number of rows deleted, so a test can check that exactly one ledger of the name
    // was there.
    int delete_ledger(const std::string& name) {
        return db->run(
            [&](Connection& c) { return c.execute("DELETE FROM chart_of_accounts WHERE name = ?", {name}); });
    }
    // The query must yield a single integer value; the result is read as a 64-bit count.
    std::int64_t count(const std::string& sql) {
        return db->run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
    }
    // Reads ids in insertion order and then each full voucher with its lines; the id came from the
    // table, so the lookup is expected to find it.
    std::vector<Record> vouchers_by_id() {
        std::vector<Record> out;
        auto ids = db->run([](Connection& c) { return c.query("SELECT id FROM vouchers ORDER BY id"); });
        for (const auto& row : ids) out.push_back(*books().get_voucher_by_id(row["id"].get<std::int64_t>()));
        return out;
    }
    // Creates a voucher through the manager's own checks as "admin" and answers the created
    // record, which the round-trip test compares with the imported copies.
    Record voucher(const std::string& type, const std::string& date, std::vector<Record> lines,
                   const std::string& reference = "", const std::string& narration = "") {
        Record data{
            {"voucher_type", type}, {"date", date}, {"reference_no", reference}, {"narration", narration}};
        data["lines"] = Record::array();
        for (auto& line : lines) data["lines"].push_back(std::move(line));
        return books().create_voucher(data, "admin");
    }
};

// One voucher line in the shape create_voucher and the voucher API take: ledger, "DR" or "CR", and
// amount.
Record line(const std::string& ledger, const std::string& side, double amount) {
    return Record{{"ledger_name", ledger}, {"type", side}, {"amount", amount}};
}

// Keeps only ledger, side and amount of each line, as an array, so an original and its imported
// copy compare without ids or voucher numbers.
std::vector<Record> line_summary(const Record& voucher) {
    std::vector<Record> out;
    for (const auto& l : voucher["lines"]) out.push_back(Record{l["ledger_name"], l["type"], l["amount"]});
    return out;
}

}  // namespace

// Deactivating one seeded ledger shows that inactive ledgers are left out of the masters export.
TEST_F(Tally, MastersExportOfFreshBooks) {
    // Direct SQL avoids the manager, so only the is_active flag changes.
    db->run([](Connection& c) {
        c.execute("UPDATE chart_of_accounts SET is_active = 0 WHERE name = 'Office Rent'");
    });
    std::string xml = books().export_tally_xml_masters();

    // rfind with position 0 matches only at the start, so this is a starts-with check: the
    // declaration, envelope and first group, then the start of the second.
    EXPECT_EQ(
        xml.rfind(DECLARATION + ENVELOPE_START +
                      "<REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
                      "<GROUP NAME=\"Bank Accounts\" ACTION=\"Create\"><NAME>Bank Accounts</NAME>"
                      "<PARENT>Current Assets</PARENT><ISSUBLEDGER>No</ISSUBLEDGER></GROUP></TALLYMESSAGE>"
                      "<TALLYMESSAGE><GROUP NAME=\"Cash-in-hand\" ACTION=\"Create\">",
                  0),
        0u);
    // The masters export closes with REQUESTDATA open-and-close, so it ends with the shared
    // closing text.
    EXPECT_TRUE(xml.ends_with(ENVELOPE_END));
    // The declaration's newline is the only one: the rest is written with no line breaks.
    EXPECT_EQ(occurrences(xml, "\n"), 1u);
    // No white space is written between elements either.
    EXPECT_EQ(occurrences(xml, "> <"), 0u);

    // All 32 seeded groups are exported, one per message, and 27 of the 28 ledgers.
    EXPECT_EQ(occurrences(xml, "<TALLYMESSAGE><GROUP "), 32u);
    EXPECT_EQ(occurrences(xml, "<TALLYMESSAGE><LEDGER "), 27u);  // 28 seeded, one made inactive
    // Every group comes before the first ledger, so an importer reading in order meets the groups
    // first.
    EXPECT_LT(xml.rfind("<GROUP "), xml.find("<LEDGER "));
    // Top-level groups carry no PARENT element, while every ledger does: 32 - 8 + 27 = 51.
    EXPECT_EQ(occurrences(xml, "<PARENT>"), 32u - 8u + 27u);  // the eight top-level groups have none

    // Samples of the masters: a top-level group with no PARENT, an ampersand escaped in attribute
    // and text, a zero debit opening written as -0.00, a debit opening as a negative amount
    // (-25000.00), a credit opening as a positive one, an apostrophe left unescaped, and a party
    // ledger carrying its tax number and state.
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
    // Searching for the name followed by a quote finds it only as a NAME attribute, which is
    // absent for the inactive ledger.
    EXPECT_EQ(xml.find("Office Rent\""), std::string::npos);
}

// Exercises the escaping of a ledger name that holds tab, CR, LF, the five XML specials, a space,
// a multibyte character and a control character.
TEST_F(Tally, ExportEscapesTextAndAttributesAndReadsBack) {
    // The name ends with a control character that XML cannot hold at all; the state name holds an
    // ampersand.
    books().save_ledger(Record{{"name", "Tab\tCR\rLF\n<&>\"' \xE2\x82\xB9\x01"},
                               {"group_name", "Sundry Debtors"},
                               {"opening_balance", 10},
                               {"opening_balance_type", "Cr"},
                               {"state", "Daman & Diu"}});
    std::string xml = books().export_tally_xml_masters();
    // In the attribute, tab, CR and LF are written as character references and the double quote as
    // &quot;; in element text they are written raw. The apostrophe is raw in both, and the control
    // character is gone from both.
    EXPECT_NE(
        xml.find(
            "<LEDGER NAME=\"Tab&#09;CR&#13;LF&#10;&lt;&amp;&gt;&quot;' \xE2\x82\xB9\" ACTION=\"Create\">"
            "<NAME>Tab\tCR\rLF\n&lt;&amp;&gt;\"' \xE2\x82\xB9</NAME><PARENT>Sundry Debtors</PARENT>"
            "<OPENINGBALANCE>10.00</OPENINGBALANCE><LEDSTATENAME>Daman &amp; Diu</LEDSTATENAME></LEDGER>"),
        std::string::npos);

    // The control character XML cannot hold is left out; everything else comes back exactly.
    auto fresh = open("fresh.db");
    // The fresh database has the same seeded ledgers, so only the one added ledger counts as
    // imported.
    Record result = AccountingManager(*fresh).import_tally_xml(xml, "admin");
    EXPECT_EQ(result, (Record{{"ok", true}, {"imported_ledgers", 1}, {"imported_vouchers", 0}}));
    // Line breaks and tabs come back exactly; in an attribute they survive only because the export
    // wrote them as references, since an XML parser turns raw ones into spaces there.
    auto copy = ledger("Tab\tCR\rLF\n<&>\"' \xE2\x82\xB9", fresh.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["group_name"], "Sundry Debtors");
    // The category is not in the masters; it follows from the parent group, Sundry Debtors being
    // an asset group.
    EXPECT_EQ((*copy)["category"], "Asset");
    EXPECT_EQ((*copy)["opening_balance"], 10.0);
    EXPECT_EQ((*copy)["opening_balance_type"], "Cr");
    EXPECT_EQ((*copy)["state"], "Daman & Diu");

    // With no vouchers the export has an empty, self-closing REQUESTDATA and so does not end with
    // ENVELOPE_END.
    EXPECT_EQ(books().export_tally_xml_vouchers(),
              DECLARATION + ENVELOPE_START +
                  "<REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA />" +
                  "</IMPORTDATA></BODY></ENVELOPE>");
}

// Checks voucher export order, signs, escaping, optional elements and the date range.
TEST_F(Tally, VoucherExportLinesSignsAndRange) {
    // Fixes the clock so that the created vouchers get numbers in 2026.
    at(2026, 3, 31);
    voucher("SALES", "2026-03-31",
            {line("Accounts Receivable", "DR", 1180), line("Relocation Income", "CR", 1000),
             line("GST Output - CGST", "CR", 90), line("GST Output - SGST", "CR", 90)},
            "INV/0001", "Delhi -> Mumbai & back");
    // A debit of 100.004 against a credit of 100 is accepted and exported as 100.00 on both sides.
    voucher("JOURNAL", "2026-03-01", {line("Cash", "DR", 100.004), line("HDFC Bank", "CR", 100)});
    // Dated after the range, so it is left out of the ranged export and first in the full one.
    voucher("DEBIT_NOTE", "2026-04-01", {line("Cash", "DR", 5), line("HDFC Bank", "CR", 5)});
    // Written by SQL around create_voucher: an unknown voucher type, a NULL reference and an empty
    // narration, to show how the export treats values the manager would not make.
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

    // The range is inclusive at both ends: 2026-03-01 and 2026-03-31 are both inside.
    std::string xml = books().export_tally_xml_vouchers("2026-03-01", "2026-03-31");
    // Vouchers come newest date first: 03-31, 03-15, 03-01. Debits are written with
    // ISDEEMEDPOSITIVE Yes and a negative amount, credits with No and a positive one. The unknown
    // type is written as Journal, the NULL reference and empty narration are left out, and the
    // journal made by create_voucher with an empty narration carries "Journal voucher".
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

    // With no range, every voucher is exported, and the debit note of 04-01, the newest, comes
    // first, with its type shown as "Debit Note".
    std::string all = books().export_tally_xml_vouchers();
    EXPECT_EQ(occurrences(all, "<VOUCHER "), 4u);
    EXPECT_EQ(all.find("<VOUCHER "),
              all.find("<VOUCHER VCHTYPE=\"Debit Note\" ACTION=\"Create\"><DATE>20260401</DATE>"
                       "<VOUCHERTYPENAME>Debit Note</VOUCHERTYPENAME>"));
}

// The cases are listed in the order the checks run: emptiness, then size, then a scan for
// declarations, then parsing, each earlier check winning over the later ones.
TEST_F(Tally, DocumentLevelRefusalsInOrder) {
    // 5 MiB of spaces after a 12-character prefix is over the limit; the size message wins over
    // the DOCTYPE it also contains.
    const std::string too_big = "<!DOCTYPE x>" + std::string(5 * 1024 * 1024, ' ');
    // Nested entities that would expand tenfold per level; the declaration scan refuses them
    // before any expansion.
    const std::string billion_laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<LEDGER NAME=\"&lol3;\"/>";
    // An external entity naming a local file, refused by the same scan, so nothing is ever read
    // from disk.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><LEDGER "
        "NAME=\"&xxe;\"/>";
    // Comment, CDATA and lower or mixed letter case do not hide a declaration: the scan matches
    // the raw text, ignoring case, before any parsing.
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
    // The first 80 characters are enough to tell a failing case apart without printing megabytes.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.xml), c.message) << c.xml.substr(0, 80);

    // Unterminated elements, text after the root, bare ampersands, a reference to character zero,
    // a raw less-than in an attribute, a stray CDATA end, a control byte, a byte that is not
    // UTF-8, a late declaration, truncation, an open comment, a lone end tag and a name starting
    // with a digit: each is a parse error.
    for (const char* malformed :
         {"this is not xml", "<LEDGER><NAME>A</LEDGER>", "<LEDGER NAME=\"A\"/>trailing",
          "<LEDGER NAME=\"AT&T\"/>", "<LEDGER NAME=\"&#0;\"/>", "<LEDGER NAME=\"a<b\"/>",
          "<LEDGER NAME=\"A\">]]></LEDGER>", "<LEDGER NAME=\"\x01\"/>", "<LEDGER NAME=\"\xFF\"/>",
          "<LEDGER NAME=\"A\"/><?xml version='1.0'?>", "<LEDGER NAME=\"A\">", "<LEDGER NAME=\"A\"",
          "<LEDGER NAME=\"A\"><!-- open </LEDGER>", "</LEDGER>", "<1LEDGER/>"}) {
        // Only the prefix is fixed; the rest is the parser's own wording, which must not be empty.
        std::string message = refusal(malformed);
        EXPECT_EQ(message.rfind("Invalid XML syntax: ", 0), 0u) << malformed << " gave " << message;
        EXPECT_GT(message.size(), std::string("Invalid XML syntax: ").size()) << malformed;
    }
    // 28 is the seeded chart: no refused document wrote a ledger.
    EXPECT_EQ(count("SELECT COUNT(*) FROM chart_of_accounts"), 28);
}

// Shows that the 5 MB limit counts characters, not bytes.
TEST_F(Tally, SizeLimitCountsCharactersNotBytes) {
    // Padding of three-byte characters: the document is far above 5 MB in bytes.
    const std::string head = "<LEDGER NAME=\"Big\"/><!--";
    const std::string tail = "-->";
    // head is 24 characters and tail 3, so padding is 5,242,880 - 27 = 5,242,853 three-byte
    // characters: exactly 5,242,880 characters, yet about 15.7 million bytes.
    const std::size_t padding = 5 * 1024 * 1024 - head.size() - tail.size();
    std::string exact = head + repeat("\xE2\x82\xB9", padding) + tail;
    // At exactly the limit the document is accepted and its one ledger imported.
    EXPECT_EQ(import(exact)["imported_ledgers"], 1);
    // One character more is refused.
    std::string one_more = head + repeat("\xE2\x82\xB9", padding + 1) + tail;
    EXPECT_EQ(refusal(one_more), "Tally XML payload exceeds maximum allowed size of 5 MB");
}

// Each form is well formed and names the same ledger, so each must import exactly one.
TEST_F(Tally, WellFormedDocumentsInOtherFormsImport) {
    // A byte order mark with CRLF line ends; comments and a processing instruction around the root
    // and single quotes; a name split by CDATA or by a comment; character references and an
    // attribute holding > and /; and an empty NAME attribute inside unknown wrappers, where the
    // NAME child is used after trimming.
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
        // Deleting the ledger lets the next form count again, since an existing name is not
        // imported a second time.
        EXPECT_EQ(delete_ledger("Form"), 1) << form;
    }
}

// Checks the ledger rules: names trimmed and limited to 120 characters, signs of openings, bad
// amounts skipped, existing ledgers kept, and file groups added.
TEST_F(Tally, LedgerImportRules) {
    // 120 three-byte characters: at the length limit, which counts characters.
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
        "<GROUP NAME=\"New Group\"><NAME>New Group</NAME><PARENT>Indirect Expenses</PARENT></GROUP>");
    // Six ledgers are made: Crane Hire, From Child, Unknown Group, the 120-character name, Long
    // Parent and Near Limit. Names over 120 characters, a parent over 120, the five bad amounts,
    // the existing Cash and the blank name are skipped. The group is not counted here.
    EXPECT_EQ(import(xml), (Record{{"ok", true}, {"imported_ledgers", 6}, {"imported_vouchers", 0}}));

    auto crane = ledger("Crane Hire");
    ASSERT_TRUE(crane);
    EXPECT_EQ((*crane)["group_name"], "Direct Expenses");
    EXPECT_EQ((*crane)["category"], "Expense");
    // An opening of -1500.50, after trimming, becomes 1500.5 on the debit side; the current
    // balance starts at the opening.
    EXPECT_EQ((*crane)["opening_balance"], 1500.5);
    EXPECT_EQ((*crane)["opening_balance_type"], "Dr");
    EXPECT_EQ((*crane)["current_balance"], 1500.5);
    // The tax number is cut to its first 20 characters: the 15-character number plus "EXTRA".
    EXPECT_EQ((*crane)["gstin"], "27ABCDE1234F1Z5EXTRA");
    EXPECT_EQ((*crane)["state"], "Maharashtra");
    EXPECT_EQ((*crane)["pan"], "");
    EXPECT_EQ((*crane)["is_system"], 0);

    // An empty NAME attribute falls back to the NAME child, and with no PARENT the ledger is put
    // under Direct Expenses.
    auto child = ledger("From Child");
    ASSERT_TRUE(child);
    EXPECT_EQ((*child)["group_name"], "Direct Expenses");
    EXPECT_EQ((*child)["opening_balance"], 0.0);
    // -0.00 is not below zero, so the zero opening reads as a credit.
    EXPECT_EQ((*child)["opening_balance_type"], "Cr");

    auto unknown = ledger("Unknown Group");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["category"], "Asset");
    // Exponent notation is read: 2.5e3 gives 2500, and a positive opening is a credit.
    EXPECT_EQ((*unknown)["opening_balance"], 2500.0);
    EXPECT_EQ((*unknown)["opening_balance_type"], "Cr");

    EXPECT_TRUE(ledger(rupees120));
    EXPECT_FALSE(ledger(rupees120 + "X"));
    EXPECT_TRUE(ledger("Long Parent"));
    EXPECT_FALSE(ledger("Longer Parent"));
    // Text, infinity, NaN and any magnitude of 1e12 or more are skipped.
    for (const char* bad : {"Bad 1", "Bad 2", "Bad 3", "Bad 4", "Bad 5"}) EXPECT_FALSE(ledger(bad)) << bad;
    // 999999999999.99 is just under 1e12 and kept exactly.
    EXPECT_EQ((*ledger("Near Limit"))["opening_balance"], 999999999999.99);

    // The seeded Cash ledger keeps its own group and opening; the file's different values for it
    // are ignored.
    auto cash = ledger("Cash");
    EXPECT_EQ((*cash)["group_name"], "Cash-in-hand");
    EXPECT_EQ((*cash)["opening_balance"], 25000.0);
    EXPECT_EQ((*cash)["opening_balance_type"], "Dr");
    // 33 groups: the file's New Group is added to the seeded 32.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 33);  // the file's group is added
}

// Checks how vouchers are read: type, date, side, amount and text rules, unknown ledgers, and
// refusals reported without stopping the import.
TEST_F(Tally, VoucherImportRules) {
    // The voucher with no date takes this day, 2026-05-20.
    at(2026, 5, 20);
    // An inactive ledger makes one of the vouchers below refused by voucher creation.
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

    // Refused vouchers are reported on standard output, which is captured to check the exact
    // lines.
    testing::internal::CaptureStdout();
    Record result = books().import_tally_xml(xml, "accountant");
    std::string console = testing::internal::GetCapturedStdout();
    // One ledger comes from the ledger phase, Crane Hire, which runs before any voucher even
    // though its element is last; ledgers made for vouchers do not count. Four vouchers: the debit
    // note, the two unknown types and the receipt. The one-line voucher is skipped silently and
    // the two refused ones are reported.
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
    // The reference is cut to 50 characters and the document's own number is ignored for a fresh
    // one; with no narration the text "Imported " and the type is used.
    EXPECT_EQ(vouchers[0]["reference_no"], repeat("R", 50));
    EXPECT_EQ(vouchers[0]["narration"], "Imported DEBIT_NOTE");
    // The importing user, not "admin", is recorded as creator.
    EXPECT_EQ(vouchers[0]["created_by"], "accountant");
    EXPECT_EQ(line_summary(vouchers[0]), (std::vector<Record>{{"Apex Trucking Logistics", "DR", 500.0},
                                                              {"GST Output - CGST", "CR", 250.0},
                                                              {"Crane Hire", "CR", 250.0}}));
    // "CGST Payable" is taken as the seeded GST output ledger, so no ledger of that name is made.
    EXPECT_FALSE(ledger("CGST Payable"));
    // The padded name in the voucher, after trimming, matches the ledger made by the ledger phase
    // from the file's LEDGER element.
    EXPECT_EQ((*ledger("Crane Hire"))["group_name"], "Truck Freight & Fuel");  // made by the ledger phase

    EXPECT_EQ(vouchers[1]["voucher_type"], "JOURNAL");
    // A date that is neither compact nor longer than ten characters is kept as written.
    EXPECT_EQ(vouchers[1]["date"], "31-03-2026");
    // A 300-character narration is cut to 250.
    EXPECT_EQ(vouchers[1]["narration"], repeat("N", 250));
    // The negative line flagged No is still a debit; the zero, nameless, non-numeric, 1e12 and
    // empty-amount lines are dropped, leaving three lines that balance.
    EXPECT_EQ(line_summary(vouchers[1]),
              (std::vector<Record>{
                  {"Cash", "DR", 500.0}, {"HDFC Bank", "CR", 200.0}, {"Bank of Baroda", "CR", 300.0}}));

    EXPECT_EQ(vouchers[2]["voucher_type"], "RECEIPT");
    // No date in the file, so the clock's day.
    EXPECT_EQ(vouchers[2]["date"], "2026-05-20");
    EXPECT_EQ(vouchers[2]["narration"], "Imported RECEIPT");
    // 100.004 is rounded to 100.00, which balances the voucher.
    EXPECT_EQ(line_summary(vouchers[2]),
              (std::vector<Record>{{"Cash", "DR", 100.0}, {"New Party", "CR", 100.0}}));
    // An unknown ledger named in a voucher is made: under Direct Expenses, zero debit opening,
    // active, not a system ledger.
    auto party = ledger("New Party");
    ASSERT_TRUE(party);
    EXPECT_EQ((*party)["group_name"], "Direct Expenses");
    EXPECT_EQ((*party)["category"], "Expense");
    EXPECT_EQ((*party)["opening_balance"], 0.0);
    EXPECT_EQ((*party)["opening_balance_type"], "Dr");
    EXPECT_EQ((*party)["is_active"], 1);
    EXPECT_EQ((*party)["is_system"], 0);

    // " Sales" with its leading space matches no type, so it becomes a journal.
    EXPECT_EQ(vouchers[3]["voucher_type"], "JOURNAL");
    // The first ten characters of a longer date are kept.
    EXPECT_EQ(vouchers[3]["date"], "2026-04-01");
    // A narration of white space is kept as it is rather than replaced by the default.
    EXPECT_EQ(vouchers[3]["narration"], "  ");

    // The ledger made for a refused voucher stays in the chart.
    EXPECT_TRUE(ledger("Fresh Ledger"));
    // One activity entry per created voucher, all under the importing user.
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM activity_log WHERE action = 'create_voucher' AND username = 'accountant'"),
        4);
}

// Vouchers are committed a hundred at a time, each in a savepoint of its own: refusals anywhere in
// a commit, in the first and last commits, and one refused after its voucher row was written (by
// a trigger on its lines), take back only their own voucher.
TEST_F(Tally, RefusedVouchersOfALongFileAreTakenBackAlone) {
    // Vouchers dated 2026-04-01 take their numbers in 2026.
    at(2026, 5, 20);
    db->run([](Connection& c) {
        // The trigger makes line inserts fail after the voucher row has been written, to show that
        // its voucher row is taken back too.
        c.execute_script(
            "CREATE TRIGGER refuse_crane_hire BEFORE INSERT ON voucher_lines WHEN NEW.ledger_name = 'Crane "
            "Hire' BEGIN SELECT RAISE(ABORT, 'lines of Crane Hire are refused'); END");
    });
    // 250 vouchers make commits of 100, 100 and 50.
    const std::size_t VOUCHERS = 250;
    std::string messages;
    for (std::size_t i = 0; i < VOUCHERS; ++i) {
        std::string amount = std::to_string(100 + i);
        // Vouchers 0 and 149 are refused by the trigger: the first of the first commit and one in
        // the middle of the second.
        std::string debit = i == 0 || i == 149 ? "Crane Hire" : "Cash";       // refused by the trigger
        // Vouchers 100 and 249 are unbalanced: for i = 100 the debit is 200 and the credit 200.50;
        // they are the first of the second commit and the last of the last.
        std::string credit = i == 100 || i == 249 ? amount + ".50" : amount;  // unbalanced
        messages += "<VOUCHER VCHTYPE=\"Journal\"><DATE>20260401</DATE>" + entry(debit, "-" + amount, "Yes") +
                    entry("HDFC Bank", credit) + "</VOUCHER>";
    }
    testing::internal::CaptureStdout();
    Record result = import(envelope(messages));
    std::string console = testing::internal::GetCapturedStdout();

    // 250 - 4 = 246 vouchers imported, each with its activity entry.
    EXPECT_EQ(result["imported_vouchers"], static_cast<std::int64_t>(VOUCHERS - 4));
    EXPECT_EQ(occurrences(console, "[TallyImport] Voucher error:"), 4u);
    EXPECT_EQ(occurrences(console, "lines of Crane Hire are refused"), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), static_cast<std::int64_t>(VOUCHERS - 4));
    // No voucher without lines: the trigger's refusals left no voucher row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers v WHERE NOT EXISTS (SELECT 1 FROM voucher_lines l WHERE "
                    "l.voucher_id = v.id)"),
              0);
    // The highest number is 0246, so the refused vouchers used up no numbers; zero padding makes
    // the text comparison order the numbers.
    EXPECT_EQ(count("SELECT MAX(voucher_number) = 'JOURNAL-2026-0246' FROM vouchers"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE action = 'create_voucher'"),
              static_cast<std::int64_t>(VOUCHERS - 4));
    EXPECT_TRUE(ledger("Crane Hire"));  // made for its voucher, kept as before
    // The ledger's integrity chain stays valid after the taken-back savepoints.
    ChainVerdict verdict = db->verify_ledger_integrity();
    EXPECT_TRUE(verdict.is_valid) << verdict.message;

    // After the import, progress is no longer running and counts all 250 vouchers as done, refused
    // ones included.
    ImportProgress progress = tally_import_progress();
    EXPECT_FALSE(progress.running);
    EXPECT_EQ(progress.vouchers_done, static_cast<std::int64_t>(VOUCHERS));
    EXPECT_EQ(progress.vouchers_total, static_cast<std::int64_t>(VOUCHERS));
}

// Checks that exports imported into the same books add duplicate vouchers and that clean books get
// identical vouchers.
TEST_F(Tally, ExportReimportedIntoTheSameBooks) {
    at(2026, 3, 31);
    // With no type given, the opening of 1500 is read back below as a debit.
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

    // Every ledger already exists, so the masters add nothing.
    EXPECT_EQ(import(masters), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 0}}));
    // Vouchers are not matched against existing ones, so both come in again.
    EXPECT_EQ(import(vouchers), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 2}}));
    auto all = vouchers_by_id();
    ASSERT_EQ(all.size(), 4u);
    // The export lists the newest first, which is the first voucher here.
    const Record* originals[] = {&first, &second};
    // The copies follow the two originals as ids 3 and 4, in export order: first, then second.
    for (int i = 0; i < 2; ++i) {
        const Record& original = *originals[i];
        const Record& copy = all[2 + i];
        // Each copy gets a new number from the numbering; everything else, the narration's
        // specials and line break included, comes back equal.
        EXPECT_NE(copy["voucher_number"], original["voucher_number"]);
        for (const char* key : {"voucher_type", "date", "reference_no", "narration", "total_amount"})
            EXPECT_EQ(copy[key], original[key]) << key;
        EXPECT_EQ(line_summary(copy), line_summary(original));
    }

    // Clean books with the same seeded chart, so only Crane Hire is new.
    auto fresh = open("fresh.db");
    EXPECT_EQ(AccountingManager(*fresh).import_tally_xml(masters, "admin")["imported_ledgers"], 1);
    auto crane = ledger("Crane Hire", fresh.get());
    ASSERT_TRUE(crane);
    EXPECT_EQ((*crane)["group_name"], "Truck Freight & Fuel");
    EXPECT_EQ((*crane)["opening_balance"], 1500.0);
    EXPECT_EQ((*crane)["opening_balance_type"], "Dr");
    EXPECT_EQ(AccountingManager(*fresh).import_tally_xml(vouchers, "admin")["imported_vouchers"], 2);
    // Imported newest first, each voucher is the first of its type in the fresh books and so gets
    // the same number as the original, which makes the two exports identical.
    EXPECT_EQ(AccountingManager(*fresh).export_tally_xml_vouchers(), vouchers);  // same numbers there
}

// Checks that nesting and sheer count stay within bounds.
TEST_F(Tally, HostileShapesStayBounded) {
    // Nested vouchers: each line belongs to the nearest voucher only, so nesting cannot multiply work.
    std::string nested = repeat("<VOUCHER VCHTYPE=\"Contra\">", 2000) + entry("Cash", "5", "Yes") +
                         entry("HDFC Bank", "5") + repeat("</VOUCHER>", 2000);
    // Only the innermost voucher holds lines; the 1,999 outer ones have none and are skipped.
    EXPECT_EQ(import(nested)["imported_vouchers"], 1);

    // About 5 MB of nesting, parsed and walked on a 512 KB stack.
    const std::size_t depth = (5 * 1024 * 1024 - 100) / 7;
    std::string deep = repeat("<a>", depth) + "<LEDGER NAME=\"Deep\"/>" + repeat("</a>", depth);
    Record result;
    // On the small stack, parsing or walking recursively level by level would overflow, so the
    // import must not recurse per level.
    on_small_stack([&] { result = import(deep); });
    EXPECT_EQ(result["imported_ledgers"], 1);

    // About 5 MB of empty ledger elements: all skipped without touching the books.
    std::string wide = "<E>" + repeat("<LEDGER/>", (5 * 1024 * 1024 - 10) / 9) + "</E>";
    EXPECT_EQ(import(wide), (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", 0}}));
    // 28 seeded plus the Deep ledger made earlier in this test.
    EXPECT_EQ(count("SELECT COUNT(*) FROM chart_of_accounts"), 29);
}

// Checks long group chains and loops, on the small stack.
TEST_F(Tally, HostileGroupChainsStayBounded) {
    // A chain of 50,000 groups, children first, made on a 512 KB stack: the walk keeps its own path.
    const int length = 50000;
    std::string chain;
    // g0 is under g1, and so on, with the last under Indirect Incomes: each child is listed before
    // its parent.
    for (int k = 0; k < length; ++k)
        chain += "<GROUP NAME=\"g" + std::to_string(k) + "\"><PARENT>" +
                 (k + 1 < length ? "g" + std::to_string(k + 1) : std::string("Indirect Incomes")) +
                 "</PARENT></GROUP>";
    on_small_stack([&] { import("<E>" + chain + "<LEDGER NAME=\"Deep\"><PARENT>g0</PARENT></LEDGER></E>"); });
    // All 50,000 groups are added to the seeded 32.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 32 + length);
    // The category comes down the whole chain from Indirect Incomes to g0 and to the ledger under
    // it.
    EXPECT_EQ(group_value("g0", "category"), "Income");
    EXPECT_EQ(ledger_value("Deep", "category"), "Income");
    // No g group has a parent with a larger id: parents are always written first, even though the
    // file lists them after their children.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups a JOIN account_groups p ON p.name = a.parent_group "
                    "WHERE a.name LIKE 'g%' AND p.id > a.id"),
              0);  // every parent made before its child

    // The same length closed into a loop is refused with a short message.
    std::string loop;
    // h49999 is under h0 through (k + 1) % length, closing the chain into a loop.
    for (int k = 0; k < length; ++k)
        loop += "<GROUP NAME=\"h" + std::to_string(k) + "\"><PARENT>h" + std::to_string((k + 1) % length) +
                "</PARENT></GROUP>";
    std::string message;
    on_small_stack([&] { message = refusal("<E>" + loop + "</E>"); });
    // The message names the first four steps, then the total count, and back to h0; nothing is
    // written.
    EXPECT_EQ(message,
              "The file's groups are placed under one another in a loop: 'h0' is under 'h1', which is under "
              "'h2', which is under 'h3', which is under 'h4', and so on through 50000 groups, which is "
              "under 'h0'. Correct the parent group of one of them and import again; nothing was imported.");
}

// Checks how the file's groups are read: parents made before children, the fixed table of reserved
// names, chart groups left alone, duplicates and nameless groups skipped.
TEST_F(Tally, GroupsOfTheFileComeFirstParentsBeforeChildren) {
    std::string xml = envelope(
        // The masters export's own form, a child before its parent.
        "<TALLYMESSAGE><GROUP NAME=\"Agency Referral Income\" ACTION=\"Create\"><NAME>Agency Referral "
        "Income</NAME><PARENT>Trade Commissions</PARENT><ISSUBLEDGER>No</ISSUBLEDGER></GROUP></TALLYMESSAGE>"
        "<TALLYMESSAGE><LEDGER NAME=\"Referral Commission\" ACTION=\"Create\"><NAME>Referral Commission"
        "</NAME><PARENT>Agency Referral Income</PARENT><OPENINGBALANCE>0.00</OPENINGBALANCE></LEDGER>"
        "</TALLYMESSAGE>"
        "<TALLYMESSAGE><GROUP NAME=\"Trade Commissions\" ACTION=\"Create\"><NAME>Trade Commissions</NAME>"
        "<PARENT>Indirect Incomes</PARENT><ISSUBLEDGER>No</ISSUBLEDGER></GROUP></TALLYMESSAGE>"
        // Reserved groups the chart lacks: the fixed table, in any letter case, also by RESERVEDNAME,
        // wherever the file places them; Tally's "Primary" is the top level.
        "<GROUP NAME=\"Online Sales\"><PARENT> Sales Accounts </PARENT></GROUP>"
        "<GROUP NAME=\"Sales Accounts\"><PARENT></PARENT></GROUP>"
        "<GROUP NAME=\"bank od a/c\"><PARENT>Loans (Liability)</PARENT></GROUP>"
        "<GROUP NAME=\"Debtors\" RESERVEDNAME=\"Sundry Debtors\" />"
        "<GROUP NAME=\"Investments\"><PARENT>Primary</PARENT></GROUP>"
        "<GROUP NAME=\"Deposits (Asset)\"><PARENT>Current Liabilities</PARENT></GROUP>"
        // Under groups of the chart; the name from the NAME child.
        "<GROUP NAME=\"\"><NAME>  Lorry Hire Payable  </NAME><PARENT>Sundry Creditors</PARENT></GROUP>"
        "<GROUP><NAME>Vendor Deposits</NAME><PARENT>Deposits (Asset)</PARENT></GROUP>"
        // Groups of the chart are never changed; a second group of a name does not count; nameless
        // groups are skipped.
        "<GROUP NAME=\"Provisions\"><PARENT>Current Assets</PARENT></GROUP>"
        "<GROUP NAME=\" Trade Commissions \"><PARENT>Direct Expenses</PARENT></GROUP>"
        "<GROUP NAME=\"\" /><GROUP><NAME> </NAME><PARENT>Nowhere</PARENT></GROUP>"
        "<LEDGER NAME=\"Amazon Store\"><PARENT>Online Sales</PARENT></LEDGER>"
        "<LEDGER NAME=\"Road Carriers\"><PARENT>Lorry Hire Payable</PARENT></LEDGER>");
    // Three ledgers, under the file's groups.
    EXPECT_EQ(import(xml), (Record{{"ok", true}, {"imported_ledgers", 3}, {"imported_vouchers", 0}}));

    // Expected rows; a null category marks a group that must not exist.
    struct Expected {
        const char* name;
        const char* category;
        const char* parent;  // nullptr at the top level
    } expected[] = {
        {"Trade Commissions", "Income", "Indirect Incomes"},
        {"Agency Referral Income", "Income", "Trade Commissions"},
        {"Sales Accounts", "Income", nullptr},
        {"Online Sales", "Income", "Sales Accounts"},
        {"Loans (Liability)", nullptr, nullptr},  // named as a parent only: not created
        {"bank od a/c", "Liability", "Loans (Liability)"},
        {"Debtors", "Asset", nullptr},
        {"Investments", "Asset", nullptr},
        {"Deposits (Asset)", "Asset", "Current Liabilities"},
        {"Lorry Hire Payable", "Liability", "Sundry Creditors"},
        {"Vendor Deposits", "Asset", "Deposits (Asset)"},
        {"Provisions", "Liability", "Current Liabilities"},
    };
    for (const auto& e : expected) {
        auto row = group(e.name);
        if (!e.category) {
            EXPECT_FALSE(row) << e.name;
            continue;
        }
        ASSERT_TRUE(row) << e.name;
        EXPECT_EQ((*row)["category"], e.category) << e.name;
        EXPECT_EQ((*row)["parent_group"], e.parent ? Record(e.parent) : Record()) << e.name;
        EXPECT_EQ((*row)["is_system"], std::string(e.name) == "Provisions" ? 1 : 0) << e.name;
    }
    // Ten groups are added: the twelve expected names less the unmade parent and the existing
    // chart group.
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 32 + 10);
    // Each parent has a smaller id than its child, so it was written first, even where the file
    // lists the child first.
    for (auto [parent, child] :
         {std::pair{"Trade Commissions", "Agency Referral Income"},
          std::pair{"Sales Accounts", "Online Sales"}, std::pair{"Deposits (Asset)", "Vendor Deposits"}}) {
        auto older = group(parent), younger = group(child);
        ASSERT_TRUE(older && younger) << parent << ", " << child;
        EXPECT_LT((*older)["id"].get<std::int64_t>(), (*younger)["id"].get<std::int64_t>())
            << parent << " before " << child;
    }

    // Each ledger takes the category of its group, through the file's own groups.
    EXPECT_EQ(ledger_value("Referral Commission", "category"), "Income");
    EXPECT_EQ(ledger_value("Amazon Store", "category"), "Income");
    EXPECT_EQ(ledger_value("Road Carriers", "category"), "Liability");

    // Importing the same file again changes nothing.
    import(xml);
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 32 + 10);
}

// Maps each of the 29 reserved names to its category, whether or not the chart already holds that
// group.
TEST_F(Tally, TallyReservedGroupsMapByAFixedTable) {
    const std::pair<const char*, const char*> reserved[] = {
        {"Branch / Divisions", "Liability"}, {"Capital Account", "Liability"},
        {"Current Assets", "Asset"},         {"Current Liabilities", "Liability"},
        {"Direct Expenses", "Expense"},      {"Direct Incomes", "Income"},
        {"Fixed Assets", "Asset"},           {"Indirect Expenses", "Expense"},
        {"Indirect Incomes", "Income"},      {"Investments", "Asset"},
        {"Loans (Liability)", "Liability"},  {"Misc. Expenses (ASSET)", "Asset"},
        {"Purchase Accounts", "Expense"},    {"Sales Accounts", "Income"},
        {"Suspense A/c", "Liability"},       {"Bank Accounts", "Asset"},
        {"Bank OCC A/c", "Liability"},       {"Bank OD A/c", "Liability"},
        {"Cash-in-Hand", "Asset"},           {"Deposits (Asset)", "Asset"},
        {"Duties & Taxes", "Liability"},     {"Loans & Advances (Asset)", "Asset"},
        {"Provisions", "Liability"},         {"Reserves & Surplus", "Liability"},
        {"Secured Loans", "Liability"},      {"Stock-in-Hand", "Asset"},
        {"Sundry Creditors", "Liability"},   {"Sundry Debtors", "Asset"},
        {"Unsecured Loans", "Liability"},
    };
    // Searching again from one past the replaced ampersand skips the "&amp;" just written, so each
    // & is escaped once.
    auto escaped = [](std::string text) {
        for (auto at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
            text.replace(at, 1, "&amp;");
        return text;
    };
    std::string messages;
    // Each reserved name as a group under "Primary" with one ledger under it.
    for (const auto& [name, category] : reserved)
        messages += "<GROUP NAME=\"" + escaped(name) + "\"><PARENT>Primary</PARENT></GROUP><LEDGER NAME=\"" +
                    escaped(std::string("Ledger of ") + name) + "\"><PARENT>" + escaped(name) +
                    "</PARENT></LEDGER>";
    // One ledger per reserved name: 29.
    EXPECT_EQ(import(envelope(messages))["imported_ledgers"], 29);
    for (const auto& [name, category] : reserved) {
        // Both the group and the ledger under it have the category from the table.
        EXPECT_EQ(group_value(name, "category"), std::string(category)) << name;
        EXPECT_EQ(ledger_value(std::string("Ledger of ") + name, "category"), std::string(category)) << name;
    }
}

// Each case adds a good group, ledger and voucher to a bad group set; the refusal must name the
// bad group and leave the books as they were.
TEST_F(Tally, GroupRefusalsNameTheGroupAndWriteNothing) {
    // Each file also holds a good group, a ledger and a voucher, none of which may be written.
    const std::string good =
        "<GROUP NAME=\"Good Group\"><PARENT>Indirect Incomes</PARENT></GROUP>"
        "<LEDGER NAME=\"Good Ledger\"><PARENT>Good Group</PARENT></LEDGER>"
        "<VOUCHER VCHTYPE=\"Receipt\">" +
        entry("Cash", "-10.00", "Yes") + entry("Good Ledger", "10.00", "No") + "</VOUCHER>";
    const std::string unknown_kind =
        " has no parent group and is not one of Tally's primary groups, so the import cannot tell whether "
        "it holds assets, liabilities, income or expenses. Create ";
    // 121 three-byte characters, one over the limit; the message shows only the first 60 and an
    // ellipsis.
    const std::string long_name = repeat("\xE2\x82\xB9", 121);
    struct Case {
        std::string groups;
        std::string message;
    } cases[] = {
        {"<GROUP NAME=\"Loop\"><PARENT>Loop</PARENT></GROUP>",
         "The file's group 'Loop' is placed under itself. Correct its parent group and import again; nothing "
         "was imported."},
        {"<GROUP NAME=\"Tempo Hire\"><PARENT>Lorry Hire</PARENT></GROUP>"
         "<GROUP NAME=\"Lorry Hire\"><PARENT>Tempo Hire</PARENT></GROUP>",
         "The file's groups are placed under one another in a loop: 'Tempo Hire' is under 'Lorry Hire', "
         "which "
         "is under 'Tempo Hire'. Correct the parent group of one of them and import again; nothing was "
         "imported."},
        // A loop is a loop even through a reserved group, whose category alone would be known.
        {"<GROUP NAME=\"Investments\"><PARENT>Mutual Funds</PARENT></GROUP>"
         "<GROUP NAME=\"Mutual Funds\"><PARENT>Equity Funds</PARENT></GROUP>"
         "<GROUP NAME=\"Equity Funds\"><PARENT>Investments</PARENT></GROUP>",
         "The file's groups are placed under one another in a loop: 'Investments' is under 'Mutual Funds', "
         "which is under 'Equity Funds', which is under 'Investments'. Correct the parent group of one of "
         "them and import again; nothing was imported."},
        {"<GROUP NAME=\"Site Deposits\"><PARENT>Child</PARENT></GROUP>"
         "<GROUP NAME=\"Child\"><PARENT>Deposits Held</PARENT></GROUP>",
         "The file's group 'Child' is under 'Deposits Held', which is neither in the file nor in the chart "
         "of "
         "accounts, so the import cannot tell whether it holds assets, liabilities, income or expenses. Add "
         "'Deposits Held' to the chart of accounts or to the file and import again; nothing was imported."},
        {"<GROUP NAME=\"Consulting Income\"><ISSUBLEDGER>No</ISSUBLEDGER></GROUP>",
         "The file's group 'Consulting Income'" + unknown_kind +
             "'Consulting Income' in the chart of accounts with its category, or give it a parent group in "
             "the file, and import again; nothing was imported."},
        {"<GROUP NAME=\"Consulting Income\"><PARENT>Primary</PARENT></GROUP>",
         "The file's group 'Consulting Income'" + unknown_kind +
             "'Consulting Income' in the chart of accounts with its category, or give it a parent group in "
             "the file, and import again; nothing was imported."},
        {"<GROUP NAME=\"" + long_name + "\"><PARENT>Indirect Incomes</PARENT></GROUP>",
         "The file's group '" + repeat("\xE2\x82\xB9", 60) +
             "…' has a name longer than 120 characters. Shorten it and import again; nothing was imported."},
    };
    // Group checks run before anything is written, so the good group, ledger and voucher in the
    // same file are never written.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(envelope(good + c.groups)), c.message) << c.groups;
        EXPECT_EQ(count("SELECT COUNT(*) FROM account_groups"), 32) << c.groups;
        EXPECT_EQ(count("SELECT COUNT(*) FROM chart_of_accounts"), 28) << c.groups;
        EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0) << c.groups;
        EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entries"), 0) << c.groups;
    }

    // A top-level group of the file's own imports once the chart has it, which it then keeps.
    books().create_account_group(Record{{"name", "Consulting Income"}, {"category", "Income"}});
    EXPECT_EQ(import(envelope(good + "<GROUP NAME=\"Consulting Income\"/>"
                                     "<GROUP NAME=\"Audit Fees\"><PARENT>Consulting Income</PARENT></GROUP>"
                                     "<LEDGER NAME=\"Fees\"><PARENT>Audit Fees</PARENT></LEDGER>")),
              (Record{{"ok", true}, {"imported_ledgers", 2}, {"imported_vouchers", 1}}));
    // The category goes down from the chart's group, through the file's Audit Fees group, to the
    // ledger.
    EXPECT_EQ(ledger_value("Fees", "category"), "Income");
    EXPECT_EQ(ledger_value("Good Ledger", "category"), "Income");
}

namespace {

// GST at 9% each for CGST and SGST: 40,000 gives 3,600 each, 7,200 tax and 47,200 in all, with a
// cost of half the subtotal.
Record invoice(const std::string& customer, double subtotal) {
    double tax = subtotal * 0.09;
    return Record{{"doc_type", "invoice"},
                  {"customer_name", customer},
                  {"subtotal", subtotal},
                  {"cgst_amount", tax},
                  {"sgst_amount", tax},
                  {"total_tax", 2 * tax},
                  {"total_amount", subtotal + 2 * tax},
                  {"cost_amount", subtotal / 2},
                  {"items", Record::array({Record{{"description", "Packing and moving"},
                                                  {"sac", "998540"},
                                                  {"qty", 1},
                                                  {"rate", subtotal},
                                                  {"amount", subtotal},
                                                  {"cost", subtotal / 2}}})}};
}

// The body that the voucher API takes, with the lines moved in.
Record voucher_body(const std::string& type, const std::string& date, const std::string& reference,
                    const std::string& narration, std::vector<Record> lines) {
    Record body{
        {"voucher_type", type}, {"date", date}, {"reference_no", reference}, {"narration", narration}};
    body["lines"] = Record::array();
    for (auto& l : lines) body["lines"].push_back(std::move(l));
    return body;
}

// The trial balance line by line: each ledger with its group, category, opening, period and closing
// figures, then the grand totals. A zero opening has no side: the export writes a zero debit
// opening as -0.00, which the import reads as a zero credit opening.
std::vector<Record> trial_balance_lines(const Record& balance) {
    std::vector<Record> lines;
    for (const auto& block : balance["groups"])
        for (const auto& l : block["ledgers"])
            lines.push_back(
                Record{{"group", block["group_name"]},
                       {"category", block["category"]},
                       {"ledger", l["name"]},
                       {"opening", l["opening_balance"]},
                       {"opening_type", l["opening_balance"] == 0.0 ? Record("") : l["opening_type"]},
                       {"period_dr", l["period_dr"]},
                       {"period_cr", l["period_cr"]},
                       {"closing_dr", l["closing_dr"]},
                       {"closing_cr", l["closing_cr"]}});
    // The grand totals are one more line, so a difference there also fails.
    lines.push_back(Record{{"grand_total_debit", balance["grand_total_debit"]},
                           {"grand_total_credit", balance["grand_total_credit"]},
                           {"is_balanced", balance["is_balanced"]}});
    return lines;
}

// The profit and loss account line by line: each section's lines, then its totals and the profits.
std::vector<Record> profit_and_loss_lines(const Record& account) {
    std::vector<Record> lines;
    for (const char* section : {"direct_incomes", "direct_expenses", "indirect_incomes", "indirect_expenses"})
        for (const auto& l : account[section])
            lines.push_back(Record{{"section", section}, {"name", l["name"]}, {"amount", l["amount"]}});
    for (const char* total : {"total_direct_income", "total_direct_expense", "gross_profit",
                              "total_indirect_income", "total_indirect_expense", "net_profit"})
        lines.push_back(Record{{total, account[total]}});
    return lines;
}

// Each asset or liability line with its group, then the totals, difference and balanced flag as
// lines of their own.
std::vector<Record> balance_sheet_lines(const Record& sheet) {
    std::vector<Record> lines;
    for (const char* side : {"assets", "liabilities"})
        for (const auto& l : sheet[side])
            lines.push_back(
                Record{{"side", side}, {"group", l["group"]}, {"name", l["name"]}, {"amount", l["amount"]}});
    for (const char* total : {"total_assets", "total_liabilities", "difference", "is_balanced"})
        lines.push_back(Record{{total, sheet[total]}});
    return lines;
}

// Lines lost or changed in the copy, and lines the original lacks, each reported once; then the order.
void expect_same_lines(const char* statement, const std::vector<Record>& copy,
                       const std::vector<Record>& original) {
    std::vector<Record> unmatched = copy;
    for (const auto& line : original) {
        auto found = std::find(unmatched.begin(), unmatched.end(), line);
        if (found == unmatched.end()) {
            ADD_FAILURE() << statement << ": the copy lost or changed " << line;
        } else {
            unmatched.erase(found);
        }
    }
    for (const auto& line : unmatched) ADD_FAILURE() << statement << ": the original has no " << line;
    if (unmatched.empty() && copy.size() == original.size()) {
        EXPECT_EQ(copy, original) << statement << ": the same lines in another order";
    }
}

// Trial balance lines name the ledger under "ledger", profit and loss lines under "name"; either
// counts.
bool has_line_named(const std::vector<Record>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(), [&](const Record& l) {
        return (l.contains("ledger") && l["ledger"] == name) || (l.contains("name") && l["name"] == name);
    });
}

}  // namespace

// A realistic book made through the API: custom groups under Indirect Incomes and Direct Expenses,
// parties with opening balances, issued invoices with one cancelled and re-issued, a receipt, a
// purchase, an expense and a payment. Its masters and vouchers, imported into fresh books, give
// the same trial balance, profit and loss account and balance sheet line by line.
TEST(TallyRoundTrip, FreshBooksFromTheExportHaveTheSameStatements) {
    plovex::test::TestServer server;
    std::string admin;
    // Sets the clock to 10:00 UTC on the given day of March 2026 and signs in again under it, so
    // each request runs on that day.
    auto at = [&](int day) {
        TimePoint moment = utc_time(2026, 3, day, 10);
        set_clock([moment] { return moment; });
        admin = server.admin_token();
    };
    // Any reply other than 200 is reported with its body, and the JSON is answered either way.
    auto post = [&](const std::string& path, const Record& body) {
        auto reply = server.post(path, body, {plovex::test::bearer(admin)});
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    };
    auto get = [&](const std::string& target) {
        auto reply = server.get(target, {plovex::test::bearer(admin)});
        EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
        return reply.json();
    };
    // The destructor puts the real clock back however the test ends.
    struct ClockReset {
        ~ClockReset() { set_clock({}); }
    } clock_reset;

    at(2);
    // Two custom income groups, one under the other, and an expense group: the file must bring
    // them back with parents and categories.
    post("/api/accounting/groups",
         Record{{"name", "Trade Commissions"}, {"category", "Income"}, {"parent_group", "Indirect Incomes"}});
    post("/api/accounting/groups", Record{{"name", "Agency Referral Income"},
                                          {"category", "Income"},
                                          {"parent_group", "Trade Commissions"}});
    post("/api/accounting/groups",
         Record{
             {"name", "Subcontracted Moves"}, {"category", "Expense"}, {"parent_group", "Direct Expenses"}});
    post("/api/accounting/ledgers",
         Record{{"name", "Homes Realty Referral Commission"}, {"group_name", "Agency Referral Income"}});
    post("/api/accounting/ledgers",
         Record{{"name", "Insurance Commission"}, {"group_name", "Trade Commissions"}});
    post("/api/accounting/ledgers",
         Record{{"name", "Partner Transporters"}, {"group_name", "Subcontracted Moves"}});
    // A debtor with a debit opening and a creditor with an equal credit opening, so the openings
    // still balance.
    post("/api/accounting/ledgers", Record{{"name", "Sharma Logistics"},
                                           {"group_name", "Sundry Debtors"},
                                           {"opening_balance", 15000},
                                           {"opening_balance_type", "Dr"},
                                           {"gstin", "07AAACS1234A1Z5"},
                                           {"state", "Delhi"}});
    post("/api/accounting/ledgers", Record{{"name", "Metro Packers"},
                                           {"group_name", "Sundry Creditors"},
                                           {"opening_balance", 15000},
                                           {"opening_balance_type", "Cr"},
                                           {"state", "Haryana"}});

    at(5);
    auto issue_new = [&](const Record& doc) {
        // A document is first saved as a draft, then issued by its id.
        std::int64_t id = post("/api/documents/draft", doc)["document"]["id"];
        return post("/api/documents/issue", Record{{"doc_id", id}})["document"];
    };
    issue_new(invoice("Sharma Logistics", 40000));
    Record gupta = issue_new(invoice("Gupta Residency", 25000));
    at(7);
    // Cancelling the issued invoice adds a reversal voucher.
    post("/api/documents/cancel", Record{{"doc_id", gupta["id"]}});
    at(8);
    Record reissued = post("/api/documents/reissue", Record{{"doc_id", gupta["id"]}})["document"];
    // The reissue takes the cancelled invoice's own number.
    EXPECT_EQ(reissued["doc_number"], gupta["doc_number"]);  // the cancelled number, issued again
    issue_new(invoice("Kapoor Exports", 12500));

    at(10);
    post("/api/accounting/vouchers",
         voucher_body("RECEIPT", "2026-03-10", "UTR 6612", "Sharma Logistics, part payment",
                      {line("HDFC Bank", "DR", 30000), line("Accounts Receivable", "CR", 30000)}));
    post("/api/accounting/vouchers",
         voucher_body(
             "RECEIPT", "2026-03-10", "HR/COMM/03", "Referral commission for March",
             {line("Bank of Baroda", "DR", 5000), line("Homes Realty Referral Commission", "CR", 5000)}));
    post("/api/accounting/vouchers",
         voucher_body("JOURNAL", "2026-03-10", "", "Insurance commission received in cash",
                      {line("Cash", "DR", 750), line("Insurance Commission", "CR", 750)}));
    at(12);
    // 12,000 plus 1,080 CGST and 1,080 SGST balances the 14,160 credit.
    post("/api/accounting/vouchers",
         voucher_body("PURCHASE", "2026-03-12", "APEX/118", "Subcontracted truck, Delhi to Mumbai",
                      {line("Partner Transporters", "DR", 12000), line("GST Input - CGST", "DR", 1080),
                       line("GST Input - SGST", "DR", 1080), line("Apex Trucking Logistics", "CR", 14160)}));
    // An expense made through its own API also becomes a voucher.
    post("/api/expenses", Record{{"date", "2026-03-12"},
                                 {"category", "Transport / Fuel"},
                                 {"amount", 2500},
                                 {"description", "Diesel for the Mumbai truck"}});
    at(14);
    post("/api/accounting/vouchers",
         voucher_body("PAYMENT", "2026-03-14", "NEFT 99120", "Apex Trucking Logistics, bill APEX/118",
                      {line("Apex Trucking Logistics", "DR", 14160), line("Bank of Baroda", "CR", 14160)}));

    std::string masters = get("/api/accounting/export/tally-masters")["xml"];
    std::string vouchers = get("/api/accounting/export/tally-vouchers")["xml"];
    // The file lists the child group before its parent (by category, then name).
    EXPECT_LT(masters.find("<GROUP NAME=\"Agency Referral Income\""),
              masters.find("<GROUP NAME=\"Trade Commissions\""));

    AccountingManager original(server.db());
    auto original_balance = trial_balance_lines(original.get_trial_balance());
    auto original_account = profit_and_loss_lines(original.get_profit_and_loss());
    auto original_sheet = balance_sheet_lines(original.get_balance_sheet());
    // The book itself is sound: it balances without a difference line, and the custom income counts.
    EXPECT_FALSE(has_line_named(original_balance, "Diff. in Opening Balances"));
    EXPECT_TRUE(has_line_named(original_account, "Homes Realty Referral Commission"));
    // Counts vouchers in the original book, to be matched by the import.
    std::int64_t voucher_count =
        server.db()
            .run([](Connection& c) { return c.scalar("SELECT COUNT(*) FROM vouchers"); })
            .get<std::int64_t>();
    // Four issues, one reversal, two receipts, a journal, the purchase, the expense and the payment.
    EXPECT_EQ(voucher_count, 11);

    plovex::test::TempDir dir;
    Database fresh((dir.path() / "fresh.db").string(),
                   [](const std::string&) { return std::string("password1"); });
    // The five ledgers made through the API; the groups are not counted here.
    EXPECT_EQ(AccountingManager(fresh).import_tally_xml(masters, "admin"),
              (Record{{"ok", true}, {"imported_ledgers", 5}, {"imported_vouchers", 0}}));
    // Every voucher of the original comes in.
    EXPECT_EQ(AccountingManager(fresh).import_tally_xml(vouchers, "admin"),
              (Record{{"ok", true}, {"imported_ledgers", 0}, {"imported_vouchers", voucher_count}}));

    expect_same_lines("Trial balance", trial_balance_lines(AccountingManager(fresh).get_trial_balance()),
                      original_balance);
    expect_same_lines("Profit and loss",
                      profit_and_loss_lines(AccountingManager(fresh).get_profit_and_loss()),
                      original_account);
    expect_same_lines("Balance sheet", balance_sheet_lines(AccountingManager(fresh).get_balance_sheet()),
                      original_sheet);

    // The custom groups come back with their parents and categories, parents first.
    auto copied_group = [&](const std::string& name) {
        auto row = fresh.run([&](Connection& c) {
            return c.query_one("SELECT id, category, parent_group FROM account_groups WHERE name = ?",
                               {name});
        });
        return row ? *row : Record{{"id", 0}, {"category", "(missing)"}, {"parent_group", "(missing)"}};
    };
    // Each custom group comes back with its category and parent as given through the API.
    for (auto [name, category, parent] : {std::tuple{"Trade Commissions", "Income", "Indirect Incomes"},
                                          std::tuple{"Agency Referral Income", "Income", "Trade Commissions"},
                                          std::tuple{"Subcontracted Moves", "Expense", "Direct Expenses"}}) {
        Record row = copied_group(name);
        EXPECT_EQ(row["category"], std::string(category)) << name;
        EXPECT_EQ(row["parent_group"], std::string(parent)) << name;
    }
    // The parent has the smaller id, so it was written before the child that the file lists first.
    EXPECT_LT(copied_group("Trade Commissions")["id"].get<std::int64_t>(),
              copied_group("Agency Referral Income")["id"].get<std::int64_t>());
}
