// Verifying a document from its QR: the payload every reader reads, the public page and route, the
// command, and the website kit's data; against tampering, cancellation, reissue and retired keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api_fixture.hpp"
#include "common/url_text.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/verification.hpp"
#include "qr_scan.hpp"
#include "server/verify_command.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

class Verification : public ApiTest {
  protected:
    Record issue(const std::string& customer) {
        std::int64_t id = ok("/api/documents/draft", invoice_body(customer, 10000))["document"]["id"];
        return ok("/api/documents/issue", Record{{"doc_id", id}})["document"];
    }
    // The verification QR printed on the document's first page, as zbar reads it.
    std::string printed_qr(std::int64_t id) {
        fs::path pdf = ok("/api/documents/pdf", Record{{"doc_id", id}})["pdf_path"].get<std::string>();
        for (const auto& code : page_qr_codes(pdf, 1, server.dir().path()))
            if (code.find("/verify?") != std::string::npos) return code;
        ADD_FAILURE() << "no verification QR on " << pdf;
        return "";
    }
    Record verify(const std::string& qr) { return get("/api/verify?qr=" + percent_encode_number(qr)); }
    static std::string qr_of(const std::string& number, const std::string& total, const std::string& ts,
                             const std::string& sig) {
        return "https://www.plovexrelocation.in/verify?doc=" + percent_encode_number(number) +
               "&total=" + total + "&ts=" + ts + "&sig=" + sig;
    }
};

// An ASCII number prints as it always did; a Devanagari one is percent-encoded, so that zbar reads
// the bytes back; both verify through the route and the page, signed with the current key.
TEST_F(Verification, PrintedQrOfAsciiAndDevanagariNumbersVerifies) {
    for (const std::string customer : {"Kaveri Exports", "शर्मा परिवार"}) {
        Record doc = issue(customer);
        std::string number = doc["doc_number"], ts = doc["issued_at"], sig = doc["signature"];
        std::string qr = printed_qr(doc["id"].get<std::int64_t>());
        EXPECT_EQ(qr, "https://www.plovexrelocation.in/verify?doc=" + percent_encode_number(number) +
                          "&total=11800.00&ts=" + ts + "&sig=" + sig);
        for (unsigned char c : qr) EXPECT_LT(c, 0x80) << qr;  // what every reader reads
        if (customer == "Kaveri Exports") {
            EXPECT_NE(qr.find("doc=" + number + "&"), std::string::npos);  // as printed before
        } else {
            EXPECT_NE(qr.find("%E0%A4"), std::string::npos) << qr;
        }

        Record verdict = verify(qr);
        EXPECT_EQ(verdict["valid"], true) << verdict.dump();
        EXPECT_EQ(verdict["doc_number"], number);
        EXPECT_EQ(verdict["status"], "ISSUED");
        EXPECT_EQ(verdict["key"], "current");
        EXPECT_EQ(verdict["matches_books"], true);
        EXPECT_EQ(verdict["total"], 11800.0);

        // A form decoder turns the "+" of the time zone into a space: read back as "+".
        std::string query = qr.substr(qr.find('?') + 1), spaced = query;
        for (std::size_t at = spaced.find('+'); at != std::string::npos; at = spaced.find('+', at))
            spaced.replace(at, 1, "%20");
        EXPECT_EQ(get("/api/verify?" + spaced)["valid"], true);
        auto page = server.get("/verify?" + query);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("Genuine document"), std::string::npos) << page.body;
    }
}

// Every value tampered with fails; a cancelled and a reissued document verify but are shown
// withdrawn; the command agrees with the route and answers 0, 1 or 2.
TEST_F(Verification, TamperedCancelledAndReissuedDocuments) {
    Record doc = issue("Kaveri Exports");
    std::string number = doc["doc_number"], ts = doc["issued_at"], sig = doc["signature"];
    std::string other_sig = sig;
    other_sig[10] = other_sig[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string qr;
        bool valid;
    };
    const Case cases[] = {
        {"as issued", qr_of(number, "11800.00", ts, sig), true},
        {"total", qr_of(number, "11801.00", ts, sig), false},
        {"time", qr_of(number, "11800.00", ts.substr(0, 5) + "01" + ts.substr(7), sig), false},
        {"number", qr_of(number + "1", "11800.00", ts, sig), false},
        {"signature", qr_of(number, "11800.00", ts, other_sig), false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(verify(each.qr)["valid"], each.valid) << each.what;
        testing::internal::CaptureStdout();
        int status = verify_command(verify_values_of(each.qr));
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, each.valid ? 0 : 1) << each.what << "\n" << printed;
        EXPECT_EQ(printed.substr(0, printed.find('\n')), each.valid ? "VALID" : "INVALID") << each.what;
    }
    EXPECT_EQ(server.get("/api/verify?doc=x&total=1.00", {}).status,
              400);  // public, but complete values only

    std::string qr = cases[0].qr;
    ok("/api/documents/cancel", Record{{"doc_id", doc["id"]}});
    Record cancelled = verify(qr);
    EXPECT_EQ(cancelled["valid"], true);
    EXPECT_EQ(cancelled["status"], "CANCELLED");
    EXPECT_TRUE(cancelled["cancelled_on"].is_string());
    testing::internal::CaptureStdout();
    EXPECT_EQ(verify_command(verify_values_of(qr)), 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Status: cancelled on "), std::string::npos);

    std::string replacement =
        ok("/api/documents/reissue", Record{{"doc_id", doc["id"]}})["document"]["doc_number"];
    Record reissued = verify(qr);
    EXPECT_EQ(reissued["status"], "REISSUED");
    EXPECT_EQ(reissued["reissued_as"], replacement);
    testing::internal::CaptureStdout();
    EXPECT_EQ(verify_command(verify_values_of(qr)), 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Status: reissued as " + replacement),
              std::string::npos);

    // The kit carries the current key and the withdrawn number; its index.html holds the data in place
    // of the empty placeholder.
    Record kit = ok("/api/verification-site", Record::object());
    fs::path folder = kit["path"].get<std::string>();
    std::ifstream index(folder / "index.html");
    std::string html((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    EXPECT_EQ(html.find(R"(type="application/json">{}</script>)"), std::string::npos);
    std::vector<KnownPublicKey> keys = KeyVault::known_public_keys(server.context().folders.keys_dir);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(html.find(keys[0].raw_hex), std::string::npos);
    EXPECT_NE(html.find("\"" + number + "\": {\"status\": \"REISSUED\""), std::string::npos) << html;
    for (const char* name : {"verify.js", "style.css", "ed25519.js"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// A document signed before the key pair was replaced verifies under the retired key.
TEST(VerificationKeys, SignatureOfARetiredKeyVerifiesAsRetired) {
    TempDir dir;
    EnvOverride env{{{"XDG_CONFIG_HOME", (dir.path() / "config").string()}}};
    fs::path keys = dir.path() / "keys";
    std::string sig;
    {
        KeyVault vault(keys);
        sig = vault.sign_document("Plovex/KAV/001/2026", 11800, "2026-12-17T10:00:00+00:00");
    }
    fs::remove(keys / PRIVATE_KEY_FILE_NAME);  // the next start makes a new pair
    KeyVault replaced(keys);
    std::vector<KnownPublicKey> known = KeyVault::known_public_keys(keys);
    ASSERT_EQ(known.size(), 2u);
    VerifyValues values{"Plovex/KAV/001/2026", "11800.00", "2026-12-17T10:00:00+00:00", sig};
    Record verdict = verify_document_values(values, known, nullptr);
    EXPECT_EQ(verdict["valid"], true);
    EXPECT_EQ(verdict["key"], "retired");
    EXPECT_EQ(verdict["key_retired_on"], known[1].retired_on);
    EXPECT_EQ(verdict["status"], "UNCHECKED");
    EXPECT_FALSE(verify_document_values(values, {known[0]}, nullptr)["valid"].get<bool>());
}

TEST(VerificationValues, QueryValuesAreDecodedAndCheckedForCompleteness) {
    VerifyValues read = verify_values_of(
        "https://x.in/verify?doc=Plovex/%E0%A4%B6/001/2026&total=10.00&ts=2026-12-17T10:00:00 "
        "05:30&sig=abc#top");
    EXPECT_EQ(read.doc, "Plovex/श/001/2026");
    EXPECT_EQ(read.ts, "2026-12-17T10:00:00+05:30");
    EXPECT_EQ(read.sig, "abc");
    EXPECT_EQ(percent_encode_number("Plovex/KAV/001/2026"), "Plovex/KAV/001/2026");
    EXPECT_EQ(percent_encode_number("A B+C&D#E%F"), "A%20B%2BC%26D%23E%25F");
    for (const char* incomplete : {"doc=A&total=1&ts=t", "total=1&ts=t&sig=s", "doc=A&total=x&ts=t&sig=s"})
        EXPECT_THROW(verify_values_of(incomplete), ValidationError) << incomplete;
}

}  // namespace
