// Paging of the list routes, and the GSTIN warnings of the replies that save one.
#include <algorithm>
#include <charconv>

#include "common/gstin.hpp"
#include "common/json_append.hpp"
#include "common/values.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// Accepts the whole text only as a base-10 integer with an optional leading minus. "12" gives 12,
// while "", "+5", " 5", "10x" and values past the int64 range give nullopt.
std::optional<std::int64_t> whole_number(const std::string& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Each parameter is checked only when present, so an absent one leaves that Page member as Page
// sets it. `dir` is read only when a non-empty `sort` is given; otherwise it is ignored.
Page requested_page(const ApiCall& call, std::initializer_list<std::string_view> sortable) {
    Page page;
    auto sort = call.query.find("sort");
    if (sort != call.query.end() && !sort->second.empty()) {
        // The match is exact and case-sensitive. With an empty `sortable`, every non-empty sort is
        // refused, and the message lists no columns.
        if (std::find(sortable.begin(), sortable.end(), sort->second) == sortable.end()) {
            std::string names;
            // Joins the columns with commas: {"date", "amount"} gives "date, amount".
            for (std::string_view column : sortable)
                names += (names.empty() ? "" : ", ") + std::string(column);
            throw ValidationError("This list cannot be sorted by '" + sort->second + "'" +
                                  (names.empty() ? "" : "; it can be sorted by " + names));
        }
        page.sort_column = sort->second;
        auto dir = call.query.find("dir");
        // An absent `dir` means ascending, but one sent empty is refused below.
        std::string direction = dir == call.query.end() ? "asc" : dir->second;
        if (direction != "asc" && direction != "desc") throw ValidationError("dir must be asc or desc");
        page.descending = direction == "desc";
    }
    auto limit = call.query.find("limit");
    if (limit != call.query.end()) {
        auto value = whole_number(limit->second);
        // The parse failure is tested first, so `*value` is read only after a successful parse.
        // "0", "abc" and anything above MAX_PAGE_ROWS are refused.
        if (!value || *value < 1 || *value > MAX_PAGE_ROWS)
            throw ValidationError("limit must be a whole number from 1 to " + std::to_string(MAX_PAGE_ROWS));
        page.limit = *value;
    }
    auto offset = call.query.find("offset");
    if (offset != call.query.end()) {
        auto value = whole_number(offset->second);
        // There is no upper bound, so any offset of 0 or more is accepted here.
        if (!value || *value < 0) throw ValidationError("offset must be a whole number, 0 or more");
        page.offset = *value;
    }
    return page;
}

xlsx::Grouping workbook_grouping(const ApiCall& call) {
    Record settings = call.app.db->get_settings();
    const Record& grouping = member(settings, "digit_grouping");
    // A missing or non-string digit_grouping is passed to grouping_of as an empty string.
    return xlsx::grouping_of(grouping.is_string() ? grouping.get<std::string>() : "");
}

Record gstin_warnings_record(const Record& gstin, const Record& state) {
    // A GSTIN left out or null is no GSTIN, as an empty one is.
    auto text = [](const Record& value) { return value.is_null() ? std::string() : plain_text(value); };
    Record warnings = Record::array();
    for (auto& warning : gstin_warnings(text(gstin), text(state))) warnings.push_back(std::move(warning));
    return warnings;
}

Reply answer_failure(const std::exception& failure, const FailureAnswers& answers) {
    // Storage faults are passed on before any other rule is applied, so neither the 404 nor the
    // 500 answer can take their place.
    pass_on_storage_faults(failure);
    if (answers.missing_as_404 && dynamic_cast<const NotFoundError*>(&failure))
        return error_reply(404, failure.what());
    switch (answers.others) {
        case FailureAnswers::Others::as_500:
            return error_reply(500, std::string(answers.prefix) + failure.what());
        case FailureAnswers::Others::refusals_only:
            // The bare `throw;` rethrows the exception being handled with its real type, which is
            // why this must run inside a catch block.
            if (!dynamic_cast<const ValidationError*>(&failure)) throw;
            break;
        case FailureAnswers::Others::as_400:
            break;
    }
    // Reached by as_400 for any failure and by refusals_only for a ValidationError.
    return error_reply(400, failure.what());
}

Reply list_reply(const char* key, PagedRows listed) {
    Record reply = Record::object();
    // Room for both members first: an object that outgrows its room copies its members (their
    // keys are const), the whole page among them.
    reply.get_ref<Record::object_t&>().reserve(2);
    append_member(reply, key, as_list(std::move(listed.rows)));
    // A count that is present is added even when it is zero. An absent count leaves the reply with
    // the rows alone.
    if (listed.total_count) reply["total_count"] = *listed.total_count;
    return ok_reply(std::move(reply));
}

Reply list_text_reply(const char* key, const PagedText& listed) {
    Reply reply = ok_text_reply(key, listed.rows);
    if (listed.total_count) {
        std::string& text = *reply.json_text;
        text.pop_back();  // the closing brace, written again after the count
        // With a count of 42, a text ending in `]}` becomes one ending in `], "total_count": 42}`.
        text += ", \"total_count\": ";
        append_json_integer(text, *listed.total_count);
        text += '}';
    }
    return reply;
}

}  // namespace plovex::routes
