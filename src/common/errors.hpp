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
