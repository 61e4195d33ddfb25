#pragma once
// AppHandler answers the one request of one connection: header checks, CORS, JSON bodies,
// the API routes and the static front end.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/json_text.hpp"
#include "common/limits.hpp"
#include "server/app_context.hpp"
#include "server/http.hpp"

namespace plovex {

class BodyValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool is_allowed_host(const std::string& host_header);
bool is_allowed_origin(const std::string& origin_header);

// Query values of a GET target: pairs without "=" or with an empty value are dropped; the first
// value of a repeated name counts.
using Query = std::map<std::string, std::string>;
Query parse_query(std::string_view query);

// Maps a request path onto a file under the root, never leaving it. The second value says
// whether the decoded path ended with "/".
struct StaticTarget {
    std::filesystem::path file;
    bool trailing_slash = false;
};
std::optional<StaticTarget> translate_static_path(const std::filesystem::path& root, std::string_view target);

// A reply of an API route: status and envelope.
struct Reply {
    Reply() = default;
    Reply(int status_code, Record members) : status(status_code), payload(std::move(members)) {}
    int status = 200;
    Record payload;
    // Further header lines (Set-Cookie, Content-Disposition).
    std::vector<std::pair<std::string, std::string>> headers;
    // A JSON reply whose text is already written (a large report, row by row): sent as it stands,
    // with the headers of every JSON reply; `payload` is then not used.
    std::optional<std::string> json_text;
    // A reply that is a file rather than JSON: its bytes and their type.
    std::optional<std::string> file_bytes;
    std::string content_type;
};
Reply ok_reply(Record members = Record::object());
// {"ok": true, "<key>": <member_text>} from a member already in the JSON text form.
Reply ok_text_reply(std::string_view key, const std::string& member_text);
Reply error_reply(int status, const std::string& message);

// What a route sees of its request.
struct ApiCall {
    AppContext& app;
    const HttpRequest& request;
    std::string path;
    Query query;
    Record body = Record::object();
    std::optional<Record> session;

    std::string username() const { return session ? (*session)["username"].get<std::string>() : ""; }
    std::string role() const { return session ? (*session)["role"].get<std::string>() : ""; }
};

class AppHandler {
  public:
    AppHandler(AppContext& app, ClientStream& stream) : app_(app), stream_(stream) {}

    // Reads and answers one request; route failures that no route handles close the connection
    // without a reply and are reported on standard error.
    void handle();
    // Whether the request was read to its end with nothing sent after it (a GET or HEAD without a
    // body): closing the connection then cannot reset the reply away.
    bool read_whole_request() const { return read_whole_request_; }

    void do_GET();
    void do_HEAD();
    void do_POST();
    void do_PUT();
    void do_DELETE();
    void do_OPTIONS();

    bool _validate_host_and_origin();
    std::string _apply_cors_headers() const;
    void _json(int code, const Record& payload,
               const std::vector<std::pair<std::string, std::string>>& extra_headers = {});
    void send_json_text(int code, std::string_view body,
                        const std::vector<std::pair<std::string, std::string>>& extra_headers);
    // Throws BodyValueError for a refused length, undecodable or unparsable body; any other
    // exception means the body could not be read.
    Record _read_json();

  private:
    void send_error_page(int status, std::string_view reason = {});
    void send_reply(const Reply& reply);
    void serve_static(bool with_body);
    void send_raw(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                  std::string_view body);

    AppContext& app_;
    ClientStream& stream_;
    HttpRequest request_;
    bool read_whole_request_ = false;
};

// The cookie that carries the session for requests the front end cannot add a header to.
inline constexpr std::string_view SESSION_COOKIE_NAME = "plovex_session";

// The caller's session: the Bearer token, else the plovex_session cookie's hex run.
std::optional<Record> lookup_session(const AppContext& app, const HttpRequest& request);

// The reply of the route that owns the request's method and path (route_table.cpp), or its gate's
// refusal; nothing when no route answers (a GET then goes to the static files, anything else is
// answered endpoint_not_found).
std::optional<Reply> dispatch_api(ApiCall& call);

// The reply to a POST, PUT or DELETE that no route answers.
Reply endpoint_not_found();

// The shared reply members of GET /api/health.
Record health_payload(const AppContext& app);

}  // namespace plovex
