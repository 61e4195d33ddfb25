// Signed checkpoints of the ledger's head. A hash chain proves only that its rows agree with each
// other; a forger who rewrites every row from the first changed one onward, or removes the last
// rows, leaves a chain that holds together. A checkpoint is the head (index, current hash, time)
// signed with the installation's key and kept three times: in ledger_checkpoints (never deleted),
// in checkpoints.log in the keys folder, outside the data folder, and in every backup folder.
// Verification compares each checkpoint it finds with the chain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <tuple>

#include "common/clock.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// This script runs at every record_checkpoint, and IF NOT EXISTS makes repeat runs harmless. The
// triggers abort any DELETE or UPDATE, so rows can only be added.
constexpr const char* CHECKPOINT_TABLE = R"(
CREATE TABLE IF NOT EXISTS ledger_checkpoints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_index INTEGER NOT NULL,
    current_hash TEXT NOT NULL,
    checkpoint_time TEXT NOT NULL,
    reason TEXT NOT NULL,
    signature TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS ledger_checkpoints_never_deleted BEFORE DELETE ON ledger_checkpoints
BEGIN SELECT RAISE(ABORT, 'ledger checkpoints are never deleted'); END;
CREATE TRIGGER IF NOT EXISTS ledger_checkpoints_never_updated BEFORE UPDATE ON ledger_checkpoints
BEGIN SELECT RAISE(ABORT, 'ledger checkpoints are never changed'); END;
)";

// The writer (record_restore_checkpoint) and the reader (read_log, by prefix) must both use this
// exact text.
constexpr const char* RESTORED_REASON = "restored at index ";

std::string checkpoint_named(const LedgerCheckpoint& checkpoint) {
    return "the checkpoint of " + checkpoint.time + " at index " + std::to_string(checkpoint.index);
}

// What makes two copies of a checkpoint the same one (the reason is not signed).
using Identity = std::tuple<std::int64_t, std::string, std::string, std::string>;
// The reason is left out because it is not signed. Two copies that differ only in reason count as
// one checkpoint.
Identity identity(const LedgerCheckpoint& checkpoint) {
    return {checkpoint.index, checkpoint.hash, checkpoint.time, checkpoint.signature};
}

// Each checkpoint is one JSON object on one line, ended by a newline, which read_log then parses
// line by line.
std::string log_line(const LedgerCheckpoint& checkpoint) {
    return to_json_text(Record{{"index", checkpoint.index},
                               {"hash", checkpoint.hash},
                               {"time", checkpoint.time},
                               {"reason", checkpoint.reason},
                               {"signature", checkpoint.signature}}) +
           "\n";
}

// Appends one line with a single write and puts it on disk. A line left incomplete by an earlier
// failed write is ended first, so that it cannot swallow this one.
void append_to_log(const std::filesystem::path& file, const LedgerCheckpoint& checkpoint) {
    std::string line = log_line(checkpoint);
    // O_APPEND puts every write at the end of the file. A new log is created readable only by its
    // owner.
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    // errno is read before close, which could overwrite it.
    auto fail = [&](const char* what) {
        std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error(std::string(what) + " " + file.string() + ": " + reason);
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail("cannot read");
    // Say an earlier write stopped at {"index":5,... with no newline. A newline is added first, so
    // the new line stays whole, but the broken line remains and read_log will report it.
    if (status.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, status.st_size - 1) != 1) fail("cannot read");
        if (last != '\n') line.insert(line.begin(), '\n');
    }
    std::size_t done = 0;
    // A short write continues from where it stopped and an interrupted write is retried. A write
    // of zero bytes or an error fails.
    while (done < line.size()) {
        ssize_t put = ::write(fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail("cannot write");
        done += static_cast<std::size_t>(put);
    }
    // The line is on disk before the caller gets the checkpoint.
    if (::fsync(fd) != 0) fail("cannot write");
    ::close(fd);
}

struct LogReading {
    // When failure is set, checkpoints holds only the lines read before it.
    std::vector<LedgerCheckpoint> checkpoints;  // from the last restore on, in the log's order
    std::optional<std::string> failure;
};

// The log's checkpoints that still speak for this chain: a restore puts back an older chain and
// table, so the checkpoints logged before the last "restored at index" line belong to the chain
// it replaced. A missing log holds none; a line that is no checkpoint is a failure.
LogReading read_log(const std::filesystem::path& file) {
    LogReading reading;
    std::error_code error;
    // No log, or an error while checking for it, gives an empty reading with no failure.
    if (!std::filesystem::exists(file, error)) return reading;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, error)) {
        reading.failure = "Checkpoint log unreadable: " + file.string() + " cannot be read";
        return reading;
    }
    std::size_t number = 0;
    // number counts blank lines too, so the line number in a message matches the file.
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty()) continue;
        LedgerCheckpoint checkpoint;
        // A missing key or a value of the wrong type throws, and the first such line ends the
        // reading.
        try {
            Record entry = Record::parse(line);
            checkpoint.index = entry.at("index").get<std::int64_t>();
            checkpoint.hash = entry.at("hash").get<std::string>();
            checkpoint.time = entry.at("time").get<std::string>();
            checkpoint.reason = entry.at("reason").get<std::string>();
            checkpoint.signature = entry.at("signature").get<std::string>();
        } catch (const std::exception&) {
            reading.failure = "Checkpoint log unreadable: line " + std::to_string(number) + " of " +
                              file.string() + " is not a checkpoint";
            return reading;
        }
        // With lines A, B, "restored at index 40", C, the result is the restore line followed by
        // C. The restore checkpoint itself is kept.
        if (checkpoint.reason.rfind(RESTORED_REASON, 0) == 0) reading.checkpoints.clear();
        reading.checkpoints.push_back(std::move(checkpoint));
    }
    // After the loop, bad() tells a real read error apart from the normal end of the file.
    if (in.bad()) reading.failure = "Checkpoint log unreadable: " + file.string() + " cannot be read";
    return reading;
}

void write_console_line(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::filesystem::path checkpoint_log_path(const KeyVault& key_vault) {
    return key_vault.keys_dir / CHECKPOINT_LOG_FILE_NAME;
}

// A file without the table gives no checkpoints. Columns of the wrong type become -1 or "" instead
// of throwing, so the chain walk or the signature check rejects them later. Ordering by id gives
// insertion order.
std::vector<LedgerCheckpoint> Database::read_checkpoint_table(Connection& connection) {
    std::vector<LedgerCheckpoint> checkpoints;
    if (!connection.query_one(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ledger_checkpoints'"))
        return checkpoints;
    for (const auto& row :
         connection.query("SELECT entry_index, current_hash, checkpoint_time, reason, signature "
                          "FROM ledger_checkpoints ORDER BY id")) {
        LedgerCheckpoint checkpoint;
        checkpoint.index =
            row["entry_index"].is_number_integer() ? row["entry_index"].get<std::int64_t>() : -1;
        auto text = [&](const char* key) { return row[key].is_string() ? row[key].get<std::string>() : ""; };
        checkpoint.hash = text("current_hash");
        checkpoint.time = text("checkpoint_time");
        checkpoint.reason = text("reason");
        checkpoint.signature = text("signature");
        checkpoints.push_back(std::move(checkpoint));
    }
    return checkpoints;
}

LedgerCheckpoint Database::record_checkpoint(const KeyVault& key_vault, const std::string& reason) {
    return record_checkpoint(key_vault, [&](std::int64_t) { return reason; });
}

// The reason is a function because the restore reason contains the head index, which is known only
// once the write lock is held.
LedgerCheckpoint Database::record_restore_checkpoint(const KeyVault& key_vault) {
    return record_checkpoint(key_vault,
                             [](std::int64_t index) { return RESTORED_REASON + std::to_string(index); });
}

// An empty ledger is checkpointed as index 0 with GENESIS_PREV_HASH. The signature covers the
// index, hash and time, but not the reason. The log line is appended only after run returns, so if
// that append fails the table holds a checkpoint the log lacks. Verification does not count that
// as a fault.
LedgerCheckpoint Database::record_checkpoint(const KeyVault& key_vault,
                                             const std::function<std::string(std::int64_t)>& reason) {
    LedgerCheckpoint checkpoint = run([&](Connection& connection) {
        connection.execute_script(CHECKPOINT_TABLE);
        // The head is read under the write lock, so no other writer appends between it and the insert.
        connection.begin_write();
        auto tip = connection.query_one(
            "SELECT entry_index, current_hash FROM ledger_entries ORDER BY entry_index DESC LIMIT 1");
        LedgerCheckpoint head;
        head.index = tip ? (*tip)["entry_index"].get<std::int64_t>() : 0;
        head.hash = tip ? (*tip)["current_hash"].get<std::string>() : GENESIS_PREV_HASH;
        head.time = utc_timestamp_text();
        head.reason = reason(head.index);
        head.signature = key_vault.sign_checkpoint(head.index, head.hash, head.time);
        connection.execute(
            "INSERT INTO ledger_checkpoints (entry_index, current_hash, checkpoint_time, reason, signature) "
            "VALUES (?, ?, ?, ?, ?)",
            {head.index, head.hash, head.time, head.reason, head.signature});
        return head;
    });
    append_to_log(checkpoint_log_path(key_vault), checkpoint);
    return checkpoint;
}

// Holds _lock. The last checkpoint is the one with the highest id, which is the latest row
// inserted.
std::optional<LedgerCheckpoint> Database::last_checkpoint() {
    std::lock_guard guard(_lock);
    auto connection = get_connection();
    auto checkpoints = read_checkpoint_table(*connection);
    if (checkpoints.empty()) return std::nullopt;
    return checkpoints.back();
}

// Checks against this installation's key and requires every log checkpoint to be present in the
// table.
ChainVerdict Database::verify_ledger_integrity(const KeyVault& key_vault) {
    return verify_ledger_integrity(
        checkpoint_log_path(key_vault),
        [&](const LedgerCheckpoint& checkpoint) {
            return key_vault.verify_checkpoint(checkpoint.index, checkpoint.hash, checkpoint.time,
                                               checkpoint.signature);
        },
        "this installation's key", true);
}

// Table copies are listed first, then log copies the table lacks. The checks then run in order:
// the chain against every checkpoint, then the log's readability, then each signature, then the
// table's completeness. The first fault found is the verdict.
ChainVerdict Database::verify_ledger_integrity(const std::filesystem::path& checkpoint_log,
                                               const CheckpointSignatureCheck& signature_valid,
                                               const std::string& signer, bool log_must_be_in_table) {
    std::lock_guard guard(_lock);
    auto connection = get_connection();
    std::vector<LedgerCheckpoint> table = read_checkpoint_table(*connection);
    LogReading log = read_log(checkpoint_log);

    // Each checkpoint once, whichever copies hold it.
    std::vector<LedgerCheckpoint> found;
    std::set<Identity> seen;
    std::set<Identity> in_table;
    for (const auto& checkpoint : table) {
        in_table.emplace(identity(checkpoint));
        if (seen.emplace(identity(checkpoint)).second) found.push_back(checkpoint);
    }
    for (const auto& checkpoint : log.checkpoints)
        if (seen.emplace(identity(checkpoint)).second) found.push_back(checkpoint);

    ChainVerdict verdict = walk_ledger(*connection, found);
    if (!verdict.is_valid) return verdict;
    auto failed = [&](std::string message) {
        return ChainVerdict{false, std::move(message), std::nullopt, 0};
    };
    if (log.failure) return failed(*log.failure);
    for (const auto& checkpoint : found)
        if (!signature_valid(checkpoint))
            return failed("Checkpoint signature invalid: " + checkpoint_named(checkpoint) +
                          " is not signed by " + signer);
    // Only log checkpoints from the last restore onward are checked. When log_must_be_in_table is
    // false, this step is skipped.
    for (const auto& checkpoint : log.checkpoints)
        if (log_must_be_in_table && !in_table.count(identity(checkpoint)))
            return failed("Checkpoint table incomplete: " + std::string(CHECKPOINT_LOG_FILE_NAME) +
                          " holds " + checkpoint_named(checkpoint) +
                          ", which the checkpoint table lacks (the table was cleared)");
    return verdict;
}

// Any std::exception is printed to the console and becomes false, so the caller's work goes on.
bool record_checkpoint_or_report(Database& db, const KeyVault& key_vault, const std::string& reason) {
    try {
        db.record_checkpoint(key_vault, reason);
        return true;
    } catch (const std::exception& failure) {
        write_console_line("[Checkpoint] Cannot record the " + reason +
                           " checkpoint of the ledger: " + failure.what());
        return false;
    }
}

// If the last checkpoint cannot be read, or its time does not parse, a new one is recorded. For
// example, a checkpoint 23 hours old returns false, while one 24 hours old or older gets a "daily"
// checkpoint.
bool record_daily_checkpoint_if_due(Database& db, const KeyVault& key_vault) {
    std::optional<LedgerCheckpoint> last;
    try {
        last = db.last_checkpoint();
    } catch (const std::exception& failure) {
        write_console_line(std::string("[Checkpoint] Cannot read the last checkpoint of the ledger: ") +
                           failure.what());
    }
    std::optional<TimePoint> when = last ? parse_utc_timestamp(last->time) : std::nullopt;
    if (when && now_utc() - *when < std::chrono::hours(24)) return false;
    return record_checkpoint_or_report(db, key_vault, "daily");
}

}  // namespace plovex
