// JSON bodies sent by a signed-in administrator to the routes that change documents and vouchers.
// The first byte picks the route; the rest is the body. The books must stay whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.hpp"

namespace {

const char* const ROUTES[] = {
    "/api/documents/draft",   "/api/documents/issue",     "/api/documents/cancel",
    "/api/documents/reissue", "/api/accounting/vouchers", "/api/expenses",
    "/api/customers",         "/api/accounting/ledgers",  "/api/accounting/brs/reconcile",
    "/api/inventory",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* route = ROUTES[data[0] % (sizeof ROUTES / sizeof ROUTES[0])];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string request = std::string("POST ") + route +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                          plovex::fuzz::admin_token() + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
    plovex::fuzz::exchange(request);
    static unsigned runs = 0;
    if (++runs % 256 == 0) plovex::fuzz::check_books();
    return 0;
}
