// Customers, their number prefixes, and the inventory catalogue.
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

// Members are initialised in the order they are declared, so the temp directory exists before path
// is built and before the database opens the file. open can be called again to reopen the same
// file. The second argument answers the same fixed text for any string it is given.
class Store : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = (dir.path() / "plovex.db").string();
    std::unique_ptr<Database> db = open();
    std::unique_ptr<Database> open() {
        return std::make_unique<Database>(path, [](const std::string&) { return std::string("password1"); });
    }
    // This reads the stored column directly, without the listing's decoding. SQL NULL is returned
    // as the text "NULL" so it can be told apart from stored text.
    std::string stored_sizes(std::int64_t id) {
        Record value = db->run(
            [&](Connection& c) { return c.scalar("SELECT sizes_json FROM inventory WHERE id = ?", {id}); });
        return value.is_null() ? "NULL" : value.get<std::string>();
    }
};

}  // namespace

TEST(SanitizePrefix, FirstThreeLettersOfTheUpperCasedName) {
    struct Case {
        const char* name;
        const char* prefix;
    };
    for (const Case& c : std::initializer_list<Case>{{"Sharma Logistics", "SHA"},
                                                     {"3M India", "MIN"},
                                                     {"A.B.", "ABX"},
                                                     {"Dr. Rao", "DRR"},
                                                     {"", "XXX"},
                                                     {"   ", "XXX"},
                                                     {"Ölmann", "ÖLM"},
                                                     {"Straße", "STR"},
                                                     {"ßa", "SSA"},
                                                     {"शर्मा लॉजिस्टिक्स", "शरम"},
                                                     {"Cafe\u0301 Co", "CAF"},
                                                     {"e\u0301e\u0301", "EEX"},
                                                     {"ǅemal", "ǄEM"},
                                                     {"42", "XXX"}}) {
        // The name is upper-cased, and only its letters are kept. Digits, spaces, punctuation and
        // combining marks are dropped. The first three letters are taken and padded with X. For
        // example, "3M India" gives M, I, N, and "A.B." gives AB plus X. Upper-casing ß gives SS,
        // so "ßa" becomes SSA. The Devanagari vowel signs are dropped, so only its consonant
        // letters are kept.
        EXPECT_EQ(sanitize_prefix(c.name), c.prefix) << c.name;
    }
}

TEST_F(Store, CustomersSaveRenameAndOrder) {
    // The name is trimmed. A null email stays null, and an address left out is saved as an empty
    // string.
    Record saved = db->save_customer(
        Record{{"name", "  Sharma Logistics "}, {"gstin", "07ABCDE1234F1Z5"}, {"email", nullptr}});
    EXPECT_EQ(saved["name"], "Sharma Logistics");
    EXPECT_EQ(saved["prefix"], "SHA");
    EXPECT_EQ(saved["address"], "");
    EXPECT_TRUE(saved["email"].is_null());
    std::string created_at = saved["created_at"];

    // Saving with an id updates that row. The prefix is computed again from the new name, while
    // created_at is kept.
    Record renamed = db->save_customer(Record{{"id", saved["id"]}, {"name", "Zeta Movers"}});
    EXPECT_EQ(renamed["prefix"], "ZET");
    EXPECT_EQ(renamed["created_at"], created_at);
    EXPECT_EQ(renamed["gstin"], "");  // every field is written again

    db->save_customer(Record{{"name", "acme"}});
    db->save_customer(Record{{"name", "Zeta Movers"}});  // names may repeat
    std::vector<std::string> names;
    for (const auto& customer : db->get_customers()) names.push_back(customer["name"]);
    // Zeta comes before acme, so names are sorted without folding case.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta Movers", "Zeta Movers", "acme"}));

    EXPECT_THROW(db->save_customer(Record{{"name", "  "}}), ValidationError);
    try {
        // An unknown id fails with NotFoundError rather than inserting a row; the count of 3 below
        // confirms nothing was added.
        db->save_customer(Record{{"id", 404}, {"name", "Ghost"}});
        FAIL();
    } catch (const NotFoundError& failure) {
        EXPECT_STREQ(failure.what(), "Customer 404 not found");
    }
    EXPECT_EQ(db->get_customers().size(), 3u);
}

TEST_F(Store, InventorySeedOnlyWhenEmpty) {
    // A new file starts with seven items, and only reopening the database seeds them.
    auto items = db->get_inventory();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0]["name"], "Refrigerator");  // Appliances first
    Record cartons = items[6];
    EXPECT_EQ(cartons["is_carton"], true);
    EXPECT_EQ(cartons["sizes"], Record::array({"Standard", "Large"}));
    // Each listed item carries both the decoded sizes array and the raw sizes_json text, and the
    // flag is listed as a boolean.
    EXPECT_EQ(cartons["sizes_json"], "[\"Standard\", \"Large\"]");

    db->delete_inventory(items[0]["id"]);
    db = open();
    // Seeding happens on open and only when the table is empty: after one delete a reopen keeps 6,
    // and after all are deleted a reopen brings back all 7.
    EXPECT_EQ(db->get_inventory().size(), 6u);  // not empty, so not seeded again
    for (const auto& item : db->get_inventory()) db->delete_inventory(item["id"]);
    db->delete_inventory(9999);  // a missing id is no error
    EXPECT_TRUE(db->get_inventory().empty());
    db = open();
    EXPECT_EQ(db->get_inventory().size(), 7u);
}

TEST_F(Store, InventoryRowAndListingShapes) {
    Record added = db->add_inventory(Record{{"category", "Packing"},
                                            {"name", "Crates ₹"},
                                            {"is_carton", "yes"},
                                            {"has_seater", 0},
                                            {"sizes", Record::array({"Small", "Medium ₹"})}});
    // The returned row has the stored shape: flags as 0 or 1 (the text "yes" is stored as 1), no
    // sizes key, and sizes kept as JSON text with ₹ escaped.
    EXPECT_EQ(added["is_carton"], 1);
    EXPECT_EQ(added["has_seater"], 0);
    EXPECT_FALSE(added.contains("sizes"));
    EXPECT_EQ(stored_sizes(added["id"]), "[\"Small\", \"Medium \\u20b9\"]");
    Record listed;
    for (const auto& item : db->get_inventory())
        if (item["id"] == added["id"]) listed = item;
    EXPECT_EQ(listed["is_carton"], true);
    EXPECT_EQ(listed["sizes"], Record::array({"Small", "Medium ₹"}));

    Record empty_sizes =
        db->add_inventory(Record{{"category", "Misc"}, {"name", "Box"}, {"sizes", Record::array()}});
    // An empty sizes array is stored as NULL, not as "[]".
    EXPECT_EQ(stored_sizes(empty_sizes["id"]), "NULL");

    Record updated = db->update_inventory(added["id"], Record{{"name", "Renamed"}});
    // An update writes every column again. Fields not given become an empty category, 0 flags and
    // NULL sizes.
    EXPECT_EQ(updated, (Record{{"id", added["id"]},
                               {"category", ""},
                               {"name", "Renamed"},
                               {"has_seater", 0},
                               {"has_size_type", 0},
                               {"is_carton", 0},
                               {"sizes_json", nullptr}}));
    EXPECT_THROW(db->update_inventory(4242, Record{{"name", "Ghost"}}), NotFoundError);
    try {
        db->add_inventory(Record{{"category", nullptr}, {"name", "X"}});
        FAIL();
    } catch (const std::exception& failure) {
        // A null category reaches the database, and its NOT NULL error text is passed on unchanged
        // as a std::exception.
        EXPECT_STREQ(failure.what(), "NOT NULL constraint failed: inventory.category");
    }
}

namespace plovex::test {

// A GSTIN is still accepted as typed, but the reply that saves it says what looks wrong: its form,
// its check character (mod 36) and its state code against the state given.
TEST(GstinWarnings, SavedCustomersCarryWarningsInWords) {
    TestServer server;
    std::string admin = server.admin_token();
    struct Case {
        const char* gstin;
        const char* state;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"27AAPFU0939F1ZV", "Maharashtra", {}},
        {"27AAPFU0939F1ZK", "Maharashtra", {"GSTIN check character should be V: the GSTIN may be mistyped"}},
        {"27AAPFU0939F1ZV", "Karnataka", {"GSTIN is of Maharashtra (27) but the state is Karnataka"}},
        {"HELLO", "", {"GSTIN HELLO should be 15 characters long, not 5"}},
        {"27AAPFU0939F1Q?",
         "",
         {"GSTIN 27AAPFU0939F1Q? does not have the form of a GSTIN: a 2-digit state code, the 10-character "
          "PAN, an "
          "entity number, Z and a check character"}},
        {"", "Karnataka", {}},
    };
    // Every case is saved with status 200, because warnings never block a save. The warnings come
    // back as sentences in the reply.
    for (const auto& c : cases) {
        auto reply = server.post(
            "/api/customers",
            Record{{"name", std::string("Firm ") + c.gstin}, {"gstin", c.gstin}, {"state", c.state}},
            {bearer(admin)});
        ASSERT_EQ(reply.status, 200) << reply.body;
        std::vector<std::string> got;
        Record answer = reply.json();
        for (const auto& warning : answer["warnings"]) got.push_back(warning.get<std::string>());
        EXPECT_EQ(got, c.warnings) << reply.body;
        // The screens ask the same of a GSTIN as it is typed, before anything is saved.
        std::string gstin = c.gstin;
        // The ? would end the query string, so it is percent-encoded before being sent.
        if (auto mark = gstin.find('?'); mark != std::string::npos) gstin.replace(mark, 1, "%3F");
        auto check = server.get("/api/gstin/check?gstin=" + gstin + "&state=" + c.state, {bearer(admin)});
        ASSERT_EQ(check.status, 200) << check.body;
        EXPECT_EQ(check.json()["warnings"], answer["warnings"]) << check.body;
    }
    // Lower-case input is accepted. The reply gives the first two characters as the state code
    // with its state name, and the next ten, upper-cased, as the PAN.
    Record checked = server.get("/api/gstin/check?gstin=27aapfu0939f1zv", {bearer(admin)}).json();
    EXPECT_EQ(checked["state_code"], "27");
    EXPECT_EQ(checked["state"], "Maharashtra");
    EXPECT_EQ(checked["pan"], "AAPFU0939F");
    // A GSTIN left out or sent as null is no GSTIN: no warning about "None".
    for (Record body : {Record{{"name", "No GSTIN"}, {"state", "Delhi"}},
                        Record{{"name", "Null GSTIN"}, {"gstin", nullptr}, {"state", "Delhi"}}}) {
        auto reply = server.post("/api/customers", body, {bearer(admin)});
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_TRUE(reply.json()["warnings"].empty()) << reply.body;
    }
    // The company's own GSTIN in the settings goes through the same state-code check against
    // company_state.
    auto settings =
        server.post("/api/settings", Record{{"company_gstin", "29AAGCB7383J1Z4"}, {"company_state", "Delhi"}},
                    {bearer(admin)});
    EXPECT_EQ(settings.json()["warnings"],
              Record::array({"GSTIN is of Karnataka (29) but the state is Delhi"}));
}

}  // namespace plovex::test
