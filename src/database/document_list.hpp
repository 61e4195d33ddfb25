#pragma once
// The documents list: its filter, and a page of it written straight into the JSON text of the
// reply with what the list shows beside each document (its items, balances and conversion).
#include <string>

#include "database/connection.hpp"
#include "database/paging.hpp"

namespace plovex {

ListFilter document_filter(const std::string& doc_type, const std::string& status, const std::string& search);

// A page of documents as list_documents answers it, written as text: every stored column, then
// "items" (the stored items read as JSON), then the members attach_balances adds. Without
// `with_items`, a list screen's page: the same without "items_json" and "items".
PagedText document_page_text(Connection& c, PageStatements statements, bool with_items = true);

}  // namespace plovex
