// Printing a document: the PDF under the documents folder, opened with the desktop's viewer.
// An issued document prints from the snapshot kept when it was issued; a draft from the settings
// and files of the moment.
#include "server/routes/document_pdf.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/values.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "platform/platform.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {

namespace fs = std::filesystem;

namespace {

// The file name for a Content-Disposition header: an ASCII fallback and the UTF-8 name
// percent-encoded (RFC 6266), so that any customer's name survives.
std::string disposition(const std::string& filename) {
    std::string ascii;
    std::string encoded;
    static const char* HEX = "0123456789ABCDEF";
    for (unsigned char c : filename) {
        bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
        ascii += plain ? static_cast<char>(c) : '_';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 15];
        }
    }
    return "inline; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

}  // namespace

Reply file_bytes_reply(const fs::path& file, const std::string& content_type) {
    Reply reply;
    reply.file_bytes = read_whole(file);
    reply.content_type = content_type;
    reply.headers.emplace_back("Content-Disposition", disposition(file.filename().string()));
    return reply;
}

Reply document_pdf_file(ApiCall& call) {
    constexpr std::string_view prefix = "/api/documents/";
    const std::string& path = call.path;
    std::string id = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    std::optional<Record> doc = call.app.db->get_document_by_id(to_int_id(Record(id)));
    if (!doc) return error_reply(404, "Document not found");
    return failures_as_500(call, "Failed to generate PDF: ", [&](ApiCall& call) {
        // The same file as "Print PDF": an issued document from its snapshot, made if not there yet.
        PrintProfile profile = call.app.db->print_profile(*doc);
        fs::path pdf = generate_document_pdf(*doc, profile, call.app.folders.docs_dir);
        return file_bytes_reply(pdf, "application/pdf");
    });
}

Reply print_document(ApiCall& call) {
    const Record& doc_id = member(call.body, "doc_id");
    if (!is_filled(doc_id)) return error_reply(400, "Missing doc_id");
    // The conversion and the loading lie outside the route's error handling.
    std::optional<Record> doc = call.app.db->get_document_by_id(to_int_id(doc_id));
    if (!doc) return error_reply(404, "Document not found");
    return failures_as_500(call, "Failed to generate PDF: ", [&](ApiCall& call) {
        PrintProfile profile = call.app.db->print_profile(*doc);
        fs::path pdf = generate_document_pdf(*doc, profile, call.app.folders.docs_dir);
        // The browser asks for no viewer ("open": false) when it shows the PDF in a tab of its own.
        // A viewer that fails to start is no error.
        if (!call.app.headless && member(call.body, "open") != false) shell_open(pdf.string());
        std::string filename = pdf.filename().string();
        call.app.db->log_activity(call.username(), call.role(), "export_pdf",
                                  "Generated and opened PDF: " + filename);
        return ok_reply({{"pdf_path", pdf.string()}, {"filename", filename}});
    });
}

}  // namespace plovex::routes
