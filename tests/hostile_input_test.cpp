// Hostile input through the real server: bodies and stored values nested far deeper than any real
// one, and deep XML. Every request is answered, nothing is stored from a refused body, and the
// server keeps serving.
#include <gtest/gtest.h>

#include <string>

#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// {"a":{"a":...1...}} with `depth` objects.
std::string deep_objects(std::size_t depth) {
    return repeat("{\"a\":", depth) + "1" + repeat("}", depth);
}
// [[...]] with `depth` arrays.
std::string deep_arrays(std::size_t depth) {
    return repeat("[", depth) + repeat("]", depth);
}

constexpr std::size_t HOSTILE_DEPTH = 100000;

TEST(JsonDepth, OnlyBracketsOutsideStringsCount) {
    const std::size_t limit = MAX_JSON_DEPTH;
    struct Case {
        std::string text;
        bool too_deep;
        bool json = true;
    };
    const Case cases[] = {
        {deep_arrays(limit), false},
        {deep_arrays(limit + 1), true},
        {repeat("{\"k\": ", limit - 1) + "[1]" + repeat("}", limit - 1), false},
        {repeat("{\"k\": ", limit) + "[1]" + repeat("}", limit), true},
        // Brackets in strings, behind escaped quotes and backslashes, are text.
        {"[\"" + repeat("[{", 2 * limit) + "\"]", false},
        {"[\"\\\"" + repeat("[", 2 * limit) + "\"]", false},
        {"[\"\\\\\", " + deep_arrays(limit) + "]", true},
        // Closing more than was opened does not buy depth back.
        {"]]]]" + deep_arrays(limit + 1), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(json_nesting_exceeds(c.text), c.too_deep);
        if (!c.json) continue;
        EXPECT_EQ(parse_json_text(c.text).has_value(), !c.too_deep);
        if (c.too_deep)
            EXPECT_THROW(parse_json_bounded(c.text), JsonTooDeep);
        else
            EXPECT_NO_THROW(parse_json_bounded(c.text));
    }
}

class HostileInput : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();

    std::int64_t count(const std::string& table) {
        return server.db().run(
            [&](Connection& c) { return c.scalar("SELECT COUNT(*) FROM " + table).get<std::int64_t>(); });
    }
    void expect_serving() {
        EXPECT_EQ(server.get("/api/health").status, 200);
        EXPECT_EQ(server.get("/api/auth/me", {bearer(employee)}).status, 200);
    }
};

TEST_F(HostileInput, DeeplyNestedBodiesAreRefusedAndNothingIsStored) {
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        std::string token;
    };
    const Case cases[] = {
        {"POST", "/api/documents/draft", deep_objects(HOSTILE_DEPTH), employee},
        {"POST", "/api/documents/draft", deep_arrays(HOSTILE_DEPTH), employee},
        {"POST", "/api/documents/draft",
         "{\"customer_name\": \"Deep\", \"items\": " + deep_arrays(HOSTILE_DEPTH) + "}", employee},
        {"POST", "/api/customers", deep_objects(HOSTILE_DEPTH), employee},
        {"POST", "/api/expenses", deep_arrays(HOSTILE_DEPTH), admin},
        {"PUT", "/api/settings", deep_objects(HOSTILE_DEPTH), admin},
        {"POST", "/api/auth/login", deep_objects(HOSTILE_DEPTH), ""},
    };
    std::int64_t documents = count("documents"), customers = count("customers"), expenses = count("expenses");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40));
        std::vector<std::string> headers;
        if (!c.token.empty()) headers.push_back(bearer(c.token));
        HttpResult reply = http(server.port(), c.method, c.path, c.body, headers);
        EXPECT_EQ(reply.status, 400);
        // PUT answers every unreadable body with the same "Invalid JSON body".
        if (std::string(c.method) == "POST") {
            EXPECT_NE(reply.json().value("error", "").find("nested too deeply"), std::string::npos)
                << reply.body;
        }
        expect_serving();
    }
    EXPECT_EQ(count("documents"), documents);
    EXPECT_EQ(count("customers"), customers);
    EXPECT_EQ(count("expenses"), expenses);
}

TEST_F(HostileInput, NestingUpToTheLimitIsStillRead) {
    // A draft whose items hold arrays 200 deep is an ordinary body as far as parsing goes.
    std::string body = "{\"customer_name\": \"Shallow\", \"items\": [" + deep_arrays(200) + "]}";
    HttpResult reply = http(server.port(), "POST", "/api/documents/draft", body, {bearer(employee)});
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::int64_t id = reply.json()["document"]["id"];
    Record stored = server.get("/api/documents/" + std::to_string(id), {bearer(admin)}).json();
    const Record* inner = &stored["document"]["items"][0];
    std::size_t depth = 0;
    while (inner->is_array() && !inner->empty()) inner = &(*inner)[0], ++depth;
    EXPECT_EQ(depth, 199u);
}

TEST_F(HostileInput, DeepStoredValuesAreListedPrintedAndReportedWithoutACrash) {
    // An issued invoice and a draft whose stored lines and a setting are then replaced behind the
    // program's back with values nested far too deeply.
    Record issued_draft =
        server.post("/api/documents/draft", invoice_body("Deep Stored", 1000), {bearer(admin)}).json();
    std::int64_t issued = issued_draft["document"]["id"];
    ASSERT_EQ(server.post("/api/documents/issue", Record{{"doc_id", issued}}, {bearer(admin)}).status, 200);
    std::int64_t draft = server.post("/api/documents/draft", invoice_body("Deep Draft", 500), {bearer(admin)})
                             .json()["document"]["id"];
    std::string deep_items = "[" + deep_objects(HOSTILE_DEPTH) + "]";
    server.db().run([&](Connection& c) {
        c.execute("UPDATE documents SET items_json = ? WHERE id IN (?, ?)", {deep_items, issued, draft});
        c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('digit_grouping', ?)",
                  {deep_objects(HOSTILE_DEPTH)});
        c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('deep_setting', ?)",
                  {deep_arrays(HOSTILE_DEPTH)});
    });

    for (std::int64_t id : {issued, draft}) {
        SCOPED_TRACE(id);
        HttpResult one = server.get("/api/documents/" + std::to_string(id), {bearer(admin)});
        ASSERT_EQ(one.status, 200);
        EXPECT_EQ(one.json()["document"]["items"], Record::array());  // unreadable lines show as none
        EXPECT_EQ(server.post("/api/documents/pdf", Record{{"doc_id", id}}, {bearer(admin)}).status, 200);
    }
    HttpResult issuing = server.post("/api/documents/issue", Record{{"doc_id", draft}}, {bearer(admin)});
    EXPECT_EQ(issuing.status, 400);
    EXPECT_NE(issuing.body.find("lines cannot be read"), std::string::npos) << issuing.body;

    HttpResult settings = server.get("/api/settings", {bearer(admin)});
    ASSERT_EQ(settings.status, 200);
    EXPECT_EQ(settings.json()["settings"]["deep_setting"],
              deep_arrays(HOSTILE_DEPTH));  // shown as stored text
    for (const char* target : {"/api/documents", "/api/accounting/gst-summary"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(server.get(target, {bearer(admin)}).status, 200);
    }
    for (const char* type : {"Annual", "JobProfitability", "GSTSchedule"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(server.post("/api/reports/export", Record{{"type", type}}, {bearer(admin)}).status, 200);
    }
    expect_serving();
}

TEST_F(HostileInput, DeepTallyXmlIsAnsweredWithoutACrash) {
    // Every element of the file is visited without recursion, and the document is freed as a
    // whole. (Each LEDGER element costs a look-up in the books, so that chain is kept shorter.)
    std::int64_t vouchers = count("vouchers");
    const std::string files[] = {
        repeat("<A>", HOSTILE_DEPTH) + repeat("</A>", HOSTILE_DEPTH),
        "<ENVELOPE><BODY>" + repeat("<VOUCHER><ALLLEDGERENTRIES.LIST>", HOSTILE_DEPTH / 2) +
            repeat("</ALLLEDGERENTRIES.LIST></VOUCHER>", HOSTILE_DEPTH / 2) + "</BODY></ENVELOPE>",
        "<ENVELOPE><BODY>" + repeat("<LEDGER NAME=\"Deep\"><PARENT>Sundry Creditors</PARENT>", 2000) +
            repeat("</LEDGER>", 2000) + "</BODY></ENVELOPE>",
    };
    for (const std::string& xml : files) {
        SCOPED_TRACE(xml.substr(0, 40));
        HttpResult reply =
            server.post("/api/accounting/import/tally-xml", Record{{"xml_content", xml}}, {bearer(admin)});
        EXPECT_TRUE(reply.status == 200 || reply.status == 400)
            << reply.status << " " << reply.body.substr(0, 300);
        expect_serving();
    }
    EXPECT_EQ(count("vouchers"), vouchers);
}

}  // namespace
