#include "database/paging.hpp"

namespace plovex {

PagedRows query_page(Connection& connection, const std::string& select, const Params& params,
                     const std::string& order_by, const Page& page) {
    PagedRows result;
    if (!page.limit) {
        result.rows = connection.query(select + " ORDER BY " + order_by, params);
        return result;
    }
    Params paged = params;
    paged.push_back(*page.limit);
    paged.push_back(page.offset);
    result.rows = connection.query(select + " ORDER BY " + order_by + " LIMIT ? OFFSET ?", paged);
    Record count = connection.scalar("SELECT COUNT(*) FROM (" + select + ")", params);
    result.total_count = count.is_number_integer() ? count.get<std::int64_t>() : 0;
    return result;
}

}  // namespace plovex
