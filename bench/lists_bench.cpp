// The list routes and the dashboard's summary on ten years of books (50,000 invoices, 161,000
// vouchers), each through the API over loopback beside the single SQL query that answers the same
// page, in the same run. A screen asks for one page of 50 at a time.
//
// A route's request also pays what every request pays, whatever it reads: a new loopback
// connection, the session's lookup, the reply's head. BM_SignedInRequest measures that in the same
// run (a signed-in route that reads nothing); a route is compared with its query plus that.
//
// The set is made on first use (see bench/data/ten_year_books.hpp); the server runs on a copy.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <filesystem>

#include "data/ten_year_books.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// The set's documents name 3,000 customers but its customer master is empty; the copy gets one
// row for each, as an office that keeps its customers has them.
void fill_customer_master(const fs::path& db_path) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO customers (name, prefix, address, state, gstin, phone, email, created_at) "
        "SELECT customer_name, upper(substr(customer_name, 1, 3)), MAX(customer_address), "
        "MAX(customer_state), "
        "MAX(customer_gstin), MAX(customer_phone), MAX(customer_email), MIN(created_at) FROM documents "
        "WHERE NOT EXISTS (SELECT 1 FROM customers) GROUP BY customer_name");
}

struct Office {
    bench::TenYearBooks books = bench::ten_year_books();
    std::unique_ptr<TestServer> server;
    std::unique_ptr<SQLite::Database> raw;
    std::string admin;

    Office() {
        server = std::make_unique<TestServer>([&](const fs::path& app_data) {
            fs::create_directories(app_data / "data");
            fs::copy_file(books.db_path, app_data / "data" / "plovex.db");
            fill_customer_master(app_data / "data" / "plovex.db");
        });
        admin = server->login("admin", "bench-password");  // the set's users were made with it
        raw = std::make_unique<SQLite::Database>(server->db().db_path, SQLite::OPEN_READONLY);
    }
};

Office& office() {
    static Office instance;
    return instance;
}

void route(benchmark::State& state, const std::string& target) {
    Office& o = office();
    std::size_t bytes = 0;
    for (auto _ : state) {
        HttpResult reply = o.server->get(target, {bearer(o.admin)});
        if (reply.status != 200) state.SkipWithError(reply.body.c_str());
        bytes = reply.body.size();
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// Steps through every row and touches every column of the query (and of the count beside it, for
// a page), as the route must.
void query(benchmark::State& state, const std::vector<std::string>& statements) {
    Office& o = office();
    for (auto _ : state) {
        std::int64_t cells = 0;
        for (const auto& sql : statements) {
            SQLite::Statement statement(*o.raw, sql);
            while (statement.executeStep())
                for (int column = 0; column < statement.getColumnCount(); ++column)
                    cells += statement.getColumn(column).getBytes() + 1;
        }
        benchmark::DoNotOptimize(cells);
    }
}

constexpr const char* PAGE = "?limit=50&offset=0";

// What every route pays besides its query: a new loopback connection, the session's lookup and a
// short reply, from a signed-in route that reads nothing.
void BM_SignedInRequest(benchmark::State& state) {
    route(state, "/api/auth/me");
}

// The documents screen asks for its page without the line items, which it does not show.
void BM_DocumentsPage(benchmark::State& state) {
    route(state, std::string("/api/documents") + PAGE + "&items=0");
}
// Each document of the page with what the list shows beside it: paid, credited, the invoice a
// quotation became, the quotation an invoice came from, the invoice a credit note is against.
constexpr const char* DOCUMENT_FIGURES_AFTER_COLUMNS =
    ", (SELECT COALESCE(SUM(a.amount_paise), 0) FROM receipt_allocations_in_force a WHERE "
    "a.doc_id = d.id) AS paid, (SELECT COALESCE(SUM(CAST(ROUND(n.total_amount * 100) AS INTEGER)), 0) FROM "
    "documents n WHERE n.against_doc_id = d.id AND n.doc_type = 'CREDIT_NOTE' AND n.status = 'ISSUED') AS "
    "credited, (SELECT v.id || v.doc_number || v.status FROM documents v WHERE v.source_doc_id = d.id ORDER "
    "BY v.status = 'CANCELLED' DESC, v.id LIMIT 1) AS converted, (SELECT s.doc_number FROM documents s "
    "WHERE s.id = d.source_doc_id) AS source_number, (SELECT t.doc_number || t.issued_at FROM documents t "
    "WHERE t.id = d.against_doc_id) AS against FROM documents d ";

// The figures of `columns` ("d.*" for whole documents).
std::string document_figures(const std::string& columns) {
    return "SELECT " + columns + DOCUMENT_FIGURES_AFTER_COLUMNS;
}

// Every column of a document but its stored line items, as the list screen's page has them.
std::string listed_document_columns() {
    Office& o = office();
    SQLite::Statement names(
        *o.raw,
        "SELECT group_concat('d.' || name, ', ') FROM pragma_table_info('documents') WHERE "
        "name != 'items_json'");
    names.executeStep();
    return names.getColumn(0).getString();
}

void BM_DocumentsPage_SQL(benchmark::State& state) {
    query(state, {document_figures(listed_document_columns()) + "ORDER BY d.id DESC LIMIT 50",
                  "SELECT COUNT(*) FROM documents"});
}
// The same page with each document whole (its line items too), as other callers ask for it.
void BM_DocumentsPageWhole(benchmark::State& state) {
    route(state, std::string("/api/documents") + PAGE);
}
void BM_DocumentsPageWhole_SQL(benchmark::State& state) {
    query(state, {document_figures("d.*") + "ORDER BY d.id DESC LIMIT 50", "SELECT COUNT(*) FROM documents"});
}
void BM_CustomersPage(benchmark::State& state) {
    route(state, std::string("/api/customers") + PAGE);
}
void BM_CustomersPage_SQL(benchmark::State& state) {
    query(state, {"SELECT * FROM customers ORDER BY name LIMIT 50", "SELECT COUNT(*) FROM customers"});
}
void BM_VouchersPage(benchmark::State& state) {
    route(state, std::string("/api/accounting/vouchers") + PAGE);
}
void BM_VouchersPage_SQL(benchmark::State& state) {
    query(state,
          {"SELECT * FROM vouchers ORDER BY date DESC, id DESC LIMIT 50", "SELECT COUNT(*) FROM vouchers",
           "SELECT * FROM voucher_lines WHERE voucher_id IN (SELECT id FROM vouchers ORDER BY date DESC, id "
           "DESC LIMIT 50)"});
}
void BM_ExpensesPage(benchmark::State& state) {
    route(state, std::string("/api/expenses") + PAGE);
}
void BM_ExpensesPage_SQL(benchmark::State& state) {
    query(state, {"SELECT * FROM expenses ORDER BY id DESC LIMIT 50", "SELECT COUNT(*) FROM expenses"});
}
void BM_ActivityPage(benchmark::State& state) {
    route(state, std::string("/api/activity-log") + PAGE);
}
void BM_ActivityPage_SQL(benchmark::State& state) {
    query(state,
          {"SELECT * FROM activity_log ORDER BY id DESC LIMIT 50", "SELECT COUNT(*) FROM activity_log"});
}
void BM_DashboardSummary(benchmark::State& state) {
    route(state, "/api/dashboard/summary");
}
void BM_DashboardSummary_SQL(benchmark::State& state) {
    query(
        state,
        {document_figures("d.*") + "ORDER BY d.id DESC LIMIT 8",
         // what is to collect and what is overdue, in the route's own words
         "SELECT COUNT(*) AS count, COALESCE(SUM(balance), 0) AS paise, COALESCE(SUM(CASE WHEN due < "
         "'2026-12-17' THEN 1 ELSE 0 END), 0) AS overdue_count, COALESCE(SUM(CASE WHEN due < '2026-12-17' "
         "THEN "
         "balance ELSE 0 END), 0) AS overdue_paise FROM (SELECT CAST(ROUND(documents.total_amount * 100) AS "
         "INTEGER) - COALESCE((SELECT SUM(a.amount_paise) FROM receipt_allocations_in_force a WHERE a.doc_id "
         "= "
         "documents.id), 0) - COALESCE((SELECT SUM(CAST(ROUND(n.total_amount * 100) AS INTEGER)) FROM "
         "documents n WHERE n.against_doc_id = documents.id AND n.doc_type = 'CREDIT_NOTE' AND n.status = "
         "'ISSUED'), 0) AS balance, COALESCE(documents.due_date, date(documents.issued_at, 'localtime', '+' "
         "|| "
         "30 || ' days')) AS due FROM documents WHERE documents.doc_type = 'INVOICE' AND documents.status = "
         "'ISSUED') WHERE balance > 0",
         "SELECT COUNT(*) FROM documents WHERE status = 'DRAFT'",
         // the months of the calendar year and of the financial year, as the route reads them
         "SELECT strftime('%Y-%m', issued_at, 'localtime') AS month, SUM(CAST(ROUND(subtotal * 100) AS "
         "INTEGER)) FROM documents WHERE doc_type = 'INVOICE' AND status = 'ISSUED' AND issued_at >= "
         "'2025-12-31T18:30:00' AND issued_at < '2027-03-31T18:30:00' GROUP BY month",
         "SELECT substr(date, 1, 7) AS month, SUM(CAST(ROUND(amount * 100) AS INTEGER)) FROM expenses WHERE "
         "date >= '2026-01-01' AND date < '2027-04-01' GROUP BY month"});
}

// Outstanding by bill: the route answers every standing invoice's balance at the day with the
// customers' advances and the on-account lines; the anchor is the one query of the balances.
void BM_Receivables(benchmark::State& state) {
    route(state, "/api/receivables?as_of=2026-11-30");
}
void BM_Receivables_SQL(benchmark::State& state) {
    query(state,
          {"SELECT d.id, d.doc_number, d.customer_name, d.issued_at, d.due_date, "
           "CAST(ROUND(d.total_amount * 100) AS INTEGER) - COALESCE((SELECT SUM(a.amount_paise) FROM "
           "receipt_allocations a WHERE a.doc_id = d.id), 0) AS balance FROM documents d WHERE d.doc_type = "
           "'INVOICE' AND d.status = 'ISSUED' ORDER BY d.customer_name, d.issued_at, d.id"});
}

}  // namespace

BENCHMARK(BM_SignedInRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentsPage_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentsPageWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentsPageWhole_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomersPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomersPage_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VouchersPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VouchersPage_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpensesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpensesPage_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityPage_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardSummary_SQL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receivables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receivables_SQL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
