// The request layer over loopback: header checks, CORS, bodies, queries, static files.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/app_handler.hpp"
#include "server/startup.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// Builds the raw text of a request: the request line, each given header followed by CRLF, a blank
// line, then the body. No Host or Content-Length is added, so each caller decides exactly which of
// them appear and what they say.
std::string raw_request(int port, const std::string& method, const std::string& target,
                        const std::vector<std::string>& headers, const std::string& body = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    (void)port;
    for (const auto& line : headers) request += line + "\r\n";
    return request + "\r\n" + body;
}

// One TestServer is shared by every test in this suite: it is made in SetUpTestSuite and deleted
// in TearDownTestSuite, so sessions and files left by one test are still there for the next.
class HttpLayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite() { delete server; }
    static TestServer* server;
    int port() const { return server->port(); }
};
// Stays null until SetUpTestSuite runs, so no test may touch server before the suite starts.
TestServer* HttpLayer::server = nullptr;

}  // namespace

TEST_F(HttpLayer, HealthAnswersWithoutSessionInExactForm) {
    auto reply = server->get("/api/health");
    EXPECT_EQ(reply.status, 200);
    // The first 17 characters are exactly the status line with its CRLF, so this checks the
    // protocol version and reason phrase literally.
    EXPECT_EQ(reply.raw.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store, no-cache, must-revalidate");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
    // No Origin was sent, so no CORS header may appear.
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
    const auto& folders = server->context().folders;
    // The body is compared as exact text, so key order, spacing and the version string all matter;
    // the port and folder paths come from the live server.
    EXPECT_EQ(reply.body,
              "{\"ok\": true, \"app\": \"Plovex Relocation Accounting Suite\", \"version\": \"2.4\", "
              "\"port\": " +
                  std::to_string(port()) + ", \"data_dir\": \"" + folders.data_dir.string() +
                  "\", \"docs_dir\": \"" + folders.docs_dir.string() + "\"}");
}

// The table shows the rule: the text before the first colon is trimmed and compared without case,
// an absent Host is accepted, and bracketed IPv6 or look-alike names are refused.
TEST_F(HttpLayer, HostHeaderTable) {
    struct Case {
        std::optional<std::string> host;
        int status;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"localhost:53111", 200},
                                     {"LOCALHOST", 200},
                                     {" 127.0.0.1 :80", 200},
                                     {"testserver", 400},  // no test-only name in the real server
                                     {"::1", 400},         // the text before the first colon is empty
                                     {std::nullopt, 200},
                                     {"example.com", 400},
                                     {"[::1]:8080", 400},
                                     {"127.0.0.1.example.com", 400}}) {
        std::vector<std::string> headers;
        // For the nullopt case the Host line is left out entirely, rather than sent with an empty
        // value.
        if (c.host) headers.push_back("Host: " + *c.host);
        auto reply = send_raw(port(), raw_request(port(), "GET", "/api/health", headers));
        EXPECT_EQ(reply.status, c.status) << c.host.value_or("(none)");
        if (c.status == 400) {
            EXPECT_EQ(reply.reason, "Invalid Host header");
            EXPECT_NE(reply.body.find("Invalid Host header"), std::string::npos);
            // The Host refusal comes as HTML with its own reason phrase, unlike the JSON errors
            // from the API.
            EXPECT_EQ(reply.header("Content-Type"), "text/html;charset=utf-8");
        }
    }
}

// Allowed origins need a scheme; user info, port and letter case do not matter, and "[::1]" is
// loopback too. Refused ones get 403 with no CORS header.
TEST_F(HttpLayer, OriginTableAndCorsHeaders) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    for (const Case& c : std::initializer_list<Case>{{"http://localhost:3000", true},
                                                     {"http://127.0.0.1", true},
                                                     {"https://user@LOCALHOST:1", true},
                                                     {"http://[::1]:9000", true},
                                                     {"null", false},
                                                     {"http://127.0.0.1.example.com", false},
                                                     {"localhost", false},
                                                     {"file://", false}}) {
        auto reply = server->get("/api/health", {std::string("Origin: ") + c.origin});
        if (!c.allowed) {
            EXPECT_EQ(reply.status, 403) << c.origin;
            EXPECT_EQ(reply.reason, "Cross-Origin Request Blocked");
            EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
            continue;
        }
        EXPECT_EQ(reply.status, 200) << c.origin;
        // An allowed origin is echoed back exactly as sent, user info and capitals included.
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.origin);
    }
    // The four headers, in order, after the fixed ones.
    auto reply = server->get("/api/health", {"Origin: http://localhost:3000"});
    std::vector<std::string> names;
    for (const auto& [name, value] : reply.headers) names.push_back(name);
    // Only the last four header names are compared, in order, so any fixed headers before them may
    // change without touching this check.
    std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Access-Control-Allow-Origin", "Vary", "Access-Control-Allow-Headers",
                                        "Access-Control-Allow-Methods"}));
    EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), "Content-Type, Authorization");
    EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
}

// OPTIONS is answered 200 with an empty body on any path, even one no route owns, but a refused
// origin still gets 403.
TEST_F(HttpLayer, PreflightAnswersEveryPath) {
    auto with_origin = http(port(), "OPTIONS", "/anything/at/all", "", {"Origin: http://localhost:5173"});
    EXPECT_EQ(with_origin.status, 200);
    EXPECT_EQ(with_origin.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(with_origin.header("Vary"), "Origin");
    EXPECT_TRUE(with_origin.body.empty());
    auto without = http(port(), "OPTIONS", "/api/health");
    EXPECT_EQ(without.status, 200);
    EXPECT_FALSE(without.has_header("Access-Control-Allow-Origin"));
    EXPECT_EQ(http(port(), "OPTIONS", "/x", "", {"Origin: null"}).status, 403);
}

// Only Host and a chosen Content-Length are sent, and the body may be shorter than the declared
// length. This shows which errors come from the header alone, before any body is read.
TEST_F(HttpLayer, BodyLengthRulesPerMethod) {
    auto post_with_length = [&](const std::string& method, const std::string& length,
                                const std::string& body = "") {
        return send_raw(port(), raw_request(port(), method, "/api/anything",
                                            {"Host: localhost", "Content-Length: " + length}, body));
    };
    // 10485761 is one byte over the 10485760 cap named in the error, so the cap is refused from
    // the header alone.
    auto too_large = post_with_length("POST", "10485761");
    EXPECT_EQ(too_large.status, 413);
    EXPECT_EQ(too_large.json()["error"],
              "Payload too large: Content-Length exceeds maximum limit of 10485760 bytes");
    EXPECT_EQ(too_large.json()["ok"], false);
    EXPECT_EQ(post_with_length("POST", "-1").json()["error"], "Negative Content-Length not allowed");
    EXPECT_EQ(post_with_length("POST", "-1").status, 400);
    EXPECT_EQ(post_with_length("POST", "12abc").json()["error"], "Invalid Content-Length header");
    // A length too large for any integer counts as too large (413), not as an unreadable header.
    EXPECT_EQ(post_with_length("POST", "99999999999999999999999").status, 413);
    // PUT answers an over-cap length with its generic "Invalid JSON body" instead of 413.
    EXPECT_EQ(post_with_length("PUT", "10485761").status, 400);
    EXPECT_EQ(post_with_length("PUT", "10485761").json()["error"], "Invalid JSON body");
    // A readable body on a path no route owns: the session gate answers first.
    auto bad_json = post_with_length("POST", "5", "{oops");
    EXPECT_EQ(bad_json.status, 400);
    EXPECT_NE(bad_json.json()["error"].get<std::string>().find("parse error"), std::string::npos);
    // The byte 0xff inside a JSON string is not valid UTF-8, so the body is refused as unreadable.
    auto bad_utf8 = post_with_length("POST", "3", "\"\xff\"");
    EXPECT_EQ(bad_utf8.status, 400);
    // Surrounding white space in the length is allowed; an empty body is the empty record.
    EXPECT_EQ(post_with_length("POST", " 2 ", "{}").json()["error"], "Authentication required");
    EXPECT_EQ(post_with_length("POST", "0").json()["error"], "Authentication required");
}

TEST_F(HttpLayer, BodyOfExactlyTheCapIsRead) {
    // One bracket, 10485758 spaces and another bracket make exactly 10485760 bytes, the largest
    // body allowed.
    std::string body = "[" + std::string(10485760 - 2, ' ') + "]";
    auto reply = send_raw(port(), raw_request(port(), "POST", "/api/auth/login",
                                              {"Host: localhost", "Content-Length: 10485760"}, body));
    // Read and parsed whole: the list is no usable sign-in request, so no session is made.
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.json()["error"], "Invalid username or password.");
}

// With a session, unrouted API paths answer 404 in JSON for POST and DELETE. An unknown method
// gets 501.
TEST_F(HttpLayer, UnroutedAndUnsupportedMethods) {
    std::string token = server->admin_token();
    auto post = server->post("/api/no-such-route", Record::object(), {bearer(token)});
    EXPECT_EQ(post.status, 404);
    EXPECT_EQ(post.json()["error"], "Endpoint not found");
    EXPECT_EQ(http(port(), "DELETE", "/api/nothing", "", {bearer(token)}).json()["error"],
              "Endpoint not found");
    EXPECT_EQ(http(port(), "PATCH", "/api/health").status, 501);
    EXPECT_EQ(http(port(), "GET", "/api/unknown").status, 404);  // static files answer: no such file
}

TEST_F(HttpLayer, StaticFilesStayInsideTheRoot) {
    auto index = server->get("/");
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Content-Type"), "text/html");
    // Static files carry no Cache-Control, unlike API replies, which send no-store.
    EXPECT_FALSE(index.has_header("Cache-Control"));
    // The query string is dropped before the file is looked up.
    EXPECT_EQ(server->get("/index.html?x=1").body, index.body);
    EXPECT_EQ(server->get("/js/app.js").header("Content-Type"), "text/javascript");
    EXPECT_EQ(server->get("/css/style.css").header("Content-Type"), "text/css");
    EXPECT_EQ(server->get("/logo.webp").header("Content-Type"), "image/webp");

    // A folder named without its trailing slash is redirected with 301 to the slash form, keeping
    // the query.
    auto folder = server->get("/js?v=2");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.header("Location"), "/js/?v=2");

    // A file beside the root that traversal attempts would reach.
    std::filesystem::path outside = server->context().folders.root.parent_path() / "secret.txt";
    // Only a file this test made is removed afterwards; an existing one is left alone.
    bool made_outside = !std::filesystem::exists(outside);
    if (made_outside) std::ofstream(outside) << "secret";
    // Raw, percent-encoded, mixed-case, backslash and doubled-dot forms of "..", each aimed at the
    // file beside the root.
    for (const char* target :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/js/../../secret.txt",
          "/%2E%2E%2F%2E%2E%2Fsecret.txt", "/..\\secret.txt", "/....//secret.txt"}) {
        auto reply = server->get(target);
        // Any status but 200 passes, as long as the file's contents never show in the body.
        EXPECT_NE(reply.status, 200) << target;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << target;
    }
    if (made_outside) std::filesystem::remove(outside);
    // "." and ".." resolve inside the root.
    EXPECT_EQ(server->get("/js/../index.html").body, index.body);
    EXPECT_EQ(server->get("/%2e/index.html").body, index.body);
}

TEST_F(HttpLayer, StaticModificationDatesAndHead) {
    auto index = server->get("/index.html");
    std::string modified = index.header("Last-Modified");
    ASSERT_FALSE(modified.empty());
    // Sending back the exact Last-Modified value gets 304 with no body.
    auto unchanged = server->get("/index.html", {"If-Modified-Since: " + modified});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.empty());
    // An older date or an unreadable one falls back to a full 200 reply.
    EXPECT_EQ(server->get("/index.html", {"If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"}).status, 200);
    EXPECT_EQ(server->get("/index.html", {"If-Modified-Since: not a date"}).status, 200);
    // HEAD reports the same Content-Length as GET but sends no body.
    auto head = http(port(), "HEAD", "/index.html");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), index.header("Content-Length"));
    EXPECT_TRUE(head.body.empty());
}

namespace {

// A client that connects, sends the start of a request head and then says nothing more.
int stalled_client(int port) {
    // Returns -1 if the connection fails. The header line is left without its CRLF, so the server
    // keeps waiting for the rest until its request time-out. MSG_NOSIGNAL stops a closed peer from
    // raising SIGPIPE.
    int fd = connect_loopback(port);
    if (fd < 0) return -1;
    std::string start = "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    return fd;
}

// On Linux, /proc/self/task has one entry per thread of this process, so this counts the threads
// now running.
int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Slow clients hold a connection thread each until the request time-out. Below the cap the others
// are still answered at once; a flood beyond the cap waits in the listen queue instead of adding
// threads, and the server recovers as soon as the slow clients go.
TEST_F(HttpLayer, SlowClientsNeitherStallOthersNorGrowThreadsPastTheCap) {
    // The server's own live count of accepted connections, read with load() from this thread.
    auto& accepted = server->context().active_connections;
    // Polls every 10 ms until the count is reached or limit seconds pass. It never fails on its
    // own; the checks after it decide.
    auto wait_until_accepted = [&](int count, double limit) {
        auto start = std::chrono::steady_clock::now();
        while (accepted.load() < count && seconds_since(start) < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // One request served first: the server's own threads (the accept loop's daily checkpoint timer)
    // are then running and are not counted as connection threads below.
    EXPECT_EQ(server->get("/api/health").status, 200);
    // The baseline is taken after the first request, so later growth counts only connection
    // threads.
    int threads_before = thread_count();
    std::vector<int> slow;
    // Each stalled client holds one connection thread until the time-out.
    for (int i = 0; i < 50; ++i) slow.push_back(stalled_client(port()));
    wait_until_accepted(50, 5);
    EXPECT_GE(accepted.load(), 50);
    // Three rounds show that replies stay quick while the slow clients sit. Sign-in is given two
    // seconds, health one.
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(server->get("/api/health").status, 200);
        EXPECT_LT(seconds_since(start), 1.0) << "health, round " << round;
        start = std::chrono::steady_clock::now();
        auto login =
            server->post("/api/auth/login", Record{{"username", "admin"}, {"password", ADMIN_PASSWORD}});
        EXPECT_EQ(login.status, 200);
        EXPECT_LT(seconds_since(start), 2.0) << "sign-in, round " << round;
    }

    while (slow.size() < 2u * MAX_CONNECTION_THREADS) slow.push_back(stalled_client(port()));
    // With the cap holding, this wait runs out after 1.5 seconds without reaching twice the cap.
    wait_until_accepted(2 * MAX_CONNECTION_THREADS, 1.5);
    EXPECT_LE(accepted.load(), MAX_CONNECTION_THREADS);
    EXPECT_LE(thread_count() - threads_before, MAX_CONNECTION_THREADS);

    // Entries of -1 from failed connects are skipped.
    for (int fd : slow)
        if (fd >= 0) close(fd);
    // Recovery is measured as one health request answered within two seconds after every slow
    // client has gone.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server->get("/api/health").status, 200);
    EXPECT_LT(seconds_since(start), 2.0);
}

// Shows the rules: "+" becomes a space, a repeated key keeps its first value, empty values and
// bare flags are dropped, and percent escapes decode to UTF-8 bytes.
TEST(HttpUnits, QueryParsing) {
    Query query = parse_query("q=a+b%21&q=second&empty=&flag&x=%E2%82%B9");
    EXPECT_EQ(query.at("q"), "a b!");
    EXPECT_FALSE(query.count("empty"));
    EXPECT_FALSE(query.count("flag"));
    EXPECT_EQ(query.at("x"), "₹");
}

// Each hostile target must still map somewhere, and the result must lie inside the root: not the
// root itself, and not starting with "..".
TEST(HttpUnits, PathTranslationNeverLeavesTheRoot) {
    std::filesystem::path root = "/srv/root";
    for (const char* target : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/a/../../b", "//etc/passwd",
                               "/C:/Windows", "/a\\..\\..\\b"}) {
        auto mapped = translate_static_path(root, target);
        ASSERT_TRUE(mapped);
        // lexically_relative works on the path text only, so /srv/root need not exist.
        auto relative = mapped->file.lexically_relative(root);
        EXPECT_FALSE(relative.empty()) << target;
        EXPECT_NE(relative.begin()->string(), "..") << target;
    }
    // An encoded NUL byte gives no mapping at all rather than a clipped path.
    EXPECT_FALSE(translate_static_path(root, "/a%00b"));
}
