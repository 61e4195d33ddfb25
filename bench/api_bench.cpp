// API speed over loopback: session lookups beside health checks, one sign-in, and issuing invoices
// one after another beside bare one-row SQLite write transactions on the same disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

TestServer& server() {
    static TestServer instance;
    return instance;
}

void BM_Health(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(server().get("/api/health").status);
}
BENCHMARK(BM_Health)->Unit(benchmark::kMicrosecond);

void BM_AuthMe(benchmark::State& state) {
    static std::string token = server().admin_token();
    for (auto _ : state) benchmark::DoNotOptimize(server().get("/api/auth/me", {bearer(token)}).status);
}
BENCHMARK(BM_AuthMe)->Unit(benchmark::kMicrosecond);

// The lookup alone, without HTTP: what every signed-in request pays on top of the request itself.
void BM_GetSessionDirect(benchmark::State& state) {
    static std::string token = server().admin_token();
    for (auto _ : state) benchmark::DoNotOptimize(server().db().get_session(token));
}
BENCHMARK(BM_GetSessionDirect)->Unit(benchmark::kMicrosecond);

void BM_Authenticate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(server().db().authenticate("admin", ADMIN_PASSWORD));
}
BENCHMARK(BM_Authenticate)->Unit(benchmark::kMillisecond);

void BM_IssueInvoiceThroughApi(benchmark::State& state) {
    static std::string token = server().admin_token();
    Record draft = invoice_body("Sharma Logistics", 1000);
    for (auto _ : state) {
        state.PauseTiming();
        auto id = server().post("/api/documents/draft", draft, {bearer(token)}).json()["document"]["id"];
        state.ResumeTiming();
        auto reply = server().post("/api/documents/issue", Record{{"doc_id", id}}, {bearer(token)});
        if (reply.status != 200) state.SkipWithError("issue failed");
    }
    state.counters["invoices_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IssueInvoiceThroughApi)->Unit(benchmark::kMillisecond);

// The floor a commit sets: a fresh connection with the same settings and one one-row transaction.
void BM_BareSqliteWriteTransaction(benchmark::State& state) {
    std::string path = (server().dir().path() / "bare.db").string();
    {
        Connection setup(path);
        setup.execute_script("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)");
    }
    for (auto _ : state) {
        Connection c(path);
        c.execute("INSERT INTO t (v) VALUES (?)", {"row"});
        c.commit();
    }
    state.counters["tx_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareSqliteWriteTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
