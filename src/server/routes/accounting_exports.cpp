// Exchange and export routes: Tally XML, CSV and Excel statements, and the management workbooks.
#include <filesystem>
#include <fstream>

#include "accounting/accounting_manager.hpp"
#include "accounting/gst_returns.hpp"
#include "accounting/import_progress.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/values.hpp"
#include "excel_export/accounting_statements.hpp"
#include "excel_export/gst_returns_export.hpp"
#include "excel_export/management_reports.hpp"
#include "platform/platform.hpp"
#include "server/routes/document_pdf.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace fs = std::filesystem;
namespace {

// Report names the CSV export accepts; any other type is refused with 400 before a checkpoint is
// made or a file is written.
constexpr const char* CSV_TYPES[] = {"daybook", "trial_balance", "receivables_aging", "payables_aging"};
// Report names the Excel export accepts, checked before the ledger checkpoint.
constexpr const char* EXCEL_TYPES[] = {"trial_balance", "pnl", "balance_sheet"};

// A linear search over a fixed array of names; its size is deduced from the array reference, so
// both lists share this one helper.
template <std::size_t N>
bool listed(const std::string& type, const char* const (&types)[N]) {
    for (const char* known : types)
        if (type == known) return true;
    return false;
}

fs::path exports_folder(const ApiCall& call) {
    fs::path folder = call.app.folders.docs_dir / "Exports";
    // Called on every export; an existing folder is accepted, and any other filesystem failure
    // throws.
    fs::create_directories(folder);
    return folder;
}

// Every export of the books signs the ledger's head first; a failure to do so is reported on the
// console and never stops the export.
void checkpoint_export(const ApiCall& call) {
    record_checkpoint_or_report(*call.app.db, *call.app.key_vault, "export");
}

Reply file_reply(const fs::path& file) {
    return ok_reply({{"file_path", file.string()}, {"filename", file.filename().string()}});
}

// Tally files are written with CR LF line ends; the reply keeps the text as made.
Reply tally_file(ApiCall& call, const std::string& xml, const std::string& kind) {
    fs::path file = exports_folder(call) / ("Tally_" + kind + "_" + local_stamp() + ".xml");
    std::string crlf;
    // Reserves room for about one extra CR per 16 characters; this is only a capacity hint, and
    // more newlines simply grow the string.
    crlf.reserve(xml.size() + xml.size() / 16);
    for (char c : xml) {
        // Each LF gets a CR in front of it, so "a\nb" is written as "a\r\nb".
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file_whole(file, crlf);
    Reply reply = file_reply(file);
    reply.payload["xml"] = xml;
    return reply;
}

void open_unless_headless(const ApiCall& call, const fs::path& file) {
    // In headless mode the file is only written and reported, never opened in the desktop shell.
    if (!call.app.headless) shell_open(file.string());
}

}  // namespace

Reply export_accounting_excel(ApiCall& call) {
    // A missing type means trial_balance; an explicit null becomes empty text and so fails the
    // list check.
    std::string type = text_or_default(call.body, "type", "trial_balance");
    if (!listed(type, EXCEL_TYPES)) return error_reply(400, "Unknown report type: " + type);
    // The checkpoint is taken before and outside failures_as_500, so it is recorded even when the
    // export then fails.
    checkpoint_export(call);
    return failures_as_500(call, "Accounting Excel export failed: ", [&](ApiCall& call) {
        fs::path file = exports_folder(call) / ("Plovex_" + type + "_" + local_stamp() + ".xlsx");
        // The exporter writes to the pending path that write_through_temporary hands it, not to
        // the final file name.
        write_through_temporary(file, [&](const fs::path& pending) {
            export_excel_accounting_statement(*call.app.accounting, type, pending.string());
        });
        open_unless_headless(call, file);
        call.app.db->log_activity(call.username(), call.role(), "export_excel_accounting",
                                  "Exported " + type + " to Excel: " + file.filename().string());
        return file_reply(file);
    });
}

Reply import_tally_xml(ApiCall& call) {
    // Import failures become a 400, and the manager's result object is the whole reply body; its
    // imported_ledgers and imported_vouchers counts also go into the log line.
    return failures_as_400(call, [](ApiCall& call) {
        // Anything but a text counts as no content, which the import refuses with its own message.
        const Record& content = member(call.body, "xml_content");
        Record result = call.app.accounting->import_tally_xml(
            content.is_string() ? content.get<std::string>() : "", call.username());
        call.app.db->log_activity(call.username(), call.role(), "import_tally_xml",
                                  "Imported " + plain_text(result["imported_ledgers"]) + " ledgers and " +
                                      plain_text(result["imported_vouchers"]) + " vouchers");
        return Reply{200, result};
    });
}

Reply management_report(ApiCall& call) {
    // type defaults to Annual, and the current local year is the default for every branch below.
    std::string type = text_or_default(call.body, "type", "Annual");
    int year = local_year(now_utc());
    if (type != "Annual" && type != "JobProfitability" && type != "GSTSchedule")
        return error_reply(400, "Unknown report type: " + type);
    return failures_as_500(call, "Excel export failed: ", [&](ApiCall& call) {
        Database& db = *call.app.db;
        const fs::path& docs = call.app.folders.docs_dir;
        std::string path;
        // A financial_year member takes precedence over year: an integer is the starting year, and
        // text such as 2026-27 is parsed by financial_year_start.
        if (type == "Annual" && call.body.is_object() && call.body.contains("financial_year")) {
            const Record& given = call.body["financial_year"];
            std::optional<int> start = given.is_number_integer()
                                           ? std::optional<int>(given.get<int>())
                                           : financial_year_start(plain_text(given), true);
            // Start years outside 1900 to 9998 are refused, which keeps the following year at most
            // 9999.
            if (!start || *start < 1900 || *start > 9998)
                return error_reply(
                    400, "The financial year must be written like 2026-27 (April 2026 to March 2027)");
            path = create_annual_report(*start, db, docs, true);
        } else if (type == "Annual") {
            const Record& given = member(call.body, "year");
            // Without a year member the current year is used; a year member that is present, even
            // as null, goes through to_int_id.
            bool absent = !call.body.is_object() || !call.body.contains("year");
            path = create_annual_report(absent ? year : static_cast<int>(to_int_id(given)), db, docs);
        } else if (type == "JobProfitability") {
            // The dates default to the whole current calendar year, for example 2026-01-01 to
            // 2026-12-31 when the year is 2026.
            path = create_job_profitability_report(
                text_or_default(call.body, "start_date", std::to_string(year) + "-01-01"),
                text_or_default(call.body, "end_date", std::to_string(year) + "-12-31"), db, docs);
        } else {
            // The GST schedule's period defaults to the current year as text.
            path = create_gst_schedule_report(text_or_default(call.body, "period", std::to_string(year)), db,
                                              docs);
        }
        fs::path file = path;
        open_unless_headless(call, file);
        call.app.db->log_activity(call.username(), call.role(), "export_excel",
                                  "Generated Excel report: " + file.filename().string());
        return file_reply(file);
    });
}

namespace {

ReturnPeriod requested_period(const ApiCall& call, const Record& values) {
    // Each value comes from the body when the body holds its key, and otherwise from the query
    // string; passing an empty Record makes every lookup use the query.
    auto value = [&](const char* key) {
        if (values.is_object() && values.contains(key)) return plain_text(values[key]);
        return query_value(call, key);
    };
    return return_period(value("period"), value("from"), value("to"));
}

// POST /api/gst/gstr1/export: the file goes under Exports as "GSTR1_<fp>.json" (for example
// GSTR1_112026.json), and only when nothing in it would be turned back by the portal.
Reply gstr1_export(ApiCall& call) {
    // gstr1_return both builds the file content and lists its problems; any problem stops the
    // export before anything is written or marked as filed.
    Record made = gstr1_return(*call.app.db, requested_period(call, call.body));
    if (!made["problems"].empty()) {
        std::string reasons;
        // Each problem becomes one line of the message, so the caller sees all of them, not just
        // the first.
        for (const auto& problem : made["problems"]) reasons += "\n- " + problem.get<std::string>();
        throw ValidationError("The GSTR-1 file was not written, because the portal would turn it back:" +
                              reasons);
    }
    fs::path file = exports_folder(call) / ("GSTR1_" + made["period"]["fp"].get<std::string>() + ".json");
    write_file_whole(file, to_json_text(made["gstr1"]));
    // The period is read again from the body and the query, and documents in it are marked as
    // filed under the label "GSTR-1 <fp>" only after the file has been written.
    mark_documents_filed(*call.app.db, requested_period(call, call.body),
                         "GSTR-1 " + made["period"]["fp"].get<std::string>());
    Reply reply = file_reply(file);
    // The file reply also carries the return's totals.
    reply.payload["totals"] = made["totals"];
    return reply;
}

}  // namespace

Reply tally_import_status(ApiCall&) {
    // A snapshot of the Tally import's counters, answered to the progress route for polling.
    ImportProgress progress = tally_import_progress();
    return ok_reply({{"running", progress.running},
                     {"vouchers_done", progress.vouchers_done},
                     {"vouchers_total", progress.vouchers_total}});
}

Reply gstr3b_report(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        // The period comes from the query alone, since an empty Record is passed for the body.
        Record made = gstr3b_return(*call.app.db, requested_period(call, Record()));
        std::string format = query_value(call, "format");
        // Without a format the figures are answered as JSON; otherwise only xlsx is accepted, and
        // then the workbook's bytes are sent instead of a path.
        if (format.empty()) return ok_reply(std::move(made));
        if (format != "xlsx") throw ValidationError("format must be xlsx, or left out for the figures");
        fs::path file =
            exports_folder(call) / ("GSTR3B_" + made["period"]["fp"].get<std::string>() + ".xlsx");
        write_through_temporary(file, [&](const fs::path& pending) {
            write_gstr3b_xlsx(made, pending, workbook_grouping(call));
        });
        return file_bytes_reply(file, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
}

Reply gstr1_report(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        return ok_reply(gstr1_return(*call.app.db, requested_period(call, Record())));
    });
}

Reply export_gstr1(ApiCall& call) {
    return failures_as_400(call, gstr1_export);
}

Reply export_tally_masters(ApiCall& call) {
    AccountingManager& books = *call.app.accounting;
    // The checkpoint comes first, then the masters XML is built and written with CR LF line ends.
    checkpoint_export(call);
    return tally_file(call, books.export_tally_xml_masters(), "Masters");
}

Reply export_tally_vouchers(ApiCall& call) {
    AccountingManager& books = *call.app.accounting;
    checkpoint_export(call);
    // The vouchers exported are bounded by start_date and end_date from the query.
    return tally_file(
        call, books.export_tally_xml_vouchers(query_value(call, "start_date"), query_value(call, "end_date")),
        "Vouchers");
}

Reply export_accounting_csv(ApiCall& call) {
    AccountingManager& books = *call.app.accounting;
    // type defaults to daybook and, unlike in the Excel export, is read from the query string, not
    // the body.
    std::string type = query_value(call, "type", "daybook");
    if (!listed(type, CSV_TYPES)) return error_reply(400, "Unknown report type: " + type);
    checkpoint_export(call);
    fs::path file = exports_folder(call) / ("Plovex_" + type + "_" + local_stamp() + ".csv");
    write_through_temporary(
        file, [&](const fs::path& pending) { export_csv_report(books, type, pending.string()); });
    // Unlike the Excel export, the CSV file is not opened in the shell, not logged, and not
    // wrapped in failures_as_500.
    return file_reply(file);
}

}  // namespace plovex::routes
