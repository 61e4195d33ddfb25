#pragma once
// The uploaded terms-and-conditions PDF, opened once and appended unchanged behind a document.
// qpdf's types stay inside terms_pdf.cpp (its headers are built as C++17, see CMakeLists.txt).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace plovex {

struct OpenTermsPdf;

// The terms file opened; nothing when it has no pages or cannot be read (error then says why,
// and stays empty for a readable file without pages).
std::shared_ptr<const OpenTermsPdf> open_terms_pdf(const std::filesystem::path& file, std::string& error);

// The document's pages followed by the terms pages; nothing (with error) when they cannot be copied.
std::optional<std::string> append_terms_pdf(const std::string& document, const OpenTermsPdf& terms,
                                            std::string& error);

}  // namespace plovex
