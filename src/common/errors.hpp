#pragma once
// Error kinds shared by every module. Messages are shown to the user as they stand.
#include <stdexcept>
#include <string>

namespace plovex {

// A request or record the system refuses; the message names what is wrong.
class ValidationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The caller's role may not do this.
class PermissionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A record that the request names does not exist.
class NotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace plovex

namespace plovex {

// The disk or the database file failed the operation: full, not writable, held by another
// program, a read or write error, or damaged. Nothing of the operation was kept, and the message
// tells the user the cause and what to do; the program stays up and works again once the cause is
// removed (except for a damaged file, which needs a restore).
class StorageFault : public std::runtime_error {
  public:
    enum class Cause { disk_full, read_only, busy, io_error, damaged };
    StorageFault(Cause cause, const std::string& message) : std::runtime_error(message), cause_(cause) {}
    Cause cause() const { return cause_; }

  private:
    Cause cause_;
};

// The fault for a failed write of a file (not the database) from the errno of the failure.
StorageFault file_write_fault(const std::string& file, int error_number);

// Rethrows the exception being handled when it is a StorageFault, so that a route's own catch-all
// leaves it to the request handler, which answers it as 503 with its message. Call only inside a
// catch block.
void pass_on_storage_faults(const std::exception& failure);

}  // namespace plovex
