// Verification of a document's QR against the keys and the books.
#include "database/verification.hpp"

#include <fstream>
#include <sstream>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/installation.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/url_text.hpp"
#include "common/values.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// The files of the website kit, copied as they are but for the data in index.html.
constexpr const char* KIT_FILES[] = {"index.html", "verify.js", "style.css", "ed25519.js"};
// The exact element index.html must hold; write_verification_kit finds this text and replaces all
// of it with the same element carrying the kit data, so any change of spacing or attributes here
// or in the kit's index.html makes the kit refuse to build.
constexpr std::string_view KIT_DATA_PLACEHOLDER =
    R"(<script id="kit-data" type="application/json">{}</script>)";

// Splits the query on '&' and answers the percent-decoded value of the first pair whose name
// equals `name` exactly. A pair with no '=' and a name that is absent both give "", so callers
// cannot tell them apart; for "doc=A1&total=5", asking "total" gives "5".
std::string value_of(std::string_view query, std::string_view name) {
    std::size_t start = 0;
    // The `<=` also looks at the empty pair after a trailing '&'. After the last pair, start
    // becomes size()+1 and the loop ends.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(start, end - start);
        std::size_t equals = pair.find('=');
        // With no '=', substr(0, npos) is the whole pair, so the whole pair is compared as the
        // name.
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? "" : percent_decode(pair.substr(equals + 1), false);
        start = end + 1;
    }
    return "";
}

// The stored document the values speak of: the one with this signature, else the latest of the number
// (a recycled number may stand on a later document).
std::optional<Record> document_of(Connection& c, const VerifyValues& values) {
    const char* columns =
        "SELECT id, doc_number, status, total_amount, issued_at, cancelled_at, signature FROM documents ";
    // The signature match comes first. A QR of an older, since-cancelled document is then judged
    // against its own row even after its number was reused; only when no row carries this
    // signature does the latest row of the number answer.
    if (auto signed_one = c.query_one(
            std::string(columns) + "WHERE doc_number = ? AND signature = ? ORDER BY id DESC LIMIT 1",
            {values.doc, values.sig}))
        return signed_one;
    return c.query_one(std::string(columns) + "WHERE doc_number = ? ORDER BY id DESC LIMIT 1", {values.doc});
}

// The number a cancelled document was reissued as, from the line the reissue wrote in the activity log.
Record reissued_as(Connection& c, const std::string& number) {
    // The prefix ends in " to #", so number "INV-7" does not match a line for "INV-70". A detail
    // "Reissued from #INV-7 to #INV-9" gives "INV-9", and the newest such line wins. Comparing
    // with substr and length, not LIKE, keeps '%' or '_' in a number from acting as wildcards.
    std::string prefix = "Reissued from #" + number + " to #";
    Record detail = c.scalar(
        "SELECT detail FROM activity_log WHERE action = 'reissue_document' AND substr(detail, 1, length(?)) "
        "= ? "
        "ORDER BY id DESC LIMIT 1",
        {prefix, prefix});
    // When there is no such log line, or its detail is not text, the answer is null, which callers
    // read as not reissued.
    if (!detail.is_string()) return nullptr;
    return detail.get<std::string>().substr(prefix.size());
}

std::string verdict_message(const Record& verdict) {
    // The order of checks matters. A failed signature is reported whatever the books say, and the
    // cancelled, reissued and not-found cases come before the figures comparison, so a withdrawn
    // document is described as withdrawn even if its figures differ.
    if (!verdict["valid"].get<bool>())
        return "Not genuine: the signature does not match this number, total and time. The document may have "
               "been altered; ask the company for a copy.";
    std::string signed_by = verdict["key"] == "retired" ? " (with an earlier key of the company)" : "";
    const std::string status = verdict["status"].get<std::string>();
    if (status == "CANCELLED") {
        // 17-12-2026, as the screens write dates
        std::string day = plain_text(verdict["cancelled_on"]);
        // Only a ten-character value is taken as YYYY-MM-DD and rearranged by position into
        // DD-MM-YYYY; any other length is shown as it stands.
        if (day.size() == 10) day = day.substr(8, 2) + "-" + day.substr(5, 2) + "-" + day.substr(0, 4);
        return "The signature is genuine" + signed_by + ", but the document was cancelled on " + day +
               " and no longer stands.";
    }
    if (status == "REISSUED")
        return "The signature is genuine" + signed_by + ", but the document was cancelled and replaced by " +
               plain_text(verdict["reissued_as"]) + ".";
    if (status == "NOT_FOUND")
        return "The signature is genuine" + signed_by + "; these books hold no such document.";
    // matches_books is set only after a stored document was found; it is false when its signature,
    // total or time of issue differed from the QR's.
    if (verdict["matches_books"] == false)
        return "The signature is genuine" + signed_by + ", but the books hold other figures for this number.";
    return "Genuine document: signed by the company" + signed_by + " and standing as issued.";
}

}  // namespace

// The query is whatever follows the first '?' (the whole text when there is none), cut at the
// first '#'. A full address and its bare query therefore give the same values.
VerifyValues verify_values_of(std::string_view qr_text) {
    std::string_view query = qr_text;
    if (std::size_t question = query.find('?'); question != std::string_view::npos)
        query = query.substr(question + 1);
    query = query.substr(0, query.find('#'));
    VerifyValues values{value_of(query, "doc"), value_of(query, "total"), value_of(query, "ts"),
                        value_of(query, "sig")};
    // This runs after decoding, so a space written as %20 also becomes '+'.
    for (char& c : values.ts)
        if (c == ' ') c = '+';
    // The signature is trimmed before the empty check below.
    values.sig = trim(values.sig);
    const std::pair<const std::string*, const char*> required[] = {{&values.doc, "the document number (doc)"},
                                                                   {&values.total, "the total (total)"},
                                                                   {&values.ts, "the time of issue (ts)"},
                                                                   {&values.sig, "the signature (sig)"}};
    // The values are checked in this order, so the error names the first one missing.
    for (const auto& [value, name] : required)
        if (value->empty()) throw ValidationError(std::string("The verification text lacks ") + name);
    // This check is what lets verify_document_values dereference to_number's answer without
    // testing it.
    if (!to_number(Record(values.total)))
        throw ValidationError("The total must be a number such as 11800.00, not " + values.total);
    return values;
}

Record verify_document_values(const VerifyValues& values, const std::vector<KnownPublicKey>& keys,
                              Database* db) {
    // Precondition: values.total must read as a number, as verify_values_of ensures. The one
    // parsed double feeds both the signature check and the books comparison.
    double total = *to_number(Record(values.total));
    // No answer means no known key accepted the four values: valid is then false and key stays
    // null.
    std::optional<KnownPublicKey> signer =
        KeyVault::document_signer(keys, values.doc, total, values.ts, values.sig);
    // The verdict starts as if no stored document exists: NOT_FOUND with books, UNCHECKED without.
    // The books fields stay null until a stored document fills them below.
    Record verdict{{"valid", signer.has_value()},
                   {"status", db ? "NOT_FOUND" : "UNCHECKED"},
                   {"doc_number", values.doc},
                   {"total", total},
                   {"issued_at", values.ts},
                   {"key", signer ? Record(signer->retired ? "retired" : "current") : Record()},
                   {"key_retired_on", signer && signer->retired ? Record(signer->retired_on) : Record()},
                   {"matches_books", nullptr},
                   {"cancelled_on", nullptr},
                   {"reissued_as", nullptr}};
    if (db) {
        db->run([&](Connection& c) {
            std::optional<Record> doc = document_of(c, values);
            if (!doc) return;
            // Signature and time of issue must match as exact text. The totals are compared
            // through their fixed2 text, so differences finer than that text shows do not count.
            verdict["matches_books"] = plain_text((*doc)["signature"]) == values.sig &&
                                       fixed2((*doc)["total_amount"].get<double>()) == fixed2(total) &&
                                       plain_text((*doc)["issued_at"]) == values.ts;
            verdict["status"] = plain_text((*doc)["status"]);
            // Only a cancelled document gets a cancel date and a reissue lookup; any other status
            // is reported as the books hold it.
            if ((*doc)["status"] != "CANCELLED") return;
            if ((*doc)["cancelled_at"].is_string())
                verdict["cancelled_on"] = local_date_of((*doc)["cancelled_at"].get<std::string>());
            // A reissue line for this number turns CANCELLED into REISSUED and names the new
            // number.
            Record replacement = reissued_as(c, values.doc);
            if (!replacement.is_null()) {
                verdict["status"] = "REISSUED";
                verdict["reissued_as"] = std::move(replacement);
            }
        });
    }
    // The message is built last, from the verdict as the books left it.
    verdict["message"] = verdict_message(verdict);
    return verdict;
}

std::optional<std::string> verify_site_address(const Record& setting) {
    if (!setting.is_string()) return std::nullopt;
    std::string address = trim(setting.get<std::string>());
    while (!address.empty() && address.back() == '/') address.pop_back();
    bool http = address.starts_with("https://") || address.starts_with("http://");
    if (!http || host_of_address(address).empty()) return std::nullopt;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#' || c == '"' || c == '<' || c == '>')
            return std::nullopt;
    return address;
}

// Answers the text between "://" and the next '/', or up to the end when there is no '/'; with no
// "://" it starts at the beginning. A port stays part of the answer.
std::string host_of_address(const std::string& address) {
    std::size_t start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    return address.substr(start, address.find('/', start) - start);
}

Record verification_kit_data(Database& db, const std::vector<KnownPublicKey>& keys) {
    Record settings = db.get_settings();
    Record key_list = Record::array();
    for (const auto& key : keys)
        key_list.push_back(Record{{"status", key.retired ? "retired" : "current"},
                                  {"retired_on", key.retired ? Record(key.retired_on) : Record()},
                                  {"public_key_hex", key.raw_hex}});
    // Documents withdrawn since issue, by number. A number recycled onto a later document stands
    // again under that document: `standing_issued_at` names its time of issue, the one QR of the
    // number that still stands.
    Record withdrawn = Record::object();
    // Cancelled rows are read in id order, and each one assigns withdrawn[number], so a number
    // cancelled twice keeps only the later row's entry. standing_issued_at is null when no ISSUED
    // row of that number remains.
    db.run([&](Connection& c) {
        for (const auto& doc :
             c.query("SELECT d.doc_number, d.cancelled_at, (SELECT n.issued_at FROM documents n WHERE "
                     "n.doc_number = "
                     "d.doc_number AND n.status = 'ISSUED' ORDER BY n.id DESC LIMIT 1) AS standing_issued_at "
                     "FROM documents d WHERE d.status = 'CANCELLED' AND d.doc_number IS NOT NULL ORDER BY "
                     "d.id")) {
            std::string number = doc["doc_number"].get<std::string>();
            Record replacement = reissued_as(c, number);
            withdrawn[number] =
                Record{{"status", replacement.is_null() ? "CANCELLED" : "REISSUED"},
                       {"on", doc["cancelled_at"].is_string()
                                  ? Record(local_date_of(doc["cancelled_at"].get<std::string>()))
                                  : Record()},
                       {"reissued_as", replacement},
                       {"standing_issued_at", doc["standing_issued_at"]}};
        }
    });
    // The company falls back to the installation's name when the setting is not text. The site
    // address falls back when the setting fails verify_site_address.
    const Record& name = member(settings, "company_legal_name");
    return Record{
        {"company", name.is_string() ? name : Record(installation::COMPANY_LEGAL_NAME)},
        {"exported_at", utc_timestamp_text()},
        {"verify_base_url",
         verify_site_address(member(settings, "verify_base_url")).value_or(installation::VERIFY_BASE_URL)},
        {"keys", std::move(key_list)},
        {"withdrawn", std::move(withdrawn)}};
}

std::vector<std::string> write_verification_kit(const std::filesystem::path& kit_source,
                                                const std::filesystem::path& folder, const Record& data) {
    // The files are written one by one in KIT_FILES order. A missing source file stops the loop
    // with the earlier files already in the folder.
    std::filesystem::create_directories(folder);
    std::vector<std::string> written;
    for (const char* name : KIT_FILES) {
        std::ifstream in(kit_source / name, std::ios::binary);
        if (!in)
            throw std::runtime_error("The verification kit's file " + std::string(name) +
                                     " is missing from " + kit_source.string());
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        if (std::string_view(name) == "index.html") {
            // Only the first occurrence of the placeholder is replaced.
            std::size_t at = text.find(KIT_DATA_PLACEHOLDER);
            if (at == std::string::npos)
                throw std::runtime_error("The verification kit's index.html has no place for its data");
            // "<" written as \u003c, so that no text in the data can end the script element.
            std::string json = to_json_text(data), safe;
            for (char c : json) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
            text.replace(at, KIT_DATA_PLACEHOLDER.size(),
                         R"(<script id="kit-data" type="application/json">)" + safe + "</script>");
        }
        write_file_whole(folder / name, text);
        written.emplace_back(name);
    }
    return written;
}

}  // namespace plovex
