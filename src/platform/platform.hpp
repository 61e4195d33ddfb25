#pragma once
// What differs between Windows and Linux: browser lookup, the shell's "open", folders.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

// Environment variable, or nothing when unset.
std::optional<std::string> env_value(const char* name);

// The user's home folder: USERPROFILE, else HOMEDRIVE+HOMEPATH, else HOME.
std::filesystem::path home_folder();

// The application-data folder PlovexRelocation: under LOCALAPPDATA when set; else under
// AppData/Local of USERPROFILE when that is set; else under the XDG data folder.
std::filesystem::path app_data_folder();

// Registry App Paths lookup; finds nothing off Windows.
std::optional<std::filesystem::path> registry_app_path(const std::string& exe_name);

// The browser candidates in the order they are tried (the Windows table, then app-mode browsers on PATH).
std::vector<std::filesystem::path> browser_candidates();

// (browser, "app") for the first candidate that exists, else (nothing, "default").
std::pair<std::optional<std::filesystem::path>, std::string> find_app_browser();

// Starts a program with arguments, without a shell and without waiting. False when it could not start.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The desktop's "open" action for a URL or file (xdg-open, without a shell). False on failure.
bool shell_open(const std::string& target);

// Opens the start URL: an app-mode window, else the shell, else the default browser.
void launch_window(const std::string& start_url);

// Local cloud-sync folders that exist, as records with name and path, in table order.
Record detect_cloud_folders();

// The data folder's instance lock, a file beside the database. Every running program holds it
// shared for its lifetime; a restore needs it alone, so it can tell that a program is running.
// Answers the open descriptor that holds the lock (kept until the process ends or it is closed),
// or -1 when the lock is held the other way.
int lock_data_folder(const std::filesystem::path& lock_file, bool exclusive);

}  // namespace plovex
