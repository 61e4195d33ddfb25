#pragma once
// The printable A4 PDF of a customer document (tax invoice or quotation): header, customer and
// route panel, line items, totals with the amount in words, bank details, the verification QR
// code and the signature block, numbered pages, and the terms pages behind them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"
#include "database/print_profile.hpp"

namespace plovex {

// Writes the PDF of `doc` (a Document record) into a folder per customer under `output_dir` and
// answers the file's full path. The logo (WebP), the uploaded terms PDF and the signature image
// (PNG) are used when given and naming an existing regular file; a logo or signature that cannot
// be decoded is left out. An uploaded terms PDF that cannot be read is reported on standard output
// and replaced by the built-in terms. A draft is marked "DRAFT — not a tax invoice" across its
// pages and never carries the signature image. The customer folder is created first; the file is
// written once, at the end, under a temporary name renamed into place. When an issued document's
// earlier print under the same name holds other bytes, it is kept beside the new one as
// "NAME (earlier print N).pdf"; printing the same issued document again gives the same bytes.
// Errors (a total too large to spell, a folder or file that cannot be written) reach the caller.
std::filesystem::path generate_document_pdf(const Record& doc, const PrintProfile& profile,
                                            const std::filesystem::path& output_dir);

// The same, with the current settings and the given files.
std::filesystem::path generate_document_pdf(
    const Record& doc, const Record& settings, const std::filesystem::path& output_dir,
    const std::optional<std::filesystem::path>& logo_path = std::nullopt,
    const std::optional<std::filesystem::path>& terms_pdf_path = std::nullopt,
    const std::optional<std::filesystem::path>& signature_path = std::nullopt);

// Writes a customer's statement of account (the figures customer_statement gives) as an A4 PDF
// in the style of the documents, into the customer's folder under `output_dir`, as "Statement
// {from} to {to}.pdf" (replacing an earlier one of the same period), and answers its path.
std::filesystem::path generate_statement_pdf(const Record& statement, const PrintProfile& profile,
                                             const std::filesystem::path& output_dir);

// The text of the verification QR code: the verification address (the installation's unless
// another is given) with the document number,
// the grand total with two decimals, the issue time (or the document date) and the signature
// (or PENDING), unencoded.
std::string verification_payload(const Record& doc,
                                 const std::string& verify_base_url = installation::VERIFY_BASE_URL);

// A customer name made fit for a folder name: forbidden and control characters become spaces,
// white space runs become one space, trimmed, at most 80 characters; "Customer" when nothing is left.
std::string sanitize_folder(std::string_view name);

// A document number made fit for a file name: forbidden and control characters become "-", spaces
// and full stops trimmed, ".pdf" appended unless present (any case), at most 120 characters.
std::string sanitize_filename(std::string_view name);

}  // namespace plovex
