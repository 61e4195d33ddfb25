/*
 * Supplies the POSIX side of the platform layer: environment lookups, home and data folders,
 * finding and launching a browser, cloud-folder detection and the data-folder lock. Folder lookups
 * read Windows variables such as USERPROFILE and LOCALAPPDATA first and fall back to HOME,
 * XDG_DATA_HOME and PATH. Child programs start through spawn in a new session with their standard
 * streams on /dev/null. start_detached reaps its child from a detached thread, while shell_open
 * waits for xdg-open's exit status. launch_window tries an app-mode browser, then xdg-open, then
 * two fallback launchers.
 */
#include "platform/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// The POSIX environment block, passed to each spawned child so it inherits this process's
// variables.
extern char** environ;

namespace plovex {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A variable set to the empty string counts as unset, so callers fall through to their next
// source.
std::optional<std::string> non_empty_env(const char* name) {
    auto value = env_value(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Runs a program without a shell; answers its pid, or -1.
pid_t spawn(const fs::path& program, const std::vector<std::string>& arguments, bool search_path) {
    // argv[0] is the program itself; with search_path, posix_spawnp looks a bare name such as
    // xdg-open up on PATH.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // POSIX_SPAWN_SETSID starts the child in a session of its own, apart from this process's
    // controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child talks to nobody through our console.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number instead of setting errno; any nonzero value becomes -1.
    return status == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

fs::path home_folder() {
    if (auto profile = non_empty_env("USERPROFILE")) return *profile;
    auto drive = env_value("HOMEDRIVE");
    auto path = env_value("HOMEPATH");
    if (drive && path) return *drive + *path;
    if (auto home = non_empty_env("HOME")) return *home;
    return fs::current_path();
}

// With none of the three variables set and HOME=/home/u, this gives
// /home/u/.local/share/PlovexRelocation.
fs::path app_data_folder() {
    if (auto local = non_empty_env("LOCALAPPDATA")) return fs::path(*local) / "PlovexRelocation";
    if (auto profile = non_empty_env("USERPROFILE"))
        return fs::path(*profile) / "AppData" / "Local" / "PlovexRelocation";
    if (auto data_home = non_empty_env("XDG_DATA_HOME")) return fs::path(*data_home) / "PlovexRelocation";
    return home_folder() / ".local" / "share" / "PlovexRelocation";
}

// Always nothing here, so add_registry in browser_candidates adds no entry.
std::optional<fs::path> registry_app_path(const std::string&) {
    return std::nullopt;
}

std::vector<fs::path> browser_candidates() {
    std::vector<fs::path> candidates;
    auto add_registry = [&](const char* exe) {
        if (auto found = registry_app_path(exe)) candidates.push_back(*found);
    };
    // These backslash paths are still listed off Windows; find_app_browser drops every candidate
    // that is not an executable file.
    std::string x86 = non_empty_env("PROGRAMFILES(X86)").value_or("C:\\Program Files (x86)");
    std::string x64 = non_empty_env("PROGRAMFILES").value_or("C:\\Program Files");
    auto local = non_empty_env("LOCALAPPDATA");
    auto under = [](const std::string& folder, const char* relative) { return folder + "\\" + relative; };

    const char* edge = "Microsoft\\Edge\\Application\\msedge.exe";
    add_registry("msedge.exe");
    candidates.emplace_back(under(x86, edge));
    candidates.emplace_back(under(x64, edge));
    if (local) candidates.emplace_back(under(*local, edge));
    candidates.emplace_back("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
    candidates.emplace_back("C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");

    const char* chrome = "Google\\Chrome\\Application\\chrome.exe";
    add_registry("chrome.exe");
    candidates.emplace_back(under(x64, chrome));
    candidates.emplace_back(under(x86, chrome));
    if (local) candidates.emplace_back(under(*local, chrome));
    candidates.emplace_back("C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe");
    candidates.emplace_back("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");

    const char* brave = "BraveSoftware\\Brave-Browser\\Application\\brave.exe";
    add_registry("brave.exe");
    candidates.emplace_back(under(x64, brave));
    candidates.emplace_back(under(x86, brave));
    if (local) candidates.emplace_back(under(*local, brave));

    // Off Windows, app-mode browsers on PATH come after the table.
    std::string path_list = env_value("PATH").value_or("");
    // Each name is joined to every non-empty PATH folder in PATH order, and all folders for one
    // name come before the next name. PATH=/usr/bin::/bin gives /usr/bin/<name> and /bin/<name>,
    // skipping the empty middle entry.
    for (const char* name :
         {"microsoft-edge", "google-chrome", "chromium", "chromium-browser", "brave-browser"}) {
        std::size_t start = 0;
        while (start <= path_list.size()) {
            auto end = path_list.find(':', start);
            std::string folder =
                path_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!folder.empty()) candidates.push_back(fs::path(folder) / name);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return candidates;
}

std::pair<std::optional<fs::path>, std::string> find_app_browser() {
    for (const auto& candidate : browser_candidates())
        if (is_file(candidate) && access(candidate.c_str(), X_OK) == 0) return {candidate, "app"};
    return {std::nullopt, "default"};
}

bool start_detached(const fs::path& program, const std::vector<std::string>& arguments) {
    pid_t pid = spawn(program, arguments, false);
    if (pid < 0) return false;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reap it whenever it ends
    return true;
}

bool shell_open(const std::string& target) {
    // Blocks until xdg-open itself exits; only a normal exit with status 0 counts as success.
    pid_t pid = spawn("xdg-open", {target}, true);
    if (pid < 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The catch below swallows any exception from listing, spawning or thread creation, so a failed
// launch leaves the caller running without a window.
void launch_window(const std::string& start_url) {
    try {
        auto [browser, mode] = find_app_browser();
        // If the app-mode start fails, control falls through to shell_open.
        if (mode == "app" && browser &&
            start_detached(*browser, {"--app=" + start_url, "--window-size=1440,900"}))
            return;
        if (shell_open(start_url)) return;
        // These launchers only have to start: their exit status is ignored, and a detached thread
        // reaps each one.
        for (const char* fallback : {"sensible-browser", "x-www-browser"}) {
            pid_t pid = spawn(fallback, {start_url}, true);
            if (pid >= 0) {
                std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
                return;
            }
        }
    } catch (...) {
        // Nothing in the launch may stop the server.
    }
}

// Each candidate is kept only when it is an existing folder. The LOCALAPPDATA entry comes last,
// and only when that variable is non-empty.
Record detect_cloud_folders() {
    Record found = Record::array();
    fs::path home = home_folder();
    std::vector<std::pair<std::string, fs::path>> candidates = {
        {"OneDrive (Personal)", home / "OneDrive"},
        {"OneDrive (Commercial)", home / "OneDrive - Commercial"},
        {"Google Drive", home / "Google Drive"},
    };
    if (auto local = non_empty_env("LOCALAPPDATA"))
        candidates.emplace_back("Google Drive (DriveFS)", fs::path(*local) / "Google" / "DriveFS");
    for (const auto& [name, folder] : candidates)
        if (is_folder(folder)) found.push_back(Record{{"name", name}, {"path", folder.string()}});
    return found;
}

int lock_data_folder(const std::filesystem::path& lock_file, bool exclusive) {
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of spawned programs. O_CREAT makes
    // the lock file on first use with owner-only permissions.
    int descriptor = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::runtime_error("Cannot open " + lock_file.string() + ": " + std::strerror(errno));
    // LOCK_NB fails at once instead of waiting: an exclusive request fails while any shared holder
    // exists, and a shared one fails while an exclusive holder exists. A failed open throws, while
    // a failed flock returns -1.
    if (::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace plovex
