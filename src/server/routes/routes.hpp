#pragma once
// Route groups. Each answers nothing when none of its routes owns the path; the gates in
// api_router.cpp have already admitted the caller.
#include <optional>

#include "server/app_handler.hpp"

namespace plovex::routes {

// Sign-in, sign-out, the caller, users and the activity log.
std::optional<Reply> auth_public_post(ApiCall& call);
std::optional<Reply> auth_session_get(ApiCall& call);
std::optional<Reply> auth_admin_get(ApiCall& call);
std::optional<Reply> auth_admin_post(ApiCall& call);

// Customers, settings, inventory, uploads and documents.
std::optional<Reply> documents_session_get(ApiCall& call);
std::optional<Reply> documents_admin_get(ApiCall& call);
std::optional<Reply> documents_session_post(ApiCall& call);
std::optional<Reply> documents_admin_post(ApiCall& call);
std::optional<Reply> inventory_put_delete(ApiCall& call, const std::string& method);

// The accounting API (administrators only).
std::optional<Reply> accounting_get(ApiCall& call);
std::optional<Reply> accounting_post(ApiCall& call);
std::optional<Reply> accounting_exports_get(ApiCall& call);
std::optional<Reply> accounting_exports_post(ApiCall& call);

// Ledger, expenses, costing, reports, backups and sync.
std::optional<Reply> integrity_get(ApiCall& call);
std::optional<Reply> operations_get(ApiCall& call);
std::optional<Reply> operations_post(ApiCall& call);
std::optional<Reply> management_reports_post(ApiCall& call);

}  // namespace plovex::routes
