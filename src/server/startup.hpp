#pragma once
// Start-up: folders, the database, the port, server_info.json, the server and the browser.
#include <filesystem>
#include <memory>
#include <string>

#include "accounting/accounting_manager.hpp"
#include "common/limits.hpp"
#include "server/app_context.hpp"

namespace plovex {

// The resource root: "resources" beside the executable, or share/plovex/resources of the install prefix.
std::filesystem::path resource_root();

// ROOT and the data and documents folders (nothing is created).
AppFolders compute_folders();

// Creates DATA_DIR, KEYS_DIR, ATTACHMENTS_DIR, BACKUPS_DIR and DOCS_DIR, in that order.
void create_folders(const AppFolders& folders);

// server_info.json: two-space indent, CR LF line ends, no line break after the closing brace.
std::string server_info_text(long pid, int port, const std::string& url, const std::string& started_at);

// A TCP socket bound to 127.0.0.1 on a free port; the socket stays open and becomes the listener.
struct BoundSocket {
    int fd = -1;
    int port = 0;
};
BoundSocket get_free_port();

// Opens the bound socket for connections.
void open_listener(const BoundSocket& socket);

// Serves each connection on a thread of its own until the listening socket is closed.
void run_server(AppContext& app, BoundSocket socket);

std::string start_url(int port);

// Steps 1 to 7 of the start: folders, database, key vault, port, server_info.json, listener.
// Throws with a clear message when any step fails.
struct RunningApp {
    RunningApp() = default;
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;
    ~RunningApp();
    int instance_lock = -1;  // the data folder's lock, held shared while serving
    AppContext context;
    std::unique_ptr<Database> db;
    std::unique_ptr<AccountingManager> accounting;  // the books over db
    std::unique_ptr<KeyVault> key_vault;
    BoundSocket socket;
};
std::unique_ptr<RunningApp> prepare_application(bool headless, SeedPasswordSource seed_passwords);

// The instance lock file in the data folder (see lock_data_folder).
std::filesystem::path instance_lock_file(const AppFolders& folders);

// `plovex --restore FOLDER`: checks the backup, shows what it holds, asks for confirmation on a
// terminal unless `assume_yes`, and restores it. Refused while a program serves the data folder.
// Answers the exit status; messages go to standard output and errors to standard error.
int restore_command(const std::filesystem::path& backup_folder, bool assume_yes);

}  // namespace plovex
