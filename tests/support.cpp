/*
 * Test helpers for running the real application against throwaway folders and talking to it over
 * loopback HTTP. TempDir and EnvOverride give each server a private data area through environment
 * variables that are put back afterwards. TestServer sets those variables, lets a caller seed the
 * data folder, starts the application on its own thread and waits for open connections when it is
 * destroyed. send_raw is the client under get and post: it writes a request, reads until the
 * announced Content-Length has arrived and splits the reply into status, headers and body.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "common/unicode.hpp"
#include "server/passwords.hpp"

namespace plovex::test {

TempDir::TempDir() {
    // mkdtemp overwrites the trailing XXXXXX in place, so the string must be writable and is the
    // created path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "plovex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing when the folder is already gone or
    // cannot be removed.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

EnvOverride::EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // The earlier value, or its absence, is kept so that the destructor can restore it; a
        // nullopt value unsets the variable.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

EnvOverride::~EnvOverride() {
    // Restoring in reverse means a name listed twice ends at the value it had before the first
    // override.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

std::string HttpResult::header(const std::string& name) const {
    // Names are matched without regard to case and the first match wins; an absent header also
    // answers "", so has_header is needed to tell it apart from an empty value.
    for (const auto& [key, value] : headers)
        if (ascii_lower(key) == ascii_lower(name)) return value;
    return "";
}

bool HttpResult::has_header(const std::string& name) const {
    for (const auto& entry : headers)
        if (ascii_lower(entry.first) == ascii_lower(name)) return true;
    return false;
}

Record HttpResult::json() const {
    return Record::parse(body);
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The socket is closed on failure, so -1 leaves nothing open; on success the caller owns the
    // descriptor.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The size of a reply whose head has arrived and names its length; none before that, for a reply
// without a Content-Length, or for the answer to a HEAD request (which names a length it does not
// send: the server closes the connection after the head, which ends the reading).
std::optional<std::size_t> announced_reply_size(std::string_view received) {
    auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    std::string head = unicode_lower(std::string(received.substr(0, head_end)));
    auto field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) return std::nullopt;
    // 17 is the length of "\r\ncontent-length:", and strtoull skips the spaces after the colon; a
    // head ending at 100 with length 50 gives 100 + 4 + 50 = 154 bytes in all.
    std::size_t length = std::strtoull(head.c_str() + field + 17, nullptr, 10);
    return head_end + 4 + length;
}

}  // namespace

HttpResult send_raw(int port, const std::string& bytes) {
    int fd = connect_loopback(port);
    if (fd < 0) throw std::runtime_error("cannot connect to the test server");
    // A receive timeout of 60 seconds makes recv fail instead of hanging when the server never
    // finishes; the reply read so far is then used.
    timeval wait{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string_view pending = bytes;
    while (!pending.empty()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE ending
        // the test process.
        ssize_t sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;  // the server may answer before reading everything
        pending.remove_prefix(static_cast<std::size_t>(sent));
    }
    HttpResult result;
    // Read as a browser does: the reply is whole once its head and the Content-Length it names
    // have arrived, whatever the server still does before closing. Received straight into the
    // reply's text, sized once the length is known.
    std::optional<std::size_t> whole_size;
    std::size_t filled = 0;
    constexpr std::size_t CHUNK = 1 << 16;
    while (!whole_size || filled < *whole_size) {
        // The buffer grows 64 KiB past what is filled, or to the whole size if that is larger:
        // with 65536 filled and 200000 announced it becomes 200000, so recv never reads past the
        // reply.
        result.raw.resize(std::max(filled + CHUNK, whole_size.value_or(0)));
        ssize_t received = recv(fd, result.raw.data() + filled, result.raw.size() - filled, 0);
        if (received <= 0) break;
        filled += static_cast<std::size_t>(received);
        // The head is parsed only until a size is found; after that the loop just counts bytes.
        if (!whole_size) whole_size = announced_reply_size(std::string_view(result.raw).substr(0, filled));
    }
    result.raw.resize(filled);
    close(fd);
    auto head_end = result.raw.find("\r\n\r\n");
    std::string head = result.raw.substr(0, head_end);
    // Without a blank line the whole reply counts as head and the body is empty.
    result.body = head_end == std::string::npos ? "" : result.raw.substr(head_end + 4);
    auto line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // In "HTTP/1.1 200 OK" the code sits at 9..11 and the reason starts at 13; a shorter line
    // leaves the status at its default.
    if (status_line.size() >= 12) {
        result.status = std::stoi(status_line.substr(9, 3));
        result.reason = status_line.size() > 13 ? status_line.substr(13) : "";
    }
    std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
        auto next = head.find("\r\n", position);
        std::string line =
            head.substr(position, next == std::string::npos ? std::string::npos : next - position);
        auto colon = line.find(':');
        // Lines with no colon are skipped; values are trimmed but names are kept as sent.
        if (colon != std::string::npos)
            result.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        position = next == std::string::npos ? head.size() : next + 2;
    }
    return result;
}

HttpResult http(int port, const std::string& method, const std::string& target, const std::string& body,
                const std::vector<std::string>& extra_headers) {
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& line : extra_headers) request += line + "\r\n";
    // Content-Length is sent only for a non-empty body, so a GET carries none; Connection: close
    // asks the server to end the connection after one reply.
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    return send_raw(port, request);
}

std::string bearer(const std::string& token) {
    return "Authorization: Bearer " + token;
}

TestServer::TestServer() : TestServer(std::function<void(const std::filesystem::path&)>{}) {}

TestServer::TestServer(const std::function<void(const std::filesystem::path&)>& prepare) {
    // The variables must be set before prepare_application, which places its folders under them.
    env_ = std::make_unique<EnvOverride>(std::vector<std::pair<std::string, std::optional<std::string>>>{
        {"LOCALAPPDATA", (dir_.path() / "local").string()},
        {"USERPROFILE", (dir_.path() / "home").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
        {"PLOVEX_ADMIN_PASSWORD", ADMIN_PASSWORD},
        {"PLOVEX_EMPLOYEE_PASSWORD", EMPLOYEE_PASSWORD},
    });
    // The hook sees the data folder before the application opens anything, so a test can seed
    // files there.
    if (prepare) prepare(dir_.path() / "local" / "PlovexRelocation");
    app_ = prepare_application(true, seed_password_source(false));
    serving_ = std::thread([this] { run_server(app_->context, app_->socket); });
}

TestServer::~TestServer() {
    ::shutdown(app_->socket.fd, SHUT_RDWR);
    ::close(app_->socket.fd);
    serving_.join();
    // Connection threads use the context: wait until the last one has finished.
    for (int i = 0; i < 3000 && app_->context.active_connections.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

HttpResult TestServer::get(const std::string& target, const std::vector<std::string>& headers) const {
    return http(port(), "GET", target, "", headers);
}

HttpResult TestServer::post(const std::string& target, const Record& body,
                            const std::vector<std::string>& headers) const {
    return http(port(), "POST", target, body.dump(), headers);
}

std::string TestServer::login(const std::string& username, const std::string& password) const {
    auto reply = post("/api/auth/login", Record{{"username", username}, {"password", password}});
    if (reply.status != 200) throw std::runtime_error("sign-in failed: " + reply.body);
    return reply.json()["session"]["token"].get<std::string>();
}

std::string flatten_whitespace(std::string_view text) {
    std::string flat;
    for (char c : text) {
        // Leading white space is dropped and each run becomes one space, with one trailing space
        // kept: "  a\n\n b " gives "a b ".
        bool space = c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r';
        if (!space)
            flat += c;
        else if (!flat.empty() && flat.back() != ' ')
            flat += ' ';
    }
    return flat;
}

Record invoice_body(const std::string& customer, double subtotal, double rate) {
    // Amounts are worked in whole paise and each half-tax is rate/2 percent of the base: 1000 at
    // 18 gives base 100000, half 9000, so CGST and SGST are 90.00 each and the total is 1180.00.
    long long base = std::llround(subtotal * 100);
    long long half = std::llround(static_cast<double>(base) * rate / 200.0);
    auto rupees = [](long long paise) { return static_cast<double>(paise) / 100.0; };
    return Record{{"customer_name", customer},
                  {"items", Record::array({Record{{"description", "Relocation"},
                                                  {"sac", "996511"},
                                                  {"qty", 1},
                                                  {"rate", rupees(base)},
                                                  {"amount", rupees(base)}}})},
                  {"subtotal", rupees(base)},
                  {"gst_rate", rate},
                  {"tax_type", "CGST_SGST"},
                  {"cgst_amount", rupees(half)},
                  {"sgst_amount", rupees(half)},
                  {"total_tax", rupees(2 * half)},
                  {"total_amount", rupees(base + 2 * half)}};
}

// Runs a program (no shell) and answers its standard output.
std::string capture(const std::vector<std::string>& command) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        // The child's standard output goes into the pipe; exit code 127 marks a program that could
        // not be started.
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failing or signalled program throws, and its output is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + command[0]);
    return out;
}

// The text of a page of a PDF file, in reading order, every run of white space as one space.
std::string pdf_page_text(const std::string& pdf, int page) {
    std::string n = std::to_string(page);
    // The same page is given as first and last, and "-" sends the text to standard output.
    return flatten_whitespace(capture({"pdftotext", "-f", n, "-l", n, pdf, "-"}));
}

}  // namespace plovex::test
