// Paging of the list routes: one page with the total beside it, the same order as the whole list,
// and the whole list, as before, without a limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/clock.hpp"
#include "support.hpp"

namespace plovex::test {
namespace {

// Five customers, five issued invoices and five expenses are made first, so every list route holds
// at least five rows. Each route is then read whole, as one page, past its end and with bad paging
// values. The same data is used afterwards for filters, search and sorting.
TEST(ListPaging, EachListRouteAnswersAPageAndTheTotal) {
    TestServer server;
    std::string admin = server.admin_token();
    // Any set-up call not answered 200 throws with the server's reply body, so a broken set-up
    // stops the test at its cause rather than showing up later as wrong sizes or ids.
    auto post = [&](const std::string& path, const Record& body) {
        auto reply = server.post(path, body, {bearer(admin)});
        if (reply.status != 200) throw std::runtime_error(reply.body);
        return reply.json();
    };
    // Round i gives customer i, an invoice of base amount 1000 + i that is drafted then issued,
    // and an expense of 100 + i in category Labour. The sort checks below depend on these amounts,
    // e.g. expenses 100 to 104.
    for (int i = 0; i < 5; ++i) {
        std::string name = "Customer " + std::to_string(i);
        post("/api/customers", Record{{"name", name}});
        Record draft = post("/api/documents/draft", invoice_body(name, 1000 + i))["document"];
        post("/api/documents/issue", Record{{"doc_id", draft["id"]}});
        post("/api/expenses", Record{{"amount", 100 + i},
                                     {"category", "Labour"},
                                     {"description", "Loading crew " + std::to_string(i)}});
    }
    // Each route answers its rows under its own key, and the activity log uses "logs" rather than
    // its path's last word, so the key is given with the path.
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {{"/api/documents", "documents"},
                          {"/api/customers", "customers"},
                          {"/api/accounting/vouchers", "vouchers"},
                          {"/api/expenses", "expenses"},
                          {"/api/activity-log", "logs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Without limit or offset the reply keeps its unpaged shape: the whole array and no
        // total_count.
        Record whole = server.get(c.path, {bearer(admin)}).json();
        EXPECT_FALSE(whole.contains("total_count"));
        const Record& all = whole[c.key];
        ASSERT_GE(all.size(), 5u);

        // limit=2&offset=1 skips one row and takes two, so the page must hold rows 1 and 2 of the
        // whole list, compared by id. This checks the slice and that paging keeps the unpaged
        // order. total_count counts the whole list, not 2.
        Record page = server.get(std::string(c.path) + "?limit=2&offset=1", {bearer(admin)}).json();
        EXPECT_EQ(page["total_count"], all.size());
        ASSERT_EQ(page[c.key].size(), 2u);
        EXPECT_EQ(page[c.key][0]["id"], all[1]["id"]);
        EXPECT_EQ(page[c.key][1]["id"], all[2]["id"]);
        // An offset far past the end is not an error: the page is empty and the total still counts
        // every row.
        Record beyond = server.get(std::string(c.path) + "?limit=10&offset=1000", {bearer(admin)}).json();
        EXPECT_EQ(beyond[c.key].size(), 0u);
        EXPECT_EQ(beyond["total_count"], all.size());

        // Each answers 400 on every route: a zero limit, a limit that is not a number, a limit of
        // 10001 (while 10 and 2 pass), and a negative offset.
        for (const char* query : {"?limit=0", "?limit=abc", "?limit=10001", "?limit=5&offset=-1"}) {
            auto refused = server.get(std::string(c.path) + query, {bearer(admin)});
            EXPECT_EQ(refused.status, 400) << query;
        }
    }
    // Filters apply before paging, and the count is of the filtered list.
    Record found = server.get("/api/customers?q=Customer%203&limit=10", {bearer(admin)}).json();
    // The q value is a URL-encoded name with a space. It matches one customer of five, so
    // total_count is 1 although the limit allows 10.
    EXPECT_EQ(found["total_count"], 1);
    EXPECT_EQ(found["customers"][0]["name"], "Customer 3");
    // With limit=1 the page has one row, yet total_count is 5. It counts every document passing
    // the status filter, not the rows returned.
    Record issued = server.get("/api/documents?status=ISSUED&limit=1", {bearer(admin)}).json();
    EXPECT_EQ(issued["total_count"], 5);
    // Search on vouchers (number, narration, reference or a line's ledger) and expenses (description,
    // category, payee or invoice), in any case of ASCII letters.
    const std::tuple<const char*, const char*, std::size_t> searches[] = {
        {"/api/expenses?q=crew%203&limit=10", "expenses", 1},
        {"/api/expenses?q=LABOUR&limit=10", "expenses", 5},
        {"/api/accounting/vouchers?q=accounts%20RECEIVABLE&limit=50", "vouchers", 5},  // each invoice's sale
        {"/api/accounting/vouchers?q=no%20such%20text", "vouchers", 0}};
    // Sorting by the server, before paging: by a column of the list, either way; ties in the list's order.
    auto amounts = [&](const std::string& path, const char* key, const char* column) {
        std::vector<double> seen;
        auto reply = server.get(path, {bearer(admin)});
        // EXPECT rather than ASSERT: gtest's ASSERT macros return from the enclosing function, so
        // they compile only in void functions, and this lambda returns the vector.
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        Record listed = reply.json();
        for (const auto& row : listed[key]) seen.push_back(row[column].get<double>());
        return seen;
    };
    EXPECT_EQ(amounts("/api/expenses?sort=amount&dir=asc&limit=3", "expenses", "amount"),
              (std::vector<double>{100, 101, 102}));
    // Descending order is 104, 103, 102, 101, 100. Offset 1 drops 104 and limit 2 keeps 103 and
    // 102, which shows the sort is applied before the page is cut.
    EXPECT_EQ(amounts("/api/expenses?sort=amount&dir=desc&limit=2&offset=1", "expenses", "amount"),
              (std::vector<double>{103, 102}));
    // No dir is given and the two smallest totals come first, so the direction defaults to
    // ascending. Base amounts 1000 and 1001 with 18 percent added give 1180 and 1181.18.
    EXPECT_EQ(amounts("/api/documents?sort=total_amount&limit=2", "documents", "total_amount"),
              (std::vector<double>{1180, 1181.18}));
    Record by_name = server.get("/api/customers?sort=name&dir=desc&limit=1", {bearer(admin)}).json();
    EXPECT_EQ(by_name["customers"][0]["name"], "Customer 4");
    // Each is refused with 400: a column not offered for sorting, a column name followed by other
    // text, a direction other than asc or desc, and a voucher field holding lines rather than one
    // value.
    for (const char* refused :
         {"/api/customers?sort=password_hash", "/api/expenses?sort=amount;DROP",
          "/api/expenses?sort=amount&dir=sideways", "/api/accounting/vouchers?sort=lines"}) {
        auto reply = server.get(refused, {bearer(admin)});
        EXPECT_EQ(reply.status, 400) << refused;
    }
    for (const auto& [path, key, count] : searches) {
        Record listed = server.get(path, {bearer(admin)}).json();
        EXPECT_EQ(listed[key].size(), count) << path;
        // The last search has no limit, so its reply has no total_count and only the row count is
        // checked. Paged searches must report that same count as total.
        if (listed.contains("total_count")) {
            EXPECT_EQ(listed["total_count"], count) << path;
        }
    }
}

// The documents, customers and expenses lists are written row by row straight into the reply; what
// they write is what the records of the same rows give, byte for byte: every column, the items, and
// what the list adds (payments, credit notes, conversions) in the same order.
TEST(ListPaging, ListsWrittenAsTextMatchTheirRecords) {
    // The server is filled with rows of each kind a list writes differently. These are a non-ASCII
    // customer name, a part-paid invoice with a credit note, a converted quotation, a cancelled
    // invoice, a fractional expense, and drafts with odd stored items.
    TestServer server;
    std::string admin = server.admin_token();
    auto post = [&](const std::string& path, const Record& body) {
        auto reply = server.post(path, body, {bearer(admin)});
        if (reply.status != 200) throw std::runtime_error(path + " " + reply.body);
        return reply.json();
    };
    auto issued = [&](const Record& body) {
        std::int64_t id = post("/api/documents/draft", body)["document"]["id"];
        post("/api/documents/issue", Record{{"doc_id", id}});
        return id;
    };
    // The name is given as UTF-8 byte escapes. The lists must write its non-ASCII characters
    // exactly as to_json_text writes them from the records, since the comparison below is byte for
    // byte.
    std::string name = "K\xc4\x81veri Exports \xe2\x80\x94 Pune";  // non-ASCII, written as \u escapes
    post("/api/customers", Record{{"name", name}, {"credit_days", 30}});
    std::int64_t paid = issued(invoice_body(name, 10000));
    post("/api/receipts",
         Record{{"customer_name", name},
                {"amount", 5000},
                {"paid_into", "Cash"},
                {"allocations", Record::array({Record{{"doc_id", paid}, {"amount", 5000}}})}});
    post("/api/documents/credit-note", Record{{"doc_id", paid}, {"amount", 1180}, {"reason", "Damage"}});
    Record quote = invoice_body("Sahyadri Foods", 2000);
    quote["doc_type"] = "QUOTATION";
    std::int64_t quotation = issued(quote);
    std::int64_t converted = post("/api/documents/convert", Record{{"doc_id", quotation}})["document"]["id"];
    post("/api/documents/issue", Record{{"doc_id", converted}});
    std::int64_t cancelled = issued(invoice_body("Walk In", 500));
    post("/api/documents/cancel", Record{{"doc_id", cancelled}});
    post("/api/expenses",
         Record{{"amount", 250.5}, {"category", "Labour"}, {"description", "Caf\xc3\xa9 crew"}});
    // Items stored in forms the program does not write: raw UTF-8, text that is not JSON, none.
    const char* stored_items[] = {"'[{\"description\": \"Caf\xc3\xa9\", \"qty\": 1}]'", "'not json'", "NULL"};
    // Each stored form is a ready SQL literal, quotes included, pasted into the UPDATE. Each goes
    // to its own fresh draft, whose items_json is overwritten past the route's own checks.
    for (const char* items : stored_items) {
        std::int64_t draft = post("/api/documents/draft", invoice_body("Draft", 100))["document"]["id"];
        server.db().run([&](Connection& c) {
            c.execute(std::string("UPDATE documents SET items_json = ") + items + " WHERE id = ?", {draft});
        });
    }

    // Builds the reply a list route should give from the records alone: ok, the rows under the
    // key, and total_count only when a total is passed, as for paged requests. to_json_text turns
    // it into the exact text the route must send.
    auto record_reply = [](const char* key, std::vector<Record> rows, std::optional<std::size_t> total) {
        Record list = Record::array();
        for (auto& row : rows) list.push_back(std::move(row));
        Record reply{{"ok", true}, {key, std::move(list)}};
        if (total) reply["total_count"] = *total;
        return to_json_text(reply);
    };
    Database& db = server.db();
    // list_documents gives every document in the whole list's order. Its first four form the page
    // that limit=4 must return, and that page's total_count is the size of this whole list.
    std::vector<Record> documents = db.list_documents();
    std::vector<Record> first_page(documents.begin(), documents.begin() + 4);
    std::vector<Record> without_items = first_page;
    for (auto& doc : without_items) {
        doc.erase("items_json");
        doc.erase("items");
    }
    const std::tuple<std::string, std::string> cases[] = {
        {"/api/documents", record_reply("documents", documents, std::nullopt)},
        {"/api/documents?limit=4", record_reply("documents", first_page, documents.size())},
        {"/api/documents?limit=4&items=0", record_reply("documents", without_items, documents.size())},
        {"/api/customers", record_reply("customers", db.get_customers(), std::nullopt)},
        {"/api/expenses", record_reply("expenses", db.get_expenses(), std::nullopt)}};
    for (const auto& [path, expected] : cases) {
        auto reply = server.get(path, {bearer(admin)});
        ASSERT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body, expected) << path;
    }
    ASSERT_EQ(documents.size(), 8u);
    EXPECT_EQ(server.get("/api/documents?items=2", {bearer(admin)}).status, 400);
    // An employee asking for a page without items gets rows that also lack cost_amount, yet still
    // carry the document number.
    Record employee_page =
        server.get("/api/documents?limit=4&items=0", {bearer(server.employee_token())}).json()["documents"];
    ASSERT_EQ(employee_page.size(), 4u);
    for (const auto& doc : employee_page) {
        EXPECT_FALSE(doc.contains("items") || doc.contains("items_json") || doc.contains("cost_amount"));
        EXPECT_TRUE(doc.contains("doc_number"));
    }
    // The first document is the last draft made, whose items_json was set to NULL. Its record
    // gives an empty array in place of items.
    EXPECT_EQ(documents.front()["items"], Record::array());  // the NULL items

    // Stored JSON in another spacing is given as it is stored: the same items.
    db.run([&](Connection& c) {
        c.execute("UPDATE documents SET items_json = '[{\"qty\":1}]' WHERE id = ?", {paid});
    });
    Record listed = server.get("/api/documents", {bearer(admin)}).json();
    // seen makes the test fail if the paid invoice is missing from the list, which the loop alone
    // would let pass.
    bool seen = false;
    for (const auto& doc : listed["documents"])
        if (doc["id"] == paid) {
            seen = true;
            EXPECT_EQ(doc["items"], Record::array({Record{{"qty", 1}}}));
        }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace plovex::test

namespace plovex::test {

// The dashboard's figures come from the server: the latest documents, the drafts waiting, and for
// the administrator the month's turnover and expenses to the paisa.
TEST(DashboardSummary, FiguresForTheAdministratorAndNoMoneyForTheEmployee) {
    TestServer server;
    std::string admin = server.admin_token();
    auto post = [&](const std::string& path, const Record& body) {
        return server.post(path, body, {bearer(admin)}).json();
    };
    // Turnover counts base amounts without tax: 1000.10 + 2000.20 + 3000.30 = 6000.60, checked to
    // the paisa below. The expenses 250.55 + 100.45 give exactly 351.00.
    for (double subtotal : {1000.10, 2000.20, 3000.30}) {
        Record draft = post("/api/documents/draft", invoice_body("Sharma Logistics", subtotal))["document"];
        post("/api/documents/issue", Record{{"doc_id", draft["id"]}});
    }
    // Ten documents then exist. The summary lists the eight latest, newest first, so its first row
    // is one of these drafts.
    for (int i = 0; i < 7; ++i) post("/api/documents/draft", invoice_body("Kaveri Traders", 500));
    post("/api/expenses", Record{{"amount", 250.55}, {"category", "Labour"}});
    post("/api/expenses", Record{{"amount", 100.45}, {"category", "Labour"}});

    Record summary = server.get("/api/dashboard/summary", {bearer(admin)}).json();
    // The local date text has the month at characters 5 and 6, as in YYYY-MM-DD. Month 3 is index
    // 2 of the twelve monthly figures.
    int month = std::stoi(local_date_of(utc_timestamp_text()).substr(5, 2));
    EXPECT_EQ(summary["year"], local_year(now_utc()));
    EXPECT_EQ(summary["drafts"], 7);
    ASSERT_EQ(summary["recent"].size(), 8u);
    EXPECT_EQ(summary["recent"][0]["customer_name"], "Kaveri Traders");
    ASSERT_EQ(summary["turnover"].size(), 12u);
    EXPECT_EQ(summary["turnover"][month - 1], 6000.60);
    EXPECT_EQ(summary["expenses"][month - 1], 351.00);
    double others = 0;
    for (int m = 0; m < 12; ++m)
        if (m != month - 1)
            others += summary["turnover"][m].get<double>() + summary["expenses"][m].get<double>();
    EXPECT_EQ(others, 0);

    Record employee = server.get("/api/dashboard/summary", {bearer(server.employee_token())}).json();
    EXPECT_EQ(employee["drafts"], 7);
    EXPECT_FALSE(employee.contains("turnover"));
    EXPECT_FALSE(employee.contains("expenses"));
    EXPECT_FALSE(employee["recent"][0].contains("cost_amount"));
}

// The dashboard also gives the financial year (April to March) of today, month by month from April.
TEST(DashboardSummary, TheFinancialYearRunsFromApril) {
    TestServer server;
    // Fixes the clock at 06:00 UTC on the given day, gets an administrator token under that clock
    // and issues an invoice, so the sale is dated that day. The token of the last call is reused
    // for the summary.
    auto sale_on = [&](int month, int day, double subtotal) {
        TimePoint moment = utc_time(2026, month, day, 6);
        set_clock([moment] { return moment; });
        std::string admin = server.admin_token();
        Record draft =
            server.post("/api/documents/draft", invoice_body("Sharma Logistics", subtotal), {bearer(admin)})
                .json()["document"];
        server.post("/api/documents/issue", Record{{"doc_id", draft["id"]}}, {bearer(admin)});
        return admin;
    };
    sale_on(3, 31, 100);  // 31 March: the last day of 2025-26
    std::string admin = sale_on(4, 1, 200);
    Record summary = server.get("/api/dashboard/summary", {bearer(admin)}).json();
    // The real clock is restored before the assertions, so an ASSERT that returns early does not
    // leave the clock fixed for later tests.
    set_clock({});
    EXPECT_EQ(summary["financial_year"], "2026-27");
    ASSERT_EQ(summary["fy_turnover"].size(), 12u);
    // Index 0 of fy_turnover is April, holding the 200 sale. The sale on the last day of March
    // belongs to the previous financial year and is absent.
    EXPECT_EQ(summary["fy_turnover"][0], 200.0);
    EXPECT_EQ(summary["fy_expenses"].size(), 12u);
    // turnover is indexed from January: index 2 is March with 100 and index 3 is April with 200,
    // so the calendar series holds both sales.
    EXPECT_EQ(summary["turnover"][2], 100.0);
    EXPECT_EQ(summary["turnover"][3], 200.0);
    double fy_total = 0;
    for (const auto& month : summary["fy_turnover"]) fy_total += month.get<double>();
    EXPECT_EQ(fy_total, 200.0);
}

}  // namespace plovex::test
