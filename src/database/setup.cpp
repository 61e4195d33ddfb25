// The first-run set-up: the company's own details in place of the sample profile, and the choice
// between empty books and the demonstration balances.
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/gstin.hpp"
#include "common/values.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

constexpr const char* SETUP_DONE = "setup_completed";

// The settings the set-up screen fills; anything else in the body is not taken.
constexpr const char* SETUP_FIELDS[] = {"company_legal_name", "company_address", "company_gstin",
                                        "company_state",      "company_pan",     "company_phones",
                                        "company_email",      "company_website", "company_bank_details",
                                        "terms_text",         "digit_grouping"};

bool books_hold_entries(Connection& c) {
    return c.query_one("SELECT 1 FROM vouchers LIMIT 1") ||
           c.query_one("SELECT 1 FROM ledger_entries LIMIT 1");
}

// The set-up warns of a GSTIN's form, its check character and a state that contradicts it, as saving
// the settings does; the screen shows them before leading on to the dashboard.
std::vector<std::string> setup_warnings(const Record& body) {
    return gstin_warnings(plain_text(member(body, "company_gstin")),
                          plain_text(member(body, "company_state")));
}

}  // namespace

void Database::mark_setup_done_for_used_books() {
    run([](Connection& c) {
        if (c.query_one("SELECT 1 FROM settings WHERE key = ?", {SETUP_DONE})) return;
        if (c.query_one("SELECT 1 FROM documents LIMIT 1") || books_hold_entries(c))
            c.execute("INSERT INTO settings (key, value) VALUES (?, 'true')", {SETUP_DONE});
    });
}

Record Database::setup_state() {
    Record settings = get_settings();
    bool done = member(settings, SETUP_DONE) == true;
    bool can_empty = run([](Connection& c) { return !books_hold_entries(c); });
    return Record{
        {"setup_completed", done}, {"can_empty_books", can_empty}, {"settings", std::move(settings)}};
}

Record Database::complete_setup(const Record& body) {
    if (!body.is_object()) throw ValidationError("The set-up must be sent as a JSON object");
    if (plain_text(member(body, "company_legal_name")).empty())
        throw ValidationError("Type the company's name.");
    std::string books = plain_text(member(body, "books"));
    if (books != "empty" && books != "demo")
        throw ValidationError("Choose how the books start: empty, or with the demonstration data.");
    const Record& grouping = member(body, "digit_grouping");
    if (!grouping.is_null() && grouping != "indian" && grouping != "thousands")
        throw ValidationError(
            "Choose how amounts are grouped on paper: indian (12,34,567.50) or thousands "
            "(1,234,567.50)");
    Record updates = Record::object();
    for (const char* field : SETUP_FIELDS)
        if (body.contains(field))
            updates[field] = member(body, field).is_null() ? Record("") : member(body, field);
    run([&](Connection& c) {
        // Decided under the write lock, so no entry can be posted between the check and the change.
        c.begin_write();
        if (books == "empty") {
            if (books_hold_entries(c))
                throw ValidationError(
                    "The books already hold entries, so their opening balances are left as they are. Keep "
                    "the "
                    "books as they are, or change the opening balances on the Ledgers screen.");
            c.execute(
                "UPDATE chart_of_accounts SET opening_balance = 0, current_balance = 0 WHERE is_system = 1");
        }
    });
    updates["setup_books"] = books;
    update_settings(updates);
    // Stored as JSON's true (the settings writer would store a boolean as text of its own).
    run([](Connection& c) {
        c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, 'true')", {SETUP_DONE});
    });
    Record reply{{"settings", get_settings()}, {"warnings", Record::array()}};
    for (auto& warning : setup_warnings(body)) reply["warnings"].push_back(std::move(warning));
    return reply;
}

}  // namespace plovex
