// Receipts against invoices, credit notes and the outstanding bills (administrators only).
#include "database/receivables.hpp"

#include "common/values.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

Reply record_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::record_receipt(*call.app.db, call.body, call.username())}});
}

Reply allocate_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::allocate_receipt(*call.app.db, call.body, call.username())}});
}

Reply credit_note(ApiCall& call) {
    Record note = issue_credit_note(*call.app.db, *call.app.key_vault, call.body, call.username());
    return ok_reply({{"document", std::move(note)}});
}

}  // namespace

std::optional<Reply> receivables_get(ApiCall& call) {
    if (call.path == "/api/receipts")
        return failures_as_400(call, [](ApiCall& call) {
            return ok_reply(
                {{"receipts", as_list(list_receipts(*call.app.db, query_value(call, "customer_name")))}});
        });
    if (call.path == "/api/payables")
        return failures_as_400(call, [](ApiCall& call) {
            return ok_reply(payables_as_of(*call.app.db, query_value(call, "as_of")));
        });
    if (call.path == "/api/receivables")
        return failures_as_400(call, [](ApiCall& call) {
            return ok_reply(receivables_as_of(*call.app.db, query_value(call, "as_of")));
        });
    return std::nullopt;
}

std::optional<Reply> receivables_post(ApiCall& call) {
    if (call.path == "/api/receipts") return failures_as_400(call, record_receipt);
    if (call.path == "/api/receipts/allocate") return failures_as_400(call, allocate_receipt);
    if (call.path == "/api/payments")
        return failures_as_400(call, [](ApiCall& call) {
            return ok_reply({{"payment", record_payment(*call.app.db, call.body, call.username())}});
        });
    if (call.path == "/api/documents/credit-note") return failures_as_400(call, credit_note);
    return std::nullopt;
}

}  // namespace plovex::routes
