/*
 * Turns the errno of a failed file write into a StorageFault with a message for the user.
 * Disk-space errors become disk_full, permission and read-only errors become read_only, and any
 * other number becomes io_error, each quoting the system's text where it helps.
 * pass_on_storage_faults lets a catch-all hand storage faults on.
 */
#include "common/errors.hpp"

#include <cerrno>
#include <cstring>

namespace plovex {

StorageFault file_write_fault(const std::string& file, int error_number) {
    if (error_number == ENOSPC || error_number == EFBIG || error_number == EDQUOT)
        return StorageFault(
            StorageFault::Cause::disk_full,
            "The disk is full, so " + file + " was not saved. Free some space on that disk and try again.");
    if (error_number == EROFS || error_number == EACCES || error_number == EPERM)
        return StorageFault(StorageFault::Cause::read_only,
                            file + " could not be saved: the folder does not allow changes (" +
                                std::strerror(error_number) +
                                "). Choose another folder or allow changes, "
                                "and try again.");
    return StorageFault(StorageFault::Cause::io_error,
                        file + " could not be saved: the disk reported an error (" +
                            std::strerror(error_number) + "). Check the disk and try again.");
}

void pass_on_storage_faults(const std::exception& failure) {
    // A bare throw rethrows the exception being handled with its full dynamic type; any other
    // exception simply returns, so the caller's catch goes on.
    if (dynamic_cast<const StorageFault*>(&failure) != nullptr) throw;
}

}  // namespace plovex
