#pragma once
// POST /api/documents/pdf: prints a document to a PDF under the documents folder.
#include <filesystem>
#include <optional>
#include <string>

#include "server/app_handler.hpp"

namespace plovex::routes {

Reply print_document(ApiCall& call);

// GET /api/documents/{id}/pdf: the same PDF as its bytes, for a browser tab (the session may come
// as the cookie). Session gate.
Reply document_pdf_file(ApiCall& call);

// A reply carrying a written file's bytes, shown in the browser under its own name.
Reply file_bytes_reply(const std::filesystem::path& file, const std::string& content_type);

}  // namespace plovex::routes
