#pragma once
// The wire side of the request layer: one connection, one request, one reply (HTTP/1.0).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/limits.hpp"
#include "common/url_text.hpp"

namespace plovex {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // First header of that name (names compare without regard to case); empty when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// A client socket with a read buffer. Reads give up after the idle limit (common/limits.hpp).

class ClientStream {
  public:
    explicit ClientStream(int fd)
        : fd_(fd),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(REQUEST_TIMEOUT_SECONDS)) {}
    ~ClientStream();
    ClientStream(const ClientStream&) = delete;
    ClientStream& operator=(const ClientStream&) = delete;

    // Reads up to the blank line that ends the header block; nothing on a closed, stalled or
    // oversized header. `error` then holds a status (0: close silently, 400 or 431).
    std::optional<std::string> read_header_block(int& error);
    // Reads exactly `length` body bytes; false when the peer closed or stalled first.
    bool read_exact(std::size_t length, std::string& out);
    void send_all(std::string_view data);
    int fd() const { return fd_; }
    // Bytes received and not yet read.
    std::size_t buffered() const { return buffer_.size(); }

  private:
    bool fill();
    int fd_;
    std::chrono::steady_clock::time_point deadline_;
    std::string buffer_;
};

// Parses the request line and header fields. Nothing when malformed.
std::optional<HttpRequest> parse_request_head(std::string_view block);

// Standard reason phrase of a status code.
std::string_view reason_phrase(int status);

// HTTP date of a moment in seconds since 1970 (e.g. "Sun, 06 Nov 1994 08:49:37 GMT"), and back.
std::string http_date(long long seconds);
std::optional<long long> parse_http_date(std::string_view text);

}  // namespace plovex
