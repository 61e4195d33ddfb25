#pragma once
// One page of a list: the list routes take `limit` and `offset`, and answer the total count of the
// list beside the page. Without a limit the whole list is answered, as before paging existed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/limits.hpp"
#include "database/connection.hpp"

namespace plovex {

struct Page {
    std::optional<std::int64_t> limit;  // none: every row
    std::int64_t offset = 0;
    // A column the list is sorted by first, checked by the route against the list's own columns;
    // empty for the list's own order, which then breaks ties.
    std::string sort_column;
    bool descending = false;
};

struct PagedRows {
    std::vector<Record> rows;
    std::optional<std::int64_t> total_count;  // only for a page
};

// A list's "SELECT * FROM t WHERE 1 = 1 ..." with the conditions of the filters that are set.
struct ListFilter {
    std::string select;
    Params params;
};

// The same, its rows already in the JSON text form: `rows` is the text of their array.
struct PagedText {
    std::string rows = "[]";
    std::optional<std::int64_t> total_count;  // only for a page
};

// Runs `select` (a SELECT with its WHERE, no ORDER BY) in `order_by` order, one page of it when the
// page has a limit, with the count of every row it selects.
PagedRows query_page(Connection& connection, const std::string& select, const Params& params,
                     const std::string& order_by, const Page& page);

// The same page written straight into text; `select` reads one table ("SELECT * FROM t ...").
PagedText query_page_text(Connection& connection, const std::string& select, const Params& params,
                          const std::string& order_by, const Page& page);

// The statements of a page: its rows, and the count of the list when the page has a limit.
struct PageStatements {
    std::string rows_sql;
    Params rows_params;
    std::string count_sql;  // empty without a limit
    Params count_params;
};
PageStatements page_statements(const std::string& select, const Params& params, const std::string& order_by,
                               const Page& page);
// The count of the whole list beside a page; nothing without a limit.
std::optional<std::int64_t> count_of_list(Connection& connection, const PageStatements& statements);

}  // namespace plovex
