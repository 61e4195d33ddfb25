// What a fresh installation exposes: file and folder modes, the listening address, and the Host
// and Origin checks for every method, including names made for DNS rebinding.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// Keeps only the nine permission bits, so type bits and setuid bits never affect the comparison. A
// failed stat returns 0xFFFF, which no masked mode can equal, so a missing path shows up as a
// mismatch rather than a crash.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0xFFFF;
    return status.st_mode & 0777;
}

}  // namespace

// Every folder must be 0700 and every file 0600, so group and other users get no bits at all. The
// master key sits under the server's temporary config folder, not under the app data folder.
TEST(SafeDefaults, BooksKeysAndFoldersAreTheOwnersAlone) {
    TestServer server;
    const AppFolders& folders = server.context().folders;
    struct Expected {
        fs::path path;
        unsigned mode;
    };
    const Expected expected[] = {
        {folders.app_data, 0700},
        {folders.data_dir, 0700},
        {folders.keys_dir, 0700},
        {folders.attachments_dir, 0700},
        {folders.backups_dir, 0700},
        {folders.data_dir / "plovex.db", 0600},
        {folders.keys_dir / "ed25519_private.dpapi", 0600},
        {folders.keys_dir / "ed25519_public.pem", 0600},
        {server.dir().path() / "config" / "plovex", 0700},
        {server.dir().path() / "config" / "plovex" / "master.key", 0600},
    };
    // The path is streamed into the failure message, which names the entry whose mode is wrong.
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;

    // A write keeps the database's mode (SQLite's journal takes the same one).
    server.db().update_settings(Record{{"company_name", "Plovex"}});
    // The mode is checked again after update_settings, so a write that replaces or recreates the
    // database file must still leave it at 0600.
    EXPECT_EQ(mode_of(folders.data_dir / "plovex.db"), 0600u);
}

TEST(SafeDefaults, ListensOnTheLoopbackAddressOnly) {
    TestServer server;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server.listen_fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST(SafeDefaults, HostAndOriginAreCheckedForEveryMethod) {
    TestServer server;
    const std::string port = std::to_string(server.port());
    // The request is written by hand, so Host and Origin can carry values an ordinary client would
    // refuse or rewrite. POST and PUT get a two-byte {} body with a matching Content-Length, so
    // their requests are complete.
    auto ask = [&](const std::string& method, const std::string& host, const std::string& origin = "") {
        std::string request = method + " /api/health HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!origin.empty()) request += "Origin: " + origin + "\r\n";
        if (method == "POST" || method == "PUT")
            request += "Content-Length: 2\r\n\r\n{}";
        else
            request += "\r\n";
        auto reply = send_raw(server.port(), request);
        // The two checks' own refusals, told apart from later gates (401, admin-only 403).
        bool host_refused = reply.status == 400 && reply.reason == "Invalid Host header";
        bool origin_refused = reply.status == 403 && reply.reason == "Cross-Origin Request Blocked";
        // The reply is reduced to one of three strings, so a failure message names the gate that
        // answered. Any other status, such as 401, counts as "passed".
        return std::string(host_refused ? "host refused" : origin_refused ? "origin refused" : "passed");
    };
    const char* methods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
    const std::string foreign_hosts[] = {"127.0.0.1.evil.example:" + port, "localhost.evil.example",
                                         "evil.example", "127.0.0.2:" + port, "0.0.0.0:" + port};
    // The literal Origin "null" must also be refused, just like the foreign domains.
    const std::string foreign_origins[] = {"http://127.0.0.1.evil.example:" + port, "http://evil.example",
                                           "null", "http://localhost.evil.example"};
    // Each of the six methods is tried, HEAD and OPTIONS included, so a check applied to only some
    // methods fails here.
    for (const char* method : methods) {
        for (const auto& host : foreign_hosts)
            EXPECT_EQ(ask(method, host), "host refused") << method << " Host " << host;
        for (const auto& origin : foreign_origins)
            EXPECT_EQ(ask(method, "127.0.0.1:" + port, origin), "origin refused")
                << method << " Origin " << origin;
        // This machine's own names pass both checks (later gates may still refuse).
        EXPECT_EQ(ask(method, "127.0.0.1:" + port, "http://127.0.0.1:" + port), "passed") << method;
        // localhost with no Origin header passes, so a missing Origin is not in itself a reason to
        // refuse.
        EXPECT_EQ(ask(method, "localhost:" + port), "passed") << method;
    }
}

// Every reply that carries documents, as an employee sees it: no cost figure anywhere in the text.
TEST(SafeDefaults, NoDocumentReplyShowsAnEmployeeACost) {
    TestServer server;
    std::string admin = server.admin_token(), employee = server.employee_token();
    Record body = invoice_body("Sharma Logistics", 900, 0);
    // Distinctive cost figures are set on both the item and the document, so a plain substring
    // search finds them wherever they might appear in a reply.
    body["items"][0]["cost"] = 43210.98;
    body["cost_amount"] = 98765.43;
    Record draft = server.post("/api/documents/draft", body, {bearer(admin)}).json()["document"];
    std::string id = std::to_string(draft["id"].get<std::int64_t>());
    // Each request uses the employee's token. The raw body, not parsed JSON, is searched for the
    // cost keys, the items_json key and both figures, so a leak inside any string or field is
    // caught.
    auto as_employee = [&](const std::string& method, const std::string& path, const Record& body = {}) {
        auto reply = method == "GET" ? server.get(path, {bearer(employee)})
                                     : server.post(path, body, {bearer(employee)});
        for (const char* hidden : {"\"cost_amount\"", "\"cost\"", "\"items_json\"", "98765.43", "43210.98"})
            EXPECT_EQ(reply.body.find(hidden), std::string::npos)
                << method << " " << path << " shows " << hidden;
        return reply;
    };
    // The resave reuses the draft's id and still carries both cost figures, so a reply that echoes
    // the request body fails the check.
    Record resave = body;
    resave["id"] = draft["id"];
    as_employee("POST", "/api/documents/draft", resave);
    auto issued = as_employee("POST", "/api/documents/issue", Record{{"doc_id", draft["id"]}});
    // Only the issue call has its status checked. Every other call is judged only by what its body
    // leaves out, whatever its status.
    EXPECT_EQ(issued.status, 200) << issued.body;
    as_employee("GET", "/api/documents");
    as_employee("GET", "/api/documents?q=Sharma");
    as_employee("GET", "/api/documents/" + id);
    // Cancel and then reissue change the document's state, so the final fetch checks the reply
    // after both.
    as_employee("POST", "/api/documents/cancel", Record{{"doc_id", draft["id"]}});
    as_employee("POST", "/api/documents/reissue", Record{{"doc_id", draft["id"]}});
    as_employee("GET", "/api/documents/" + id);
    // The administrator still sees the figures, so the check above is not vacuous.
    EXPECT_NE(server.get("/api/documents/" + id, {bearer(admin)}).body.find("\"cost_amount\""),
              std::string::npos);
}
