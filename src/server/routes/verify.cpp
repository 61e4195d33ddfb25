// Verification of a document's QR by anyone: the public page and its JSON form, and the website kit
// an administrator exports for the company's own site.
#include "common/money.hpp"
#include "common/values.hpp"
#include "database/verification.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// The values of the request: from `qr` (a whole QR text) when given, else the request's own query,
// read without turning "+" into a space.
VerifyValues requested_values(const ApiCall& call) {
    auto qr = call.query.find("qr");
    if (qr != call.query.end()) return verify_values_of(qr->second);
    const std::string& target = call.request.target;
    std::size_t question = target.find('?');
    return verify_values_of(question == std::string::npos ? std::string_view()
                                                          : std::string_view(target).substr(question));
}

std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Reply html_reply(int status, const std::string& title, const std::string& body) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/html; charset=utf-8";
    reply.file_bytes =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><title>" +
        html_text(title) +
        "</title><style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:2rem auto;padding:0 "
        "1rem;"
        "color:#0e1a2b}.ok{color:#11603a}.bad{color:#a11d2b}dt{font-weight:600;margin-top:.5rem}</style></"
        "head>"
        "<body><main>" +
        body + "</main></body></html>\n";
    return reply;
}

}  // namespace

// GET /verify?doc=…: the verdict as a page a customer who scanned the QR can read.
Reply verify_page(ApiCall& call) {
    VerifyValues values;
    // A page for a person rather than a JSON error: its own catch, outside answer_failure.
    try {
        values = requested_values(call);
    } catch (const ValidationError& failure) {
        return html_reply(400, "Verify a document",
                          "<h1>Verify a document</h1><p class=\"bad\">" + html_text(failure.what()) +
                              ". Scan the QR code on the document again.</p>");
    }
    Record verdict =
        verify_document_values(values, KeyVault::known_public_keys(call.app.folders.keys_dir), call.app.db);
    bool stands =
        verdict["valid"].get<bool>() && verdict["status"] == "ISSUED" && verdict["matches_books"] == true;
    std::string body = "<h1>Verify a document</h1><p class=\"" + std::string(stands ? "ok" : "bad") +
                       "\"><strong>" + html_text(plain_text(verdict["message"])) +
                       "</strong></p><dl><dt>Document number</dt><dd>" + html_text(values.doc) +
                       "</dd><dt>Total</dt><dd>₹" + html_text(fixed2(verdict["total"].get<double>())) +
                       "</dd><dt>Issued at</dt><dd>" + html_text(values.ts) +
                       "</dd><dt>Signed with</dt><dd>" +
                       html_text(verdict["key"].is_null()      ? "no key of this company"
                                 : verdict["key"] == "retired" ? "an earlier key of the company"
                                                               : "the company's current key") +
                       "</dd></dl>";
    return html_reply(200, "Verify a document", body);
}

// GET /api/verify?doc=…: the same verdict as JSON.
Reply verify_json(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        return ok_reply(verify_document_values(
            requested_values(call), KeyVault::known_public_keys(call.app.folders.keys_dir), call.app.db));
    });
}

// POST /api/verification-site: the website kit written under Exports/Verification site.
Reply export_verification_site(ApiCall& call) {
    Record data = verification_kit_data(*call.app.db, KeyVault::known_public_keys(call.app.folders.keys_dir));
    std::filesystem::path folder = call.app.folders.docs_dir / "Exports" / "Verification site";
    std::vector<std::string> files =
        write_verification_kit(call.app.folders.root / "verify-kit", folder, data);
    call.app.db->log_activity(call.username(), call.role(), "export_verification_site",
                              "Exported the verification site to " + folder.string());
    Record names = Record::array();
    for (const auto& file : files) names.push_back(file);
    return ok_reply({{"path", folder.string()},
                     {"files", std::move(names)},
                     {"keys", data["keys"].size()},
                     {"withdrawn", data["withdrawn"].size()}});
}

}  // namespace plovex::routes
