// Customers (the address book that document numbers take their prefix from) and the inventory catalogue.
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <algorithm>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// Values are appended in this order right after name and prefix, so it must match the column order
// in the INSERT and UPDATE statements of save_customer.
constexpr const char* CUSTOMER_FIELDS[] = {"address", "state", "gstin", "pan", "phone", "email"};

// Accepts the five Unicode letter categories; digits, marks, punctuation and spaces are rejected.
bool is_letter(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            return false;
    }
}

// The given value, "" when the field is absent, NULL when it is present as null.
Record optional_field(const Record& data, const char* key) {
    // Because an absent field yields "", an update that leaves a field out overwrites the stored
    // value with an empty string.
    if (!data.is_object() || !data.contains(key)) return "";
    return data[key];
}

// An absent, null or zero id means the customer is new and will be inserted.
std::optional<std::int64_t> given_id(const Record& data) {
    const Record& id = member(data, "id");
    if (id.is_null()) return std::nullopt;
    std::int64_t value = to_int_id(id);
    if (value == 0) return std::nullopt;
    return value;
}

// The six stored values of an inventory item, computed the same way for adding and updating.
Params inventory_values(const Record& data) {
    const Record& sizes = member(data, "sizes");
    // Sizes are stored as JSON text; an unfilled value is stored as NULL.
    Record sizes_json = is_filled(sizes) ? Record(to_json_text(sizes)) : Record();
    auto text_or_empty = [&](const char* key) {
        // A missing category or name is stored as an empty string.
        return data.is_object() && data.contains(key) ? data[key] : Record("");
    };
    // Each flag is stored as 1 or 0 depending on is_filled.
    auto flag = [&](const char* key) { return is_filled(member(data, key)) ? 1 : 0; };
    return {text_or_empty("category"), text_or_empty("name"), flag("has_seater"),
            flag("has_size_type"),     flag("is_carton"),     sizes_json};
}

}  // namespace

// Takes the first three letters of the uppercased name and pads with 'X'. "3M India" gives "MIN"
// and "A1" gives "AXX". A letter may span several UTF-8 bytes, so the prefix can exceed three
// bytes.
std::string sanitize_prefix(const std::string& name) {
    std::string upper = unicode_upper(name);
    std::string prefix;
    int kept = 0;
    int32_t i = 0;
    auto length = static_cast<int32_t>(upper.size());
    while (i < length && kept < 3) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT advances `i` past one code point and sets `c` negative for an ill-formed
        // sequence, which the test below skips.
        U8_NEXT(upper.data(), i, length, c);
        if (c >= 0 && is_letter(c)) {
            // Copies the code point's own bytes from the uppercased text.
            prefix.append(upper, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
            ++kept;
        }
    }
    for (; kept < 3; ++kept) prefix += 'X';
    return prefix;
}

namespace {

ListFilter customer_filter(const std::string& search, std::optional<std::int64_t> id) {
    // "1 = 1" lets every later condition be appended with AND.
    ListFilter filter{"SELECT * FROM customers WHERE 1 = 1", {}};
    if (!search.empty()) {
        filter.select += " AND (name LIKE ? OR phone LIKE ? OR gstin LIKE ? OR email LIKE ?)";
        // The same substring pattern is bound to all four columns, so a match in any one of them
        // qualifies.
        std::string pattern = "%" + search + "%";
        filter.params = {pattern, pattern, pattern, pattern};
    }
    if (id) {
        filter.select += " AND id = ?";
        filter.params.push_back(*id);
    }
    return filter;
}

}  // namespace

std::vector<Record> Database::get_customers() {
    ListFilter filter = customer_filter("", std::nullopt);
    // Uses a default Page and orders by name.
    return run(
        [&](Connection& c) { return query_page(c, filter.select, filter.params, "name", Page{}).rows; });
}

PagedText Database::get_customers_text(const std::string& search, const Page& page,
                                       std::optional<std::int64_t> id) {
    ListFilter filter = customer_filter(search, id);
    return run([&](Connection& c) { return query_page_text(c, filter.select, filter.params, "name", page); });
}

namespace {

// The customer's days of credit when the form sends them: a whole number of days from 0 to 3650,
// or empty for the company's default (stored as NULL). Nothing when the form leaves them out.
std::optional<Record> credit_days_field(const Record& data) {
    // nullopt leaves the stored value alone. A null Record resets it to the company default.
    if (!data.is_object() || !data.contains("credit_days")) return std::nullopt;
    const Record& value = data["credit_days"];
    if (value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty())) return Record();
    auto days = to_number(value);
    // A whole-number test: 30.5 casts to 30, which differs from 30.5, so it throws.
    if (!days || *days < 0 || *days > 3650 || *days != static_cast<double>(static_cast<long>(*days)))
        throw ValidationError(
            "Credit days must be a whole number of days from 0 to 3650, or empty for the default");
    return Record(static_cast<std::int64_t>(*days));
}

// The PIN code when the body sets it: six digits, the first not 0; empty clears it.
std::optional<Record> pin_field(const Record& data) {
    if (!data.contains("pin")) return std::nullopt;
    const Record& value = data["pin"];
    std::string pin = value.is_null() ? "" : trim(plain_text(value));
    // An empty or null PIN clears the stored value.
    if (pin.empty()) return Record(nullptr);
    // "560001" passes; "056001" fails on its leading zero.
    bool six_digits = pin.size() == 6 && pin[0] >= '1' && pin[0] <= '9' &&
                      std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!six_digits) throw ValidationError("PIN code must be 6 digits, for example 560001");
    return Record(pin);
}

}  // namespace

Record Database::save_customer(const Record& data) {
    const Record& name_value = member(data, "name");
    std::string name = name_value.is_null() ? "" : trim(plain_text(name_value));
    if (name.empty()) throw ValidationError("Customer name is required");
    // The prefix is recomputed from the name on every save, so a rename changes it.
    std::string prefix = sanitize_prefix(name);
    Params fields;
    for (const char* key : CUSTOMER_FIELDS) fields.push_back(optional_field(data, key));
    auto id = given_id(data);
    // Both fields are validated before the transaction starts, so bad input throws before any
    // write.
    std::optional<Record> credit_days = credit_days_field(data);
    std::optional<Record> pin = pin_field(data);
    return run([&](Connection& c) {
        std::int64_t row_id;
        Params values = {name, prefix};
        values.insert(values.end(), fields.begin(), fields.end());
        if (id) {
            values.push_back(*id);
            // An update rewrites all six optional fields along with the name and prefix.
            c.execute(
                "UPDATE customers SET name = ?, prefix = ?, address = ?, state = ?, gstin = ?, pan = ?, "
                "phone = ?, "
                "email = ? WHERE id = ?",
                values);
            row_id = *id;
        } else {
            values.push_back(utc_timestamp_text());
            c.execute(
                "INSERT INTO customers (name, prefix, address, state, gstin, pan, phone, email, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
            row_id = c.last_insert_id();
        }
        // Credit days and PIN are written separately, so they change only when the body carries
        // them.
        if (credit_days)
            c.execute("UPDATE customers SET credit_days = ? WHERE id = ?", {*credit_days, row_id});
        if (pin) c.execute("UPDATE customers SET pin = ? WHERE id = ?", {*pin, row_id});
        auto saved = c.query_one("SELECT * FROM customers WHERE id = ?", {row_id});
        // For an id with no row, the UPDATE matches nothing, and this lookup turns that into
        // NotFoundError.
        if (!saved) throw NotFoundError("Customer " + std::to_string(row_id) + " not found");
        return *saved;
    });
}

std::vector<Record> Database::get_inventory() {
    std::vector<Record> items =
        run([](Connection& c) { return c.query("SELECT * FROM inventory ORDER BY category, name"); });
    for (auto& item : items) {
        // Stored 1/0 flags become booleans. Sizes are parsed from JSON text, falling back to an
        // empty array for NULL or text that does not parse.
        for (const char* flag : {"has_seater", "has_size_type", "is_carton"})
            item[flag] = is_filled(item[flag]);
        const Record& stored = item["sizes_json"];
        std::optional<Record> sizes =
            stored.is_string() ? parse_json_text(stored.get<std::string>()) : std::nullopt;
        item["sizes"] = sizes ? *sizes : Record::array();
    }
    return items;
}

Record Database::add_inventory(const Record& data) {
    Params values = inventory_values(data);
    return run([&](Connection& c) {
        c.execute(
            "INSERT INTO inventory (category, name, has_seater, has_size_type, is_carton, sizes_json) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            values);
        // Re-reads the new row so the caller gets its assigned id and stored values.
        return *c.query_one("SELECT * FROM inventory WHERE id = ?", {c.last_insert_id()});
    });
}

Record Database::update_inventory(std::int64_t item_id, const Record& data) {
    Params values = inventory_values(data);
    values.push_back(item_id);
    return run([&](Connection& c) {
        c.execute(
            "UPDATE inventory SET category = ?, name = ?, has_seater = ?, has_size_type = ?, is_carton = ?, "
            "sizes_json = ? WHERE id = ?",
            values);
        auto saved = c.query_one("SELECT * FROM inventory WHERE id = ?", {item_id});
        if (!saved) throw NotFoundError("Inventory item " + std::to_string(item_id) + " not found");
        return *saved;
    });
}

void Database::delete_inventory(std::int64_t item_id) {
    // Deleting an id that has no row changes nothing and raises no error here.
    run([&](Connection& c) { c.execute("DELETE FROM inventory WHERE id = ?", {item_id}); });
}

void Database::seed_inventory(Connection& c) {
    // Seeds only an empty table, so calling this again never duplicates items.
    if (c.query_one("SELECT 1 FROM inventory LIMIT 1")) return;
    struct Item {
        const char* category;
        const char* name;
        int has_seater, has_size_type, is_carton;
        Record sizes_json;
    };
    const Item seed[] = {
        {"Furniture", "Sofa", 1, 0, 0, nullptr},
        {"Furniture", "Bed", 0, 1, 0, nullptr},
        {"Furniture", "Mattress", 0, 1, 0, nullptr},
        {"Appliances", "Refrigerator", 0, 0, 0, nullptr},
        {"Appliances", "Washing Machine", 0, 0, 0, nullptr},
        {"Appliances", "TV", 0, 1, 0, nullptr},
        {"Packing", "Cartons", 0, 0, 1, to_json_text(Record::array({"Standard", "Large"}))},
    };
    for (const auto& item : seed)
        c.execute(
            "INSERT INTO inventory (category, name, has_seater, has_size_type, is_carton, sizes_json) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {item.category, item.name, item.has_seater, item.has_size_type, item.is_carton, item.sizes_json});
}

}  // namespace plovex
