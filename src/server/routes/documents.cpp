// Customers, settings, inventory, uploads and the document lifecycle.
#include <fstream>
#include <regex>

#include "accounting/einvoice.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/field_limits.hpp"
#include "common/files.hpp"
#include "common/gstin.hpp"
#include "common/number_pattern.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/verification.hpp"
#include "pdf_gen/document_pdf.hpp"
#include "pdf_gen/images.hpp"
#include "pdf_gen/terms_pdf.hpp"
#include "server/routes/base64.hpp"
#include "server/routes/document_pdf.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// The settings an employee's show_settings reply carries; every other stored setting is withheld
// from that role.
constexpr const char* EMPLOYEE_SETTING_KEYS[] = {
    "company_legal_name", "company_brand",   "company_website", "company_email", "company_phones",
    "company_address",    "company_gstin",   "company_pan",     "company_state", "company_bank_details",
    "sac_list",           "service_catalog", "origin_cities",   "destinations"};

// An exact match on the role text: only "admin" passes. It gates cost edits on drafts and
// reassigning recycled numbers, and it is what issuing, reissuing and the dashboard are told.
bool is_admin(const ApiCall& call) {
    return call.role() == "admin";
}

// Employees never see what a job costs.
Record redacted(Record doc, const ApiCall& call) {
    // Only the role "employee" is stripped, and every other role gets the record unchanged. The
    // record arrives by value, so the caller's copy keeps its costs.
    if (call.role() != "employee") return doc;
    doc.erase("cost_amount");
    // items_json is dropped whole rather than filtered, so an employee's record carries line items
    // only under "items".
    doc.erase("items_json");
    // Each object among the items loses its "cost"; a non-array "items" or a non-object entry is
    // left as it is.
    if (doc.contains("items") && doc["items"].is_array())
        for (auto& item : doc["items"])
            if (item.is_object()) item.erase("cost");
    return doc;
}

// Every single-document reply in this file comes through here and so through redacted.
Reply document_reply(const Record& doc, const ApiCall& call) {
    return ok_reply({{"document", redacted(doc, call)}});
}

// Returns the 400 reply to send when doc_id is not filled, or nothing to go on. The check runs
// before the error wrapper, so this fixed message is what the caller sees.
std::optional<Reply> missing_doc_id(const ApiCall& call) {
    if (!is_filled(member(call.body, "doc_id"))) return error_reply(400, "Missing doc_id");
    return std::nullopt;
}

Reply save_customer(ApiCall& call) {
    Record customer = call.app.db->save_customer(call.body);
    call.app.db->log_activity(call.username(), call.role(), "save_customer",
                              "Saved customer " + plain_text(customer["name"]));
    // The GSTIN warnings come from the body as sent, not from the stored customer, and they do not
    // stop the save.
    return ok_reply(
        {{"customer", customer},
         {"warnings", gstin_warnings_record(member(call.body, "gstin"), member(call.body, "state"))}});
}

Reply save_draft(ApiCall& call) {
    // A body that is not an object becomes an empty one, so the erase below and save_draft always
    // get an object.
    Record body = call.body.is_object() ? call.body : Record::object();
    // Only an admin's cost_amount reaches save_draft; for anyone else the member is removed before
    // saving.
    if (!is_admin(call)) body.erase("cost_amount");
    auto doc = call.app.db->save_draft(body, call.username());
    // No document back is reported as a ValidationError, which store_draft's failures_as_400
    // wrapper handles.
    if (!doc) throw ValidationError("Document not found");
    call.app.db->log_activity(call.username(), call.role(), "save_draft",
                              "Saved draft document ID " + plain_text((*doc)["id"]));
    return document_reply(*doc, call);
}

}  // namespace

Reply issue_document(ApiCall& call) {
    if (auto missing = missing_doc_id(call)) return *missing;
    const Record& reassign = member(call.body, "reassign_recycled_num");
    // Checked before the wrapper, so a non-admin gets 403 rather than a 400. The reassign value is
    // then read by reference inside the lambda, from the same body.
    if (is_filled(reassign) && !is_admin(call))
        return error_reply(403, "Only an administrator may reassign a recycled document number.");
    return failures_as_400(call, [&](ApiCall& call) {
        std::int64_t doc_id = to_int_id(member(call.body, "doc_id"));
        std::optional<std::string> number;
        // A filled reassign value goes on as its plain text; an absent or false-like one leaves
        // number empty.
        if (is_filled(reassign)) number = plain_text(reassign);
        Record doc =
            call.app.db->issue_document(doc_id, *call.app.key_vault, call.username(), number, is_admin(call));
        return document_reply(doc, call);
    });
}

Reply cancel_document(ApiCall& call) {
    if (auto missing = missing_doc_id(call)) return *missing;
    return failures_as_400(call, [](ApiCall& call) {
        std::int64_t doc_id = to_int_id(member(call.body, "doc_id"));
        // Cancelling passes the role rather than an admin flag; the wrapper takes any failure it
        // throws.
        return document_reply(call.app.db->cancel_document(doc_id, call.username(), call.role()), call);
    });
}

Reply reissue_document(ApiCall& call) {
    if (auto missing = missing_doc_id(call)) return *missing;
    return failures_as_400(call, [](ApiCall& call) {
        std::int64_t doc_id = to_int_id(member(call.body, "doc_id"));
        // Reissuing, like issuing, takes the key vault and the admin flag.
        return document_reply(
            call.app.db->reissue_document(doc_id, *call.app.key_vault, call.username(), is_admin(call)),
            call);
    });
}

Reply show_settings(ApiCall& call) {
    Record all = call.app.db->get_settings();
    // Every role but "employee" sees all settings. Employees get the listed keys only, each
    // missing one present as null.
    if (call.role() != "employee") return ok_reply({{"settings", all}});
    Record visible = Record::object();
    for (const char* key : EMPLOYEE_SETTING_KEYS) visible[key] = all.contains(key) ? all[key] : Record();
    return ok_reply({{"settings", visible}});
}

namespace {

// An example number of an invoice number pattern and year form, with what GST rules would say of
// such numbers. Throws ValidationError for a pattern or year form that cannot be used.
Record number_example(const std::string& pattern_text, const std::string& year_form) {
    // An empty year form is let through; only a non-empty form other than the two known ones is
    // refused.
    if (!year_form.empty() && year_form != CALENDAR_YEAR_FORM && year_form != FINANCIAL_YEAR_FORM)
        throw ValidationError(
            "The year in numbers is written as the calendar year (calendar) or the financial "
            "year (financial)");
    NumberPattern pattern(pattern_text);
    // The example uses the prefix "KAV", sequence 1 and the year of today's local date in the
    // chosen form, so the preview follows the date.
    std::string example = pattern.render("KAV", 1, number_year_text(local_date_text(now_utc()), year_form));
    Record warnings = Record::array();
    // The warnings judge the rendered example, not the pattern text.
    for (auto& warning : number_pattern_warnings(example)) warnings.push_back(std::move(warning));
    return Record{{"pattern", pattern.text()}, {"example", example}, {"warnings", std::move(warnings)}};
}

// GET /api/settings/number-example?pattern=…&year_form=…: what Settings shows as the pattern is typed.
Reply number_example_reply(ApiCall& call) {
    return ok_reply(number_example(query_value(call, "pattern"), query_value(call, "year_form")));
}

Reply update_settings(ApiCall& call) {
    if (!call.body.is_object()) throw ValidationError("Settings must be sent as a JSON object");
    // A pattern that cannot number invoices is refused before anything is stored.
    Record current = call.app.db->get_settings();
    // A member present in the body wins even when it is not text. For example,
    // {"number_year_form": 5} yields "", which passes as an empty form, while an absent member
    // falls back to the stored setting.
    auto given_or_stored = [&](const char* key) {
        const Record& value = call.body.contains(key) ? call.body[key] : member(current, key);
        return value.is_string() ? trim(value.get<std::string>()) : std::string();
    };
    // Runs before update_settings, so a pattern or year form that throws leaves every setting as
    // it was.
    Record numbers =
        number_example(given_or_stored("invoice_number_pattern"), given_or_stored("number_year_form"));
    call.app.db->update_settings(call.body);
    // Read back after storing, so the warnings below judge the merged settings, including members
    // this body did not send.
    Record settings = call.app.db->get_settings();
    call.app.db->log_activity(call.username(), call.role(), "update_settings", "Updated company settings.");
    Record warnings =
        gstin_warnings_record(member(settings, "company_gstin"), member(settings, "company_state"));
    const Record& upi = member(settings, "company_upi_id");
    // Only a non-blank UPI ID that fails looks_like_upi_id warns; the settings are stored either
    // way.
    if (upi.is_string() && !trim(upi.get<std::string>()).empty() &&
        !looks_like_upi_id(trim(upi.get<std::string>())))
        warnings.push_back("UPI ID " + trim(upi.get<std::string>()) +
                           " should look like name@bank (for example plovex@okhdfcbank): invoices print no "
                           "payment QR until it does");
    const Record& site = member(settings, "verify_base_url");
    // A blank address gives no warning; a non-blank one that verify_site_address refuses is stored
    // but warned about.
    if (site.is_string() && !trim(site.get<std::string>()).empty() && !verify_site_address(site))
        warnings.push_back("Verification site address " + trim(site.get<std::string>()) +
                           " should be a web address such as https://www.example.in: new QR codes keep the "
                           "built-in address until it is");
    return ok_reply(
        {{"settings", settings}, {"warnings", std::move(warnings)}, {"numbers", std::move(numbers)}});
}

Reply add_inventory(ApiCall& call) {
    Record item = call.app.db->add_inventory(call.body);
    call.app.db->log_activity(call.username(), call.role(), "add_inventory",
                              "Added inventory item " + plain_text(item["name"]));
    return ok_reply({{"item", item}});
}

// Uploads are checked before they replace anything: a file the print could not use is refused
// now, with the reason, instead of being dropped silently from every page printed later.
std::optional<std::string> unusable_signature(const std::string& bytes) {
    // The signature is judged in memory: decoding the bytes as PNG is the whole check.
    if (pdf_layout::decode_png(bytes)) return std::nullopt;
    return "The signature file is not a PNG image that can be read (it may be damaged or of another "
           "kind). Save the signature as a PNG image and upload it again.";
}

// The company's logo for documents: a PNG or a WebP image, checked by decoding it.
Reply upload_logo(ApiCall& call) {
    const Record& data = member(call.body, "data");
    if (!data.is_string() || data.get<std::string>().empty())
        return error_reply(400, "No file data received");
    // Built once; it strips a leading data URL header, so plain base64 and data URLs are both
    // accepted. A decoding error thrown here reaches store_logo's failures_as_400.
    static const std::regex data_url_prefix("^data:[^;]+;base64,");
    std::string bytes = decode_base64_lenient(std::regex_replace(data.get<std::string>(), data_url_prefix, "",
                                                                 std::regex_constants::format_first_only));
    // Bytes starting with the PNG signature are taken as PNG; anything else is tried as WebP.
    bool png = bytes.rfind("\x89PNG", 0) == 0;
    std::filesystem::path folder = call.app.folders.attachments_dir;
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / (png ? "logo.png" : "logo.webp");
    // The upload is written beside the live logo and loaded from there, so an unreadable file is
    // removed and the current logo stays in place.
    std::filesystem::path checked = file.string() + ".checking";
    write_file_whole(checked, bytes);
    bool readable = png ? static_cast<bool>(pdf_layout::load_png(checked))
                        : static_cast<bool>(pdf_layout::load_webp(checked));
    std::error_code ignored;
    if (!readable) {
        std::filesystem::remove(checked, ignored);
        return error_reply(400,
                           "The logo is not a PNG or WebP image that can be read (it may be damaged or of "
                           "another kind). Save it as PNG and upload it again.");
    }
    // Only a readable file replaces the logo. The other format's file is then removed, so one logo
    // remains and logo_path points at it.
    std::filesystem::rename(checked, file);
    std::filesystem::remove(folder / (png ? "logo.webp" : "logo.png"), ignored);
    call.app.db->update_settings(Record{{"logo_path", file.string()}});
    call.app.db->log_activity(call.username(), call.role(), "upload_logo", "Uploaded the company logo.");
    return ok_reply({{"message", "Logo uploaded."}});
}

Reply complete_setup(ApiCall& call) {
    Record reply = call.app.db->complete_setup(call.body);
    call.app.db->log_activity(call.username(), call.role(), "complete_setup",
                              "Completed the set-up (" + plain_text(member(call.body, "books")) + " books).");
    return ok_reply(std::move(reply));
}

std::optional<std::string> unusable_terms(const std::filesystem::path& written) {
    std::string error;
    // An open that fails without a message is reported as a PDF with no pages.
    if (open_terms_pdf(written, error)) return std::nullopt;
    return "The terms file is not a PDF with pages that can be read (" +
           (error.empty() ? std::string("it has no pages") : error) +
           "). Save the terms as a PDF again and upload that file.";
}

}  // namespace

Reply upload_artifact(ApiCall& call) {
    const Record& data = member(call.body, "data");
    // A data member that is not filled is refused before the wrapper; a non-text one throws inside
    // it and so comes back through failures_as_500.
    if (!is_filled(data)) return error_reply(400, "No file data received");
    std::string kind = plain_text(member(call.body, "artifact_type"));
    return failures_as_500(call, "Failed to save upload: ", [&](ApiCall& call) {
        std::string bytes;
        if (!data.is_string()) throw std::runtime_error("data must be a base64 text");
        static const std::regex data_url_prefix("^data:[^;]+;base64,");
        std::string text = std::regex_replace(data.get<std::string>(), data_url_prefix, "",
                                              std::regex_constants::format_first_only);
        bytes = decode_base64_lenient(text);
        // The kind is checked after decoding, so bad base64 with an unknown kind reports the
        // decoding failure first.
        if (kind != "signature" && kind != "terms") return error_reply(400, "Unknown artifact type");
        bool signature = kind == "signature";
        std::filesystem::path file =
            call.app.folders.attachments_dir / (signature ? "signature.png" : "terms.pdf");
        // Signatures are checked in memory here; terms pass this step and are checked as a file
        // below.
        if (auto problem = signature ? unusable_signature(bytes) : std::nullopt)
            return error_reply(400, *problem);
        if (!signature) {
            // The PDF reader opens files: the upload is checked as a file of its own first.
            std::filesystem::path checked = file.string() + ".checking";
            write_file_whole(checked, bytes);
            auto problem = unusable_terms(checked);
            std::error_code ignored;
            // The side file is removed whether or not the terms could be read; a good upload is
            // written again under its final name.
            std::filesystem::remove(checked, ignored);
            if (problem) return error_reply(400, *problem);
        }
        // Unlike the logo, the live file is overwritten in place once the check has passed.
        write_file_whole(file, bytes);
        // The setting key follows the kind: signature_path or terms_pdf_path.
        call.app.db->update_settings(
            Record{{signature ? "signature_path" : "terms_pdf_path", file.string()}});
        call.app.db->log_activity(
            call.username(), call.role(), signature ? "upload_signature" : "upload_terms",
            signature ? "Uploaded admin signature image." : "Uploaded legal terms PDF.");
        return ok_reply({{"message", signature ? "Signature uploaded successfully."
                                               : "Terms & Conditions PDF uploaded successfully."}});
    });
}

namespace {

Reply convert_quotation(ApiCall& call) {
    const Record& id = member(call.body, "doc_id");
    // Only an absent or null doc_id is caught here. Any other value goes to to_int_id, whose
    // failure reaches the failures_as_400 wrapper.
    if (id.is_null()) return error_reply(400, "Choose the quotation to convert");
    return document_reply(call.app.db->convert_quotation(to_int_id(id), call.username(), call.role()), call);
}

// The document id of /api/documents/{id}/<what>.
std::int64_t document_id_in_path(const std::string& path) {
    // For "/api/documents/42/einvoice", rest is "42/einvoice" and the id read is 42.
    std::string rest = path.substr(std::string("/api/documents/").size());
    return to_int_id(Record(rest.substr(0, rest.find('/'))));
}

// GET /api/documents/{id}/einvoice: the e-invoice JSON to upload to the registration portal.
Reply einvoice_reply(ApiCall& call) {
    // Failures here go through not_found_as_404 in document_einvoice.
    return ok_reply({{"einvoice", einvoice_json(*call.app.db, document_id_in_path(call.path))}});
}

// POST /api/documents/{id}/irn: what the portal answered, kept and printed from then on.
Reply irn_reply(ApiCall& call) {
    // The portal's answer in the body is stored against the document along with the user's name.
    return ok_reply({{"einvoice", record_einvoice_registration(*call.app.db, document_id_in_path(call.path),
                                                               call.body, call.username())}});
}

}  // namespace

// GET /api/gstin/check?gstin=&state=: what the screens show beside a GSTIN as it is typed, and ask
// about before issuing: the warnings, and the state and PAN the GSTIN carries when it has the form.
Reply gstin_check(ApiCall& call) {
    std::string gstin = trim(query_value(call, "gstin"));
    // Trimmed and upper-cased before checking, so the reply echoes the GSTIN in the form that was
    // judged.
    for (char& c : gstin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Record warnings = gstin_warnings_record(gstin, query_value(call, "state"));
    const GstState* state = gstin.empty() ? nullptr : gst_state_of(gstin_state_code(gstin));
    // State code and name come back whenever the state code is known. The PAN also needs exactly
    // 15 characters and is the ten starting at index 2.
    bool has_form = gstin.size() == 15 && state;
    return ok_reply({{"gstin", gstin},
                     {"warnings", std::move(warnings)},
                     {"state_code", state ? Record(state->code) : Record()},
                     {"state", state ? Record(state->name) : Record()},
                     {"pan", has_form ? Record(gstin.substr(2, 10)) : Record()}});
}

namespace {

// `items=0` asks for a list screen's documents, without their line items ("items" and
// "items_json"); `items=1`, or none, for them whole.
bool requested_items(const ApiCall& call) {
    // A missing value means "1"; any value but "0" or "1" throws, and the list routes' wrappers
    // take that.
    std::string items = query_value(call, "items", "1");
    if (items != "0" && items != "1") throw ValidationError("items must be 0 (without line items) or 1");
    return items == "1";
}

}  // namespace

Reply list_customers(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        std::string id = query_value(call, "id");
        std::optional<std::int64_t> wanted;
        // An empty id means no single customer is asked for; a non-empty one must convert to an
        // id.
        if (!id.empty()) wanted = to_int_id(Record(id));
        return list_text_reply(
            "customers",
            call.app.db->get_customers_text(
                query_value(call, "q"),
                requested_page(call, {"name", "state", "phone", "gstin", "email", "created_at"}), wanted));
    });
}

Reply store_customer(ApiCall& call) {
    return failures_as_400(call, save_customer);
}

Reply save_settings(ApiCall& call) {
    return failures_as_400(call, update_settings);
}

Reply number_example_preview(ApiCall& call) {
    return failures_as_400(call, number_example_reply);
}

Reply field_limits(ApiCall&) {
    return ok_reply({{"limits", field_limits_record()}});
}

Reply dashboard_summary(ApiCall& call) {
    // The year is the local year of now. The admin flag goes to the books, and each recent
    // document is redacted for employees.
    Record summary = call.app.db->dashboard_summary(local_year(now_utc()), is_admin(call));
    for (auto& doc : summary["recent"]) doc = redacted(std::move(doc), call);
    return ok_reply(std::move(summary));
}

Reply list_inventory(ApiCall& call) {
    return ok_reply({{"inventory", as_list(call.app.db->get_inventory())}});
}

Reply store_inventory_item(ApiCall& call) {
    return failures_as_400(call, add_inventory);
}

namespace {

// PUT or DELETE /api/inventory/{id}.
Reply change_inventory(ApiCall& call, const std::string& method) {
    // Outside the route's error handling, as for every path id.
    std::int64_t item_id = to_int_id(Record(call.path.substr(call.path.rfind('/') + 1)));
    // Any method other than "PUT" deletes; the two routes below pass only these two.
    return failures_as_400(call, [&](ApiCall& call) {
        if (method == "PUT") {
            Record item = call.app.db->update_inventory(item_id, call.body);
            call.app.db->log_activity(call.username(), call.role(), "update_inventory",
                                      "Updated inventory " + plain_text(item["name"]));
            return ok_reply({{"item", item}});
        }
        // The log keeps the id, since the deleted item's name is not read.
        call.app.db->delete_inventory(item_id);
        call.app.db->log_activity(call.username(), call.role(), "delete_inventory",
                                  "Deleted inventory " + std::to_string(item_id));
        return ok_reply();
    });
}

}  // namespace

Reply update_inventory_item(ApiCall& call) {
    return change_inventory(call, "PUT");
}

Reply delete_inventory_item(ApiCall& call) {
    return change_inventory(call, "DELETE");
}

Reply setup_state(ApiCall& call) {
    return ok_reply(call.app.db->setup_state());
}

Reply finish_setup(ApiCall& call) {
    return failures_as_400(call, complete_setup);
}

Reply store_logo(ApiCall& call) {
    return failures_as_400(call, upload_logo);
}

Reply recycled_pool(ApiCall& call) {
    return ok_reply({{"pool", as_list(call.app.db->get_recycled_pool())}});
}

Reply list_documents(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        std::string doc_type = query_value(call, "type"), status = query_value(call, "status"),
                    search = query_value(call, "q"), payment_status = query_value(call, "payment_status");
        Page page = requested_page(call, {"doc_number", "doc_type", "customer_name", "move_date",
                                          "total_amount", "status", "issued_at", "created_at"});
        bool with_items = requested_items(call);
        // Who sees costs gets the page as the books hold it, written straight into the reply;
        // the employee's copy is redacted member by member.
        if (call.role() != "employee")
            return list_text_reply(
                "documents",
                call.app.db->list_documents_text(doc_type, status, search, page, payment_status, with_items));
        // The employee path lists without with_items. Line items are then dropped here, after
        // redacted has already removed items_json.
        PagedRows listed = call.app.db->list_documents(doc_type, status, search, page, payment_status);
        for (auto& doc : listed.rows) {
            doc = redacted(std::move(doc), call);
            if (!with_items) doc.erase("items");
        }
        return list_reply("documents", std::move(listed));
    });
}

// GET /api/documents/{id}.
Reply show_document(ApiCall& call) {
    const std::string& path = call.path;
    // The id is the text after the last '/', converted outside any error wrapper.
    auto doc = call.app.db->get_document_by_id(to_int_id(Record(path.substr(path.rfind('/') + 1))));
    if (!doc) return error_reply(404, "Document not found");
    return document_reply(*doc, call);
}

Reply store_draft(ApiCall& call) {
    return failures_as_400(call, save_draft);
}

Reply convert_quotation_to_invoice(ApiCall& call) {
    return failures_as_400(call, convert_quotation);
}

Reply document_einvoice(ApiCall& call) {
    return not_found_as_404(call, einvoice_reply);
}

Reply register_irn(ApiCall& call) {
    return not_found_as_404(call, irn_reply);
}

}  // namespace plovex::routes
