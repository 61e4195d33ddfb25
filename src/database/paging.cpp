#include "database/paging.hpp"

#include <string_view>

namespace plovex {

namespace {

// The lists build their filters as " WHERE 1 = 1 AND ...". With no filter after it, the condition
// is dropped: SQLite counts a table without a WHERE from its b-tree alone, but with one it steps
// through every row (2 ms a page on fifty thousand documents).
std::string without_empty_filter(const std::string& select) {
    constexpr std::string_view NO_FILTER = " WHERE 1 = 1";
    if (!select.ends_with(NO_FILTER)) return select;
    return select.substr(0, select.size() - NO_FILTER.size());
}

}  // namespace

PagedRows query_page(Connection& connection, const std::string& filtered_select, const Params& params,
                     const std::string& list_order, const Page& page) {
    std::string select = without_empty_filter(filtered_select);
    std::string order_by = list_order;
    if (!page.sort_column.empty())
        order_by = page.sort_column + (page.descending ? " DESC, " : " ASC, ") + list_order;
    PagedRows result;
    if (!page.limit) {
        result.rows = connection.query(select + " ORDER BY " + order_by, params);
        return result;
    }
    Params paged = params;
    paged.push_back(*page.limit);
    paged.push_back(page.offset);
    result.rows = connection.query(select + " ORDER BY " + order_by + " LIMIT ? OFFSET ?", paged);
    // COUNT(*) over the same FROM and WHERE: counting the rows of "SELECT *" as a subquery reads
    // every column of every row, several times slower on a large table.
    constexpr std::string_view ALL_COLUMNS = "SELECT * ";
    std::string count_sql = select.rfind(ALL_COLUMNS, 0) == 0
                                ? "SELECT COUNT(*) " + select.substr(ALL_COLUMNS.size())
                                : "SELECT COUNT(*) FROM (" + select + ")";
    Record count = connection.scalar(count_sql, params);
    result.total_count = count.is_number_integer() ? count.get<std::int64_t>() : 0;
    return result;
}

}  // namespace plovex
