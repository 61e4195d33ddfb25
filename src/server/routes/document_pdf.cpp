// Printing a document: the PDF under the documents folder, opened with the desktop's viewer.
// An issued document prints from the snapshot kept when it was issued; a draft from the settings
// and files of the moment.
#include "server/routes/document_pdf.hpp"

#include <filesystem>

#include "common/values.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "platform/platform.hpp"

namespace plovex::routes {

namespace fs = std::filesystem;

std::optional<Reply> document_pdf(ApiCall& call) {
    if (call.path != "/api/documents/pdf") return std::nullopt;
    const Record& doc_id = member(call.body, "doc_id");
    if (!truthy(doc_id)) return error_reply(400, "Missing doc_id");
    // The conversion and the loading lie outside the route's error handling.
    std::optional<Record> doc = call.app.db->get_document_by_id(to_int_id(doc_id));
    if (!doc) return error_reply(404, "Document not found");
    try {
        PrintProfile profile = call.app.db->print_profile(*doc);
        fs::path pdf = generate_document_pdf(*doc, profile, call.app.folders.docs_dir);
        if (!call.app.headless) shell_open(pdf.string());  // a viewer that fails to start is no error
        std::string filename = pdf.filename().string();
        call.app.db->log_activity(call.username(), call.role(), "export_pdf",
                                  "Generated and opened PDF: " + filename);
        return ok_reply({{"pdf_path", pdf.string()}, {"filename", filename}});
    } catch (const std::exception& failure) {
        pass_on_storage_faults(failure);
        return error_reply(500, std::string("Failed to generate PDF: ") + failure.what());
    }
}

}  // namespace plovex::routes
