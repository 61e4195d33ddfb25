// The real executable: flags, folders, server_info.json and the first answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// status is the child's exit code, or -1 when it did not exit normally, for example when a signal
// killed it. output holds standard output and standard error together.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the binary with arguments and extra environment, standard input from /dev/null.
pid_t spawn_binary(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const fs::path& output_file) {
    // fork duplicates the test process. Only the child (pid 0) sets up its streams and replaces
    // itself with the binary; the parent gets the child's pid back without waiting.
    pid_t pid = fork();
    if (pid == 0) {
        // putenv keeps the pointer itself rather than a copy. That is enough here because the
        // child's copy of these strings lives until execv copies the environment into the new
        // program.
        for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        FILE* out = freopen(output_file.c_str(), "w", stdout);
        (void)out;
        // Standard error is duplicated onto the redirected standard output, so both streams land
        // in one file in the order they were written.
        dup2(fileno(stdout), STDERR_FILENO);
        FILE* in = freopen("/dev/null", "r", stdin);
        (void)in;
        // argv[0] is the binary's own path, then come the arguments, and a nullptr ends the array
        // as execv requires.
        std::vector<char*> argv{const_cast<char*>(PLOVEX_BINARY)};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(PLOVEX_BINARY, argv.data());
        // This line is reached only if execv failed. _exit skips the atexit handlers and stdio
        // buffers inherited through fork. 127 is the usual code for a program that could not be
        // run.
        _exit(127);
    }
    return pid;
}

// The whole file is read as bytes. A file that cannot be opened yields an empty string, because
// the stream delivers no characters.
std::string read_file(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// Each run gets its own temporary folder for the output file. The function blocks in waitpid until
// the child ends and reads the output before TempDir goes out of scope.
Outcome run_to_end(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
    TempDir dir;
    pid_t pid = spawn_binary(arguments, environment, dir.path() / "out.txt");
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir.path() / "out.txt")};
}

}  // namespace

// --version must print exactly the version and a newline. --help must mention every listed flag,
// variable and folder name. An unknown option must exit with 2 and name the option.
TEST(Executable, FlagsVersionHelpAndUnknown) {
    auto version = run_to_end({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "2.4\n");
    auto help = run_to_end({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"--headless", "--set-password", "--help", "--version", "LOCALAPPDATA", "USERPROFILE",
          "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PLOVEX_ADMIN_PASSWORD", "PLOVEX_EMPLOYEE_PASSWORD",
          "data/plovex.db", "keys/", "attachments/", "server_info.json", "Documents/Plovex Relocation"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    auto unknown = run_to_end({"--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("unknown option '--frobnicate'"), std::string::npos);
}

// The same environment is started twice. The first start creates the folders and the database; the
// second must find them and behave the same way.
TEST(Executable, HeadlessStartWritesServerInfoAndAnswers) {
    TempDir dir;
    fs::path local = dir.path() / "local";
    fs::path home = dir.path() / "home";
    std::vector<std::string> environment = {"LOCALAPPDATA=" + local.string(), "USERPROFILE=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                            "PLOVEX_ADMIN_PASSWORD=admin-secret",
                                            "PLOVEX_EMPLOYEE_PASSWORD=staff-secret"};
    fs::path info = local / "PlovexRelocation" / "server_info.json";
    for (int start = 0; start < 2; ++start) {  // the second start finds everything in place
        // The info file is removed before each start, so its appearance proves that this process
        // wrote it.
        fs::remove(info);
        pid_t pid = spawn_binary({"--headless"}, environment, dir.path() / "out.txt");
        // The loop polls every 10 ms, at most 500 times (about five seconds). A further 50 ms lets
        // a file that already exists but is still being written be read complete.
        for (int i = 0; i < 500 && !fs::exists(info); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string text = read_file(info);
        std::smatch match;
        // The whole file must match exactly: CRLF line ends, two-space indent, the keys in this
        // order, and a UTC timestamp with optional microseconds and a +00:00 offset. Group 1 is
        // the pid, groups 2 and 3 are the port in its field and in the URL.
        std::regex form(
            "\\{\r\n  \"pid\": (\\d+),\r\n  \"port\": (\\d+),\r\n  \"url\": "
            "\"http://127\\.0\\.0\\.1:(\\d+)/index\\.html\",\r\n"
            "  \"started_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00\"\r\n\\}");
        ASSERT_TRUE(std::regex_match(text, match, form)) << text;
        // The pid in the file must be the forked child's, since execv keeps the pid.
        EXPECT_EQ(std::stoi(match[1]), pid);
        // The port field and the URL's port must be the same number.
        EXPECT_EQ(match[2], match[3]);
        int port = std::stoi(match[2]);
        auto health = http(port, "GET", "/api/health");
        EXPECT_EQ(health.json()["port"], port);
        // data_dir is built from LOCALAPPDATA plus the app folder, and docs_dir from USERPROFILE
        // plus Documents. This shows which variable each folder comes from.
        EXPECT_EQ(health.json()["data_dir"], (local / "PlovexRelocation" / "data").string());
        EXPECT_EQ(health.json()["docs_dir"], (home / "Documents" / "Plovex Relocation").string());
        for (const char* folder : {"data", "keys", "attachments", "backups"})
            EXPECT_TRUE(fs::is_directory(local / "PlovexRelocation" / folder)) << folder;
        EXPECT_TRUE(fs::exists(local / "PlovexRelocation" / "data" / "plovex.db"));
        // The admin password seeded from the environment must work for login.
        auto login =
            http(port, "POST", "/api/auth/login", R"({"username": "admin", "password": "admin-secret"})");
        EXPECT_EQ(login.status, 200);
        // The child is stopped and reaped before the next start, so no running server or zombie
        // process is left behind.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// A regular file sits where LOCALAPPDATA points, so creating the app folder below it must fail.
// The run must exit with 1 and print a message that begins with "start-up failed:".
TEST(Executable, StartFailsClearlyWhenAFolderCannotBeMade) {
    TempDir dir;
    std::ofstream(dir.path() / "blocker") << "a file where a folder should be";
    auto outcome =
        run_to_end({"--headless"},
                   {"LOCALAPPDATA=" + (dir.path() / "blocker").string(), "USERPROFILE=" + dir.path().string(),
                    "PLOVEX_ADMIN_PASSWORD=abcdef", "PLOVEX_EMPLOYEE_PASSWORD=abcdef"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("start-up failed: Cannot create the folder"), std::string::npos)
        << outcome.output;
}

TEST(Executable, SeededPasswordsFromEnvironmentOrUnknown) {
    TempDir dir;
    std::vector<std::string> base = {"LOCALAPPDATA=" + (dir.path() / "l").string(),
                                     "USERPROFILE=" + dir.path().string()};
    auto too_short = base;
    too_short.push_back("PLOVEX_ADMIN_PASSWORD=12345");
    // A 5-character admin password is refused with exit 1. The abcdef passwords used elsewhere are
    // exactly 6 characters, the accepted minimum.
    auto refused = run_to_end({"--set-password", "admin"}, too_short);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("PLOVEX_ADMIN_PASSWORD must be at least 6 characters."), std::string::npos);
    // Without any source and without a terminal: random passwords and a line that says how to set them.
    TempDir second;
    std::vector<std::string> bare = {"LOCALAPPDATA=" + (second.path() / "l").string(),
                                     "USERPROFILE=" + second.path().string()};
    // The run has no password variables and standard input is /dev/null. The output must still
    // give the hint for setting the employee password. The user name is padded and in mixed case.
    auto set = run_to_end({"--set-password", " Admin "}, bare);
    EXPECT_NE(set.output.find("set one with: plovex --set-password employee"), std::string::npos)
        << set.output;
    EXPECT_EQ(set.status, 1);  // standard input was empty: no password given
}

// This test goes through std::system and a shell pipe, so the password arrives on standard input.
// The variables are set in the test process because system passes that environment on, and they
// are removed before the database is opened.
TEST(Executable, SetPasswordFromStandardInput) {
    TempDir dir;
    fs::path local = dir.path() / "l";
    setenv("LOCALAPPDATA", local.c_str(), 1);
    setenv("USERPROFILE", dir.path().c_str(), 1);
    std::string command = std::string("printf 'new-secret-1\\n' | ") + PLOVEX_BINARY +
                          " --set-password employee > " + (dir.path() / "out.txt").string() + " 2>&1";
    // system returns the shell's wait status, which is 0 only when the command exited with 0. On
    // failure the captured output is printed.
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir.path() / "out.txt");
    unsetenv("LOCALAPPDATA");
    unsetenv("USERPROFILE");
    // The database that the binary wrote is opened directly to confirm that the new employee
    // password authenticates.
    Database db((local / "PlovexRelocation" / "data" / "plovex.db").string());
    EXPECT_TRUE(db.authenticate("employee", "new-secret-1").has_value());
    std::string output = read_file(dir.path() / "out.txt");
    EXPECT_EQ(output.find("new-secret-1"), std::string::npos);  // never echoed
}

// Three environments are tried. In the first LOCALAPPDATA is set; in the second only USERPROFILE
// is set, giving AppData/Local below it; in the third only HOME is set, giving .local/share below
// it. Each EnvOverride sits in its own block, so it ends before the next one begins.
TEST(Folders, LocalAppDataSetUnsetAndFallbacks) {
    {
        EnvOverride env({{"LOCALAPPDATA", "/x/local"}, {"USERPROFILE", "/x/home"}});
        EXPECT_EQ(app_data_folder(), fs::path("/x/local/PlovexRelocation"));
        EXPECT_EQ(home_folder(), fs::path("/x/home"));
    }
    {
        EnvOverride env({{"LOCALAPPDATA", std::nullopt}, {"USERPROFILE", "/x/home"}});
        EXPECT_EQ(app_data_folder(), fs::path("/x/home/AppData/Local/PlovexRelocation"));
        // Candidates built on LOCALAPPDATA are skipped.
        for (const auto& candidate : browser_candidates())
            EXPECT_EQ(candidate.string().find("/x/local"), std::string::npos);
    }
    {
        EnvOverride env({{"LOCALAPPDATA", std::nullopt},
                         {"USERPROFILE", std::nullopt},
                         {"HOMEDRIVE", std::nullopt},
                         {"XDG_DATA_HOME", std::nullopt},
                         {"HOME", "/home/clerk"}});
        EXPECT_EQ(app_data_folder(), fs::path("/home/clerk/.local/share/PlovexRelocation"));
        EXPECT_EQ(home_folder(), fs::path("/home/clerk"));
    }
}

// LOCALAPPDATA and both program folders are set to short fake values. The list must then hold 13
// fixed browser paths followed by 5 names joined to the single PATH entry. The checked indexes fix
// the order of folders and browsers in that table.
TEST(Folders, BrowserTableOrderAndCloudFolders) {
    EnvOverride env({{"LOCALAPPDATA", "L:"},
                     {"PROGRAMFILES", "P64"},
                     {"PROGRAMFILES(X86)", "P86"},
                     {"PATH", "/nowhere"}});
    auto candidates = browser_candidates();
    ASSERT_EQ(candidates.size(), 13u + 5u);  // no registry off Windows; five names on PATH
    EXPECT_EQ(candidates[0].string(), "P86\\Microsoft\\Edge\\Application\\msedge.exe");
    // Paths are joined with backslashes even off Windows, so the table builds its Windows paths as
    // plain text.
    EXPECT_EQ(candidates[2].string(), "L:\\Microsoft\\Edge\\Application\\msedge.exe");
    EXPECT_EQ(candidates[5].string(), "P64\\Google\\Chrome\\Application\\chrome.exe");
    EXPECT_EQ(candidates[12].string(), "L:\\BraveSoftware\\Brave-Browser\\Application\\brave.exe");
    EXPECT_EQ(candidates[13].string(), "/nowhere/microsoft-edge");
    // None of the candidates exists, so find_app_browser reports "default".
    EXPECT_EQ(find_app_browser().second, "default");

    TempDir dir;
    // The home and local folders point into a fresh temporary folder, so no cloud folder exists
    // until the test creates one.
    EnvOverride home(
        {{"USERPROFILE", dir.path().string()}, {"LOCALAPPDATA", (dir.path() / "local").string()}});
    EXPECT_TRUE(detect_cloud_folders().empty());
    fs::create_directories(dir.path() / "Google Drive");
    fs::create_directories(dir.path() / "OneDrive");
    fs::create_directories(dir.path() / "local" / "Google" / "DriveFS");
    auto found = detect_cloud_folders();
    // Three folders are created and exactly three are reported, in a fixed order. The last one
    // comes from the local folder rather than the home folder.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]["name"], "OneDrive (Personal)");
    EXPECT_EQ(found[1]["name"], "Google Drive");
    EXPECT_EQ(found[2]["path"], (dir.path() / "local" / "Google" / "DriveFS").string());
}
