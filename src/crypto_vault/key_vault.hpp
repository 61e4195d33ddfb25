#pragma once
// The installation's Ed25519 key pair, which signs every issued document.
//
// Files in the keys folder:
//   ed25519_private.dpapi  the 32-byte private seed, sealed by dpapi_protect for the current user
//                          ("Plovex Ed25519 Private Key"); never the raw key; mode 0600
//   ed25519_public.pem     the public key as PEM SubjectPublicKeyInfo ("BEGIN PUBLIC KEY")
//
// A document's signature is pure Ed25519 over the UTF-8 text "number|total|timestamp", the total
// with exactly two decimals, written as unpadded base64url (86 characters).
#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace plovex {

inline constexpr std::string_view PRIVATE_KEY_FILE_NAME = "ed25519_private.dpapi";
inline constexpr std::string_view PUBLIC_KEY_FILE_NAME = "ed25519_public.pem";
inline constexpr std::string_view PRIVATE_KEY_DESCRIPTION = "Plovex Ed25519 Private Key";

// The text a document's signature covers: "Plovex/ABC/001/2026|1180.00|2026-03-01T10:15:30+00:00".
std::string canonical_document_text(std::string_view doc_number, double total,
                                    std::string_view timestamp_iso);

class KeyVault {
  public:
    // Creates the keys folder (with its parents) and loads the key pair from it. When a key file
    // is missing, or the private key cannot be loaded (which is reported on standard output), a
    // fresh pair is made and both files are replaced. Failing to make or write a pair is an error.
    explicit KeyVault(std::filesystem::path keys_folder);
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

    // The public key file's text, read from disk on every call.
    std::string get_public_key_pem() const;

    // The raw 32-byte public key as 64 lower-case hexadecimal characters.
    std::string get_public_key_raw_hex() const;

    std::filesystem::path keys_dir;
    std::filesystem::path priv_file;
    std::filesystem::path pub_file;

  private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

    void _load_or_create();
    void _load_existing();
    void _create_fresh();

    // Both are set once construction has succeeded and never change afterwards, so the vault
    // may be read from several threads without a lock.
    Key _private_key;
    Key _public_key;
};

}  // namespace plovex
