/*
 * Seals and opens secrets with AES-256-GCM under a 32-byte master key file kept per user, with
 * error messages worded like CryptProtectData and CryptUnprotectData failures. dpapi_protect
 * obtains the key through load_or_create_master_key, which checks the key folder and either reads
 * the key or creates it in a temporary file that is then linked into place. dpapi_unprotect only
 * reads the key, and turns read problems into MasterKeyUnavailableError. The key is held in a
 * MasterKey that wipes itself on destruction, and small owning wrappers release file descriptors
 * and cipher contexts on every exit, exceptions included.
 */
#include "crypto_vault/data_protection.hpp"

#if defined(_WIN32)
#error "Windows data protection (CryptProtectData through crypt32) is not implemented in this build"
#endif

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace plovex {

namespace {

constexpr std::string_view MAGIC = "PLVXDP1";
constexpr std::size_t LENGTH_FIELD = 4;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr std::size_t MASTER_KEY_SIZE = 32;

[[noreturn]] void protect_failed(const std::string& reason) {
    throw DataProtectionError("CryptProtectData call failed: " + reason);
}

[[noreturn]] void unprotect_failed(const std::string& reason) {
    throw DataProtectionError("CryptUnprotectData call failed: " + reason);
}

// This uses the unprotect wording but throws the subclass, so callers can tell a key that may
// become readable apart from a blob that will not open.
[[noreturn]] void master_key_unavailable(const std::string& reason) {
    throw MasterKeyUnavailableError("CryptUnprotectData call failed: " + reason);
}

// errno is read when this runs, so it must be called straight after the failing system call,
// before anything else can overwrite errno.
std::string errno_text(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The master key in memory, wiped when it goes out of scope.
struct MasterKey {
    std::array<unsigned char, MASTER_KEY_SIZE> bytes{};
    // OPENSSL_cleanse is used where memset could be removed by the compiler as a dead store, so
    // the key bytes are actually wiped.
    ~MasterKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct FileDescriptor {
    int fd = -1;
    // fd is negative when open or mkstemp failed, and the destructor skips it then. Copying is
    // deleted so that each descriptor is closed exactly once.
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The folder is chosen in this order: an absolute XDG_CONFIG_HOME, then $HOME/.config, then the
// password-database home of the effective user plus .config.
std::filesystem::path config_home() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    // sysconf returns -1 when it knows no limit, and 16384 bytes are used in that case.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::filesystem::path(found->pw_dir) / ".config";
    throw DataProtectionError("no home folder is known for the current user");
}

// The folder that holds the master key: created 0700, and tightened to 0700 when it is looser.
void ensure_key_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // Errors from creating the parents are ignored here, because a missing parent shows up as the
    // mkdir failure just below.
    std::filesystem::create_directories(folder.parent_path(), error);
    // mkdir is subject to the umask, and an existing folder may have any mode, so the mode is
    // checked again after stat and tightened when group or other bits are set.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        protect_failed(errno_text("cannot create", folder));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) protect_failed(errno_text("cannot read", folder));
    if (!S_ISDIR(info.st_mode)) protect_failed(folder.string() + " is not a folder");
    if (info.st_uid != ::geteuid()) protect_failed(folder.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        protect_failed(errno_text("cannot restrict", folder));
}

// Reads an existing master key. Answers false when there is none; any other problem is an error
// made by `fail`.
template <typename Fail>
bool read_master_key(const std::filesystem::path& path, MasterKey& key, Fail fail) {
    // O_NOFOLLOW makes open fail on a symbolic link. The fstat below then checks the very file
    // that will be read, not whatever the name points to later.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        // Only a missing file means "no key". Any other open error, such as EACCES, goes to fail,
        // which must throw; otherwise the checks below would run on a closed descriptor.
        if (errno == ENOENT) return false;
        fail(errno_text("cannot open master key", path));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) fail(errno_text("cannot read master key", path));
    if (!S_ISREG(info.st_mode)) fail("master key " + path.string() + " is not a regular file");
    if (info.st_uid != ::geteuid()) fail("master key " + path.string() + " belongs to another user");
    // The size must be exactly 32 bytes. A truncated or padded file is refused rather than read in
    // part.
    if (info.st_size != static_cast<off_t>(MASTER_KEY_SIZE))
        fail("master key " + path.string() + " does not hold " + std::to_string(MASTER_KEY_SIZE) + " bytes");
    if ((info.st_mode & 077) != 0 && ::fchmod(file.fd, 0600) != 0)
        fail(errno_text("cannot restrict master key", path));
    std::size_t done = 0;
    while (done < MASTER_KEY_SIZE) {
        ssize_t got = ::read(file.fd, key.bytes.data() + done, MASTER_KEY_SIZE - done);
        // A read interrupted by a signal is retried, and short reads loop until all 32 bytes are
        // in. A return of 0 before that point counts as failure.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(errno_text("cannot read master key", path));
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Makes a new master key next to its final place and links it in, so a reader never sees a
// partial file and two processes starting at once end with the same key.
void load_or_create_master_key(MasterKey& key) {
    std::filesystem::path path = master_key_path();
    ensure_key_folder(path.parent_path());
    if (read_master_key(path, key, protect_failed)) return;

    // mkstemp replaces the six X characters in place, which is why pending is a writable string
    // and not a temporary.
    std::string pending = (path.parent_path() / "master.key.XXXXXX").string();
    FileDescriptor file(::mkstemp(pending.data()));  // mode 0600
    if (file.fd < 0) protect_failed(errno_text("cannot create", pending));
    // discard removes the temporary file before throwing, so a failed attempt leaves no stray file
    // behind. The descriptor itself is closed by FileDescriptor during unwinding.
    auto discard = [&](const std::string& reason) {
        ::unlink(pending.c_str());
        protect_failed(reason);
    };
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
        discard("the random source failed");
    std::size_t done = 0;
    while (done < MASTER_KEY_SIZE) {
        ssize_t put = ::write(file.fd, key.bytes.data() + done, MASTER_KEY_SIZE - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) discard(errno_text("cannot write", pending));
        done += static_cast<std::size_t>(put);
    }
    // The key bytes are flushed to disk before the file gets its final name, so that name never
    // refers to unwritten data.
    if (::fsync(file.fd) != 0) discard(errno_text("cannot write", pending));
    // link fails with EEXIST rather than replacing an existing file. When two processes race, the
    // first key linked wins, and the loser reads that key over its own random bytes.
    if (::link(pending.c_str(), path.c_str()) != 0) {
        if (errno != EEXIST) discard(errno_text("cannot create master key", path));
        ::unlink(pending.c_str());
        if (!read_master_key(path, key, protect_failed))
            protect_failed("master key " + path.string() + " vanished");
        return;
    }
    ::unlink(pending.c_str());
}

std::string openssl_reason() {
    // Only the oldest queued error is reported, and the rest of the queue is cleared so that later
    // OpenSSL calls start clean.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "OpenSSL failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

void put_u32_le(Bytes& out, std::uint32_t value) {
    // The lowest byte comes first, so 300 (0x012C) is written as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

std::uint32_t get_u32_le(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

bool starts_with(std::span<const unsigned char> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::filesystem::path master_key_path() {
    return config_home() / "plovex" / "master.key";
}

Bytes dpapi_protect(std::span<const unsigned char> data, std::string_view description) {
    // These bounds keep every length handed to OpenSSL within int, including data plus tag, and
    // keep the description size inside the 32-bit length field.
    if (data.size() > INT_MAX - TAG_SIZE || description.size() > INT_MAX / 2)
        protect_failed("data too large");
    MasterKey key;
    load_or_create_master_key(key);

    // Only the seven characters of MAGIC go in, without a terminating nul.
    Bytes blob(MAGIC.begin(), MAGIC.end());
    put_u32_le(blob, static_cast<std::uint32_t>(description.size()));
    blob.insert(blob.end(), description.begin(), description.end());
    const std::size_t header_size = blob.size();
    // A single allocation holds the header, nonce, ciphertext and tag. nonce and sealed point into
    // it, so the blob must not be resized after this line. For example, the default 29-byte
    // description with 10 bytes of data gives 7 + 4 + 29 + 12 + 10 + 16 = 78 bytes.
    blob.resize(header_size + NONCE_SIZE + data.size() + TAG_SIZE);
    unsigned char* nonce = blob.data() + header_size;
    unsigned char* sealed = nonce + NONCE_SIZE;
    if (RAND_bytes(nonce, static_cast<int>(NONCE_SIZE)) != 1) protect_failed("the random source failed");

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The first init selects the cipher, then the IV length is set, then the second init supplies
    // the key and nonce. The update with a null output feeds the header in as associated data.
    // GCM's final step writes no bytes, so the tag lands directly after the ciphertext.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_SIZE), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, blob.data(), static_cast<int>(header_size)) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed, &length, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), sealed + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE),
                            sealed + data.size()) != 1)
        protect_failed(openssl_reason());
    return blob;
}

Bytes dpapi_unprotect(std::span<const unsigned char> ciphertext) {
    // The marker form is checked first and needs no master key, so it opens even for a user who
    // has none.
    if (starts_with(ciphertext, NON_NT_DPAPI_MARKER))
        return Bytes(ciphertext.begin() + static_cast<std::ptrdiff_t>(NON_NT_DPAPI_MARKER.size()),
                     ciphertext.end());

    // The fixed parts come to 7 + 4 + 12 + 16 = 39 bytes, and anything shorter cannot be parsed.
    const std::size_t fixed = MAGIC.size() + LENGTH_FIELD + NONCE_SIZE + TAG_SIZE;
    if (!starts_with(ciphertext, MAGIC) || ciphertext.size() < fixed)
        unprotect_failed("not a protected blob");
    const std::size_t description_size = get_u32_le(ciphertext.data() + MAGIC.size());
    // The stored length is compared with the room left after the fixed parts, so the sums below
    // cannot overflow. A 39-byte blob, for example, allows only an empty description.
    if (description_size > ciphertext.size() - fixed) unprotect_failed("not a protected blob");
    const std::size_t header_size = MAGIC.size() + LENGTH_FIELD + description_size;
    const std::size_t data_size = ciphertext.size() - fixed - description_size;
    if (data_size > INT_MAX || header_size > INT_MAX) unprotect_failed("data too large");
    const unsigned char* nonce = ciphertext.data() + header_size;
    const unsigned char* sealed = nonce + NONCE_SIZE;
    // The tag is copied into its own buffer because the control call that sets it takes a writable
    // pointer, while the ciphertext is const.
    Bytes tag(sealed + data_size, sealed + data_size + TAG_SIZE);

    std::filesystem::path key_path;
    // master_key_path throws DataProtectionError when no home folder is known, and that is
    // reported here as MasterKeyUnavailableError.
    try {
        key_path = master_key_path();
    } catch (const DataProtectionError& failure) {
        master_key_unavailable(failure.what());
    }
    MasterKey key;
    // A missing key file is a plain DataProtectionError. Unlike dpapi_protect, this path never
    // creates a key.
    if (!read_master_key(key_path, key, master_key_unavailable))
        unprotect_failed("the current user has no master key");

    // One spare byte, so the output pointer is never null: a null output would make the cipher
    // take the data as associated data.
    Bytes plain(data_size + 1);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int final_length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_SIZE), nullptr) !=
            1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, ciphertext.data(),
                          static_cast<int>(header_size)) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &length, sealed, static_cast<int>(data_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), tag.data()) != 1)
        unprotect_failed(openssl_reason());
    // Final checks the tag. On failure, the decrypted bytes are wiped and the OpenSSL queue is
    // cleared, so the message is always "authentication failed".
    if (EVP_DecryptFinal_ex(context.get(), plain.data() + length, &final_length) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        ERR_clear_error();
        unprotect_failed("authentication failed");
    }
    // This drops the spare byte again, leaving exactly the data.
    plain.resize(data_size);
    return plain;
}

}  // namespace plovex
