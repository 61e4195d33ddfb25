// Print snapshots: what an issued document shows from outside its own record, kept when it is
// issued, so that every later print of it shows the same company, verification site, amounts,
// images and terms, whatever the settings and uploads have become since.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/clock.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "database/print_profile.hpp"
#include "database/verification.hpp"

namespace plovex {
namespace {

namespace fs = std::filesystem;

constexpr const char* DOCUMENT_SNAPSHOTS_TABLE = R"(
CREATE TABLE IF NOT EXISTS document_snapshots (
    doc_id INTEGER PRIMARY KEY,
    snapshot_json TEXT NOT NULL,
    created_at TEXT NOT NULL
))";

std::optional<std::string> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Cannot compute a SHA-256 digest");
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

// Writes the bytes under a temporary name in the folder and renames them into place, so the file
// is never seen half-written.
void write_whole_file(const fs::path& file, const std::string& bytes) {
    std::string pending = (file.parent_path() / ".pending-XXXXXX").string();
    int fd = ::mkstemp(pending.data());
    if (fd < 0) throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(errno));
    auto fail = [&] {
        std::string reason = std::strerror(errno);
        ::close(fd);
        ::unlink(pending.c_str());
        throw std::runtime_error("Cannot write " + file.string() + ": " + reason);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail();
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) fail();
    if (::close(fd) != 0 || ::rename(pending.c_str(), file.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(pending.c_str());
        throw std::runtime_error("Cannot write " + file.string() + ": " + reason);
    }
}

// Keeps the bytes in the folder under their SHA-256 and answers it. A file of that name already
// holds them; nothing there is ever replaced or deleted.
std::string keep_by_content(const std::string& bytes, const fs::path& folder) {
    std::string hash = sha256_hex(bytes);
    fs::path kept = folder / hash;
    std::error_code error;
    if (fs::is_regular_file(kept, error) && fs::file_size(kept, error) == bytes.size()) return hash;
    fs::create_directories(folder);
    write_whole_file(kept, bytes);
    return hash;
}

// The kept copy of a file, by the hash a snapshot names; nothing when it names none or the
// folder of kept files is not known.
std::optional<fs::path> kept_file(const Record& snapshot, const char* key,
                                  const std::optional<fs::path>& folder) {
    const Record& hash = member(snapshot, key);
    if (!folder || !hash.is_string()) return std::nullopt;
    const std::string& name = hash.get_ref<const std::string&>();
    bool hex = name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) return std::nullopt;
    return *folder / name;
}

// The file a setting names when it is set, else the default file; only when it is a regular file.
std::optional<fs::path> attachment(const Record& settings, const char* key, const fs::path& fallback) {
    const Record& value = member(settings, key);
    std::string chosen = value.is_null() ? "" : plain_text(value);
    fs::path file = chosen.empty() ? fallback : fs::path(chosen);
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
    return std::nullopt;
}

Record settings_on(Connection& c) {
    Record settings = Record::object();
    for (const auto& row : c.query("SELECT key, value FROM settings ORDER BY rowid"))
        settings[row["key"].get<std::string>()] = decode_setting_text(row["value"].get<std::string>());
    return settings;
}

}  // namespace

void Database::create_print_snapshot_table(Connection& connection) {
    connection.execute_script(DOCUMENT_SNAPSHOTS_TABLE);
}

void Database::set_print_files(PrintFiles files) {
    print_files_ = std::move(files);
}

fs::path Database::snapshots_dir() const {
    if (!print_files_) throw std::logic_error("The folder of print snapshots is not set");
    return print_files_->attachments_dir / "snapshots";
}

PrintProfile Database::current_print_profile(const Record& settings) const {
    PrintProfile profile;
    profile.company = company_profile(settings);
    // Settings chosen at set-up; an unknown grouping keeps the installation's.
    const Record& grouping = member(settings, "digit_grouping");
    if (grouping == "indian" || grouping == "thousands") profile.digit_grouping = grouping.get<std::string>();
    const Record& upi = member(settings, "company_upi_id");
    if (upi.is_string() && looks_like_upi_id(trim(upi.get<std::string>())))
        profile.upi_id = trim(upi.get<std::string>());
    // The company's own verification site, when it names one; documents keep the address they were
    // issued with, so a reprint's QR is the one first printed.
    if (auto address = verify_site_address(member(settings, "verify_base_url"))) {
        profile.verify_base_url = *address;
        profile.verify_host = host_of_address(*address);
    }
    if (!print_files_) return profile;
    std::error_code error;
    // The company's own logo from the set-up, else the built-in one.
    std::optional<fs::path> uploaded_logo =
        attachment(settings, "logo_path", print_files_->attachments_dir / "logo");
    if (uploaded_logo && fs::is_regular_file(*uploaded_logo, error))
        profile.logo = uploaded_logo;
    else if (fs::is_regular_file(print_files_->logo, error))
        profile.logo = print_files_->logo;
    const Record& terms_text = member(settings, "terms_text");
    if (terms_text.is_string() &&
        terms_text.get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos)
        profile.builtin_terms = terms_from_text(terms_text.get<std::string>());
    profile.signature =
        attachment(settings, "signature_path", print_files_->attachments_dir / "signature.png");
    profile.terms_pdf = attachment(settings, "terms_pdf_path", print_files_->attachments_dir / "terms.pdf");
    return profile;
}

Record Database::capture_print_snapshot(Connection& c) {
    PrintProfile now = current_print_profile(settings_on(c));
    fs::path folder = snapshots_dir();
    auto keep_file = [&](const std::optional<fs::path>& file) -> Record {
        if (!file) return nullptr;
        std::optional<std::string> bytes = read_bytes(*file);
        if (!bytes) return nullptr;
        return keep_by_content(*bytes, folder);
    };
    return Record{
        {"company", now.company},
        {"verify_base_url", now.verify_base_url},
        {"verify_host", now.verify_host},
        {"digit_grouping", now.digit_grouping},
        {"upi_id", now.upi_id},
        {"logo", keep_file(now.logo)},
        {"signature", keep_file(now.signature)},
        {"terms_pdf", keep_file(now.terms_pdf)},
        {"builtin_terms",
         keep_by_content(to_json_text(now.builtin_terms.is_null() ? builtin_terms() : now.builtin_terms),
                         folder)}};
}

void Database::snapshot_issued_document(Connection& c, std::int64_t doc_id) {
    // Without the files (a store opened outside the server) the first print takes the snapshot.
    if (!print_files_) return;
    if (c.query_one("SELECT 1 FROM document_snapshots WHERE doc_id = ?", {doc_id})) return;
    c.execute("INSERT INTO document_snapshots (doc_id, snapshot_json, created_at) VALUES (?, ?, ?)",
              {doc_id, to_json_text(capture_print_snapshot(c)), utc_timestamp_text()});
}

PrintProfile Database::print_profile(const Record& doc) {
    if (plain_text(member(doc, "status")) == "DRAFT") return current_print_profile(get_settings());
    std::int64_t doc_id = to_int_id(member(doc, "id"));
    auto stored = [&](Connection& c) -> std::optional<Record> {
        Record text = c.scalar("SELECT snapshot_json FROM document_snapshots WHERE doc_id = ?", {doc_id});
        if (!text.is_string()) return std::nullopt;
        std::optional<Record> snapshot = parse_json_text(text.get<std::string>());
        if (!snapshot || !snapshot->is_object())
            throw std::runtime_error("The print snapshot of document " + std::to_string(doc_id) +
                                     " cannot be read");
        return snapshot;
    };
    std::optional<Record> snapshot = run([&](Connection& c) -> std::optional<Record> {
        if (auto found = stored(c)) return found;
        if (!print_files_) return std::nullopt;
        // Issued before snapshots were kept: this first print fixes what every later one shows.
        c.begin_write();
        if (auto found = stored(c)) return found;
        Record taken = capture_print_snapshot(c);
        c.execute("INSERT INTO document_snapshots (doc_id, snapshot_json, created_at) VALUES (?, ?, ?)",
                  {doc_id, to_json_text(taken), utc_timestamp_text()});
        return taken;
    });
    if (!snapshot) return current_print_profile(get_settings());

    PrintProfile profile;
    std::optional<fs::path> folder;
    if (print_files_) folder = snapshots_dir();
    profile.company = company_profile(member(*snapshot, "company"));
    auto text = [&](const char* key, std::string& target) {
        const Record& value = member(*snapshot, key);
        if (value.is_string()) target = value.get<std::string>();
    };
    text("verify_base_url", profile.verify_base_url);
    text("verify_host", profile.verify_host);
    text("digit_grouping", profile.digit_grouping);
    text("upi_id", profile.upi_id);
    profile.logo = kept_file(*snapshot, "logo", folder);
    profile.signature = kept_file(*snapshot, "signature", folder);
    profile.terms_pdf = kept_file(*snapshot, "terms_pdf", folder);
    if (auto terms = kept_file(*snapshot, "builtin_terms", folder))
        if (auto bytes = read_bytes(*terms))
            if (auto parsed = parse_json_text(*bytes)) profile.builtin_terms = *parsed;
    return profile;
}

}  // namespace plovex
