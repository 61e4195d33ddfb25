/*
 * Holds the installation's Ed25519 pair and signs and checks document and checkpoint texts with
 * it. Construction reads both key files before touching anything. It then either loads the sealed
 * private seed, rebuilding the public key from it and rewriting a public file that disagrees, or
 * moves whatever is there into a fresh retired/ folder and makes a new pair. Key files are written
 * through replace_file and moves go through retire, so a key file on disk is either the old one or
 * the complete new one. Signatures are 64 raw bytes carried as 86 unpadded base64url characters,
 * and verification accepts them padded or not. The static members read public keys straight from
 * PEM files, so a keys folder can be checked without opening its private key.
 */
#include "crypto_vault/key_vault.hpp"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "common/clock.hpp"
#include "common/money.hpp"
#include "crypto_vault/data_protection.hpp"

namespace plovex {

namespace {

// Ed25519 seeds and raw public keys are 32 bytes and signatures are 64; the length checks below
// compare against these.
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t SIGNATURE_SIZE = 64;
// The URL-safe base64 alphabet: index 62 is '-' and 63 is '_', matching base64url_value below.
constexpr std::string_view BASE64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes the oldest error from the OpenSSL queue for the message and empties the queue, so a later
// failure does not report this one's reason.
[[noreturn]] void openssl_failed(const std::string& what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string reason = "OpenSSL failure";
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason = text;
    }
    throw std::runtime_error(what + ": " + reason);
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Raw key bytes in memory, wiped when they go out of scope.
struct Secret {
    Bytes bytes;
    // The destructor runs on every exit path, exceptions included, so the seed is wiped even when
    // building a key from it fails.
    ~Secret() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Encodes each full group of 3 bytes as 4 characters and a last group of 1 or 2 bytes as 2 or 3
// characters, with no '=' padding. For a 64-byte signature, 21 groups give 84 characters and the
// last byte gives 2 more, 86 in all, which is also what the reserve of (64*4+2)/3 gives.
std::string base64url_unpadded(const unsigned char* data, std::size_t size) {
    std::string text;
    text.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t group = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += BASE64URL[(group >> shift) & 63];
    }
    if (std::size_t rest = size - i; rest > 0) {
        std::uint32_t group =
            std::uint32_t{data[i]} << 16 | (rest == 2 ? std::uint32_t{data[i + 1]} << 8 : 0);
        text += BASE64URL[(group >> 18) & 63];
        text += BASE64URL[(group >> 12) & 63];
        if (rest == 2) text += BASE64URL[(group >> 6) & 63];
    }
    return text;
}

// Answers the 6-bit value of a base64url character, or -1 for anything else, including '=' and the
// standard alphabet's '+' and '/'.
int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Strict decoding of padded base64url (length a multiple of 4, "=" only at the end, unused bits
// zero), so that each byte string has exactly one accepted text. Nothing when the text is not that.
std::optional<Bytes> base64url_decode_padded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::size_t digits = text.size() - padding;
    // The padding must complete the last group: 2 digits take '==' and 3 take '='. 'QQ==' passes
    // (2+2) and 'QUI=' passes (3+1), while 'QUI' plus '==' would fail.
    if (padding > 0 && digits % 4 + padding != 4) return std::nullopt;
    Bytes out;
    out.reserve(digits * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        int value = base64url_value(text[i]);
        if (value < 0) return std::nullopt;
        // Bits are shifted in 6 at a time and a byte leaves once 8 are held; the mask keeps only
        // the bits not yet sent out.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<unsigned char>(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    // The bits left over after the last byte must be zero. An 86-digit signature holds 516 bits:
    // 512 make bytes and 4 must be 0, so altering those 4 bits cannot yield a second accepted
    // text.
    if (bits != 0) return std::nullopt;
    return out;
}

// Reads a whole file in binary; an open failure reports errno, a read failure only the path.
Bytes read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Writes a whole file under a temporary name beside it and renames it into place, so the file is
// either the old one or the complete new one, never a part.
void replace_file(const std::filesystem::path& path, const void* data, std::size_t size, mode_t mode) {
    // mkstemp replaces the six X's with a unique name beside the target, so the rename below stays
    // within one folder.
    std::string pending = path.string() + ".XXXXXX";
    int fd = ::mkstemp(pending.data());  // created 0600
    if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        std::string reason = std::strerror(errno);
        ::close(fd);
        ::unlink(pending.c_str());
        throw std::runtime_error(std::string(what) + " " + path.string() + ": " + reason);
    };
    // fchmod sets the requested mode before any byte is written.
    if (::fchmod(fd, mode) != 0) fail("cannot write");
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // Loops until every byte is out, since write may take only part of the buffer or be
    // interrupted by a signal (EINTR, retried).
    while (done < size) {
        ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail("cannot write");
        done += static_cast<std::size_t>(put);
    }
    // The data is flushed to disk before the rename makes it visible under the real name;
    // otherwise a crash could leave the name pointing at an incomplete file.
    if (::fsync(fd) != 0) fail("cannot write");
    if (::close(fd) != 0) {
        ::unlink(pending.c_str());
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    // rename replaces the target in one step; on failure the temporary file is removed and the old
    // file is left as it was.
    if (::rename(pending.c_str(), path.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(pending.c_str());
        throw std::runtime_error("cannot write " + path.string() + ": " + reason);
    }
}

// Writes the SubjectPublicKeyInfo PEM into a memory BIO and copies it out, since the BIO's buffer
// is freed with the BIO.
std::string public_key_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) openssl_failed("cannot encode the public key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// size is both the buffer size given to OpenSSL and the length it reports back; anything but 32
// bytes is an error.
std::array<unsigned char, KEY_SIZE> raw_public_key(const EVP_PKEY* key) {
    std::array<unsigned char, KEY_SIZE> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &size) != 1 || size != KEY_SIZE)
        openssl_failed("cannot read the public key");
    return raw;
}

// The raw 32-byte public key as 64 lower-case hexadecimal characters.
std::string raw_public_key_hex(const EVP_PKEY* key) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, high nibble first: 0x0f gives '0f'.
    for (unsigned char byte : raw_public_key(key)) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

void write_console_line(const std::string& text) {
    // One write of the whole line, flushed at once.
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void key_unavailable(const std::string& reason) {
    throw KeyFileUnavailableError("the signing key cannot be read now (" + reason +
                                  "); no key file was moved or replaced. Make it readable and start again.");
}

// True when the text is a public key other than `own` (so it may have signed something and is kept).
bool holds_another_public_key(const Bytes& text, const EVP_PKEY* own) {
    // A text that does not parse as a PEM public key counts as not another key; the error queue is
    // cleared so the parse failure is not reported by a later OpenSSL call.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    EVP_PKEY* found = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    bool other = found && EVP_PKEY_eq(found, own) != 1;
    EVP_PKEY_free(found);
    ERR_clear_error();
    return other;
}

// The retired folder of a moment: 20260301T101530Z (UTC, to the second).
std::string retired_folder_name(TimePoint moment) {
    // Drops the fraction of the second, then formats in UTC with gmtime_r, so moments within one
    // whole second share one name.
    std::time_t seconds = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Makes the folder's entries durable (a rename is an entry of the folder).
void sync_folder(const std::filesystem::path& folder) {
    // Failures to open or sync are ignored; this only adds durability after the moves and writes
    // have already succeeded.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Start of the console line printed when a stored private key cannot be loaded and the pair is
// replaced.
const std::string LOAD_ERROR_TEXT = "[KeyVault] Error loading existing key, generating fresh keypair: ";

// Pure Ed25519 over the UTF-8 text, as unpadded base64url; documents and checkpoints sign alike
// over texts of their own kinds.
std::string sign_text(EVP_PKEY* key, const std::string& text, const char* what) {
    // Ed25519 takes no separate digest, so the digest is null and the whole message goes to the
    // one-shot EVP_DigestSign.
    DigestContext context(EVP_MD_CTX_new());
    std::array<unsigned char, SIGNATURE_SIZE> signature{};
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        size != SIGNATURE_SIZE)
        openssl_failed(what);
    // The signature is 64 bytes here, so the text is 86 characters.
    return base64url_unpadded(signature.data(), signature.size());
}

// A signature text with or without its "=" padding; nothing when it is no signature.
std::optional<Bytes> decode_signature(std::string_view sig_b64) {
    // Restores the '=' padding an unpadded text lacks, so both forms go through the one strict
    // decoder: 86 characters get '==' appended.
    std::string padded(sig_b64);
    while (padded.size() % 4 != 0) padded += '=';
    std::optional<Bytes> signature = base64url_decode_padded(padded);
    // Texts that decode but not to 64 bytes are refused here, before OpenSSL sees them.
    if (!signature || signature->size() != SIGNATURE_SIZE) return std::nullopt;
    return signature;
}

bool verifies(EVP_PKEY* key, const Bytes& signature, const std::string& text) {
    DigestContext context(EVP_MD_CTX_new());
    bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
                 EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    // A rejected signature leaves errors in OpenSSL's queue; they are cleared so the answer is
    // just false and no later call reports them.
    ERR_clear_error();
    return valid;
}

// The prefix keeps checkpoint texts apart from document texts, which begin with the document
// number: index 42 gives 'plovex-checkpoint-v1|42|{hash}|{time}'.
std::string checkpoint_text(std::int64_t index, std::string_view hash, std::string_view time) {
    return "plovex-checkpoint-v1|" + std::to_string(index) + "|" + std::string(hash) + "|" +
           std::string(time);
}

}  // namespace

// Joins the number, fixed2's text of the total and the timestamp with '|'. Signing and verifying
// share this function, so any change here makes every earlier signature fail.
std::string canonical_document_text(std::string_view doc_number, double total,
                                    std::string_view timestamp_iso) {
    std::string text(doc_number);
    text += '|';
    text += fixed2(total);
    text += '|';
    text += timestamp_iso;
    return text;
}

void KeyVault::KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

// Reads key files with read_key_file.
KeyVault::KeyVault(std::filesystem::path keys_folder) : KeyVault(std::move(keys_folder), read_key_file) {}

KeyVault::KeyVault(std::filesystem::path keys_folder, KeyFileReader read_file)
    : keys_dir(std::move(keys_folder)),
      priv_file(keys_dir / PRIVATE_KEY_FILE_NAME),
      pub_file(keys_dir / PUBLIC_KEY_FILE_NAME),
      read_file_(std::move(read_file)) {
    // The folder must exist before load_or_create reads and writes in it; a failure there leaves
    // the constructor by an exception, so no half-loaded vault exists.
    std::filesystem::create_directories(keys_dir);
    load_or_create();
}

// Reads with plain open/read so a failure carries its errno in std::system_error; read_if_present
// depends on ENOENT to tell a missing file from an unreadable one.
Bytes read_key_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    Bytes bytes;
    std::array<unsigned char, 4096> buffer{};
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // Interrupted reads are retried; other errors close the descriptor and wipe the buffer
        // before throwing.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            OPENSSL_cleanse(buffer.data(), buffer.size());
            throw std::system_error(error, std::generic_category(), "cannot read " + path.string());
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    ::close(fd);
    // The stack buffer held key file bytes, so it is wiped on the normal exit too.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return bytes;
}

namespace {

std::vector<std::filesystem::path> retired_key_files(const std::filesystem::path& keys_dir) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error_code overloads make a missing or unreadable retired folder give an empty list
    // instead of throwing; only entries holding a regular public key file are listed.
    for (const auto& entry :
         std::filesystem::directory_iterator(keys_dir / RETIRED_KEYS_FOLDER_NAME, error)) {
        std::filesystem::path file = entry.path() / PUBLIC_KEY_FILE_NAME;
        if (std::filesystem::is_regular_file(file, error)) found.push_back(file);
    }
    // Folders are named by the moment of retirement, with "-2", "-3", ... for more in one second.
    auto order = [](const std::filesystem::path& file) {
        std::string name = file.parent_path().filename().string();
        // Sorts by the time part, then by name length, then by name, so numeric suffixes keep
        // their order. '...Z', '...Z-2' and '...Z-10' have lengths 16, 18 and 19 and come in that
        // order, where plain text order would put -10 before -2.
        return std::make_tuple(name.substr(0, name.find('-')), name.size(), name);
    };
    std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    return found;
}

}  // namespace

std::vector<std::filesystem::path> KeyVault::retired_public_keys() const {
    return retired_key_files(keys_dir);
}

std::vector<KnownPublicKey> KeyVault::known_public_keys(const std::filesystem::path& keys_folder) {
    // The current file sits at index 0, so i > 0 marks a retired key even when the current file is
    // unreadable and left out.
    std::vector<std::filesystem::path> files{keys_folder / PUBLIC_KEY_FILE_NAME};
    for (auto& file : retired_key_files(keys_folder)) files.push_back(std::move(file));
    std::vector<KnownPublicKey> known;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Key key = read_public_key_file(files[i]);
        if (!key) continue;
        known.push_back({files[i], i > 0, i > 0 ? files[i].parent_path().filename().string() : "",
                         raw_public_key_hex(key.get())});
    }
    return known;
}

std::optional<KnownPublicKey> KeyVault::document_signer(const std::vector<KnownPublicKey>& keys,
                                                        std::string_view doc_number, double total,
                                                        std::string_view timestamp_iso,
                                                        std::string_view sig_b64) {
    // The signature is decoded once. Each key is then read from its file again rather than taken
    // from raw_hex, and the first key in `keys` that verifies is answered.
    std::optional<Bytes> signature = decode_signature(sig_b64);
    if (!signature) return std::nullopt;
    std::string text = canonical_document_text(doc_number, total, timestamp_iso);
    for (const auto& known : keys)
        if (Key key = read_public_key_file(known.file); key && verifies(key.get(), *signature, text))
            return known;
    return std::nullopt;
}

KeyVault::~KeyVault() = default;

void KeyVault::load_or_create() {
    // Both files are read before anything is changed, so that a file that cannot be read now stops
    // the start with everything as it was.
    std::optional<Bytes> stored_private = read_if_present(priv_file);
    std::optional<Bytes> stored_public = read_if_present(pub_file);
    // With no private key, a lone public file is moved away before the new pair is written, so it
    // is never overwritten.
    if (!stored_private) {
        if (stored_public) {
            std::filesystem::path folder = retire({pub_file});
            write_console_line(
                "[KeyVault] Private key file missing, generating fresh keypair; the old public key "
                "file was moved to " +
                folder.string());
        }
        create_fresh();
        return;
    }
    try {
        load_existing(std::move(*stored_private));
    } catch (const MasterKeyUnavailableError& failure) {
        key_unavailable(failure.what());
    } catch (const std::exception& failure) {
        // Only the files that were read are moved; a missing public file is not in the list, so
        // rename is never asked to move it.
        std::vector<std::filesystem::path> present{priv_file};
        if (stored_public) present.push_back(pub_file);
        std::filesystem::path folder = retire(present);
        write_console_line(LOAD_ERROR_TEXT + failure.what() + "; the old key files were moved to " +
                           folder.string());
        create_fresh();
        return;
    }
    // Reached only when the private key loaded; the public file's stored bytes are compared with
    // the key just loaded.
    restore_public_file(stored_public);
}

void KeyVault::load_existing(Bytes stored) {
    // A seed of any length but 32 is treated as a damaged file, and its exception leads to
    // retirement in load_or_create.
    Secret seed{dpapi_unprotect(stored)};
    if (seed.bytes.size() != KEY_SIZE)
        throw std::runtime_error("the private key holds " + std::to_string(seed.bytes.size()) +
                                 " bytes, not " + std::to_string(KEY_SIZE));
    Key private_key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.bytes.data(), KEY_SIZE));
    if (!private_key) openssl_failed("cannot build the private key");
    // The public key is rebuilt from the raw public bytes, so _public_key holds no private part.
    auto raw = raw_public_key(private_key.get());
    Key public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    if (!public_key) openssl_failed("cannot build the public key");

    // A key kept in the clear (the NON_NT_DPAPI: form) is sealed in place, so that it does not stay
    // readable on disk. Should that fail, the key still serves and the next start tries again.
    if (stored.size() >= NON_NT_DPAPI_MARKER.size() &&
        std::equal(NON_NT_DPAPI_MARKER.begin(), NON_NT_DPAPI_MARKER.end(), stored.begin())) {
        // The clear bytes in this copy are wiped first; the file is then resealed with the same
        // seed, so the loaded key does not change.
        OPENSSL_cleanse(stored.data(), stored.size());
        try {
            Bytes sealed = dpapi_protect(seed.bytes, PRIVATE_KEY_DESCRIPTION);
            replace_file(priv_file, sealed.data(), sealed.size(), 0600);
        } catch (const std::exception&) {
        }
    }
    // Members are set only after everything above succeeded, so a throw leaves them empty.
    _private_key = std::move(private_key);
    _public_key = std::move(public_key);
}

std::optional<Bytes> KeyVault::read_if_present(const std::filesystem::path& file) const {
    try {
        // ENOENT means absent and any other read error stops the start. Exceptions other than
        // std::system_error from a custom reader pass through unchanged.
        return read_file_(file);
    } catch (const std::system_error& failure) {
        if (failure.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        key_unavailable(failure.what());
    }
}

// Moves the files whole (bytes and modes unchanged) into a new folder retired/{UTC time}/ and
// answers that folder. Nothing is ever removed from retired/.
std::filesystem::path KeyVault::retire(const std::vector<std::filesystem::path>& files) const {
    auto fail = [](const std::string& what, const std::filesystem::path& path) {
        std::string reason = std::strerror(errno);
        throw std::runtime_error(what + " " + path.string() + ": " + reason);
    };
    // The folder is made before any move, so each call gets its own empty folder and no earlier
    // retired file is overwritten.
    const std::filesystem::path folder = new_retired_folder();
    for (const std::filesystem::path& file : files)
        if (::rename(file.c_str(), (folder / file.filename()).c_str()) != 0) fail("cannot retire", file);
    // The new folder, retired/ and the keys folder are synced, making both the new entries and the
    // removals from the keys folder durable.
    sync_folder(folder);
    sync_folder(folder.parent_path());
    sync_folder(keys_dir);
    return folder;
}

// A new empty folder retired/{UTC time}/ (with "-2", "-3", ... for more in one second), with the
// keys folder's permissions.
std::filesystem::path KeyVault::new_retired_folder() const {
    auto fail = [](const std::string& what, const std::filesystem::path& path) {
        std::string reason = std::strerror(errno);
        throw std::runtime_error(what + " " + path.string() + ": " + reason);
    };
    struct stat keys_info {};
    if (::stat(keys_dir.c_str(), &keys_info) != 0) fail("cannot read", keys_dir);
    // Only the permission bits of the keys folder are copied.
    const mode_t mode = keys_info.st_mode & 0777;
    const std::filesystem::path parent = keys_dir / RETIRED_KEYS_FOLDER_NAME;
    if (::mkdir(parent.c_str(), mode) == 0) {
        // chmod follows mkdir because the process umask can clear bits from mkdir's mode; an
        // existing retired/ keeps the mode it has.
        if (::chmod(parent.c_str(), mode) != 0) fail("cannot create", parent);
    } else if (errno != EEXIST) {
        fail("cannot create", parent);
    }
    const std::string name = retired_folder_name(now_utc());
    std::filesystem::path folder;
    // Tries the bare time first, then -2, -3, ... until mkdir succeeds; EEXIST means that name is
    // taken, and any other error stops.
    for (int count = 1;; ++count) {
        folder = parent / (count == 1 ? name : name + "-" + std::to_string(count));
        if (::mkdir(folder.c_str(), mode) == 0) break;
        if (errno != EEXIST) fail("cannot create", folder);
    }
    if (::chmod(folder.c_str(), mode) != 0) fail("cannot create", folder);
    return folder;
}

// The current public key path comes first, whether or not the file exists.
std::vector<std::filesystem::path> KeyVault::public_key_files() const {
    std::vector<std::filesystem::path> files{pub_file};
    for (auto& file : retired_public_keys()) files.push_back(std::move(file));
    return files;
}

int KeyVault::adopt_public_keys(const std::vector<std::filesystem::path>& files) const {
    // Unreadable and non-Ed25519 files are left out of the keys already known.
    std::vector<Key> known;
    for (const auto& file : public_key_files())
        if (Key key = read_public_key_file(file)) known.push_back(std::move(key));
    int adopted = 0;
    for (const auto& file : files) {
        Key key = read_public_key_file(file);
        if (!key) continue;
        // Keys are compared by value with EVP_PKEY_eq, so the same key in a differently laid-out
        // PEM file counts as known.
        bool seen = std::any_of(known.begin(), known.end(),
                                [&](const Key& other) { return EVP_PKEY_eq(other.get(), key.get()) == 1; });
        if (seen) continue;
        std::filesystem::path folder = new_retired_folder();
        // The stored file is re-encoded from the parsed key, not copied byte for byte from the
        // source.
        std::string pem = public_key_pem(key.get());
        replace_file(folder / PUBLIC_KEY_FILE_NAME, pem.data(), pem.size(), 0644);
        sync_folder(folder);
        // Added to the known list so a key appearing twice in `files` is kept once: [A, A, B] with
        // B already known answers 1.
        known.push_back(std::move(key));
        ++adopted;
    }
    return adopted;
}

// Writes the public file again from the loaded private key when it is missing or holds anything
// else; a different public key found there is first kept under retired/.
void KeyVault::restore_public_file(const std::optional<Bytes>& stored) {
    const std::string pem = public_key_pem(_public_key.get());
    // Byte-for-byte equal to the PEM the loaded key encodes to, so there is nothing to do.
    if (stored && std::equal(stored->begin(), stored->end(), pem.begin(), pem.end())) return;
    std::string what = "was missing";
    // Another valid public key may have signed documents, so it is moved to retired/ before the
    // file is replaced; unparsable text or the same key in another encoding is simply overwritten.
    if (stored && holds_another_public_key(*stored, _public_key.get()))
        what = "held another public key, now kept in " + retire({pub_file}).string();
    else if (stored)
        what = "did not match the private key";
    replace_file(pub_file, pem.data(), pem.size(), 0600);
    write_console_line("[KeyVault] The public key file " + pub_file.string() + " " + what +
                       "; written again from the private key");
}

void KeyVault::create_fresh() {
    // A failed generation reports the OpenSSL reason; from the next line Key owns the pointer.
    EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!generated) openssl_failed("cannot generate an Ed25519 key");
    Key private_key(generated);

    Secret seed{Bytes(KEY_SIZE)};
    std::size_t size = seed.bytes.size();
    // The seed is copied out into a Secret so it is wiped once it has been sealed.
    if (EVP_PKEY_get_raw_private_key(private_key.get(), seed.bytes.data(), &size) != 1 || size != KEY_SIZE)
        openssl_failed("cannot read the new private key");
    auto raw = raw_public_key(private_key.get());
    Key public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    if (!public_key) openssl_failed("cannot build the public key");

    Bytes sealed = dpapi_protect(seed.bytes, PRIVATE_KEY_DESCRIPTION);
    std::string pem = public_key_pem(public_key.get());
    // The private file is written before the public one; if the second write fails, the next start
    // finds the private key and restore_public_file writes the public file from it.
    replace_file(priv_file, sealed.data(), sealed.size(), 0600);
    replace_file(pub_file, pem.data(), pem.size(), 0600);

    // Set only after both files are on disk.
    _private_key = std::move(private_key);
    _public_key = std::move(public_key);
}

std::string KeyVault::sign_document(std::string_view doc_number, double total,
                                    std::string_view timestamp_iso) const {
    return sign_text(_private_key.get(), canonical_document_text(doc_number, total, timestamp_iso),
                     "cannot sign the document");
}

// Only the current public key is tried; documents signed by a retired pair verify through
// document_signer.
bool KeyVault::verify_document(std::string_view doc_number, double total, std::string_view timestamp_iso,
                               std::string_view sig_b64) const {
    std::optional<Bytes> signature = decode_signature(sig_b64);
    return signature &&
           verifies(_public_key.get(), *signature, canonical_document_text(doc_number, total, timestamp_iso));
}

std::string KeyVault::get_public_key_pem() const {
    // Read from disk each time, so it shows the file as it is now and throws if it cannot be read.
    Bytes bytes = read_file_bytes(pub_file);
    return std::string(bytes.begin(), bytes.end());
}

std::string KeyVault::get_public_key_raw_hex() const {
    // Derived from the key in memory, not from the file.
    return raw_public_key_hex(_public_key.get());
}

std::string KeyVault::sign_checkpoint(std::int64_t index, std::string_view hash,
                                      std::string_view time) const {
    return sign_text(_private_key.get(), checkpoint_text(index, hash, time), "cannot sign the checkpoint");
}

bool KeyVault::verify_checkpoint(std::int64_t index, std::string_view hash, std::string_view time,
                                 std::string_view sig_b64) const {
    std::optional<Bytes> signature = decode_signature(sig_b64);
    if (!signature) return false;
    std::string text = checkpoint_text(index, hash, time);
    // The current key is tried first; retired keys are read from their files only when it fails.
    if (verifies(_public_key.get(), *signature, text)) return true;

    // Checkpoints signed before the pair was replaced verify under the retired public keys.
    return checkpoint_verifies_under(retired_public_keys(), index, hash, time, sig_b64);
}

KeyVault::Key KeyVault::read_public_key_file(const std::filesystem::path& file) {
    // A missing file or one that is not a PEM public key gives an empty Key, and the parse errors
    // are cleared from OpenSSL's queue.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(file.c_str(), "r"));
    Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    // Keys of any other type are refused, so verifies only ever sees Ed25519 keys.
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
}

bool KeyVault::checkpoint_verifies_under(const std::vector<std::filesystem::path>& public_key_files,
                                         std::int64_t index, std::string_view hash, std::string_view time,
                                         std::string_view sig_b64) {
    // Static, so a keys folder can be checked without a vault. Files are tried in the order given
    // and the first that verifies answers true.
    std::optional<Bytes> signature = decode_signature(sig_b64);
    if (!signature) return false;
    std::string text = checkpoint_text(index, hash, time);
    for (const auto& file : public_key_files)
        if (Key key = read_public_key_file(file); key && verifies(key.get(), *signature, text)) return true;
    return false;
}

}  // namespace plovex
