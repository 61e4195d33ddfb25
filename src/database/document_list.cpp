#include "database/document_list.hpp"

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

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

// The stored items as the "items" member: the stored text itself when it is JSON that
// to_json_text could have written (ASCII, within the nesting limit), as the stored form is;
// otherwise read and written again as the record form does, and "[]" when it cannot be read.
void append_items(std::string& out, const SQLite::Column& stored) {
    if (stored.getType() != SQLITE_TEXT) {
        out += "[]";
        return;
    }
    std::string_view text(stored.getText(), static_cast<std::size_t>(stored.getBytes()));
    bool ascii = true;
    for (char byte : text) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (ascii && !json_nesting_exceeds(text) && Record::accept(text.begin(), text.end())) {
        out += text;
        return;
    }
    std::optional<Record> items = parse_json_text(text);
    if (items)
        append_json(out, *items);
    else
        out += "[]";
}

// One listed document before its balances are known: its text with a gap where each balance
// column's value goes, and those columns as a record.
struct ListedDocument {
    std::string text;
    std::vector<std::size_t> gaps;
    std::string items;
    Record facts = Record::object();
};

ListedDocument listed_document(const ColumnKeys& keys, const std::vector<bool>& balance_column,
                               int items_column, const SQLite::Statement& row) {
    ListedDocument doc;
    doc.gaps.reserve(BALANCE_COLUMNS.size());
    doc.facts.get_ref<Record::object_t&>().reserve(BALANCE_COLUMNS.size() + 8);
    for (int i = 0; i < keys.count(); ++i) {
        if (i > 0) doc.text += ", ";
        doc.text += keys.key(i);
        SQLite::Column column = row.getColumn(i);
        if (balance_column[static_cast<std::size_t>(i)]) {
            doc.gaps.push_back(doc.text.size());
            append_member(doc.facts, keys.name(i), column_record(column));
            continue;
        }
        append_column_json(doc.text, column);
        if (i == items_column) append_items(doc.items, column);
    }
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
    out += ", \"items\": ";
    out += doc.items.empty() ? std::string_view("[]") : std::string_view(doc.items);
    for (std::size_t added = doc.gaps.size(); added < facts.size(); ++added) {
        out += ", ";
        append_json_string(out, fact(added).first);
        out += ": ";
        append_json(out, fact(added).second);
    }
    out += '}';
}

}  // namespace

PagedText document_page_text(Connection& c, const PageStatements& statements) {
    std::vector<ListedDocument> docs;
    std::optional<ColumnKeys> keys;
    std::vector<bool> balance_column;
    int items_column = -1;
    c.for_each_row(statements.rows_sql, statements.rows_params, [&](SQLite::Statement& row) {
        if (!keys) {
            keys.emplace(row);
            for (int i = 0; i < keys->count(); ++i)
                balance_column.push_back(is_balance_column(keys->name(i)));
            items_column = keys->index_of("items_json");
        }
        docs.push_back(listed_document(*keys, balance_column, items_column, row));
    });
    std::vector<Record> facts;
    facts.reserve(docs.size());
    for (auto& doc : docs) facts.push_back(std::move(doc.facts));
    attach_balances(c, facts);
    PagedText page;
    page.rows = "[";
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
