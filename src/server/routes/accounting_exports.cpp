// Exchange and export routes: Tally XML, CSV and Excel statements, and the management workbooks.
#include "server/routes/routes.hpp"

namespace plovex::routes {

std::optional<Reply> accounting_exports_get(ApiCall&) { return std::nullopt; }
std::optional<Reply> accounting_exports_post(ApiCall&) { return std::nullopt; }
std::optional<Reply> management_reports_post(ApiCall&) { return std::nullopt; }

}  // namespace plovex::routes
