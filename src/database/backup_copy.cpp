// The database's copy for a backup folder: one self-contained file, whatever the live file's mode.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/errors.hpp"
#include "common/files.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// Bounded: a backup waits for writers of other processes as long as any statement waits for a
// lock, in steps, before it gives up.
constexpr int COPY_STEP_WAIT_MS = 50;
constexpr int COPY_BUSY_RETRIES = DEFAULT_BUSY_TIMEOUT_MS / COPY_STEP_WAIT_MS;

struct Destination {
    sqlite3* handle = nullptr;
    ~Destination() { sqlite3_close(handle); }
    std::string error() const { return handle ? sqlite3_errmsg(handle) : "cannot open the backup file"; }
};

// A failure to write the copy (a full disk, a folder that allows no changes) is the StorageFault
// that names the backup file; anything else is the copy's own failure.
[[noreturn]] void refuse_copy(const Destination& destination, const std::filesystem::path& target) {
    int code = sqlite3_extended_errcode(destination.handle) & 0xff;
    int system_error = sqlite3_system_errno(destination.handle);
    if (code == SQLITE_FULL) system_error = ENOSPC;
    if (system_error != 0 && (code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN))
        throw file_write_fault(target.string(), system_error);
    throw std::runtime_error("database copy failed: " + destination.error());
}

// SQLite's online backup copies the pages of one consistent state (the log's last commits
// included) into the target in one step, under one read transaction, so no writer is held up. The copy is
// then switched to a rollback journal: the backup folder holds a single file that needs no log beside it.
void copy_pages(sqlite3* source, const std::filesystem::path& target) {
    Destination destination;
    if (sqlite3_open(target.c_str(), &destination.handle) != SQLITE_OK) refuse_copy(destination, target);
    sqlite3_busy_timeout(destination.handle, DEFAULT_BUSY_TIMEOUT_MS);
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle, "main", source, "main");
    if (!backup) refuse_copy(destination, target);
    int status = sqlite3_backup_step(backup, -1);
    for (int retry = 0; (status == SQLITE_BUSY || status == SQLITE_LOCKED) && retry < COPY_BUSY_RETRIES;
         ++retry) {
        sqlite3_sleep(COPY_STEP_WAIT_MS);
        status = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (status == SQLITE_DONE)
        status = sqlite3_exec(destination.handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    if (status != SQLITE_DONE && status != SQLITE_OK) refuse_copy(destination, target);
}

void sync_to_disk(const std::filesystem::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY);
    bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0) ::close(descriptor);
    if (!synced) throw std::runtime_error("cannot write " + file.string() + " to disk");
}

}  // namespace

// On a connection of its own and without the process lock: in write-ahead-log mode the copy's read
// transaction holds its state while requests go on reading and writing.
void Database::backup_to(const std::filesystem::path& target) {
    {
        auto source = get_connection();
        copy_pages(source->native().getHandle(), target);
    }
    keep_file_times(db_path, target);
    sync_to_disk(target);
}

}  // namespace plovex
