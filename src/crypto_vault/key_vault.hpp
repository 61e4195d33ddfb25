#pragma once
// The installation's Ed25519 key pair, which signs every issued document.
//
// Files in the keys folder:
//   ed25519_private.dpapi  the 32-byte private seed, sealed by dpapi_protect for the current user
//                          ("Plovex Ed25519 Private Key"); never the raw key; mode 0600
//   ed25519_public.pem     the public key as PEM SubjectPublicKeyInfo ("BEGIN PUBLIC KEY")
//   retired/{UTC time}/    earlier key files, moved there whole when a pair had to be replaced;
//                          never deleted, so every earlier signature can still be checked
//
// A document's signature is pure Ed25519 over the UTF-8 text "number|total|timestamp", the total
// with exactly two decimals, written as unpadded base64url (86 characters).
#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto_vault/data_protection.hpp"

namespace plovex {

inline constexpr std::string_view PRIVATE_KEY_FILE_NAME = "ed25519_private.dpapi";
inline constexpr std::string_view PUBLIC_KEY_FILE_NAME = "ed25519_public.pem";
inline constexpr std::string_view PRIVATE_KEY_DESCRIPTION = "Plovex Ed25519 Private Key";
inline constexpr std::string_view RETIRED_KEYS_FOLDER_NAME = "retired";

// A key file, or the master key that opens the private one, is there but cannot be read now
// (permission denied, an I/O error, ...). Nothing has been moved or written; start-up must stop
// rather than replace a key that may well be readable again later.
class KeyFileUnavailableError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a whole file; a failure raises std::system_error carrying the errno (ENOENT when the file
// does not exist).
using KeyFileReader = std::function<Bytes(const std::filesystem::path&)>;
Bytes read_key_file(const std::filesystem::path& path);

// The text a document's signature covers: "Plovex/ABC/001/2026|1180.00|2026-03-01T10:15:30+00:00".
std::string canonical_document_text(std::string_view doc_number, double total,
                                    std::string_view timestamp_iso);

// A public key of a keys folder that documents may have been signed with.
struct KnownPublicKey {
    std::filesystem::path file;
    bool retired = false;
    std::string retired_on;  // the retired folder's name (its UTC time), for a retired key
    std::string raw_hex;     // the raw 32-byte key as 64 lower-case hexadecimal characters
};

class KeyVault {
  public:
    // Creates the keys folder (with its parents) and loads the key pair from it. Key files are
    // never overwritten or deleted:
    //  - neither file there (first start): a fresh pair is made;
    //  - the private key cannot be opened (damaged file, missing or changed master key), or only
    //    the public file is there: the files present are moved whole to retired/{UTC time}/, a
    //    fresh pair is made, and a line on standard output says so;
    //  - the private key loads but the public file is missing or holds something else: the public
    //    file is written again from the private key (another valid public key found there is
    //    first kept under retired/), and a line on standard output says so;
    //  - a key file or the master key cannot be read now: KeyFileUnavailableError, nothing changed.
    // Failing to move, make or write a pair is an error.
    explicit KeyVault(std::filesystem::path keys_folder);
    // The same, reading key files through `read_file` (tests use it to arrange read faults).
    KeyVault(std::filesystem::path keys_folder, KeyFileReader read_file);
    ~KeyVault();
    KeyVault(const KeyVault&) = delete;
    KeyVault& operator=(const KeyVault&) = delete;

    // The signature text of a document: 86 characters of the base64url alphabet.
    std::string sign_document(std::string_view doc_number, double total,
                              std::string_view timestamp_iso) const;

    // True when sig_b64 (with or without its "=" padding) is this vault's signature of the
    // document; false for anything else, never an error.
    bool verify_document(std::string_view doc_number, double total, std::string_view timestamp_iso,
                         std::string_view sig_b64) const;

    // A checkpoint of the ledger's head: pure Ed25519 over "plovex-checkpoint-v1|{index}|{hash}|{time}",
    // a text of its own kind so that it never passes for a document's, in the documents' base64url form.
    std::string sign_checkpoint(std::int64_t index, std::string_view hash, std::string_view time) const;

    // True when sig_b64 is the checkpoint's signature by this vault's key or by a retired key whose
    // public key file is kept as retired/*/ed25519_public.pem; false for anything else, never an error.
    bool verify_checkpoint(std::int64_t index, std::string_view hash, std::string_view time,
                           std::string_view sig_b64) const;

    // The public key file's text, read from disk on every call.
    std::string get_public_key_pem() const;

    // The raw 32-byte public key as 64 lower-case hexadecimal characters.
    std::string get_public_key_raw_hex() const;

    // The public key files of earlier pairs (retired/*/ed25519_public.pem), oldest first.
    std::vector<std::filesystem::path> retired_public_keys() const;
    // The current public key file followed by the retired ones.
    std::vector<std::filesystem::path> public_key_files() const;

    // Keeps each Ed25519 public key of `files` (another installation's, from a backup) that this
    // vault does not know yet as a retired key, in a folder of its own; answers how many it kept.
    // What it signed then verifies here.
    int adopt_public_keys(const std::vector<std::filesystem::path>& files) const;

    // The public keys of a keys folder, read without opening (or making) the private key: the
    // current one first, then the retired ones oldest first; unreadable files are left out.
    static std::vector<KnownPublicKey> known_public_keys(const std::filesystem::path& keys_folder);

    // The key of `keys` under which sig_b64 is the document's signature; none when no key signed it.
    static std::optional<KnownPublicKey> document_signer(const std::vector<KnownPublicKey>& keys,
                                                         std::string_view doc_number, double total,
                                                         std::string_view timestamp_iso,
                                                         std::string_view sig_b64);

    // True when sig_b64 is the checkpoint's signature under one of the PEM public key files.
    static bool checkpoint_verifies_under(const std::vector<std::filesystem::path>& public_key_files,
                                          std::int64_t index, std::string_view hash, std::string_view time,
                                          std::string_view sig_b64);

    std::filesystem::path keys_dir;
    std::filesystem::path priv_file;
    std::filesystem::path pub_file;

  private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    // The Ed25519 public key of a PEM file; empty when unreadable or of another kind.
    static Key read_public_key_file(const std::filesystem::path& file);
    std::filesystem::path new_retired_folder() const;

    void load_or_create();
    void load_existing(Bytes stored);
    void create_fresh();
    std::optional<Bytes> read_if_present(const std::filesystem::path& file) const;
    std::filesystem::path retire(const std::vector<std::filesystem::path>& files) const;
    void restore_public_file(const std::optional<Bytes>& stored);

    KeyFileReader read_file_;

    // Both are set once construction has succeeded and never change afterwards, so the vault
    // may be read from several threads without a lock.
    Key _private_key;
    Key _public_key;
};

}  // namespace plovex
