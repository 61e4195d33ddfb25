/*
 * Serves the HTTP connection held by an AppHandler. handle reads and parses the request head, then
 * calls one do_ method per verb and turns storage faults into a 503 JSON reply. Every verb first
 * checks that Host and Origin name a loopback address. GET, POST, PUT and DELETE then build an
 * ApiCall for dispatch_api; GET falls back to static files under the resource root, and the other
 * three to a 404 JSON reply. Each reply goes out through send_json_text, send_raw or
 * send_error_page as one HTTP/1.0 response written with a single send_all.
 */
#include "server/app_handler.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/json_append.hpp"
#include "common/unicode.hpp"

namespace plovex {
namespace {

// Sent in the Server header of every response written here.
constexpr const char* SERVER_NAME = "Plovex/2.4";
const char* const LOOPBACK_NAMES[] = {"127.0.0.1", "localhost", "::1"};

// Exact, case-sensitive match; callers lower-case the name and remove the port first.
bool is_loopback_name(const std::string& name) {
    for (const char* allowed : LOOPBACK_NAMES)
        if (name == allowed) return true;
    return false;
}

// The current time in whole seconds since the Unix epoch, formatted for the Date header.
std::string now_http_date() {
    return http_date(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Host part of a URL: after "scheme://", before the path, without user information, port or
// IPv6 brackets, lower-cased. A value without scheme and authority has no host.
std::string url_host(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool scheme_char = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.'.
        if (!scheme_char || (i == 0 && !std::isalpha(static_cast<unsigned char>(c)))) return "";
    }
    if (url.compare(colon + 1, 2, "//") != 0) return "";
    std::string authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    auto at = authority.rfind('@');
    // The last '@' counts, so user information that itself holds '@' is dropped whole.
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        // Without a closing bracket, the rest of the authority after '[' becomes the host.
        host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return ascii_lower(host);
}

std::string content_type_for(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> TYPES[] = {
        {".html", "text/html"},        {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},          {".webp", "image/webp"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".svg", "image/svg+xml"},     {".ico", "image/vnd.microsoft.icon"},
        {".json", "application/json"}, {".map", "application/json"},  {".txt", "text/plain"},
        {".pdf", "application/pdf"},   {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},          {".xml", "text/xml"},
        {".csv", "text/csv"},          {".wasm", "application/wasm"},
    };
    // Case is ignored, so photo.PNG gets image/png; an unknown or missing extension gets
    // application/octet-stream.
    std::string extension = ascii_lower(file.extension().string());
    for (const auto& [known, type] : TYPES)
        if (extension == known) return type;
    return "application/octet-stream";
}

// The body of send_error_page; reason appears in the text followed by a period.
std::string error_page(int status, std::string_view reason) {
    std::ostringstream page;
    page
        << "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
        << "        <title>Error response</title>\n    </head>\n    <body>\n        <h1>Error response</h1>\n"
        << "        <p>Error code: " << status << "</p>\n        <p>Message: " << reason << ".</p>\n"
        << "    </body>\n</html>\n";
    return page.str();
}

}  // namespace

bool is_allowed_host(const std::string& host_header) {
    if (host_header.empty()) return true;
    std::string name = ascii_lower(trim(host_header.substr(0, host_header.find(':'))));
    return is_loopback_name(name);
}

bool is_allowed_origin(const std::string& origin_header) {
    if (origin_header.empty()) return true;
    return is_loopback_name(url_host(origin_header));
}

// a=1&b=&a=2&flag gives only a=1: b is dropped for its empty value, the second a loses to the
// first, and flag has no '='. A pair such as =x is kept, with an empty name.
Query parse_query(std::string_view query) {
    Query values;
    std::size_t start = 0;
    // The <= bound also visits the empty segment after a trailing '&', which the length test then
    // drops.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        std::string_view pair =
            query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto equals = pair.find('=');
        if (equals != std::string_view::npos && equals + 1 < pair.size()) {
            std::string name = percent_decode(pair.substr(0, equals), true);
            std::string value = percent_decode(pair.substr(equals + 1), true);
            values.emplace(std::move(name), std::move(value));  // the first value of a name counts
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return values;
}

// With root R, /css/../app.js?v=2 gives R/app.js, and /../../etc/x gives R/etc/x because ".."
// stops at the top. The query and fragment are cut off before decoding.
std::optional<StaticTarget> translate_static_path(const std::filesystem::path& root,
                                                  std::string_view target) {
    std::string_view raw = target.substr(0, target.find_first_of("?#"));
    std::string decoded = percent_decode(raw, false);
    // A decoded NUL byte rejects the whole path; serve_static answers that with 404.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    StaticTarget result;
    // Recorded before splitting drops the slash; serve_static uses it to refuse /app.js/ while
    // /folder/ serves the folder's index.
    result.trailing_slash = !decoded.empty() && decoded.back() == '/';
    // Resolve "." and ".." lexically; ".." never climbs above the top.
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        auto end = decoded.find('/', start);
        std::string segment =
            decoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    result.file = root;
    for (const auto& segment : segments) {
        // A segment holding a separator or a drive of its own is skipped.
        if (segment.find('\\') != std::string::npos || segment.find(':') != std::string::npos) continue;
        result.file /= segment;
    }
    return result;
}

// Builds a payload whose first member is ok: true, then moves each member in; a member named ok
// replaces that true.
Reply ok_reply(Record members) {
    Record payload = Record::object();
    // Room made first: an object that outgrows its room copies its members (their keys are
    // const), and a report's member may hold thousands of rows.
    payload.get_ref<Record::object_t&>().reserve(1 + members.size());
    payload["ok"] = true;
    for (auto& [key, value] : members.items()) payload[key] = std::move(value);
    return {200, std::move(payload)};
}

// Wraps member_text, which must already be JSON text, without parsing it; the key is written as an
// escaped JSON string. For example, ("rows", "[1,2]") gives {"ok": true, "rows": [1,2]}.
Reply ok_text_reply(std::string_view key, const std::string& member_text) {
    Reply reply;
    std::string& text = reply.json_text.emplace();
    text.reserve(member_text.size() + key.size() + 20);
    text += "{\"ok\": true, ";
    append_json_string(text, key);
    text += ": ";
    text += member_text;
    text += '}';
    return reply;
}

// Every error body has the shape {"ok": false, "error": message}.
Reply error_reply(int status, const std::string& message) {
    return {status, Record{{"ok", false}, {"error", message}}};
}

Reply endpoint_not_found() {
    return error_reply(404, "Endpoint not found");
}

// Reads only values fixed at start-up: the port and two of the data folders.
Record health_payload(const AppContext& app) {
    return Record{{"ok", true},
                  {"app", "Plovex Relocation Accounting Suite"},
                  {"version", "2.4"},
                  {"port", app.port},
                  {"data_dir", app.folders.data_dir.string()},
                  {"docs_dir", app.folders.docs_dir.string()}};
}

void AppHandler::handle() {
    int error = 0;
    // With no block and error still zero, the request gets no reply; a nonzero error becomes the
    // status of the error page.
    auto block = stream_.read_header_block(error);
    if (!block) {
        if (error) send_error_page(error, "Request header too large");
        return;
    }
    auto parsed = parse_request_head(*block);
    if (!parsed) {
        send_error_page(400, "Bad request syntax");
        return;
    }
    request_ = std::move(*parsed);
    // True only for a GET or HEAD that declares no body and left no bytes buffered after its head.
    read_whole_request_ = (request_.method == "GET" || request_.method == "HEAD") &&
                          !request_.has_header("Content-Length") &&
                          !request_.has_header("Transfer-Encoding") && stream_.buffered() == 0;
    try {
        const std::string& method = request_.method;
        if (method == "GET")
            do_GET();
        else if (method == "HEAD")
            do_HEAD();
        else if (method == "POST")
            do_POST();
        else if (method == "PUT")
            do_PUT();
        else if (method == "DELETE")
            do_DELETE();
        else if (method == "OPTIONS")
            do_OPTIONS();
        else
            send_error_page(501, "Unsupported method ('" + method + "')");
    } catch (const StorageFault& fault) {
        // The disk or the database file failed: the operation kept nothing, and the user is told
        // the cause; the next request tries again.
        std::cerr << "Storage fault answering " + request_.method + " " + request_.target + ": " +
                         fault.what() + "\n"
                  << std::flush;
        // Answered as JSON with the fault's text, whichever verb was being served.
        send_reply(error_reply(503, fault.what()));
    } catch (const std::exception& failure) {
        // Any other exception is only logged; no reply is written for it here.
        std::cerr << "Unexpected failure answering " + request_.method + " " + request_.target + ": " +
                         failure.what() + "\n"
                  << std::flush;
    }
}

bool AppHandler::_validate_host_and_origin() {
    // Host is checked first, so a request failing both checks gets the 400.
    if (!is_allowed_host(request_.header("Host"))) {
        send_error_page(400, "Invalid Host header");
        return false;
    }
    if (!is_allowed_origin(request_.header("Origin"))) {
        send_error_page(403, "Cross-Origin Request Blocked");
        return false;
    }
    return true;
}

std::string AppHandler::_apply_cors_headers() const {
    std::string origin = request_.header("Origin");
    // The headers are added only for a present, non-empty loopback Origin, and they echo it back
    // exactly; Vary: Origin makes caches keep replies apart per origin. The empty string adds no
    // lines.
    if (!request_.has_header("Origin") || origin.empty() || !is_allowed_origin(origin)) return "";
    return "Access-Control-Allow-Origin: " + origin +
           "\r\nVary: Origin\r\nAccess-Control-Allow-Headers: Content-Type, Authorization\r\n"
           "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n";
}

void AppHandler::_json(int code, const Record& payload,
                       const std::vector<std::pair<std::string, std::string>>& extra_headers) {
    send_json_text(code, to_json_text(payload), extra_headers);
}

void AppHandler::send_json_text(int code, std::string_view body,
                                const std::vector<std::pair<std::string, std::string>>& extra_headers) {
    // Each JSON reply is HTTP/1.0 with an exact Content-Length and no-store caching; extra_headers
    // follow the CORS lines.
    std::string head = "HTTP/1.0 " + std::to_string(code) + " " + std::string(reason_phrase(code)) +
                       "\r\nServer: " + SERVER_NAME + "\r\nDate: " + now_http_date() +
                       "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) +
                       "\r\nCache-Control: no-store, no-cache, must-revalidate\r\n" + _apply_cors_headers();
    for (const auto& [name, value] : extra_headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    // One buffer for one send, grown once: a reply can run to megabytes.
    head.reserve(head.size() + body.size());
    head += body;
    stream_.send_all(head);
}

// Picks by what the Reply carries: prepared JSON text first, then the payload Record when there
// are no file bytes, else the file with its content type and nosniff.
void AppHandler::send_reply(const Reply& reply) {
    if (reply.json_text) {
        send_json_text(reply.status, *reply.json_text, reply.headers);
        return;
    }
    if (!reply.file_bytes) {
        _json(reply.status, reply.payload, reply.headers);
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", reply.content_type},
        {"Content-Length", std::to_string(reply.file_bytes->size())},
        {"Cache-Control", "no-store, no-cache, must-revalidate"},
        {"X-Content-Type-Options", "nosniff"}};
    headers.insert(headers.end(), reply.headers.begin(), reply.headers.end());
    // A HEAD request gets the file's headers, including its full Content-Length, but no body.
    send_raw(reply.status, headers, request_.method == "HEAD" ? std::string_view() : *reply.file_bytes);
}

void AppHandler::send_raw(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body) {
    std::string head = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                       "\r\nServer: " + SERVER_NAME + "\r\nDate: " + now_http_date() + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    head.append(body);
    stream_.send_all(head);
}

void AppHandler::send_error_page(int status, std::string_view reason) {
    // An empty reason falls back to the standard phrase for the status.
    std::string reason_text(reason.empty() ? reason_phrase(status) : reason);
    std::string body = error_page(status, reason_text);
    // No body for HEAD, 1xx, 204 or 304; the head still carries the page's Content-Length.
    bool with_body = request_.method != "HEAD" && status >= 200 && status != 204 && status != 304;
    // The reason text travels on the status line, as the platform's error pages do.
    std::string head = "HTTP/1.0 " + std::to_string(status) + " " + reason_text +
                       "\r\nServer: " + SERVER_NAME + "\r\nDate: " + now_http_date() +
                       "\r\nConnection: close\r\nContent-Type: text/html;charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    stream_.send_all(with_body ? head + body : head);
}

Record AppHandler::_read_json() {
    if (!request_.has_header("Content-Length")) return Record::object();
    std::string length_text = trim(request_.header("Content-Length"));
    if (length_text.empty()) return Record::object();
    long long length = 0;
    {
        // "+0042" reads as 42. "12a" and a lone "+" fail the digit test. "-5" passes it and is
        // rejected below as negative.
        std::size_t start = (length_text[0] == '+' || length_text[0] == '-') ? 1 : 0;
        bool digits = length_text.size() > start &&
                      length_text.find_first_not_of("0123456789", start) == std::string::npos;
        // Eighteen digits already lie far beyond the cap; longer runs are read as "too large".
        std::string magnitude = length_text.substr(start);
        // Leading zeros go before the length test, so a long run of zeros followed by 5 still
        // reads as 5.
        magnitude.erase(0, std::min(magnitude.find_first_not_of('0'), magnitude.size()));
        if (!digits) throw BodyValueError("Invalid Content-Length header");
        // More than 18 digits becomes MAX_BODY_SIZE + 1, which the next check reports as too
        // large. Any 18-digit number fits in long long, so stoll cannot overflow.
        length = magnitude.size() > 18 ? static_cast<long long>(MAX_BODY_SIZE) + 1
                                       : (magnitude.empty() ? 0 : std::stoll(magnitude));
        if (length_text[0] == '-') length = -length;
    }
    if (length > static_cast<long long>(MAX_BODY_SIZE))
        throw BodyValueError("Payload too large: Content-Length exceeds maximum limit of " +
                             std::to_string(MAX_BODY_SIZE) + " bytes");
    if (length < 0) throw BodyValueError("Negative Content-Length not allowed");
    // A zero length, like a missing or blank header, yields an empty object rather than a parse
    // error.
    if (length == 0) return Record::object();
    std::string body;
    // The stream is read only after the size check, so no more than MAX_BODY_SIZE bytes are
    // requested. A short read throws a plain runtime_error, which do_POST and do_PUT answer as
    // Invalid JSON body.
    if (!stream_.read_exact(static_cast<std::size_t>(length), body))
        throw std::runtime_error("the request body ended early");
    if (!is_valid_utf8(body)) throw BodyValueError("The request body is not valid UTF-8 text");
    try {
        // Parse errors and deep nesting both become BodyValueError, so callers see one exception
        // type for bad content.
        return parse_json_bounded(body);
    } catch (const Record::parse_error& failure) {
        throw BodyValueError(failure.what());
    } catch (const JsonTooDeep&) {
        throw BodyValueError("The request body is nested too deeply: at most " +
                             std::to_string(MAX_JSON_DEPTH) + " levels of arrays and objects are accepted");
    }
}

// A Bearer token comes before the cookie. The cookie value stops at the first character that is
// not a digit or a lower-case a to f, so a value of ab12Z9 gives ab12. An empty token never
// reaches the database.
std::optional<Record> lookup_session(const AppContext& app, const HttpRequest& request) {
    std::string token;
    std::string authorization = request.header("Authorization");
    // The header must start with "Bearer " exactly, case included; the rest is trimmed.
    if (authorization.rfind("Bearer ", 0) == 0) token = trim(authorization.substr(7));
    if (token.empty()) {
        std::string cookie = request.header("Cookie");
        const std::string name = std::string(SESSION_COOKIE_NAME) + "=";
        auto found = cookie.find(name);
        if (found != std::string::npos) {
            std::size_t start = found + name.size();
            std::size_t end = start;
            while (end < cookie.size() &&
                   ((cookie[end] >= '0' && cookie[end] <= '9') || (cookie[end] >= 'a' && cookie[end] <= 'f')))
                ++end;
            token = cookie.substr(start, end - start);
        }
    }
    if (token.empty()) return std::nullopt;
    return app.db->get_session(token);
}

// A preflight answer: status 200 with the CORS lines when Origin is allowed, and no body and no
// Content-Length.
void AppHandler::do_OPTIONS() {
    if (!_validate_host_and_origin()) return;
    std::string head = "HTTP/1.0 200 OK\r\nServer: " + std::string(SERVER_NAME) +
                       "\r\nDate: " + now_http_date() + "\r\n" + _apply_cors_headers() + "\r\n";
    stream_.send_all(head);
}

void AppHandler::do_GET() {
    if (!_validate_host_and_origin()) return;
    std::string_view target = request_.target;
    // The fragment is cut before the query is split, so /api/x#a?b has no query.
    std::string_view before_fragment = target.substr(0, target.find('#'));
    auto question = before_fragment.find('?');
    ApiCall call{app_, request_, std::string(before_fragment.substr(0, question)), {}, Record::object(), {}};
    if (question != std::string_view::npos) call.query = parse_query(before_fragment.substr(question + 1));
    // GET is the only verb that falls back to static files when no route takes the path.
    if (auto reply = dispatch_api(call)) {
        send_reply(*reply);
        return;
    }
    serve_static(true);
}

void AppHandler::do_HEAD() {
    if (!_validate_host_and_origin()) return;
    // HEAD never reaches the API routes; it always takes the static-file path without a body.
    serve_static(false);
}

void AppHandler::do_POST() {
    if (!_validate_host_and_origin()) return;
    // For POST, PUT and DELETE the path is cut only at '?', and the query is left empty.
    ApiCall call{app_, request_,         request_.target.substr(0, request_.target.find('?')),
                 {},   Record::object(), {}};
    try {
        // The body is read and parsed before routing, so an unknown endpoint with a bad body gets
        // 400 or 413, not 404.
        call.body = _read_json();
    } catch (const BodyValueError& failure) {
        std::string message = failure.what();
        // A too-large body gets status 413 and any other body error gets 400; error_reply here
        // only builds the JSON payload, and _json's first argument sets the status.
        _json(message.rfind("Payload too large", 0) == 0 ? 413 : 400, error_reply(400, message).payload);
        return;
    } catch (const std::exception&) {
        send_reply(error_reply(400, "Invalid JSON body"));
        return;
    }
    if (auto reply = dispatch_api(call)) {
        send_reply(*reply);
        return;
    }
    send_reply(endpoint_not_found());
}

void AppHandler::do_PUT() {
    if (!_validate_host_and_origin()) return;
    ApiCall call{app_, request_,         request_.target.substr(0, request_.target.find('?')),
                 {},   Record::object(), {}};
    try {
        // PUT does not sort body errors apart: every failure, a too-large body included, answers
        // 400 Invalid JSON body.
        call.body = _read_json();
    } catch (const std::exception&) {
        send_reply(error_reply(400, "Invalid JSON body"));
        return;
    }
    if (auto reply = dispatch_api(call)) {
        send_reply(*reply);
        return;
    }
    send_reply(endpoint_not_found());
}

void AppHandler::do_DELETE() {
    if (!_validate_host_and_origin()) return;
    ApiCall call{app_, request_,         request_.target.substr(0, request_.target.find('?')),
                 {},   Record::object(), {}};
    // DELETE reads no body, so call.body stays an empty object.
    if (auto reply = dispatch_api(call)) {
        send_reply(*reply);
        return;
    }
    send_reply(endpoint_not_found());
}

void AppHandler::serve_static(bool with_body) {
    // /docs, a folder, is redirected with 301 to /docs/. /docs/ serves docs/index.html. /app.js/
    // is 404 because it asks for a file with a trailing slash.
    auto target = translate_static_path(app_.folders.root, request_.target);
    if (!target) {
        send_error_page(404, "File not found");
        return;
    }
    std::error_code error;
    std::filesystem::path file = target->file;
    if (std::filesystem::is_directory(file, error)) {
        std::string_view raw = request_.target;
        std::string_view path = raw.substr(0, raw.find_first_of("?#"));
        if (path.empty() || path.back() != '/') {
            // Keep the query and fragment after the added slash.
            std::string location = std::string(path) + "/" + std::string(raw.substr(path.size()));
            // Sent as a bare redirect with an empty body.
            send_raw(301, {{"Location", location}, {"Content-Length", "0"}}, "");
            return;
        }
        file /= "index.html";
    } else if (target->trailing_slash) {
        send_error_page(404, "File not found");
        return;
    }
    if (!std::filesystem::is_regular_file(file, error)) {
        send_error_page(404, "File not found");
        return;
    }
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        send_error_page(404, "File not found");
        return;
    }
    // Whole seconds, the same precision as the HTTP dates it is compared with and sent in.
    long long modified_seconds = static_cast<long long>(status.st_mtime);
    // When If-None-Match is present, If-Modified-Since is ignored and the file is sent. A file not
    // changed since the given date gets 304 without headers about the file; an unparsable date
    // sends the file.
    if (request_.has_header("If-Modified-Since") && !request_.has_header("If-None-Match")) {
        auto since = parse_http_date(request_.header("If-Modified-Since"));
        if (since && modified_seconds <= *since) {
            send_raw(304, {}, "");
            return;
        }
    }
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        send_error_page(404, "File not found");
        return;
    }
    // The whole file is read into memory even for HEAD, so Content-Length gives its exact size.
    std::string content((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    send_raw(200,
             {{"Content-type", content_type_for(file)},
              {"Content-Length", std::to_string(content.size())},
              {"Last-Modified", http_date(modified_seconds)}},
             with_body ? std::string_view(content) : std::string_view());
}

}  // namespace plovex
