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

// Runs `select` (a SELECT with its WHERE, no ORDER BY) in `order_by` order, one page of it when the
// page has a limit, with the count of every row it selects.
PagedRows query_page(Connection& connection, const std::string& select, const Params& params,
                     const std::string& order_by, const Page& page);

}  // namespace plovex
