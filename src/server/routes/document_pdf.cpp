// Printing a document: the PDF under the documents folder, opened with the desktop's viewer.
#include "server/routes/document_pdf.hpp"

#include <filesystem>

#include "common/values.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "platform/platform.hpp"

namespace plovex::routes {
namespace {

namespace fs = std::filesystem;

// The file a setting names when it is set, else the default file; passed on only when it exists.
std::optional<fs::path> attachment(const Record& settings, const char* key, const fs::path& fallback) {
    const Record& value = member(settings, key);
    std::string chosen = value.is_null() ? "" : plain_text(value);
    fs::path file = chosen.empty() ? fallback : fs::path(chosen);
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
    return std::nullopt;
}

}  // namespace

std::optional<Reply> document_pdf(ApiCall& call) {
    if (call.path != "/api/documents/pdf") return std::nullopt;
    const Record& doc_id = member(call.body, "doc_id");
    if (!truthy(doc_id)) return error_reply(400, "Missing doc_id");
    // The conversion and the loading lie outside the route's error handling.
    std::optional<Record> doc = call.app.db->get_document_by_id(to_int_id(doc_id));
    if (!doc) return error_reply(404, "Document not found");
    Record settings = call.app.db->get_settings();
    try {
        const AppFolders& folders = call.app.folders;
        std::optional<fs::path> logo;
        std::error_code error;
        if (fs::is_regular_file(folders.root / "logo.webp", error)) logo = folders.root / "logo.webp";
        fs::path pdf = generate_document_pdf(
            *doc, settings, folders.docs_dir, logo,
            attachment(settings, "terms_pdf_path", folders.attachments_dir / "terms.pdf"),
            attachment(settings, "signature_path", folders.attachments_dir / "signature.png"));
        if (!call.app.headless) shell_open(pdf.string());  // a viewer that fails to start is no error
        std::string filename = pdf.filename().string();
        call.app.db->log_activity(call.username(), call.role(), "export_pdf",
                                  "Generated and opened PDF: " + filename);
        return ok_reply({{"pdf_path", pdf.string()}, {"filename", filename}});
    } catch (const std::exception& failure) {
        return error_reply(500, std::string("Failed to generate PDF: ") + failure.what());
    }
}

}  // namespace plovex::routes
