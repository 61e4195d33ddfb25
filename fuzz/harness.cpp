/*
 * Starts one application per process in a fresh scratch folder and passes raw request bytes
 * through its request layer over a UNIX socket pair. fuzz_app() builds the application on its
 * first call, after pointing three per-user folder variables into that folder, and admin_token()
 * signs in as admin once. exchange() serves on the calling thread while one thread writes the
 * request and another collects the reply; check_books() then inspects the same database.
 */
#include "harness.hpp"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "database/database.hpp"
#include "server/app_handler.hpp"
#include "server/http.hpp"

namespace plovex::fuzz {
namespace fs = std::filesystem;

namespace {

constexpr const char* ADMIN_PASSWORD = "fuzz-admin-1";

fs::path scratch_folder() {
    // Shared memory is used when /dev/shm exists, else the system temp folder; mkdtemp fills in
    // the six X's in place.
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "plovex-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace

RunningApp& fuzz_app() {
    // The static is built once, on the first call, so the environment is set before the
    // application is prepared, and every later call shares it.
    static std::unique_ptr<RunningApp> app = [] {
        fs::path folder = scratch_folder();
        ::setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
        ::setenv("USERPROFILE", (folder / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        return prepare_application(true, [](const std::string& user) {
            return user == "admin" ? std::string(ADMIN_PASSWORD) : std::string("fuzz-employee-1");
        });
    }();
    return *app;
}

const std::string& admin_token() {
    static const std::string token = (*fuzz_app().db->authenticate("admin", ADMIN_PASSWORD))["token"];
    return token;
}

std::string exchange(const std::string& request) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    // The client side writes on its own thread: a request larger than the socket buffer must not
    // block before the server starts reading.
    std::thread client([&] {
        std::size_t sent = 0;
        while (sent < request.size()) {
            ssize_t put = ::send(ends[0], request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(ends[0], SHUT_WR);
    });
    std::string reply;
    std::thread reader;
    {
        // When this scope ends the server's end is closed, which lets the reader's recv return 0
        // and end its thread; ends[0] is closed only after both joins.
        ClientStream stream(ends[1]);  // closes the server's end
        reader = std::thread([&] {
            char chunk[65536];
            ssize_t got;
            while ((got = ::recv(ends[0], chunk, sizeof chunk, 0)) > 0)
                reply.append(chunk, static_cast<std::size_t>(got));
        });
        AppHandler(fuzz_app().context, stream).handle();
    }
    client.join();
    reader.join();
    ::close(ends[0]);
    // An empty reply passes; any other reply must begin with an HTTP/1.0 status line.
    if (!reply.empty() && reply.rfind("HTTP/1.0 ", 0) != 0) fail("a reply without a status line");
    return reply;
}

void check_books() {
    Database& db = *fuzz_app().db;
    auto verdict = db.verify_ledger_integrity();
    if (!verdict.is_valid) fail("the ledger chain does not verify: " + verdict.message);
    Record sums = db.run([](Connection& c) {
        return *c.query_one(
            "SELECT COALESCE(SUM(debit), 0.0) AS debits, COALESCE(SUM(credit), 0.0) AS credits, "
            "COUNT(*) AS row_count FROM ledger_entries");
    });
    double debits = sums["debits"].get<double>(), credits = sums["credits"].get<double>();
    double rows = sums["row_count"].get<double>();
    // Allows 0.005 of rounding per ledger row, and at least 0.005 in all: 1000 rows may differ by
    // up to 5.0.
    if (std::fabs(debits - credits) > 0.005 * std::max(1.0, rows))
        fail("debits " + std::to_string(debits) + " differ from credits " + std::to_string(credits));
}

}  // namespace plovex::fuzz
