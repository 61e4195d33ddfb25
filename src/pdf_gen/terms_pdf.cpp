/*
 * Opens the terms PDF once with qpdf and later copies its pages behind a generated document held
 * in memory. open_terms_pdf parses the file into a shared, read-only OpenTermsPdf, and
 * append_terms_pdf reads from it on each call. Both functions catch every std::exception and
 * return an empty result with the exception text in error.
 */
#include "pdf_gen/terms_pdf.hpp"

// qpdf without its old PointerHolder type: std::shared_ptr throughout.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vector>

namespace plovex {

// The page helpers are handles into pdf, so pdf is held here as long as the pages are used; shared
// ownership lets many appends reuse one parse.
struct OpenTermsPdf {
    std::shared_ptr<QPDF> pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

std::shared_ptr<const OpenTermsPdf> open_terms_pdf(const std::filesystem::path& file, std::string& error) {
    // Cleared first, so a readable file without pages returns nullptr with error empty.
    error.clear();
    try {
        auto terms = std::make_shared<OpenTermsPdf>();
        terms->pdf = std::make_shared<QPDF>();
        terms->pdf->setSuppressWarnings(true);
        terms->pdf->processFile(file.c_str());
        terms->pages = QPDFPageDocumentHelper(*terms->pdf).getAllPages();
        if (terms->pages.empty()) return nullptr;
        return terms;
    } catch (const std::exception& failure) {
        error = failure.what();
        return nullptr;
    }
}

std::optional<std::string> append_terms_pdf(const std::string& document, const OpenTermsPdf& terms,
                                            std::string& error) {
    try {
        QPDF output;
        output.setSuppressWarnings(true);
        output.processMemoryFile("document.pdf", document.data(), document.size());
        QPDFPageDocumentHelper pages(output);
        // With false, each page is added at the end; pages from another QPDF are copied into
        // output, so terms stays unchanged for the next call.
        for (const QPDFPageObjectHelper& page : terms.pages) pages.addPage(page, false);
        QPDFWriter writer(output);
        writer.setOutputMemory();
        // The file identifier follows from the content, so the same document gives the same bytes.
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        // Copies the writer's buffer into the returned string; the Buffer goes away with its last
        // shared pointer when this returns.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& failure) {
        error = failure.what();
        return std::nullopt;
    }
}

}  // namespace plovex
