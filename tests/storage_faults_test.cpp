// Faults of the disk and of other programs: a full disk, a read or write error, a file that cannot
// be written, another program holding the write lock, a damaged database at start-up, damaged
// uploads. Each is arranged for real (a SQLite VFS that fails writes, RLIMIT_FSIZE, a second
// connection holding BEGIN IMMEDIATE), never skipped.
#include <SQLiteCpp/SQLiteCpp.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>

#include "database/database.hpp"
#include "server/passwords.hpp"
#include "support.hpp"

namespace plovex::test {
namespace {
namespace fs = std::filesystem;

// ---- A VFS over the default one whose writes fail on demand --------------------------------

enum class VfsFault { none, disk_full, io_error, read_only };
std::atomic<VfsFault> vfs_fault{VfsFault::none};

sqlite3_vfs* real_vfs = nullptr;
int (*real_write)(sqlite3_file*, const void*, int, sqlite3_int64) = nullptr;
std::mutex patched_lock;
std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> patched_methods;

int failing_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    switch (vfs_fault.load()) {
        case VfsFault::disk_full:
            return SQLITE_FULL;
        case VfsFault::io_error:
            return SQLITE_IOERR_WRITE;
        default:
            return real_write(file, data, amount, offset);
    }
}

// Opens through the real VFS, then gives the file a copy of its methods whose write can fail. A
// "read-only" fault opens the file as SQLite does a file it may not write.
int faulty_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if (vfs_fault.load() == VfsFault::read_only && (flags & SQLITE_OPEN_MAIN_DB))
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    int status = real_vfs->xOpen(real_vfs, name, file, flags, out_flags);
    if (status != SQLITE_OK || file->pMethods == nullptr) return status;
    std::lock_guard guard(patched_lock);
    auto& patched = patched_methods[file->pMethods];
    if (!patched) {
        patched = std::make_unique<sqlite3_io_methods>(*file->pMethods);
        real_write = file->pMethods->xWrite;
        patched->xWrite = failing_write;
    }
    file->pMethods = patched.get();
    return status;
}

// Made the default VFS before any test opens a database, so that every connection goes through it.
const bool faulty_vfs_registered = [] {
    real_vfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs faulty = *real_vfs;
    faulty.zName = "plovex-test-faults";
    faulty.pAppData = nullptr;
    faulty.xOpen = faulty_open;
    return sqlite3_vfs_register(&faulty, 1) == SQLITE_OK;
}();

// ---- Helpers ------------------------------------------------------------------------------------

// A file-size limit for the whole process (what a full disk looks like to a writer), with the
// signal that would end the process ignored, so that writes fail with EFBIG instead.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot set RLIMIT_FSIZE");
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    sighandler_t previous_{};
};

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::int64_t count_of(Database& db, const std::string& sql) {
    return db.run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
}

std::string base64_encode(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StorageFaults : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();

    void TearDown() override {
        vfs_fault = VfsFault::none;
        set_busy_timeout(std::chrono::milliseconds(DEFAULT_BUSY_TIMEOUT_MS));
    }

    HttpResult post(const std::string& path, const Record& body) {
        return server.post(path, body, {bearer(admin)});
    }
    std::int64_t draft(double subtotal) {
        auto reply = post("/api/documents/draft", invoice_body("Sharma Logistics", subtotal));
        if (reply.status != 200) throw std::runtime_error(reply.body);
        return reply.json()["document"]["id"].get<std::int64_t>();
    }
    HttpResult issue(std::int64_t id) { return post("/api/documents/issue", Record{{"doc_id", id}}); }
    std::string status_of(std::int64_t id) {
        return server.db()
            .run([&](Connection& c) { return c.scalar("SELECT status FROM documents WHERE id = ?", {id}); })
            .get<std::string>();
    }
};

// The serial of an issued number such as "Plovex/SHA/003/2026".
int serial_of(const std::string& number) {
    std::smatch match;
    if (!std::regex_search(number, match, std::regex("/(\\d+)/\\d{4}$"))) return -1;
    return std::stoi(match[1]);
}

}  // namespace

// Each fault fails the issue and the expense with 503 and words that name the cause; nothing of
// either is kept (the draft stays a draft, no posting, no voucher, the chain verifies), and once
// the cause is gone the same draft issues under the next number, without a gap.
TEST_F(StorageFaults, IssueAndExpenseKeepNothingAndRecoverWithoutAGap) {
    ASSERT_TRUE(faulty_vfs_registered);
    struct Case {
        const char* name;
        std::function<std::function<void()>()> arrange;  // answers how to remove the fault
        const char* words;
    };
    std::string db_path = server.db().db_path;
    std::unique_ptr<SQLite::Database> holder;
    auto vfs = [&](VfsFault fault) {
        return [&, fault] {
            vfs_fault = fault;
            server.db().close();  // connections opened from now on see the fault
            return std::function<void()>([] { vfs_fault = VfsFault::none; });
        };
    };
    std::vector<Case> cases = {
        {"disk full", vfs(VfsFault::disk_full), "The disk is full, so nothing was saved"},
        {"write error", vfs(VfsFault::io_error), "The disk reported a read or write error"},
        {"read-only file", vfs(VfsFault::read_only), "cannot be written (it is read-only"},
        {"another program writing",
         [&] {
             set_busy_timeout(std::chrono::milliseconds(200));
             server.db().close();
             holder = std::make_unique<SQLite::Database>(db_path, SQLite::OPEN_READWRITE);
             holder->exec("BEGIN IMMEDIATE");
             return std::function<void()>([&] { holder.reset(); });
         },
         "Another program is holding the database file"},
    };
    int expected_serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t id = draft(1000);
        std::int64_t postings = count_of(server.db(), "SELECT COUNT(*) FROM ledger_entries");
        std::int64_t vouchers = count_of(server.db(), "SELECT COUNT(*) FROM vouchers");
        std::int64_t expenses = count_of(server.db(), "SELECT COUNT(*) FROM expenses");

        std::function<void()> remove = c.arrange();
        auto refused = issue(id);
        auto expense = post("/api/expenses", Record{{"amount", 2500}, {"category", "Transport / Fuel"}});
        remove();

        EXPECT_EQ(refused.status, 503) << refused.body;
        EXPECT_NE(refused.json()["error"].get<std::string>().find(c.words), std::string::npos)
            << refused.body;
        EXPECT_EQ(expense.status, 503) << expense.body;
        EXPECT_NE(expense.json()["error"].get<std::string>().find(c.words), std::string::npos)
            << expense.body;
        EXPECT_EQ(status_of(id), "DRAFT");
        EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM ledger_entries"), postings);
        EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM vouchers"), vouchers);
        EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM expenses"), expenses);
        EXPECT_EQ(server.get("/api/integrity").json()["verified"], true);

        auto issued = issue(id);
        ASSERT_EQ(issued.status, 200) << issued.body;
        EXPECT_EQ(serial_of(issued.json()["document"]["doc_number"].get<std::string>()), ++expected_serial);
        EXPECT_EQ(post("/api/expenses", Record{{"amount", 2500}, {"category", "Transport / Fuel"}}).status,
                  200);
    }
    EXPECT_EQ(server.get("/api/integrity").json()["verified"], true);
}

// A backup or an export on a full disk says so and leaves no file or folder that looks complete;
// with space again the same request succeeds.
TEST_F(StorageFaults, BackupAndExportsOnAFullDiskLeaveNoPartialFiles) {
    post("/api/documents/issue", Record{{"doc_id", draft(1000)}});
    fs::path usb = server.dir().path() / "usb";
    fs::create_directories(usb);
    fs::path exports = server.context().folders.docs_dir / "Exports";
    fs::create_directories(exports);
    struct Case {
        const char* path;  // GET when there is no body
        Record body;
        fs::path folder;
    };
    std::vector<Case> cases = {
        {"/api/backup/run", Record{{"target_folder", usb.string()}}, usb},
        {"/api/accounting/export/tally-vouchers", nullptr, exports},
        {"/api/accounting/export/csv?type=daybook", nullptr, exports},
        {"/api/accounting/export/excel", Record{{"type", "trial_balance"}}, exports},
    };
    auto send = [&](const Case& c) {
        return c.body.is_null() ? server.get(c.path, {bearer(admin)}) : post(c.path, c.body);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> before = names_in(c.folder);
        HttpResult refused;
        {
            FileSizeLimit full(64);
            refused = send(c);
        }
        EXPECT_EQ(refused.status, 503) << refused.body;
        EXPECT_NE(refused.body.find("The disk is full"), std::string::npos) << refused.body;
        EXPECT_EQ(names_in(c.folder), before);
        auto done = send(c);
        EXPECT_EQ(done.status, 200) << done.body;
        EXPECT_EQ(names_in(c.folder).size(), before.size() + 1);
    }
    EXPECT_EQ(server.get("/api/integrity").json()["verified"], true);
}

// A damaged database stops start-up with a message that points to the backups, and the file is
// left byte for byte as it was: never repaired, replaced or written.
TEST(DamagedDatabase, StopsStartUpAndIsLeftUntouched) {
    std::string sound;
    std::string log;
    {
        TestServer server;
        std::string admin = server.admin_token();
        for (int i = 0; i < 40; ++i) {
            auto draft =
                server.post("/api/documents/draft", invoice_body("Customer " + std::to_string(i), 1000 + i),
                            {bearer(admin)});
            server.post("/api/documents/issue", Record{{"doc_id", draft.json()["document"]["id"]}},
                        {bearer(admin)});
        }
        server.db().close();
        sound = read_bytes(server.db().db_path);
        log = read_bytes(server.context().folders.keys_dir / "checkpoints.log");
    }
    ASSERT_GT(sound.size(), 64u * 1024);
    std::string noisy = sound;
    std::mt19937 random(7);
    for (std::size_t i = sound.size() / 2; i < sound.size() / 2 + 8192; ++i)
        noisy[i] = static_cast<char>(random());
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"truncated", sound.substr(0, sound.size() / 2)},
        {"random bytes in the middle", noisy},
        {"not a database", std::string(20000, 'x')},
        {"emptied", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EnvOverride env({{"LOCALAPPDATA", (dir.path() / "local").string()},
                         {"USERPROFILE", (dir.path() / "home").string()},
                         {"XDG_CONFIG_HOME", (dir.path() / "config").string()}});
        fs::path data = dir.path() / "local" / "PlovexRelocation";
        write_bytes(data / "data" / "plovex.db", c.bytes);
        write_bytes(data / "keys" / "checkpoints.log", log);
        try {
            prepare_application(true, seed_password_source(false));
            ADD_FAILURE() << "start-up went on";
        } catch (const StorageFault& fault) {
            std::string message = fault.what();
            EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
            EXPECT_NE(message.find("plovex --restore BACKUP_FOLDER"), std::string::npos) << message;
        }
        EXPECT_TRUE(read_bytes(data / "data" / "plovex.db") == c.bytes);
    }
}

// An upload the print could not use is refused at once with the reason, and the file that was
// there stays.
TEST_F(StorageFaults, DamagedUploadsAreRefusedAndTheEarlierFileKept) {
    fs::path png = server.dir().path() / "sign.png";
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 40);
    cairo_surface_write_to_png(surface, png.c_str());
    cairo_surface_destroy(surface);
    fs::path pdf = server.dir().path() / "terms.pdf";
    cairo_surface_t* document = cairo_pdf_surface_create(pdf.c_str(), 595, 842);
    cairo_t* cr = cairo_create(document);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(document);
    auto upload = [&](const char* kind, const std::string& bytes) {
        return post("/api/artifacts/upload", Record{{"artifact_type", kind}, {"data", base64_encode(bytes)}});
    };
    fs::path attachments = server.context().folders.attachments_dir;
    ASSERT_EQ(upload("signature", read_bytes(png)).status, 200);
    ASSERT_EQ(upload("terms", read_bytes(pdf)).status, 200);

    std::string good_png = read_bytes(png);
    std::string good_pdf = read_bytes(pdf);
    struct Case {
        const char* kind;
        std::string bytes;
        const char* words;
        fs::path kept;
    };
    std::vector<Case> cases = {
        {"signature", good_png.substr(0, good_png.size() / 2), "not a PNG image that can be read",
         "signature.png"},
        {"signature", "GIF89a not a png", "not a PNG image that can be read", "signature.png"},
        {"terms", good_pdf.substr(0, 40), "not a PDF with pages that can be read", "terms.pdf"},
        {"terms", "%PDF-1.4\n", "not a PDF with pages that can be read", "terms.pdf"},
    };
    for (const auto& c : cases) {
        auto refused = upload(c.kind, c.bytes);
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_NE(refused.json()["error"].get<std::string>().find(c.words), std::string::npos)
            << refused.body;
        EXPECT_EQ(read_bytes(attachments / c.kept), c.kind == std::string("signature") ? good_png : good_pdf);
    }
    EXPECT_EQ(names_in(attachments), (std::vector<std::string>{"signature.png", "terms.pdf"}));
}

}  // namespace plovex::test
