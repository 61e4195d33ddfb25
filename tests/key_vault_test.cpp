// Data protection under the per-user master key, and the Ed25519 key vault that signs documents.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <system_error>

#include "common/clock.hpp"
#include "crypto_vault/data_protection.hpp"
#include "crypto_vault/key_vault.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// RFC 8032, section 7.1, test 1.
const char* RFC_SEED_HEX = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* RFC_PUBLIC_HEX = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

constexpr std::string_view BASE64URL_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const std::string LOAD_ERROR_PREFIX = "[KeyVault] Error loading existing key, generating fresh keypair: ";

// Copies the characters byte for byte, with no terminator added, so an embedded NUL such as the
// one in UnmarkedDataFollowsTheMarker is kept.
Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads two hex digits at a time; an odd trailing digit is dropped by the loop bound, so "abc"
// gives one byte, 0xab.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator make this a variable initialised from two
    // iterators, not a function declaration; the result holds the whole file, or is empty if it
    // cannot be opened.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    // Truncates first, so a shorter write such as an empty Bytes leaves an empty file rather than
    // the old tail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An empty needle is always found by std::search, so this returns true for empty data; callers
// skip that case.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    // Records a test failure but does not stop the test; on failure the mode comes from the zeroed
    // struct, so it reads as 0.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps only the permission bits, so results compare directly with values such as 0600 and
    // 0700.
    return info.st_mode & 0777;
}

std::string text_of(const fs::path& path) {
    Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Everything under a folder by relative path: the mode of each entry, then each file's bytes.
using TreeState = std::map<std::string, std::string>;
// A missing root gives an empty map, so comparing with a folder that was never made still works.
TreeState tree_state(const fs::path& root) {
    TreeState state;
    if (!fs::exists(root)) return state;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Each entry is keyed by its path relative to root, so two trees rooted in different
        // places compare equal when their contents match; folders record only their mode, files
        // their mode, a colon, then their bytes.
        std::string& text = state[fs::relative(entry.path(), root).string()];
        text = std::to_string(mode_of(entry.path())) + ":";
        if (entry.is_regular_file()) text += text_of(entry.path());
    }
    return state;
}

// Retirements in KeyVaultTest happen at this moment, into this folder, unless a test moves the clock.
TimePoint retired_moment() {
    return utc_time(2026, 3, 1, 10, 15, 30, 250000);
}
const std::string RETIRED_AT = "20260301T101530Z";

// Independent of the vault: the public key read back from PEM, and OpenSSL's own base64 decoder.
EVP_PKEY* pem_public_key(const std::string& pem) {
    // The BIO reads straight from the string's buffer, so it is freed before this returns while
    // the string is still alive.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Gives nullptr for text that is not a PEM public key; callers must check and later free a
    // non-null key.
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

std::string raw_hex_of(EVP_PKEY* key) {
    // An Ed25519 public key is 32 raw bytes; any failure to extract it gives an empty string,
    // which matches no real key.
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1) return "";
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        // Two lower-case digits per byte, so a 32-byte key gives the 64-character form the vault
        // is compared against.
        std::snprintf(pair, sizeof pair, "%02x", raw[i]);
        hex += pair;
    }
    return hex;
}

// Builds an Ed25519 public key from raw hex and writes it as PEM; an empty string comes back if
// any step fails.
std::string pem_of_raw_public_hex(const std::string& hex) {
    Bytes raw = from_hex(hex);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (key && bio && PEM_write_bio_PUBKEY(bio, key) == 1) {
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

std::string public_hex_of_seed(const Bytes& seed) {
    // OpenSSL derives the public half from the 32-byte seed, giving a check on the vault's key
    // that does not go through the vault.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    std::string hex = key ? raw_hex_of(key) : "";
    EVP_PKEY_free(key);
    return hex;
}

// Pure Ed25519 verification of an unpadded base64url signature over exactly `text`.
bool openssl_verifies(const std::string& pem, const std::string& text, std::string sig_b64url) {
    // Maps the URL-safe alphabet back to standard base64, which is what EVP_DecodeBlock reads.
    std::replace(sig_b64url.begin(), sig_b64url.end(), '-', '+');
    std::replace(sig_b64url.begin(), sig_b64url.end(), '_', '/');
    // EVP_DecodeBlock needs a multiple of four characters: 86 + 2 = 88 characters decode to 66
    // bytes, the 64 signature bytes plus two zeros from the padding, so any other count means a
    // wrongly sized signature.
    sig_b64url += "==";
    unsigned char signature[66];
    if (EVP_DecodeBlock(signature, reinterpret_cast<const unsigned char*>(sig_b64url.data()),
                        static_cast<int>(sig_b64url.size())) != 66)
        return false;
    EVP_PKEY* key = pem_public_key(pem);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Null digest and engine select pure Ed25519, which signs the message itself, so `text` must
    // match the signed bytes exactly.
    bool valid = key && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                 EVP_DigestVerify(context, signature, 64, reinterpret_cast<const unsigned char*>(text.data()),
                                  text.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

// Every test gets its own master-key home, so nothing reaches the real ~/.config.
class DataProtectionTest : public ::testing::Test {
  protected:
    // Members initialise in declaration order, so the temporary folder exists before config is
    // built from it and config before env reads it.
    TempDir dir;
    fs::path config = dir.path() / "config";
    // Points XDG_CONFIG_HOME into the temporary folder for the fixture's lifetime.
    EnvOverride env{{{"XDG_CONFIG_HOME", config.string()}}};
};

class KeyVaultTest : public DataProtectionTest {
  protected:
    // Every vault made in these tests sees retired_moment as the current time, so retirement
    // folders get the predictable name RETIRED_AT.
    KeyVaultTest() { set_clock(retired_moment); }
    // Passing an empty function ends the fixed clock this fixture set up, so it does not carry
    // into other tests.
    ~KeyVaultTest() override { set_clock({}); }
    // Nothing exists here yet; the first KeyVault constructed on it creates the folder and a key
    // pair.
    fs::path keys = dir.path() / "app" / "keys";
};

// Only a DataProtectionError whose message holds both "Unprotect" and "failed" passes; any other
// exception type escapes and gtest fails the test on it.
void expect_unprotect_fails(const Bytes& blob, const std::string& label) {
    try {
        dpapi_unprotect(blob);
        ADD_FAILURE() << label << ": unprotected";
    } catch (const DataProtectionError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find("Unprotect"), std::string::npos) << label << ": " << message;
        EXPECT_NE(message.find("failed"), std::string::npos) << label << ": " << message;
    }
}

}  // namespace

TEST_F(DataProtectionTest, RoundTripsUnderAPrivateMasterKey) {
    const Bytes secret = from_hex(RFC_SEED_HEX);
    // Covers empty data, one byte, the 32-byte seed, and data that starts like the marker text but
    // is sealed like any other.
    for (const Bytes& data : {Bytes{}, to_bytes("x"), secret, to_bytes("NON_NT_DPAPI:not a marker here")}) {
        Bytes blob = dpapi_protect(data, "Plovex Ed25519 Private Key");
        EXPECT_EQ(dpapi_unprotect(blob), data);
        // A sealed blob must never begin with the unmarked-data marker, or unprotecting it would
        // return the blob's tail as plain data.
        EXPECT_FALSE(std::equal(NON_NT_DPAPI_MARKER.begin(), NON_NT_DPAPI_MARKER.end(), blob.begin()));
        // Skipped for empty and one-byte data: an empty needle is always found, and a single byte
        // may appear in random ciphertext by chance.
        if (data.size() > 1) {
            EXPECT_FALSE(contains(blob, data));
        }
    }
    // Sealing the same data twice must give different bytes.
    EXPECT_NE(dpapi_protect(secret), dpapi_protect(secret)) << "each blob takes a fresh nonce";
    EXPECT_EQ(dpapi_unprotect(dpapi_protect(secret)), secret) << "default description";

    fs::path key_file = config / "plovex" / "master.key";
    EXPECT_EQ(master_key_path(), key_file);
    // The first dpapi_protect call above created this key file.
    Bytes master = read_bytes(key_file);
    EXPECT_EQ(master.size(), 32u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);

    // Loosened modes are tightened on the next use; the key itself stays.
    fs::permissions(key_file, fs::perms(0644));
    fs::permissions(key_file.parent_path(), fs::perms(0755));
    Bytes blob = dpapi_protect(secret);
    EXPECT_EQ(read_bytes(key_file), master);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);
}

TEST_F(DataProtectionTest, MasterKeyFollowsXdgConfigHomeElseHome) {
    fs::path home = dir.path() / "home";
    // An empty XDG_CONFIG_HOME and a relative one are both ignored in favour of HOME/.config, as
    // the XDG base directory rules require.
    for (const char* xdg : {"", "relative/config"}) {
        EnvOverride other{{{"XDG_CONFIG_HOME", std::string(xdg)}, {"HOME", home.string()}}};
        EXPECT_EQ(master_key_path(), home / ".config" / "plovex" / "master.key") << xdg;
    }
    // With the variable removed altogether, the key is made under HOME and nothing is created
    // under the fixture's config folder.
    EnvOverride unset{{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home.string()}}};
    Bytes blob = dpapi_protect(to_bytes("secret"));
    EXPECT_TRUE(fs::exists(home / ".config" / "plovex" / "master.key"));
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(dpapi_unprotect(blob), to_bytes("secret"));
}

TEST_F(DataProtectionTest, AlteredOrForeignBlobsDoNotOpen) {
    const std::string description = "Plovex Ed25519 Private Key";
    const Bytes blob = dpapi_protect(from_hex(RFC_SEED_HEX), description);
    // The blob starts with 7 magic bytes and a 4-byte description length; with this 26-character
    // description the nonce starts at 11 + 26 = 37.
    const std::size_t description_at = 7 + 4;  // after the magic and the length field
    ASSERT_EQ(std::string(blob.begin() + description_at, blob.begin() + description_at + description.size()),
              description);

    struct Change {
        const char* label;
        std::size_t offset;
        bool from_end;  // offset counted back from the end
    };
    // Each case flips one bit in one region; the description and length fields must be covered by
    // authentication too, because changing them also has to fail.
    for (const Change& change : {Change{"magic", 0, false}, Change{"description length", 7, false},
                                 Change{"description", description_at + 6, false},
                                 Change{"nonce", description_at + description.size(), false},
                                 Change{"ciphertext", 20, true}, Change{"tag", 1, true}}) {
        Bytes altered = blob;
        // For from_end cases, offset 1 is the last byte and offset 20 is twenty bytes from the
        // end.
        altered[change.from_end ? altered.size() - change.offset : change.offset] ^= 0x01;
        expect_unprotect_fails(altered, change.label);
    }
    expect_unprotect_fails(Bytes(blob.begin(), blob.end() - 1), "truncated");
    // Twenty bytes hold the magic, the length field and only part of the description.
    expect_unprotect_fails(Bytes(blob.begin(), blob.begin() + 20), "header only");
    expect_unprotect_fails(Bytes{}, "empty");
    // The marker must match in full, colon included, before data counts as unmarked.
    expect_unprotect_fails(to_bytes("NON_NT_DPAPI"), "marker without its colon");

    // The same blob for another user (another master key), or for a user who has none.
    fs::path key_file = master_key_path();
    // Any 32 bytes other than the real key stand for another user's master key.
    Bytes other_key(32, 0x5a);
    write_bytes(key_file, other_key);
    expect_unprotect_fails(blob, "another master key");
    fs::remove(key_file);
    expect_unprotect_fails(blob, "no master key");
    // A failed unprotect must not create a master key as a side effect.
    EXPECT_FALSE(fs::exists(key_file)) << "unprotecting never makes a master key";
}

TEST_F(DataProtectionTest, UnmarkedDataFollowsTheMarker) {
    // The explicit length keeps the NUL, giving seven bytes, to show unmarked data is returned
    // unchanged, not treated as text.
    const Bytes data = to_bytes(std::string("abc\0def", 7));
    Bytes marked = to_bytes(NON_NT_DPAPI_MARKER);
    // The marker with nothing after it unprotects to empty data.
    EXPECT_EQ(dpapi_unprotect(marked), Bytes{});
    marked.insert(marked.end(), data.begin(), data.end());
    EXPECT_EQ(dpapi_unprotect(marked), data);
    // Unmarked data never touches the master key, so none is created.
    EXPECT_FALSE(fs::exists(master_key_path())) << "no master key is needed for it";
}

TEST_F(KeyVaultTest, SignsTheCanonicalTextWithPureEd25519) {
    KeyVault vault(keys);
    const std::string timestamp = "2026-03-01T10:15:30.123456+00:00";
    // The document number, the total and the timestamp string are signed together.
    std::string signature = vault.sign_document("Plovex/ABC/001/2026", 1180, timestamp);

    // A 64-byte signature is 512 bits; at six bits per character that needs 86 unpadded
    // characters.
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_EQ(signature.find_first_not_of(BASE64URL_ALPHABET), std::string::npos) << signature;
    // Ed25519 signing is deterministic, so the same key and text always give the same signature.
    EXPECT_EQ(vault.sign_document("Plovex/ABC/001/2026", 1180, timestamp), signature);
    EXPECT_TRUE(vault.verify_document("Plovex/ABC/001/2026", 1180, timestamp, signature));
    // Trailing padding on an otherwise valid signature is accepted.
    EXPECT_TRUE(vault.verify_document("Plovex/ABC/001/2026", 1180, timestamp, signature + "=="));

    std::string pem = vault.get_public_key_pem();
    EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << pem;
    Bytes pem_file = read_bytes(vault.pub_file);
    EXPECT_EQ(pem, std::string(pem_file.begin(), pem_file.end()));
    // The signed text is number|total|timestamp, with the total written with two decimals, so 1180
    // appears as 1180.00.
    EXPECT_TRUE(openssl_verifies(pem, "Plovex/ABC/001/2026|1180.00|" + timestamp, signature));
    EVP_PKEY* from_pem = pem_public_key(pem);
    ASSERT_NE(from_pem, nullptr);
    // The hex the vault reports must be the same key that OpenSSL reads out of the vault's PEM.
    EXPECT_EQ(vault.get_public_key_raw_hex(), raw_hex_of(from_pem));
    EVP_PKEY_free(from_pem);
    EXPECT_EQ(vault.get_public_key_raw_hex().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(vault.get_public_key_raw_hex().size(), 64u);
}

TEST_F(KeyVaultTest, TotalEntersWithTwoDecimals) {
    KeyVault vault(keys);
    const std::string pem = vault.get_public_key_pem();
    struct Case {
        double total;
        const char* text;
    };
    // The expected texts match formatting the double to two decimals: 0.125 is exact in binary and
    // goes to the even 0.12, while 1180.005 gives 1180.01.
    for (const Case& c : std::initializer_list<Case>{{1180, "1180.00"},
                                                     {1180.001, "1180.00"},
                                                     {0.125, "0.12"},
                                                     {1180.005, "1180.01"},
                                                     {-5.5, "-5.50"}}) {
        EXPECT_EQ(canonical_document_text("INV/1", c.total, "T"), std::string("INV/1|") + c.text + "|T");
        EXPECT_TRUE(openssl_verifies(pem, std::string("INV/1|") + c.text + "|T",
                                     vault.sign_document("INV/1", c.total, "T")))
            << c.total;
    }
    std::string signature = vault.sign_document("INV/1", 1180, "T");
    // 1180.001 formats as 1180.00, so its text and signature are the same as for 1180.
    EXPECT_EQ(vault.sign_document("INV/1", 1180.001, "T"), signature);
    // 1180.004 also formats as 1180.00, so a signature over 1180 verifies for it.
    EXPECT_TRUE(vault.verify_document("INV/1", 1180.004, "T", signature));
}

TEST_F(KeyVaultTest, VerifyIsFalseForAnyChangeOrBadText) {
    KeyVault vault(keys);
    const std::string number = "Plovex/ABC/001/2026";
    const std::string timestamp = "2026-03-01T10:15:30+00:00";
    const std::string signature = vault.sign_document(number, 1180, timestamp);

    TempDir other_dir;
    // The same document signed by a second vault in its own folder, with a different key, stands
    // for a foreign signature.
    std::string foreign = KeyVault(other_dir.path()).sign_document(number, 1180, timestamp);
    std::string one_char = signature;
    // Swaps between 'A' and 'B' so the tenth character is always changed.
    one_char[10] = one_char[10] == 'A' ? 'B' : 'A';
    // The last character carries two unused bits; setting them gives a second text for the same bytes.
    std::string loose_bits = signature;
    // A 64-byte signature uses only 2 of the final character's 6 bits, so in a canonical encoding
    // that character's index has its low four bits clear; or-ing in 1 therefore always changes the
    // character while the decoded bytes stay the same.
    loose_bits.back() = BASE64URL_ALPHABET[BASE64URL_ALPHABET.find(signature.back()) | 1];
    std::string standard_alphabet = signature;
    std::replace(standard_alphabet.begin(), standard_alphabet.end(), '-', '+');
    std::replace(standard_alphabet.begin(), standard_alphabet.end(), '_', '/');

    struct Case {
        const char* label;
        std::string number;
        double total;
        std::string timestamp;
        std::string signature;
    };
    // Every case must give false rather than throw: changed fields, a foreign key, altered or
    // wrongly sized text, and non-base64 input.
    std::vector<Case> cases{
        {"number", "Plovex/ABC/002/2026", 1180, timestamp, signature},
        {"total", number, 1180.01, timestamp, signature},
        {"timestamp", number, 1180, "2026-03-01T10:15:31+00:00", signature},
        {"another key", number, 1180, timestamp, foreign},
        {"one character", number, 1180, timestamp, one_char},
        {"truncated", number, 1180, timestamp, signature.substr(0, 85)},
        {"extra character", number, 1180, timestamp, signature + "A"},
        {"too much padding", number, 1180, timestamp, signature + "==="},
        {"empty", number, 1180, timestamp, ""},
        {"not base64", number, 1180, timestamp, std::string(86, '!')},
        {"unused bits set", number, 1180, timestamp, loose_bits},
    };
    // If the signature holds no '-' or '_', the standard-alphabet text equals the valid signature
    // and is skipped.
    if (standard_alphabet != signature)
        cases.push_back({"standard alphabet", number, 1180, timestamp, standard_alphabet});
    for (const Case& c : cases)
        EXPECT_FALSE(vault.verify_document(c.number, c.total, c.timestamp, c.signature)) << c.label;
    EXPECT_TRUE(vault.verify_document(number, 1180, timestamp, signature + "="))
        << "one '=' is completed to two";
}

TEST_F(KeyVaultTest, RestartLoadsTheSameKeyFromTheSealedFile) {
    std::string hex, signature;
    Bytes private_file, public_file;
    {
        // The braces end this vault's lifetime before the files are read back and a second vault
        // is built on them.
        KeyVault vault(keys);
        hex = vault.get_public_key_raw_hex();
        signature = vault.sign_document("INV/7", 99.5, "T");
        EXPECT_EQ(vault.keys_dir, keys);
        EXPECT_EQ(vault.priv_file, keys / "ed25519_private.dpapi");
        EXPECT_EQ(vault.pub_file, keys / "ed25519_public.pem");
        private_file = read_bytes(vault.priv_file);
        public_file = read_bytes(vault.pub_file);
    }
    // The private file is readable and writable only by its owner.
    EXPECT_EQ(mode_of(keys / "ed25519_private.dpapi"), 0600u);

    // The file holds the seed sealed for this user, never the seed itself.
    Bytes seed = dpapi_unprotect(private_file);
    ASSERT_EQ(seed.size(), 32u);
    // Deriving the public key from the unsealed seed through OpenSSL must give the hex the vault
    // reported, so the file holds that key's seed.
    EXPECT_EQ(public_hex_of_seed(seed), hex);
    EXPECT_FALSE(contains(private_file, seed));

    testing::internal::CaptureStdout();
    KeyVault again(keys);
    // A clean load prints nothing on stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(again.get_public_key_raw_hex(), hex);
    EXPECT_EQ(again.sign_document("INV/7", 99.5, "T"), signature);
    // Loading must not rewrite either file.
    EXPECT_EQ(read_bytes(again.priv_file), private_file);
    EXPECT_EQ(read_bytes(again.pub_file), public_file);
}

TEST_F(KeyVaultTest, AnUnloadablePrivateKeyIsRetiredWholeAndANewPairMade) {
    struct Damage {
        const char* label;
        const char* reason;  // part of the reported error
        std::function<void(const fs::path& private_file)> apply;
    };
    std::vector<Damage> damages{
        {"flipped byte", "authentication failed",
         [](const fs::path& file) {
             Bytes bytes = read_bytes(file);
             bytes[bytes.size() / 2] ^= 0x80;
             write_bytes(file, bytes);
         }},
        {"empty file", "not a protected blob", [](const fs::path& file) { write_bytes(file, {}); }},
        {"unmarked key of 31 bytes", "31 bytes",
         [](const fs::path& file) {
             Bytes bytes = to_bytes(NON_NT_DPAPI_MARKER);
             // The marker followed by 31 bytes, one short of a 32-byte seed.
             bytes.resize(bytes.size() + 31, 7);
             write_bytes(file, bytes);
         }},
        {"sealed data of the wrong length", "16 bytes",
         [](const fs::path& file) { write_bytes(file, dpapi_protect(Bytes(16, 1))); }},
        {"another user's master key", "authentication failed",
         [](const fs::path&) { write_bytes(master_key_path(), Bytes(32, 9)); }},
        {"no master key", "no master key", [](const fs::path&) { fs::remove(master_key_path()); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Each case gets its own folders and master key, since some cases replace or delete the
        // master key.
        TempDir case_dir;
        EnvOverride case_config{{{"XDG_CONFIG_HOME", (case_dir.path() / "config").string()}}};
        fs::path case_keys = case_dir.path() / "keys";
        std::string old_hex, signature;
        {
            KeyVault old(case_keys);
            old_hex = old.get_public_key_raw_hex();
            signature = old.sign_document("INV/1", 10, "T");
        }
        // A non-default mode on the public file lets the tree comparison show the move keeps file
        // modes.
        fs::permissions(case_keys / "ed25519_public.pem", fs::perms(0640));  // the move must keep modes
        damage.apply(case_keys / "ed25519_private.dpapi");
        // The snapshot is taken after the damage, so the retired copy must be the damaged pair
        // exactly as it was left.
        const TreeState old_pair = tree_state(case_keys);

        testing::internal::CaptureStdout();
        KeyVault vault(case_keys);
        std::string output = testing::internal::GetCapturedStdout();

        // The folder name comes from the fixed clock the fixture installed.
        const fs::path retired = case_keys / "retired" / RETIRED_AT;
        EXPECT_EQ(tree_state(retired), old_pair) << "the old pair, byte for byte and mode for mode";
        EXPECT_EQ(vault.retired_public_keys(), std::vector<fs::path>{retired / "ed25519_public.pem"});
        // The retired public key still checks signatures made before the retirement.
        EXPECT_TRUE(openssl_verifies(text_of(retired / "ed25519_public.pem"), "INV/1|10.00|T", signature))
            << "what the old key signed can still be checked";
        EXPECT_NE(vault.get_public_key_raw_hex(), old_hex);
        EXPECT_FALSE(vault.verify_document("INV/1", 10, "T", signature));

        // Exactly one line is printed: it starts with the prefix and names both the cause and the
        // retirement folder.
        EXPECT_EQ(output.rfind(LOAD_ERROR_PREFIX, 0), 0u) << output;
        EXPECT_NE(output.find(damage.reason), std::string::npos) << output;
        EXPECT_NE(output.find(retired.string()), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;

        testing::internal::CaptureStdout();
        // The replacement pair is stored correctly, so a further start loads it without printing
        // anything.
        EXPECT_EQ(KeyVault(case_keys).get_public_key_raw_hex(), vault.get_public_key_raw_hex());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the new pair loads on the next start";
    }
}

TEST_F(KeyVaultTest, EveryRetiredPublicKeyIsKeptOldestFirst) {
    // Makes the first pair before any retirement.
    KeyVault(keys).get_public_key_raw_hex();
    std::vector<std::string> old_pems;
    // Two retirements in the same second, then one a day later.
    for (TimePoint moment : {retired_moment(), retired_moment(), retired_moment() + std::chrono::hours(24)}) {
        set_clock([moment] { return moment; });
        old_pems.push_back(text_of(keys / "ed25519_public.pem"));
        // Writing bytes that are not a sealed blob makes the next start retire this pair.
        write_bytes(keys / "ed25519_private.dpapi", to_bytes("damaged"));
        testing::internal::CaptureStdout();
        KeyVault replaced(keys);
        // The report line is captured only to keep it off the test output.
        testing::internal::GetCapturedStdout();
    }
    std::vector<fs::path> retired = KeyVault(keys).retired_public_keys();
    ASSERT_EQ(retired.size(), 3u);
    std::vector<std::string> retired_pems;
    for (const fs::path& file : retired) {
        EXPECT_EQ(file.filename(), "ed25519_public.pem");
        EXPECT_EQ(file.parent_path().parent_path(), keys / "retired");
        retired_pems.push_back(text_of(file));
    }
    // retired_public_keys lists the pairs in the order they were retired, oldest first.
    EXPECT_EQ(retired_pems, old_pems);
    EXPECT_EQ(retired[0].parent_path().filename(), RETIRED_AT);
    // The third retirement is 24 hours later, so its folder name is one day after RETIRED_AT.
    EXPECT_EQ(retired[2].parent_path().filename(), "20260302T101530Z");
}

TEST_F(KeyVaultTest, APublicFileWithoutItsPrivateFileIsRetired) {
    testing::internal::CaptureStdout();
    { KeyVault first(keys); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a first start makes its pair silently";
    EXPECT_FALSE(fs::exists(keys / "retired"));

    // A non-default mode checks that retirement moves the file with its mode.
    fs::permissions(keys / "ed25519_public.pem", fs::perms(0644));
    // A public key without its private key cannot be used, so the next start must retire it.
    fs::remove(keys / "ed25519_private.dpapi");
    const TreeState lone_public = tree_state(keys);

    testing::internal::CaptureStdout();
    KeyVault vault(keys);
    std::string output = testing::internal::GetCapturedStdout();
    const fs::path retired = keys / "retired" / RETIRED_AT;
    EXPECT_EQ(tree_state(retired), lone_public);
    EXPECT_EQ(vault.retired_public_keys(), std::vector<fs::path>{retired / "ed25519_public.pem"});
    // The newly made pair differs from the retired public key.
    EXPECT_NE(vault.get_public_key_pem(), text_of(retired / "ed25519_public.pem"));
    EXPECT_EQ(output.rfind("[KeyVault] ", 0), 0u) << output;
    EXPECT_NE(output.find(retired.string()), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F(KeyVaultTest, APublicFileMissingOrDifferentIsWrittenAgainFromThePrivateKey) {
    TempDir other_dir;
    const std::string foreign_pem = KeyVault(other_dir.path()).get_public_key_pem();
    struct Change {
        const char* label;
        std::function<void(const fs::path& public_file)> apply;
        // When kept is false, the file holds the same key or no usable key, so it is rewritten in
        // place with nothing retired.
        bool kept;  // the replaced file holds another key, so it is kept under retired/
    };
    std::vector<Change> changes{
        {"missing", [](const fs::path& file) { fs::remove(file); }, false},
        {"empty", [](const fs::path& file) { write_bytes(file, {}); }, false},
        {"not a key", [](const fs::path& file) { write_bytes(file, to_bytes("not a key\n")); }, false},
        {"same key with CR LF line ends",
         [](const fs::path& file) {
             std::string crlf;
             for (char c : text_of(file)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             write_bytes(file, to_bytes(crlf));
         },
         false},
        {"another key", [&](const fs::path& file) { write_bytes(file, to_bytes(foreign_pem)); }, true},
    };
    // In every case the private key decides the key pair; only the public file changes.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.label);
        TempDir case_dir;
        EnvOverride case_config{{{"XDG_CONFIG_HOME", (case_dir.path() / "config").string()}}};
        fs::path case_keys = case_dir.path() / "keys";
        std::string pem, hex, signature;
        {
            KeyVault first(case_keys);
            pem = first.get_public_key_pem();
            hex = first.get_public_key_raw_hex();
            signature = first.sign_document("INV/1", 10, "T");
        }
        const fs::path private_file = case_keys / "ed25519_private.dpapi";
        const Bytes private_bytes = read_bytes(private_file);
        change.apply(case_keys / "ed25519_public.pem");

        testing::internal::CaptureStdout();
        KeyVault vault(case_keys);
        std::string output = testing::internal::GetCapturedStdout();
        // The rewritten PEM matches what the first vault wrote, byte for byte.
        EXPECT_EQ(vault.get_public_key_pem(), pem);
        EXPECT_EQ(vault.get_public_key_raw_hex(), hex);
        EXPECT_TRUE(vault.verify_document("INV/1", 10, "T", signature));
        // The private file is neither rewritten nor retired.
        EXPECT_EQ(read_bytes(private_file), private_bytes);
        EXPECT_EQ(mode_of(private_file), 0600u);
        EXPECT_EQ(output.rfind("[KeyVault] ", 0), 0u) << output;
        // The single report line names the public file.
        EXPECT_NE(output.find(PUBLIC_KEY_FILE_NAME), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;

        std::vector<fs::path> retired = vault.retired_public_keys();
        if (change.kept) {
            ASSERT_EQ(retired.size(), 1u);
            EXPECT_EQ(text_of(retired[0]), foreign_pem);
            // The retired folder's first entry is the foreign public file.
            EXPECT_EQ(fs::directory_iterator(retired[0].parent_path())->path(), retired[0])
                << "the private key stays where it is";
        } else {
            EXPECT_FALSE(fs::exists(case_keys / "retired"));
        }
        testing::internal::CaptureStdout();
        KeyVault again(case_keys);
        // After the repair, the next start finds everything consistent and prints nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "repaired once";
    }
}

TEST_F(KeyVaultTest, AKeyThatCannotBeReadNowStopsAndChangesNothing) {
    struct Fault {
        const char* label;
        const char* reason;  // part of the error
        std::function<KeyFileReader(const fs::path& keys)> arrange;
    };
    // A reader that fails for one file as the system would (root reads any file whatever its
    // mode, so file modes cannot make these errors).
    auto failing = [](const char* name, int error) {
        // Builds a reader that throws system_error with the given errno only for the named file in
        // that folder, and reads every other file normally.
        return [name, error](const fs::path& folder) -> KeyFileReader {
            return [target = folder / name, error](const fs::path& file) {
                if (file == target)
                    throw std::system_error(error, std::generic_category(), "read " + file.string());
                return read_key_file(file);
            };
        };
    };
    std::vector<Fault> faults{
        {"private file: permission denied", "Permission denied", failing("ed25519_private.dpapi", EACCES)},
        {"private file: I/O error", "Input/output error", failing("ed25519_private.dpapi", EIO)},
        {"public file: permission denied", "Permission denied", failing("ed25519_public.pem", EACCES)},
        {"a folder in place of the public file", "Is a directory",
         [](const fs::path& folder) -> KeyFileReader {
             // A folder in place of a file makes the real reader fail with "Is a directory".
             fs::remove(folder / "ed25519_public.pem");
             fs::create_directory(folder / "ed25519_public.pem");
             return read_key_file;
         }},
        {"a folder in place of the master key", "not a regular file",
         [](const fs::path&) -> KeyFileReader {
             // A folder in place of the master key makes unsealing fail; master_key_path points
             // into this case's config folder.
             fs::remove(master_key_path());
             fs::create_directory(master_key_path());
             return read_key_file;
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.label);
        TempDir case_dir;
        EnvOverride case_config{{{"XDG_CONFIG_HOME", (case_dir.path() / "config").string()}}};
        fs::path case_keys = case_dir.path() / "keys";
        // A valid pair must exist first, so the faults arise on a load, not on first creation.
        KeyVault(case_keys).get_public_key_raw_hex();
        // The trees are snapshotted after arrange, which may itself change them, so the comparison
        // isolates what the vault does.
        KeyFileReader reader = fault.arrange(case_keys);
        const TreeState keys_before = tree_state(case_keys);
        const TreeState config_before = tree_state(case_dir.path() / "config");

        // Stays "loaded" if construction succeeds, so the reason checks then fail.
        std::string message = "loaded";
        testing::internal::CaptureStdout();
        try {
            KeyVault vault(case_keys, reader);
        } catch (const KeyFileUnavailableError& error) {
            message = error.what();
        } catch (const std::exception& error) {
            message = std::string("another error: ") + error.what();
        }
        // Unlike damage, an unreadable file is not reported on stdout and triggers no retirement.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(message.find(fault.reason), std::string::npos) << message;
        // The message must tell the user to start again, and neither the keys folder nor the
        // config folder may change.
        EXPECT_NE(message.find("start again"), std::string::npos) << message;
        EXPECT_EQ(tree_state(case_keys), keys_before);
        EXPECT_EQ(tree_state(case_dir.path() / "config"), config_before);
    }
}

TEST_F(KeyVaultTest, StartUpStopsOnAKeyThatCannotBeReadNow) {
    fs::path keys_folder;
    // Receives the server's application data folder and breaks the public key file there before
    // the vault loads.
    auto arrange = [&](const fs::path& app_data) {
        keys_folder = app_data / "keys";
        KeyVault(keys_folder).get_public_key_raw_hex();
        fs::remove(keys_folder / "ed25519_public.pem");
        fs::create_directory(keys_folder / "ed25519_public.pem");
    };
    // The error must reach whoever starts the server, not be logged and passed over.
    try {
        TestServer server(arrange);
        ADD_FAILURE() << "started";
    } catch (const KeyFileUnavailableError& error) {
        // keys_folder is set inside arrange, so this check relies on arrange having run before the
        // throw.
        EXPECT_NE(std::string(error.what()).find((keys_folder / "ed25519_public.pem").string()),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(KeyVaultTest, AnUnmarkedKeyFileLoadsAsThatKeyAndIsSealedInPlace) {
    const Bytes seed = from_hex(RFC_SEED_HEX);
    fs::create_directories(keys);
    // An unmarked private file: the marker followed directly by the raw seed.
    Bytes unmarked = to_bytes(NON_NT_DPAPI_MARKER);
    unmarked.insert(unmarked.end(), seed.begin(), seed.end());
    write_bytes(keys / "ed25519_private.dpapi", unmarked);
    // The PEM is derived independently from the published public key, so it agrees with the seed
    // and needs no repair.
    write_bytes(keys / "ed25519_public.pem", to_bytes(pem_of_raw_public_hex(RFC_PUBLIC_HEX)));

    testing::internal::CaptureStdout();
    KeyVault vault(keys);
    // Loading an unmarked key prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vault.get_public_key_raw_hex(), RFC_PUBLIC_HEX);

    // The loaded key is then resealed in the same file under the master key, with owner-only
    // permissions.
    Bytes stored = read_bytes(vault.priv_file);
    EXPECT_FALSE(contains(stored, seed));
    EXPECT_EQ(dpapi_unprotect(stored), seed);
    EXPECT_EQ(mode_of(vault.priv_file), 0600u);
    // The resealed file loads as the same key.
    EXPECT_EQ(KeyVault(keys).get_public_key_raw_hex(), RFC_PUBLIC_HEX);
}

TEST_F(KeyVaultTest, FailingToMakeAPairReachesTheCaller) {
    // A regular file where a folder is needed makes creating any folder beneath it fail.
    fs::path blocker = dir.path() / "a file";
    write_bytes(blocker, to_bytes("x"));
    // Any exception is accepted, since the failure comes from creating the folder.
    EXPECT_ANY_THROW(KeyVault{blocker / "keys"}) << "keys folder cannot be created";

    // Placing the config home under the same file means the master key cannot be created.
    EnvOverride no_master_key{{{"XDG_CONFIG_HOME", (blocker / "config").string()}}};
    EXPECT_THROW(KeyVault{keys}, DataProtectionError) << "master key cannot be created";
    // Sealing happens before writing, so a failed seal leaves no private file behind.
    EXPECT_FALSE(fs::exists(keys / "ed25519_private.dpapi"));
}
