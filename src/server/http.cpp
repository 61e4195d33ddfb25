/*
 * Reads one HTTP request from a client socket and supplies the helpers that answer it.
 * ClientStream keeps a byte buffer that only fill() adds to, and every wait counts against a
 * single deadline set when the stream is made, so the whole request shares one time limit.
 * read_header_block takes the head out of that buffer and leaves any bytes after the blank line in
 * place, so read_exact must come after it to pick up a body that arrived in the same packet.
 * parse_request_head turns the head into an HttpRequest. reason_phrase, http_date and
 * parse_http_date supply the text of the reply's status line and date fields.
 */
#include "server/http.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/unicode.hpp"

namespace plovex {

std::string HttpRequest::header(std::string_view name) const {
    // A linear scan that returns the first match, so a repeated header yields its earliest value.
    // The size test rejects most names before both sides are lower-cased.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ascii_lower(key) == ascii_lower(name)) return value;
    return {};
}

bool HttpRequest::has_header(std::string_view name) const {
    for (const auto& entry : headers)
        if (entry.first.size() == name.size() && ascii_lower(entry.first) == ascii_lower(name)) return true;
    return false;
}

ClientStream::~ClientStream() {
    // The stream owns the descriptor it was given; a negative value means there is nothing to
    // close.
    if (fd_ >= 0) ::close(fd_);
}

// Adds one chunk to the buffer and returns true, or returns false when the peer closed, an error
// occurred or the deadline passed. Callers loop on it until they have what they need.
bool ClientStream::fill() {
    char chunk[16384];
    // What has already arrived is taken without waiting: a request usually comes with its
    // connection, and the wait below would cost a call for nothing.
    ssize_t ready_bytes = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (ready_bytes > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(ready_bytes));
        return true;
    }
    // A non-blocking recv that finds nothing returns -1 (EAGAIN), which falls through to the poll
    // loop below.
    if (ready_bytes == 0) return false;  // closed
    for (;;) {
        // The wait is what remains of the deadline set at construction, not a fresh limit per
        // read. A client that trickles one byte at a time still runs out after
        // REQUEST_TIMEOUT_SECONDS in total.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;  // the request took too long to arrive
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // A signal during poll is not a time-out. The loop recomputes the time left and waits
        // again.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t received = ::recv(fd_, chunk, sizeof chunk, 0);
        if (received > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(received));
            return true;
        }
        if (received < 0 && errno == EINTR) continue;
        return false;  // closed, or idle past the receive time-out
    }
}

// `searched` marks how far earlier passes have already scanned, so each new chunk is searched only
// once.
std::optional<std::string> ClientStream::read_header_block(int& error) {
    error = 0;
    std::size_t searched = 0;
    for (;;) {
        // The scan restarts 3 bytes before the old end so that a terminator split across two
        // chunks is still found. For example, if the buffer ends in "\r\n\r" and the next chunk
        // starts with "\n", the search from size-3 finds it. The bare "\n\n" form backs up 1 byte
        // for the same reason.
        auto end = buffer_.find("\r\n\r\n", searched > 3 ? searched - 3 : 0);
        std::size_t terminator = 4;
        if (end == std::string::npos) {
            end = buffer_.find("\n\n", searched > 1 ? searched - 1 : 0);
            terminator = 2;
        }
        if (end != std::string::npos) {
            // The block excludes the terminator. Everything after it stays buffered as the start
            // of the body.
            std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + terminator);
            return block;
        }
        searched = buffer_.size();
        // The limit is checked only while no terminator has been found yet. 431 tells the caller
        // to answer; on a plain close or time-out, `error` stays 0.
        if (buffer_.size() > MAX_HEADER_BYTES) {
            error = 431;
            return std::nullopt;
        }
        if (!fill()) return std::nullopt;
    }
}

bool ClientStream::read_exact(std::size_t length, std::string& out) {
    // A length of 0 returns an empty string without reading. Bytes beyond `length` stay in the
    // buffer.
    while (buffer_.size() < length) {
        if (!fill()) return false;
    }
    out = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return true;
}

void ClientStream::send_all(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // The loop resends the rest after a partial send.
        ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the peer went away; nothing more to do
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::optional<HttpRequest> parse_request_head(std::string_view block) {
    HttpRequest request;
    auto line_end = block.find('\n');
    std::string_view line = block.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Request line: METHOD SP TARGET SP HTTP/x.y
    auto first_space = line.find(' ');
    // The line is split at its first and last space. In "GET /a b HTTP/1.0" the target comes out
    // as "/a b", which the space check below then refuses.
    auto last_space = line.rfind(' ');
    if (first_space == std::string_view::npos || last_space == first_space) return std::nullopt;
    request.method = std::string(line.substr(0, first_space));
    request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
    request.version = std::string(line.substr(last_space + 1));
    if (request.method.empty() || request.target.empty()) return std::nullopt;
    if (request.target.find(' ') != std::string::npos) return std::nullopt;
    // "HTTP/" plus at least three more characters, so "HTTP/1.0" (8 bytes) is the shortest
    // accepted version.
    if (request.version.size() < 8 || request.version.compare(0, 5, "HTTP/") != 0) return std::nullopt;
    for (char c : request.method)
        if (c < 'A' || c > 'Z') return std::nullopt;
    // The cast makes bytes of 0x80 and above pass. Spaces, control bytes and DEL are refused.
    for (char c : request.target)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return std::nullopt;

    std::size_t position = line_end == std::string_view::npos ? block.size() : line_end + 1;
    std::size_t count = 0;
    while (position < block.size()) {
        auto next = block.find('\n', position);
        std::string_view field =
            block.substr(position, next == std::string_view::npos ? std::string_view::npos : next - position);
        position = next == std::string_view::npos ? block.size() : next + 1;
        if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
        // Empty lines inside the block are skipped rather than ending the head.
        if (field.empty()) continue;
        // Continuation lines count toward the 100-line limit as well.
        if (++count > 100) return std::nullopt;
        if (field.front() == ' ' || field.front() == '\t') {
            // A folded continuation line belongs to the previous field.
            if (request.headers.empty()) return std::nullopt;
            // An unfolded value joins the previous field with one space. For example, "X: a"
            // followed by "\tb" gives "a b".
            request.headers.back().second += " " + trim(field);
            continue;
        }
        auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string name(field.substr(0, colon));
        // A name containing a space or control byte is refused, so "Host : x" fails instead of
        // defining a header named "Host ".
        for (char c : name)
            if (c <= ' ' || c == 0x7F) return std::nullopt;
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // Duplicates are kept in arrival order. header() then returns the first of them.
        request.headers.emplace_back(std::move(name), std::string(value));
    }
    return request;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request-URI Too Long";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Any status not listed gets "Unknown" rather than an empty phrase.
            return "Unknown";
    }
}

namespace {
constexpr const char* DAY_NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// gmtime_r breaks the moment down in UTC. For example, 784111777 gives "Sun, 06 Nov 1994 08:49:37
// GMT".
std::string http_date(long long seconds) {
    std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm fields{};
    gmtime_r(&moment, &fields);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAY_NAMES[fields.tm_wday],
                  fields.tm_mday, MONTH_NAMES[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour,
                  fields.tm_min, fields.tm_sec);
    return buffer;
}

std::optional<long long> parse_http_date(std::string_view text) {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT" (the day name is optional).
    std::string value = trim(text);
    auto comma = value.find(',');
    // Everything up to the comma, including the day name, is dropped and never checked against the
    // date.
    if (comma != std::string::npos) value = trim(std::string_view(value).substr(comma + 1));
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month_name[4] = {};
    char zone[8] = {};
    // Six conversions are required. The zone word is optional and is not compared, so the time is
    // always taken as UTC.
    if (std::sscanf(value.c_str(), "%d %3s %d %d:%d:%d %7s", &day, month_name, &year, &hour, &minute, &second,
                    zone) < 6)
        return std::nullopt;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (ascii_lower(MONTH_NAMES[i]) == ascii_lower(month_name)) month = i;
    // 60 seconds is allowed for a leap second.
    if (month < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<long long>(timegm(&fields));
}

}  // namespace plovex
