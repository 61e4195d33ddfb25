#pragma once
// POST /api/documents/pdf: prints a document to a PDF under the documents folder.
#include <optional>

#include "server/app_handler.hpp"

namespace plovex::routes {

// Answers nothing for any other path. Session gate.
std::optional<Reply> document_pdf(ApiCall& call);

}  // namespace plovex::routes
