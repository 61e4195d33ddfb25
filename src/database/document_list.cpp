#include "database/document_list.hpp"

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/contract.hpp"
#include "common/json_append.hpp"
#include "database/receivables.hpp"
#include "database/row_text.hpp"

namespace plovex {

ListFilter document_filter(const std::string& doc_type, const std::string& status,
                           const std::string& search) {
    ListFilter filter{"SELECT * FROM documents WHERE 1 = 1", {}};
    if (!doc_type.empty()) {
        filter.select += " AND doc_type = ?";
        filter.params.push_back(doc_type);
    }
    if (!status.empty()) {
        filter.select += " AND status = ?";
        filter.params.push_back(status);
    }
    if (!search.empty()) {
        filter.select +=
            " AND (doc_number LIKE ? OR customer_name LIKE ? OR origin LIKE ? OR destination LIKE ?)";
        std::string pattern = "%" + search + "%";
        filter.params.insert(filter.params.end(), {pattern, pattern, pattern, pattern});
    }
    return filter;
}

namespace {

// The columns attach_balances reads (and may rewrite, as it does the due date). They are handed to
// it as a small record per document and written from that record; the others go straight from the
// row into the text.
constexpr std::array<std::string_view, 8> BALANCE_COLUMNS = {
    "id", "doc_type", "status", "against_doc_id", "source_doc_id", "total_amount", "due_date", "issued_at"};

bool is_balance_column(std::string_view name) {
    for (auto column : BALANCE_COLUMNS)
        if (column == name) return true;
    return false;
}

// SQLite checks the stored items while it reads the row, far faster than a check here. Its
// json_valid accepts only standard JSON before 3.42 and, with no second argument, from 3.45 on;
// in between it also accepts JSON5, so there the check is left to the reader below (NULL).
std::string items_check_column() {
    int version = sqlite3_libversion_number();
    bool standard_only = version < 3042000 || version >= 3045000;
    return standard_only ? "json_valid(items_json)" : "NULL";
}

// The stored items as the "items" member: the stored text itself when it is JSON (`checked`: what
// SQLite found, or NULL when it did not look) that to_json_text could have written (ASCII, within
// the nesting limit), as the stored form is; otherwise read and written again as the record form
// does, and "[]" when it cannot be read.
void append_items(std::string& out, const SQLite::Column& stored, const SQLite::Column& checked) {
    if (stored.getType() != SQLITE_TEXT) {
        out += "[]";
        return;
    }
    std::string_view text(stored.getText(), static_cast<std::size_t>(stored.getBytes()));
    bool ascii = true;
    for (char byte : text) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    auto is_json = [&] {
        return checked.getType() == SQLITE_INTEGER ? checked.getInt64() == 1
                                                   : Record::accept(text.begin(), text.end());
    };
    if (ascii && !json_nesting_exceeds(text) && is_json()) {
        out += text;
        return;
    }
    std::optional<Record> items = parse_json_text(text);
    if (items)
        append_json(out, *items);
    else
        out += "[]";
}

// Room for a document's text without growing it: its columns come to about 1.5 KB.
constexpr std::size_t ROW_TEXT_ROOM = 2048;

// One listed document before its balances are known: its text with a gap where each balance
// column's value goes, and those columns as a record.
struct ListedDocument {
    std::string text;
    std::vector<std::size_t> gaps;
    std::string items;
    Record facts = Record::object();
};

// Where the page's columns go: the balance columns to attach_balances, the stored items also to
// "items" (a page without items leaves both out), the items' check (the last column) nowhere.
struct PageColumns {
    PageColumns(const SQLite::Statement& row, bool with_items)
        : keys(row), items(keys.index_of("items_json")), with_items(with_items) {
        for (int i = 0; i < keys.count(); ++i) balance.push_back(is_balance_column(keys.name(i)));
        members = with_items ? keys.count() - 1 : keys.count();
    }
    bool is_member(int column) const { return with_items || column != items; }

    ColumnKeys keys;
    std::vector<bool> balance;
    int items = -1;
    int members = 0;
    bool with_items = true;
};

ListedDocument listed_document(const PageColumns& columns, const SQLite::Statement& row) {
    ListedDocument doc;
    doc.text.reserve(ROW_TEXT_ROOM);
    doc.gaps.reserve(BALANCE_COLUMNS.size());
    doc.facts.get_ref<Record::object_t&>().reserve(BALANCE_COLUMNS.size() + 8);
    bool first = true;
    for (int i = 0; i < columns.members; ++i) {
        if (!columns.is_member(i)) continue;
        if (!first) doc.text += ", ";
        first = false;
        doc.text += columns.keys.key(i);
        SQLite::Column column = row.getColumn(i);
        if (columns.balance[static_cast<std::size_t>(i)]) {
            doc.gaps.push_back(doc.text.size());
            append_member(doc.facts, columns.keys.name(i), column_record(column));
            continue;
        }
        append_column_json(doc.text, column);
        if (i == columns.items) append_items(doc.items, column, row.getColumn(columns.members));
    }
    if (columns.with_items && doc.items.empty()) doc.items = "[]";
    return doc;
}

// The document whole: its columns with the balance columns as attach_balances left them, its
// items, then what attach_balances added.
void append_document(std::string& out, const ListedDocument& doc) {
    // The members in their order: the balance columns first, then what attach_balances added.
    const auto& facts = doc.facts.get_ref<const Record::object_t&>();
    auto fact = [&](std::size_t i) -> const auto& {
        return *(facts.begin() + static_cast<std::ptrdiff_t>(i));
    };
    out += '{';
    std::size_t written = 0;
    for (std::size_t gap = 0; gap < doc.gaps.size(); ++gap) {
        out.append(doc.text, written, doc.gaps[gap] - written);
        append_json(out, fact(gap).second);
        written = doc.gaps[gap];
    }
    out.append(doc.text, written);
    if (!doc.items.empty()) {
        out += ", \"items\": ";
        out += doc.items;
    }
    for (std::size_t added = doc.gaps.size(); added < facts.size(); ++added) {
        out += ", ";
        append_json_string(out, fact(added).first);
        out += ": ";
        append_json(out, fact(added).second);
    }
    out += '}';
}

}  // namespace

PagedText document_page_text(Connection& c, PageStatements statements, bool with_items) {
    if (with_items) {
        constexpr std::string_view ALL_COLUMNS = "SELECT *";
        PLOVEX_ASSERT(statements.rows_sql.starts_with(ALL_COLUMNS),
                      "the page reads every column of documents");
        statements.rows_sql.replace(0, ALL_COLUMNS.size(),
                                    std::string(ALL_COLUMNS) + ", " + items_check_column());
    }
    std::vector<ListedDocument> docs;
    std::optional<PageColumns> columns;
    c.for_each_row(statements.rows_sql, statements.rows_params, [&](SQLite::Statement& row) {
        if (!columns) columns.emplace(row, with_items);
        docs.push_back(listed_document(*columns, row));
    });
    std::vector<Record> facts;
    facts.reserve(docs.size());
    for (auto& doc : docs) facts.push_back(std::move(doc.facts));
    attach_balances(c, facts);
    PagedText page;
    std::size_t room = 2;
    for (const auto& doc : docs) room += doc.text.size() + doc.items.size() + 512;
    page.rows.clear();
    page.rows.reserve(room);
    page.rows += '[';
    for (std::size_t i = 0; i < docs.size(); ++i) {
        if (i > 0) page.rows += ", ";
        docs[i].facts = std::move(facts[i]);
        append_document(page.rows, docs[i]);
    }
    page.rows += ']';
    page.total_count = count_of_list(c, statements);
    return page;
}

}  // namespace plovex
