#include "database/paging.hpp"

#include <string_view>

#include "database/row_text.hpp"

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

PageStatements page_statements(const std::string& filtered_select, const Params& params,
                               const std::string& list_order, const Page& page) {
    std::string select = without_empty_filter(filtered_select);
    std::string order_by = list_order;
    if (!page.sort_column.empty())
        order_by = page.sort_column + (page.descending ? " DESC, " : " ASC, ") + list_order;
    PageStatements statements{select + " ORDER BY " + order_by, params, {}, params};
    if (!page.limit) return statements;
    statements.rows_sql += " LIMIT ? OFFSET ?";
    statements.rows_params.push_back(*page.limit);
    statements.rows_params.push_back(page.offset);
    // COUNT(*) over the same FROM and WHERE: counting the rows of "SELECT *" as a subquery reads
    // every column of every row, several times slower on a large table.
    constexpr std::string_view ALL_COLUMNS = "SELECT * ";
    statements.count_sql = select.rfind(ALL_COLUMNS, 0) == 0
                               ? "SELECT COUNT(*) " + select.substr(ALL_COLUMNS.size())
                               : "SELECT COUNT(*) FROM (" + select + ")";
    return statements;
}

std::optional<std::int64_t> count_of_list(Connection& connection, const PageStatements& statements) {
    if (statements.count_sql.empty()) return std::nullopt;
    Record count = connection.scalar(statements.count_sql, statements.count_params);
    return count.is_number_integer() ? count.get<std::int64_t>() : 0;
}

PagedRows query_page(Connection& connection, const std::string& select, const Params& params,
                     const std::string& list_order, const Page& page) {
    PageStatements statements = page_statements(select, params, list_order, page);
    PagedRows result;
    result.rows = connection.query(statements.rows_sql, statements.rows_params);
    result.total_count = count_of_list(connection, statements);
    return result;
}

PagedText query_page_text(Connection& connection, const std::string& select, const Params& params,
                          const std::string& list_order, const Page& page) {
    PageStatements statements = page_statements(select, params, list_order, page);
    PagedText result;
    std::string& out = result.rows;
    std::optional<ColumnKeys> keys;
    out = "[";
    connection.for_each_row(statements.rows_sql, statements.rows_params, [&](SQLite::Statement& row) {
        if (!keys)
            keys.emplace(row);
        else
            out += ", ";
        append_row_json(out, *keys, row);
    });
    out += ']';
    result.total_count = count_of_list(connection, statements);
    return result;
}

}  // namespace plovex
