// plovex: opens the database, serves the API and the front end on 127.0.0.1, opens a browser window.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "server/passwords.hpp"
#include "server/startup.hpp"

namespace {

constexpr const char* VERSION = "2.4";

void print_help() {
    std::cout << R"(plovex - Plovex Relocation Accounting Suite

Usage: plovex [--headless] | --set-password USERNAME | --restore BACKUP_FOLDER [--yes] | --help | --version

Starts the suite: opens the database, serves the application on http://127.0.0.1:<free port>/
and opens it in an app-mode browser window (Edge, Chrome, Chromium or Brave), else the default browser.

Options:
  --headless               serve without opening a browser window or any file viewer
  --set-password USERNAME  set a user's password (asked twice on a terminal, else read from
                           standard input) and exit; works while the server runs
  --restore BACKUP_FOLDER  check a backup folder (Plovex_Backup_...), show what it holds and,
                           once confirmed, make it the books; the current database and
                           attachments are kept in <data folder>/data/set-aside/; refused
                           while the program runs
  --yes                    with --restore: restore without asking
  --help                   show this text and exit
  --version                print the version and exit

Environment:
  LOCALAPPDATA             data folder parent: $LOCALAPPDATA/PlovexRelocation
  USERPROFILE              home folder; without LOCALAPPDATA the data folder is
                           $USERPROFILE/AppData/Local/PlovexRelocation
  XDG_DATA_HOME            without both, the data folder is $XDG_DATA_HOME/PlovexRelocation
                           (default ~/.local/share/PlovexRelocation)
  XDG_CONFIG_HOME          per-user key protection folder (default ~/.config/plovex)
  PLOVEX_ADMIN_PASSWORD    initial password of the 'admin' account when it is first created
  PLOVEX_EMPLOYEE_PASSWORD initial password of the 'employee' account when it is first created

Files:
  <data folder>/data/plovex.db      the database
  <data folder>/keys/               the document signing keys
  <data folder>/attachments/        uploaded signature and terms
  <data folder>/server_info.json    pid, port and address of the running server
  <home>/Documents/Plovex Relocation/  document PDFs, reports and Exports
)";
}

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> set_password_user;
    std::optional<std::string> restore_folder;
    bool yes = false;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--headless")
            options.headless = true;
        else if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (argument == "--set-password") {
            if (i + 1 >= argc) throw std::invalid_argument("--set-password needs a user name");
            options.set_password_user = argv[++i];
        } else if (argument == "--restore") {
            if (i + 1 >= argc) throw std::invalid_argument("--restore needs a backup folder");
            options.restore_folder = argv[++i];
        } else if (argument == "--yes") {
            options.yes = true;
        } else {
            throw std::invalid_argument("unknown option '" + argument + "'");
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace plovex;
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "plovex: " << failure.what() << "\nTry 'plovex --help'.\n";
        return 2;
    }
    if (options.help) {
        print_help();
        return 0;
    }
    if (options.version) {
        std::cout << VERSION << std::endl;
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<RunningApp> running;
    try {
        if (options.restore_folder) return restore_command(*options.restore_folder, options.yes);
        if (options.set_password_user) {
            AppFolders folders = compute_folders();
            create_folders(folders);
            Database db((folders.data_dir / "plovex.db").string(), seed_password_source(false));
            return set_password_command(db, *options.set_password_user);
        }
        running = prepare_application(options.headless, seed_password_source(true));
    } catch (const std::exception& failure) {
        std::cerr << "plovex: start-up failed: " << failure.what() << std::endl;
        return 1;
    }
    std::string url = start_url(running->context.port);
    std::cout << "Plovex Relocation is serving on " << url << std::endl;
    if (!options.headless) std::thread([url] { launch_window(url); }).detach();
    run_server(running->context, running->socket);
    return 0;
}
