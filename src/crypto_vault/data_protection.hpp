#pragma once
// Protection of secrets for the signed-in operating-system user.
//
// On Linux a secret is sealed with AES-256-GCM under a per-user master key kept outside the
// application folder, at $XDG_CONFIG_HOME/plovex/master.key (default ~/.config/plovex/master.key;
// folder 0700, file 0600, 32 random bytes made on first use). Only that user can open the blob, and
// a blob copied to another account or machine does not open there.
//
// Protected blob, all lengths in bytes:
//   "PLVXDP1" (7) | description length, unsigned 32-bit little-endian (4) | description (UTF-8) |
//   nonce (12) | ciphertext (as long as the data) | GCM tag (16)
// Everything before the nonce is authenticated as associated data, so the description stored in
// the blob cannot be altered without the blob failing to open.
//
// Windows DPAPI (crypt32) is not part of this build.
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace plovex {

using Bytes = std::vector<unsigned char>;

inline constexpr std::string_view DEFAULT_PROTECT_DESCRIPTION = "Plovex Relocation Secure Data";

// Data that begins with this marker is taken as unprotected on reading; the bytes after it are
// the data. Protection never writes this form.
inline constexpr std::string_view NON_NT_DPAPI_MARKER = "NON_NT_DPAPI:";

// A secret could not be protected or unprotected. Messages begin "CryptProtectData call failed"
// or "CryptUnprotectData call failed", followed by the reason.
class DataProtectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Unprotecting failed because the master key is there but cannot be read now (permission denied,
// an I/O error), or is not a 32-byte file of this user: the blob may well open once that is put
// right. A missing master key, or one that does not open the blob, is a plain DataProtectionError.
class MasterKeyUnavailableError : public DataProtectionError {
  public:
    using DataProtectionError::DataProtectionError;
};

// Seals data for the current user; the description is stored in the blob and authenticated.
// Creates the master key when the user has none yet.
Bytes dpapi_protect(std::span<const unsigned char> data,
                    std::string_view description = DEFAULT_PROTECT_DESCRIPTION);

// Opens a blob made by dpapi_protect for the current user, or returns the bytes after the
// NON_NT_DPAPI: marker. Raises DataProtectionError for anything else, including a blob that
// fails authentication, and MasterKeyUnavailableError when the master key cannot be read; it
// never creates a master key.
Bytes dpapi_unprotect(std::span<const unsigned char> ciphertext);

// Where the current user's master key lives (from XDG_CONFIG_HOME, else HOME).
std::filesystem::path master_key_path();

}  // namespace plovex
