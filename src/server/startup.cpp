#include "server/startup.hpp"
#include "accounting/accounting_manager.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/clock.hpp"
#include "common/limits.hpp"
#include "database/restore.hpp"
#include "platform/platform.hpp"
#include "server/app_handler.hpp"
#include "server/http.hpp"

namespace plovex {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_with_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void serve_connection(AppContext& app, int fd) {
    struct Counted {
        std::atomic<int>& count;
        ~Counted() { count.fetch_sub(1); }
    } counted{app.active_connections};
    ClientStream stream(fd);
    AppHandler handler(app, stream);
    handler.handle();
    // Closed at once after a request read to its end, as nothing is left to reset the reply.
    if (handler.read_whole_request()) return;
    // Otherwise the reply is finished before closing, so unread request bytes do not reset it away.
    shutdown(fd, SHUT_WR);
    char discard[4096];
    timeval short_wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
    for (int rounds = 0; rounds < 16 && recv(fd, discard, sizeof discard, 0) > 0; ++rounds) {
    }
}

// Every connection is served on the thread that accepted it, at most MAX_CONNECTION_THREADS at
// once: a connection costs no hand-off between threads, and further clients wait in the listen
// queue while every thread is busy. A thread that takes a connection while no other is waiting in
// accept starts one more, up to the cap, so the next client finds a thread ready; a thread that
// has waited ACCEPT_IDLE_SECONDS while another waits too ends, since threads are kept for bursts.
class AcceptingThreads : public std::enable_shared_from_this<AcceptingThreads> {
  public:
    AcceptingThreads(AppContext& app, int listener) : app_(app), listener_(listener) {
        // The wait of accept() is bounded so that idle threads can end.
        timeval accept_wait{ACCEPT_IDLE_SECONDS, 0};
        setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &accept_wait, sizeof accept_wait);
        // A send to a client waits at most this long. Set once here, since every accepted socket
        // starts with the listener's options; a read never waits on its socket's own time-out
        // (ClientStream waits in poll() against the request's deadline).
        timeval send_wait{IDLE_TIMEOUT_SECONDS, 0};
        setsockopt(listener_, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
    }

    // Serves on the calling thread (which never ends for idleness) and on the threads it starts,
    // until the listener is closed.
    void run() { accept_and_serve(true); }

  private:
    void accept_and_serve(bool first) {
        for (;;) {
            waiting_.fetch_add(1);
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            int others_waiting = waiting_.fetch_sub(1) - 1;
            if (client < 0) {
                if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) break;  // the listener was closed
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && !first && may_end()) return;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let connections finish
                continue;
            }
            if (others_waiting == 0) start_thread();
            app_.active_connections.fetch_add(1);
            serve_connection(app_, client);
        }
        if (!first) threads_.fetch_sub(1);
    }

    // An idle thread ends while another is waiting for clients (the decision is taken by one
    // thread at a time, so two idle threads never both end and leave none waiting).
    bool may_end() {
        std::lock_guard lock(ending_);
        if (waiting_.load() == 0) return false;
        threads_.fetch_sub(1);
        return true;
    }

    void start_thread() {
        int running = threads_.load();
        while (running < MAX_CONNECTION_THREADS - 1) {  // the first thread is not counted
            if (!threads_.compare_exchange_weak(running, running + 1)) continue;
            try {
                // Each thread keeps the pool alive: the first may return while others are still
                // leaving accept() after the listener closed.
                std::thread([self = shared_from_this()] { self->accept_and_serve(false); }).detach();
            } catch (const std::system_error&) {
                threads_.fetch_sub(1);  // no new thread to be had: the busy ones take the next clients
            }
            return;
        }
    }

    AppContext& app_;
    int listener_;
    std::atomic<int> waiting_{0};  // threads in accept()
    std::atomic<int> threads_{0};  // threads started besides the first
    std::mutex ending_;
};

// Signs the ledger's head at least once a day while the server runs: every hour it looks at the
// last checkpoint and records one when that is a day old (a machine that slept is caught up).
class DailyCheckpoints {
  public:
    explicit DailyCheckpoints(AppContext& app) : app_(app), thread_([this] { run(); }) {}
    ~DailyCheckpoints() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::hours(1), [this] { return stop_; })) {
            lock.unlock();
            if (app_.db && app_.key_vault) record_daily_checkpoint_if_due(*app_.db, *app_.key_vault);
            lock.lock();
        }
    }

    AppContext& app_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the members above are ready
};

}  // namespace

fs::path resource_root() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    fs::path folder = error ? fs::current_path() : executable.parent_path();
    for (const fs::path& candidate :
         {folder / "resources", folder.parent_path() / "share" / "plovex" / "resources"}) {
        if (fs::is_directory(candidate, error)) return candidate;
    }
    return folder / "resources";
}

AppFolders compute_folders() {
    AppFolders folders;
    folders.root = resource_root();
    folders.app_data = app_data_folder();
    folders.data_dir = folders.app_data / "data";
    folders.keys_dir = folders.app_data / "keys";
    folders.attachments_dir = folders.app_data / "attachments";
    folders.backups_dir = folders.app_data / "backups";
    folders.home = home_folder();
    folders.docs_dir = folders.home / "Documents" / "Plovex Relocation";
    return folders;
}

void create_folders(const AppFolders& folders) {
    // The application's own folders hold the books, the keys and the uploads: only their owner may
    // enter the ones this start creates. The documents folder is the user's to share.
    bool app_data_is_new = !fs::exists(folders.app_data);
    for (const auto& folder : {folders.app_data, folders.data_dir, folders.keys_dir, folders.attachments_dir,
                               folders.backups_dir, folders.docs_dir}) {
        std::error_code error;
        bool created = fs::create_directories(folder, error);
        if (error || !fs::is_directory(folder))
            throw std::runtime_error("Cannot create the folder " + folder.string() + ": " + error.message());
        bool private_folder =
            folder != folders.docs_dir && (created || (folder == folders.app_data && app_data_is_new));
        if (private_folder) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
}

std::string server_info_text(long pid, int port, const std::string& url, const std::string& started_at) {
    return "{\r\n  \"pid\": " + std::to_string(pid) + ",\r\n  \"port\": " + std::to_string(port) +
           ",\r\n  \"url\": " + to_json_text(url) + ",\r\n  \"started_at\": " + to_json_text(started_at) +
           "\r\n}";
}

BoundSocket get_free_port() {
    BoundSocket bound;
    bound.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bound.fd < 0) fail_with_errno("Cannot open a TCP socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        fail_with_errno("Cannot bind a port on 127.0.0.1");
    socklen_t length = sizeof address;
    if (getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        fail_with_errno("Cannot read the bound port");
    bound.port = ntohs(address.sin_port);
    return bound;
}

void open_listener(const BoundSocket& socket) {
    if (listen(socket.fd, SOMAXCONN) < 0) fail_with_errno("Cannot listen on 127.0.0.1");
}

std::string start_url(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/index.html";
}

RunningApp::~RunningApp() {
    if (instance_lock >= 0) ::close(instance_lock);
}

fs::path instance_lock_file(const AppFolders& folders) {
    return folders.data_dir / "plovex.lock";
}

namespace {

// An empty database file where this installation has signed checkpoints of its books was cut
// short: opening it would make fresh, empty books over the company's.
void refuse_emptied_database(const AppFolders& folders) {
    fs::path database = folders.data_dir / "plovex.db";
    fs::path log = folders.keys_dir / CHECKPOINT_LOG_FILE_NAME;
    std::error_code error;
    if (fs::is_regular_file(database, error) && fs::file_size(database, error) == 0 && !error &&
        fs::is_regular_file(log, error) && fs::file_size(log, error) > 0)
        throw damaged_database_fault(database.string(), "the file is empty, although books were kept in it");
}

}  // namespace

std::unique_ptr<RunningApp> prepare_application(bool headless, SeedPasswordSource seed_passwords) {
    auto running = std::make_unique<RunningApp>();
    AppContext& app = running->context;
    app.headless = headless;
    app.folders = compute_folders();
    create_folders(app.folders);
    running->instance_lock = lock_data_folder(instance_lock_file(app.folders), false);
    if (running->instance_lock < 0)
        throw std::runtime_error("A backup is being restored into " + app.folders.data_dir.string() +
                                 "; start the program again when the restore has finished.");
    refuse_emptied_database(app.folders);
    running->db =
        std::make_unique<Database>((app.folders.data_dir / "plovex.db").string(), std::move(seed_passwords));
    app.db = running->db.get();
    running->accounting = std::make_unique<AccountingManager>(*running->db);
    app.accounting = running->accounting.get();
    running->db->set_print_files({app.folders.root / "logo.webp", app.folders.attachments_dir});
    running->key_vault = std::make_unique<KeyVault>(app.folders.keys_dir);
    app.key_vault = running->key_vault.get();
    record_checkpoint_or_report(*running->db, *running->key_vault, "start-up");
    running->socket = get_free_port();
    app.port = running->socket.port;
    fs::path info_file = app.folders.app_data / "server_info.json";
    {
        std::ofstream info(info_file, std::ios::binary | std::ios::trunc);
        info << server_info_text(static_cast<long>(getpid()), app.port, start_url(app.port),
                                 utc_timestamp_text());
        info.close();
        if (!info) throw std::runtime_error("Cannot write " + info_file.string());
    }
    open_listener(running->socket);
    return running;
}

void run_server(AppContext& app, BoundSocket socket) {
    DailyCheckpoints daily(app);
    auto threads = std::make_shared<AcceptingThreads>(app, socket.fd);
    threads->run();
}

}  // namespace plovex

namespace plovex {

int restore_command(const fs::path& backup_folder, bool assume_yes) {
    AppFolders folders = compute_folders();
    create_folders(folders);
    int lock = lock_data_folder(instance_lock_file(folders), true);
    if (lock < 0) {
        std::cerr << "plovex: the program is running on " << folders.data_dir.string()
                  << ". Close it (or restore from its Backups screen), then run the restore again.\n";
        return 1;
    }
    struct Release {
        int fd;
        ~Release() { ::close(fd); }
    } release{lock};
    KeyVault key_vault(folders.keys_dir);
    RestorePlaces places{folders.data_dir / "plovex.db", folders.attachments_dir,
                         folders.data_dir / "set-aside"};
    try {
        BackupSummary summary = examine_backup(backup_folder, key_vault, places);
        std::cout << "Backup " << summary.folder.string() << "\n  documents: " << summary.documents
                  << "\n  vouchers: " << summary.vouchers << "\n  ledger postings: " << summary.postings
                  << "\n  ledger: " << summary.chain_message << " (" << summary.checkpoints_checked
                  << " checkpoints checked)\n";
        if (!assume_yes) {
            if (!::isatty(STDIN_FILENO)) {
                std::cerr
                    << "plovex: nothing was restored. Run again with --yes to restore without a question.\n";
                return 1;
            }
            std::cout << "Replace the current books with this backup? The current ones are kept aside. [y/N] "
                      << std::flush;
            std::string answer;
            std::getline(std::cin, answer);
            if (answer != "y" && answer != "Y" && answer != "yes") {
                std::cout << "Nothing was restored.\n";
                return 1;
            }
        }
        RestoreOutcome outcome = restore_backup_offline(key_vault, places, backup_folder);
        std::cout << "Restored. The books it replaced are kept in " << outcome.set_aside_folder.string()
                  << "\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "plovex: " << failure.what() << "\n";
        return 1;
    }
}

}  // namespace plovex
