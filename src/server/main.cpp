// plovex: opens the database, serves the API and the front end on 127.0.0.1, opens a browser window.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/errors.hpp"
#include "common/url_text.hpp"
#include "platform/platform.hpp"
#include "server/passwords.hpp"
#include "server/startup.hpp"
#include "server/verify_command.hpp"

namespace {

// The text that --version prints.
constexpr const char* VERSION = "2.4";

void print_help() {
    std::cout << R"(plovex - Plovex Relocation Accounting Suite

Usage: plovex [--headless] | --set-password USERNAME | --restore BACKUP_FOLDER [--yes]
       | --verify 'QR TEXT' | --verify --doc NUMBER --total TOTAL --ts TIME --sig SIGNATURE
       | --export-verification-site FOLDER | --help | --version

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
  --verify 'QR TEXT'       check a document's verification QR (the text a QR reader shows) against
                           this installation's keys, current and retired, and its books; prints
                           VALID or INVALID, the key and the status; exit status 0 for a genuine
                           document that stands, 2 for a genuine one since cancelled or reissued,
                           1 for one that is not genuine
  --doc, --total, --ts, --sig   with --verify: the four values instead of the QR text
  --export-verification-site FOLDER
                           write the verification website (index.html, its script and style, the
                           public keys and the list of cancelled numbers) into FOLDER, to publish
                           at the address printed in the QR codes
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

// Holds every command-line choice. main acts on at most one command, checked in a fixed order.
struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> set_password_user;
    std::optional<std::string> restore_folder;
    bool yes = false;
    // --verify: the QR text, or the four values given as flags.
    bool verify = false;
    std::string verify_text;
    plovex::VerifyValues verify_values;
    std::optional<std::string> export_site_folder;
};

// Options may come in any order, and a repeated one keeps its last value. A flag that needs a
// value throws when none follows, and so does any unknown word; main turns these into exit status
// 2.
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
        } else if (argument == "--verify") {
            options.verify = true;
            // The next argument is taken as QR text only if it does not start with "--". So
            // "--verify --doc 7 ..." leaves the text empty and fills the four values from the
            // flags.
            if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--")
                options.verify_text = argv[++i];
        } else if (argument == "--doc" || argument == "--total" || argument == "--ts" ||
                   argument == "--sig") {
            if (i + 1 >= argc) throw std::invalid_argument(argument + " needs a value");
            // Picks the VerifyValues field named by the flag, so one assignment serves all four
            // flags.
            std::string& target = argument == "--doc"     ? options.verify_values.doc
                                  : argument == "--total" ? options.verify_values.total
                                  : argument == "--ts"    ? options.verify_values.ts
                                                          : options.verify_values.sig;
            target = argv[++i];
        } else if (argument == "--export-verification-site") {
            if (i + 1 >= argc) throw std::invalid_argument("--export-verification-site needs a folder");
            options.export_site_folder = argv[++i];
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
        // A parse failure prints the usage hint and exits with 2 before anything is opened.
        options = parse_options(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "plovex: " << failure.what() << "\nTry 'plovex --help'.\n";
        return 2;
    }
    // Help is checked before version, so "--help --version" prints only the help text.
    if (options.help) {
        print_help();
        return 0;
    }
    if (options.version) {
        std::cout << VERSION << std::endl;
        return 0;
    }
    // Ignored before any command runs, so a write to a closed socket or pipe returns an error
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // Declared outside the try so that the prepared application outlives it and can be served
    // below.
    std::unique_ptr<RunningApp> running;
    try {
        if (options.restore_folder) return restore_command(*options.restore_folder, options.yes);
        // Only ValidationError gives status 1 here with a plain message. Other exceptions reach
        // the outer handler and are reported as a start-up failure.
        if (options.verify) try {
                VerifyValues values;
                if (!options.verify_text.empty()) {
                    values = verify_values_of(options.verify_text);
                } else {
                    // The four values as flags, checked as a QR's would be.
                    const VerifyValues& given = options.verify_values;
                    // The flag values are joined into QR text and parsed by the same function, so
                    // both forms pass the same checks. doc and ts go through
                    // percent_encode_number, while total and sig are joined as given.
                    values =
                        verify_values_of("doc=" + percent_encode_number(given.doc) + "&total=" + given.total +
                                         "&ts=" + percent_encode_number(given.ts) + "&sig=" + given.sig);
                }
                return verify_command(values);
            } catch (const ValidationError& failure) {
                std::cerr << "plovex: " << failure.what() << std::endl;
                return 1;
            }
        if (options.export_site_folder) return export_verification_site_command(*options.export_site_folder);
        if (options.set_password_user) {
            // Opens the database directly rather than through prepare_application, creating the
            // folders first so a fresh installation has somewhere for the file.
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
    // The window opens on a detached thread, so serving starts without waiting for the browser.
    if (!options.headless) std::thread([url] { launch_window(url); }).detach();
    run_server(running->context, running->socket);
    // Reached only after run_server returns.
    return 0;
}
