// Receipts against invoices, credit notes and the outstanding bills (administrators only).
#include "database/receivables.hpp"

#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/values.hpp"
#include "excel_export/customer_statement.hpp"
#include "excel_export/outstanding_export.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "server/routes/document_pdf.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// Each of these four passes the body and the caller's name to the like-named function in plovex
// and returns its result under "receipt". Failures propagate to the failures_as_400 wrappers
// below.
Reply record_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::record_receipt(*call.app.db, call.body, call.username())}});
}

Reply allocate_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::allocate_receipt(*call.app.db, call.body, call.username())}});
}

Reply release_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::release_receipt(*call.app.db, call.body, call.username())}});
}

Reply cancel_receipt(ApiCall& call) {
    return ok_reply({{"receipt", plovex::cancel_receipt(*call.app.db, call.body, call.username())}});
}

// Unlike the receipt routes, this one also hands over the key vault, and the note comes back under
// "document".
Reply credit_note(ApiCall& call) {
    Record note = issue_credit_note(*call.app.db, *call.app.key_vault, call.body, call.username());
    return ok_reply({{"document", std::move(note)}});
}

// Carries the written file and its figures, so the JSON route and the download route can share
// write_statement.
struct WrittenStatement {
    std::filesystem::path file;
    Record figures;
};

// The statement of account as a PDF (the default) or a workbook, written into the customer's
// folder beside their documents.
WrittenStatement write_statement(ApiCall& call, const Record& request) {
    // The default applies only when "format" is absent. A null format reads as "" and is refused
    // on the next line, as is "PDF" in capitals.
    std::string format = text_or_default(request, "format", "pdf");
    if (format != "pdf" && format != "xlsx") throw ValidationError("format must be pdf or xlsx");
    // The figures come first, so a bad request fails before any file is made or any activity is
    // logged.
    Record figures = customer_statement(*call.app.db, request);
    std::filesystem::path written;
    if (format == "pdf") {
        // generate_statement_pdf chooses the file's place under docs_dir, and the print profile is
        // asked for with a DRAFT status.
        written = generate_statement_pdf(figures, call.app.db->print_profile(Record{{"status", "DRAFT"}}),
                                         call.app.folders.docs_dir);
    } else {
        // The workbook goes into a folder under docs_dir that sanitize_folder names from the
        // customer name. For from "A" and to "B" the file is "Statement A to B.xlsx".
        std::filesystem::path folder =
            call.app.folders.docs_dir / sanitize_folder(plain_text(figures["customer_name"]));
        written = folder /
                  ("Statement " + plain_text(figures["from"]) + " to " + plain_text(figures["to"]) + ".xlsx");
        // The workbook writer writes to the path that write_through_temporary hands it, not to
        // `written` directly.
        write_through_temporary(written, [&](const std::filesystem::path& file) {
            write_statement_xlsx(figures, file, workbook_grouping(call));
        });
    }
    // The activity is logged only after the file has been written; any throw above skips the
    // entry.
    call.app.db->log_activity(call.username(), call.role(), "customer_statement",
                              "Statement of account of " + plain_text(figures["customer_name"]) + " for " +
                                  plain_text(figures["from"]) + " to " + plain_text(figures["to"]) + " (" +
                                  format + ")");
    return {written, std::move(figures)};
}

Reply statement(ApiCall& call) {
    WrittenStatement written = write_statement(call, call.body);
    return ok_reply({{"path", written.file.string()},
                     {"file_name", written.file.filename().string()},
                     {"statement", std::move(written.figures)}});
}

// GET /api/customers/statement?customer_name=&from=&to=&format=: the same file, for a browser tab.
Reply statement_file(ApiCall& call) {
    // Only these four query keys are copied. An absent format stays absent, so the download
    // defaults to PDF just as the JSON route does.
    Record request = Record::object();
    for (const char* key : {"customer_name", "from", "to", "format"})
        if (call.query.count(key)) request[key] = call.query.at(key);
    WrittenStatement written = write_statement(call, request);
    // The content type follows the file's extension, which write_statement set from the format.
    return file_bytes_reply(written.file,
                            written.file.extension() == ".pdf"
                                ? "application/pdf"
                                : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

// GET /api/receivables and /api/payables; with format=csv or xlsx, the same as a file (every
// on-account line listed), kept under Exports.
Reply outstanding(ApiCall& call) {
    // One handler serves both paths. Any path other than exactly /api/receivables is answered as
    // payables.
    bool receivables = call.path == "/api/receivables";
    std::string format = query_value(call, "format");
    if (!format.empty() && format != "csv" && format != "xlsx")
        throw ValidationError("format must be csv or xlsx, or left out for the figures");
    // The figures reply passes 500 to receivables_as_of, and a file export passes the largest
    // size_t instead. payables_as_of takes no such count.
    std::size_t listed = format.empty() ? 500 : static_cast<std::size_t>(-1);
    Record report = receivables ? receivables_as_of(*call.app.db, query_value(call, "as_of"), listed)
                                : payables_as_of(*call.app.db, query_value(call, "as_of"));
    // Without a format, the figures are returned and no file is written.
    if (format.empty()) return ok_reply(std::move(report));
    std::filesystem::path folder = call.app.folders.docs_dir / "Exports";
    std::filesystem::create_directories(folder);
    // The name uses the report's own as_of, not the query's. When the report's as_of is X, the
    // file is Receivables_as_of_X.csv.
    std::filesystem::path file = folder / (std::string(receivables ? "Receivables" : "Payables") + "_as_of_" +
                                           plain_text(report["as_of"]) + "." + format);
    write_through_temporary(file, [&](const std::filesystem::path& written) {
        if (format == "csv")
            write_outstanding_csv(report, written);
        else
            write_outstanding_xlsx(report, written, workbook_grouping(call));
    });
    return file_bytes_reply(file, format == "csv"
                                      ? "text/csv; charset=utf-8"
                                      : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

}  // namespace

// Every wrapper below answers a thrown failure with 400 and its message, apart from storage
// faults, which answer_failure passes on.
Reply statement_download(ApiCall& call) {
    return failures_as_400(call, statement_file);
}

Reply statement_of_account(ApiCall& call) {
    return failures_as_400(call, statement);
}

Reply receipts(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        // An absent customer_name gives list_receipts an empty string.
        return ok_reply(
            {{"receipts", as_list(list_receipts(*call.app.db, query_value(call, "customer_name")))}});
    });
}

Reply outstanding_bills(ApiCall& call) {
    return failures_as_400(call, outstanding);
}

Reply add_receipt(ApiCall& call) {
    return failures_as_400(call, record_receipt);
}

Reply allocate_receipt_to_bills(ApiCall& call) {
    return failures_as_400(call, allocate_receipt);
}

Reply release_receipt_allocation(ApiCall& call) {
    return failures_as_400(call, release_receipt);
}

Reply cancel_receipt_record(ApiCall& call) {
    return failures_as_400(call, cancel_receipt);
}

Reply record_supplier_payment(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        return ok_reply({{"payment", record_payment(*call.app.db, call.body, call.username())}});
    });
}

Reply add_credit_note(ApiCall& call) {
    return failures_as_400(call, credit_note);
}

}  // namespace plovex::routes
