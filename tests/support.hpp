#pragma once
#include <functional>
// Test support: temporary folders, environment overrides, an in-process server on a free port,
// and a small HTTP client that speaks raw bytes over loopback.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json_text.hpp"
#include "server/startup.hpp"

namespace plovex::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nothing) environment variables for the life of the object.
class EnvOverride {
  public:
    EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> values);
    ~EnvOverride();

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct HttpResult {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    std::string raw;

    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
    Record json() const;
};

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
int connect_loopback(int port);

// Sends raw bytes and reads until the server closes the connection.
HttpResult send_raw(int port, const std::string& bytes);

// One request with Host 127.0.0.1, Content-Length for a body, and extra header lines.
HttpResult http(int port, const std::string& method, const std::string& target, const std::string& body = "",
                const std::vector<std::string>& extra_headers = {});

inline const char* ADMIN_PASSWORD = "admin-pass-1";
inline const char* EMPLOYEE_PASSWORD = "employee-pass-1";

// The real start sequence over fresh folders, serving on a background thread.
class TestServer {
  public:
    TestServer();
    // prepare runs after the folders' environment is set and before start-up, with APP_DATA, so
    // that a test or benchmark can put a database file in place first.
    explicit TestServer(const std::function<void(const std::filesystem::path&)>& prepare);
    ~TestServer();
    int port() const { return app_->context.port; }
    Database& db() { return *app_->db; }
    AppContext& context() { return app_->context; }
    const TempDir& dir() const { return dir_; }
    int listen_fd() const { return app_->socket.fd; }

    HttpResult get(const std::string& target, const std::vector<std::string>& headers = {}) const;
    HttpResult post(const std::string& target, const Record& body,
                    const std::vector<std::string>& headers = {}) const;
    // Signs in and answers the token.
    std::string login(const std::string& username, const std::string& password) const;
    std::string admin_token() const { return login("admin", ADMIN_PASSWORD); }
    std::string employee_token() const { return login("employee", EMPLOYEE_PASSWORD); }

  private:
    TempDir dir_;
    std::unique_ptr<EnvOverride> env_;
    std::unique_ptr<RunningApp> app_;
    std::thread serving_;
};

std::string bearer(const std::string& token);

// The body of an invoice draft whose figures pass the checks at issue: one line of `subtotal`
// rupees, GST at `rate` percent within the company's state (CGST + SGST, worked out in paise as
// the editor does).
Record invoice_body(const std::string& customer, double subtotal, double rate = 18);

// Text with every run of white space (line and page ends too) as one space, as read off a PDF.
std::string flatten_whitespace(std::string_view text);

// Runs a program (no shell) and answers its standard output; throws when it fails.
std::string capture(const std::vector<std::string>& command);

// The text of a page of a PDF file, read back with pdftotext, white space flattened.
std::string pdf_page_text(const std::string& pdf, int page = 1);

}  // namespace plovex::test
