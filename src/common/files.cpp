/*
 * Carries out the write-beside-then-rename scheme with POSIX calls, turning errno from failed
 * writes into StorageFault through file_write_fault. The temporary sits in the target's folder,
 * hidden and tagged with the process id, so the rename stays on one file system and two processes
 * never share a temporary. write_file_whole writes the bytes itself; write_through_temporary lets
 * another writer fill the temporary, then flushes and renames it; copy_file_contents copies data
 * and keep_file_times then copies times and mode.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.hpp"

namespace plovex {
namespace fs = std::filesystem;
namespace {

fs::path temporary_name(const fs::path& file) {
    // E.g. /data/report.csv written by process 4321 goes through /data/.report.csv.partial-4321.
    return file.parent_path() / ("." + file.filename().string() + ".partial-" + std::to_string(::getpid()));
}

// Flushes a written file to the disk; errno is kept for the caller on failure.
bool synced(const fs::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool done = ::fsync(descriptor) == 0;
    // close may change errno, so the fsync error is saved and put back for the caller's
    // file_write_fault.
    int saved = errno;
    ::close(descriptor);
    errno = saved;
    return done;
}

}  // namespace

void write_file_whole(const fs::path& file, std::string_view bytes) {
    fs::path pending = temporary_name(file);
    int descriptor = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) throw file_write_fault(file.string(), errno);
    // Captures errno before close and unlink can change it, removes the partial file and throws;
    // every failure after open goes through here or the close-and-rename branch.
    auto fail = [&] {
        int saved = errno;
        ::close(descriptor);
        ::unlink(pending.c_str());
        throw file_write_fault(file.string(), saved);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a write that stores nothing counts as a failure, so the
        // loop cannot spin.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail();
        done += static_cast<std::size_t>(put);
    }
    // The data reaches the disk before the rename, so after a crash the target name holds either
    // the old file or the complete new one.
    if (::fsync(descriptor) != 0) fail();
    // Close and rename share one errno capture, and the temporary is unlinked whichever of them
    // failed.
    if (::close(descriptor) != 0 || ::rename(pending.c_str(), file.c_str()) != 0) {
        int saved = errno;
        ::unlink(pending.c_str());
        throw file_write_fault(file.string(), saved);
    }
}

void write_through_temporary(const fs::path& file, const std::function<void(const fs::path&)>& write) {
    fs::path pending = temporary_name(file);
    std::error_code ignored;
    try {
        write(pending);
        // The temporary is reopened by path and flushed before the rename; a failed flush throws a
        // StorageFault, handled below.
        if (!synced(pending)) throw file_write_fault(file.string(), errno);
        fs::rename(pending, file);
    } catch (const fs::filesystem_error& failure) {
        fs::remove(pending, ignored);
        throw file_write_fault(file.string(), failure.code().value());
    } catch (const StorageFault&) {
        fs::remove(pending, ignored);
        throw;
    } catch (...) {
        // Writers that report a failed write only as their own error leave the cause in errno.
        int cause = errno;
        fs::remove(pending, ignored);
        // Only disk-space errno values become a fault here; any other failure is rethrown as the
        // writer's own exception, since errno may not relate to it.
        if (cause == ENOSPC || cause == EFBIG || cause == EDQUOT)
            throw file_write_fault(file.string(), cause);
        throw;
    }
}

void copy_file_contents(const fs::path& from, const fs::path& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw std::runtime_error("cannot read " + from.string() + ": " + std::strerror(errno));
    // The copy is created readable and writable by its owner only; keep_file_times can then give
    // it the source's mode.
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) {
        int cause = errno;
        ::close(source);
        throw file_write_fault(to.string(), cause);
    }
    // Copies through a 1 MiB buffer, writing each read chunk fully before reading on.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::string reason = std::strerror(errno);
            ::close(source);
            ::close(target);
            throw std::runtime_error("cannot read " + from.string() + ": " + reason);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(target, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write that stores nothing sets no errno, so it is reported as a full disk.
                int cause = put < 0 ? errno : ENOSPC;
                ::close(source);
                ::close(target);
                throw file_write_fault(to.string(), cause);
            }
            done += put;
        }
    }
    ::close(source);
    // close can report a delayed write error, so its failure counts as a failed write.
    if (::close(target) != 0) throw file_write_fault(to.string(), errno);
}

void keep_file_times(const std::filesystem::path& original, const std::filesystem::path& copy) {
    struct stat status {};
    if (::stat(original.c_str(), &status) != 0) throw std::runtime_error("cannot read " + original.string());
    // Access then modification time, the order utimensat takes them, to nanosecond precision.
    timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0 ||
        ::chmod(copy.c_str(), status.st_mode & 07777) != 0)
        throw std::runtime_error("cannot keep the time stamps of " + copy.string());
}

}  // namespace plovex
