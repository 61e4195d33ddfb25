// The database file: construction, re-opening, settings stored forms, the access discipline.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/errors.hpp"
#include "database/database.hpp"
#include "support.hpp"

using namespace plovex;
using plovex::test::TempDir;

namespace {

// Seeded accounts get their name plus "-password" as password, so these tests can sign in as
// "admin" with "admin-password" without any prompt.
SeedPasswordSource fixed_passwords() {
    return [](const std::string& name) { return name + "-password"; };
}

// Reads the raw text column for a key, bypassing the decoding done by get_settings, so a test can
// compare the stored form with the decoded value; run hands the lambda a Connection and scalar
// yields a Record read here as a string.
std::string stored_text(Database& db, const std::string& key) {
    return db.run([&](Connection& c) { return c.scalar("SELECT value FROM settings WHERE key = ?", {key}); })
        .get<std::string>();
}

}  // namespace

// The nested directories do not exist in the fresh TempDir, so opening has to create them before
// it can create the file.
TEST(DatabaseCore, FreshFileHasSeedSettingsInOrder) {
    TempDir dir;
    Database db((dir.path() / "nested" / "data" / "plovex.db").string(), fixed_passwords());
    Record settings = db.get_settings();
    std::vector<std::string> keys;
    // items() yields keys in the order get_settings returns them, so front and back pin the first
    // and last of the 17 seeded keys.
    for (const auto& [key, value] : settings.items()) keys.push_back(key);
    ASSERT_EQ(keys.size(), 17u);
    EXPECT_EQ(keys.front(), "company_legal_name");
    EXPECT_EQ(keys.back(), "terms_pdf_path");
    EXPECT_EQ(settings["default_gst_rate"], 18.0);
    // A value that looks whole must still decode as a float, not as the integer 18.
    EXPECT_TRUE(settings["default_gst_rate"].is_number_float());
    EXPECT_EQ(settings["company_state"], "Delhi");
    EXPECT_EQ(settings["signature_path"], "");
    EXPECT_EQ(settings["sac_list"][3], (Record{{"sac", "998540"}, {"desc", "Packing"}}));
    EXPECT_EQ(settings["destinations"].size(), 19u);
    EXPECT_EQ(settings["origin_cities"][6], "Kerala");
    // The catalog is stored as JSON text with ", " between elements; only a prefix is compared.
    EXPECT_EQ(stored_text(db, "service_catalog").substr(0, 34), "[\"International Moving\", \"Door-to-");
}

TEST(DatabaseCore, StoredFormsOfSettingValues) {
    TempDir dir;
    Database db((dir.path() / "plovex.db").string(), fixed_passwords());
    Record updates = Record::object();
    updates["flag"] = true;
    updates["nothing"] = nullptr;
    updates["whole"] = 18;
    updates["text_number"] = "18.5";
    updates["rate"] = 18.0;
    updates["tiny"] = 1e-05;
    updates["huge"] = 1e16;
    updates["list"] = Record::array({"₹", Record{{"b", 1}, {"a", 2}}});
    updates["place"] = "Mumbai";
    updates["empty_list"] = "[]";
    db.update_settings(updates);

    // Each case pairs the exact stored text with what get_settings decodes it back into.
    struct Case {
        const char* key;
        const char* stored;
        Record decoded;
    };
    // true and null are stored as "True" and "None" and come back as those strings, not as bool or
    // null; 18 stays "18" while 18.0 keeps ".0" and 1e16 prints as "1e+16"; text that parses as a
    // number or a JSON array ("18.5", "[]") comes back as that number or array.
    for (const Case& c : std::initializer_list<Case>{{"flag", "True", "True"},
                                                     {"nothing", "None", "None"},
                                                     {"whole", "18", 18},
                                                     {"text_number", "18.5", 18.5},
                                                     {"rate", "18.0", 18.0},
                                                     {"tiny", "1e-05", 1e-05},
                                                     {"huge", "1e+16", 1e16},
                                                     {"list", "[\"\\u20b9\", {\"b\": 1, \"a\": 2}]",
                                                      Record::array({"₹", Record{{"b", 1}, {"a", 2}}})},
                                                     {"place", "Mumbai", "Mumbai"},
                                                     {"empty_list", "[]", Record::array()}}) {
        // Streaming c.key names the failing case in the assertion message.
        EXPECT_EQ(stored_text(db, c.key), c.stored) << c.key;
        EXPECT_EQ(db.get_settings()[c.key], c.decoded) << c.key;
    }
    // An upsert keeps the key's place in the order; an empty update stores nothing.
    db.update_settings(Record{{"company_legal_name", "New Name Pvt. Ltd."}});
    db.update_settings(Record::object());
    Record settings = db.get_settings();
    // The upserted key is still first, so updating an existing key does not move it to the end of
    // the order.
    EXPECT_EQ(settings.begin().key(), "company_legal_name");
    EXPECT_EQ(settings["company_legal_name"], "New Name Pvt. Ltd.");
}

TEST(DatabaseCore, ReopeningKeepsDataAndReseedsOnlyWhatIsMissing) {
    TempDir dir;
    std::string path = (dir.path() / "plovex.db").string();
    {
        Database db(path, fixed_passwords());
        // "custom" is not a seed key; it must survive the reopen untouched.
        db.update_settings(Record{{"company_state", "Karnataka"}, {"custom", "kept"}});
        // Removes one seeded setting and one seeded user so the reopen has something to reseed.
        db.run([](Connection& c) {
            c.execute("DELETE FROM settings WHERE key = 'sac_list'");
            c.execute("DELETE FROM users WHERE username = 'employee'");
        });
    }
    int prompts = 0;
    // A second password source that counts its calls and uses another suffix, to tell a reseeded
    // account from a kept one.
    Database reopened(path, [&](const std::string& name) {
        ++prompts;
        return name + "-again";
    });
    Record settings = reopened.get_settings();
    EXPECT_EQ(settings["company_state"], "Karnataka");
    EXPECT_EQ(settings["custom"], "kept");
    // The deleted sac_list comes back from the seed with its five entries.
    EXPECT_EQ(settings["sac_list"].size(), 5u);
    EXPECT_EQ(prompts, 1);  // only the missing employee account needed a password
    EXPECT_TRUE(reopened.authenticate("employee", "employee-again").has_value());
    // admin still has its first password, so an existing account is not seeded again.
    EXPECT_TRUE(reopened.authenticate("admin", "admin-password").has_value());
}

// A file of an earlier version (rollback journal) is switched to the write-ahead log when it is
// opened, with its contents; while open, commits go to the log; closed, the file alone holds all.
TEST(DatabaseCore, FilesAreKeptInWriteAheadLogModeAndWholeWhenClosed) {
    TempDir dir;
    std::string path = (dir.path() / "plovex.db").string();
    // Opens the file through SQLiteCpp directly, outside Database, and reads the current journal
    // mode as lower-case text.
    auto journal_mode = [&] {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        return raw.execAndGet("PRAGMA journal_mode").getString();
    };
    {
        // The first open creates the file; the Database closes when this scope ends.
        Database db(path, fixed_passwords());
        db.update_settings(Record{{"custom", "before"}});
    }
    {
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        // Puts the closed file back in rollback-journal (DELETE) mode, as files of the earlier
        // version are.
        raw.exec("PRAGMA journal_mode = DELETE");
    }
    ASSERT_EQ(journal_mode(), "delete");
    {
        Database db(path, fixed_passwords());
        EXPECT_EQ(db.get_settings()["custom"], "before");
        EXPECT_EQ(journal_mode(), "wal");
        EXPECT_EQ(db.run([](Connection& c) { return c.scalar("PRAGMA synchronous"); }), 2);  // FULL
        db.update_settings(Record{{"custom", "after"}});
        // While the Database is open, the commit lands in the -wal file, which is therefore
        // non-empty.
        EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
    }
    // Closing checkpoints the log into the main file and removes the -wal file.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    std::filesystem::path alone = dir.path() / "alone.db";
    // Only the main file is copied, so reading "after" from the copy proves the last commit
    // reached it.
    std::filesystem::copy_file(path, alone);
    SQLite::Database copy(alone.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT value FROM settings WHERE key = 'custom'").getString(), "after");
}

TEST(DatabaseCore, AFailedOperationLeavesNoWrite) {
    TempDir dir;
    Database db((dir.path() / "plovex.db").string(), fixed_passwords());
    // run wraps the callback in a transaction: the throw after the insert rolls the insert back,
    // and the exception reaches the caller with its own type.
    EXPECT_THROW(db.run([](Connection& c) {
        c.execute("INSERT INTO settings (key, value) VALUES ('half', 'written')");
        throw ValidationError("refused after a write");
    }),
                 ValidationError);
    EXPECT_FALSE(db.get_settings().contains("half"));
    // SQLite's own message passes through.
    try {
        // A NULL value breaks the NOT NULL constraint on settings.value.
        db.run([](Connection& c) { c.execute("INSERT INTO settings (key, value) VALUES ('x', NULL)"); });
        FAIL() << "the NOT NULL constraint should refuse the row";
    } catch (const std::exception& failure) {
        // what() is compared exactly, so run must neither wrap nor reword SQLite's message.
        EXPECT_STREQ(failure.what(), "NOT NULL constraint failed: settings.value");
    }
}
