#pragma once
// Process-wide values fixed during start-up and only read afterwards.
#include <atomic>
#include <filesystem>
#include <memory>

#include "accounting/accounting_manager.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "server/login_throttle.hpp"

namespace plovex {

struct AppFolders {
    std::filesystem::path root;  // the resource root (front-end files, logo)
    std::filesystem::path app_data;
    std::filesystem::path data_dir;
    std::filesystem::path keys_dir;
    std::filesystem::path attachments_dir;
    std::filesystem::path backups_dir;
    std::filesystem::path docs_dir;
    std::filesystem::path home;
};

struct AppContext {
    AppFolders folders;
    int port = 0;
    Database* db = nullptr;
    // The books over `db`; the routes reach every accounting operation through it.
    AccountingManager* accounting = nullptr;
    KeyVault* key_vault = nullptr;
    bool headless = false;  // never open a browser or file viewer
    std::atomic<int> active_connections{0};
    LoginThrottle login_throttle;  // failed sign-ins per name, for this process
};

}  // namespace plovex
