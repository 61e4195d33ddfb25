// Document signing and verification through KeyVault, beside bare OpenSSL Ed25519 over the same
// bytes, so the cost of the vault's own work (canonical text, base64url) shows against the curve.
// Keys and the master key live in a temporary folder that is removed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "crypto_vault/key_vault.hpp"

namespace {

// The document fields that every benchmark here signs or verifies. The raw benchmarks turn the
// same values into canonical text, so both pairs of timings cover identical bytes.
const std::string NUMBER = "Plovex/ABC/001/2026";
const double TOTAL = 1180.0;
const std::string TIMESTAMP = "2026-03-01T10:15:30.123456+00:00";

// Created in main only after XDG_CONFIG_HOME points into the temporary folder, so the vault's
// master key lands there. It is reset before that folder is removed.
std::unique_ptr<plovex::KeyVault> vault;
// An Ed25519 key from EVP_PKEY_Q_keygen in main, freed there with EVP_PKEY_free after the runs.
EVP_PKEY* raw_key = nullptr;

void BM_KeyVaultSign(benchmark::State& state) {
    // Each iteration produces a full signature from the three fields, canonical text and encoding
    // included. DoNotOptimize keeps the result so the call is not dropped.
    for (auto _ : state) benchmark::DoNotOptimize(vault->sign_document(NUMBER, TOTAL, TIMESTAMP));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyVaultSign);

void BM_KeyVaultVerify(benchmark::State& state) {
    // The signature is made once, before timing, so the loop times verification alone.
    const std::string signature = vault->sign_document(NUMBER, TOTAL, TIMESTAMP);
    for (auto _ : state) {
        bool valid = vault->verify_document(NUMBER, TOTAL, TIMESTAMP, signature);
        if (!valid) state.SkipWithError("signature did not verify");
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyVaultVerify);

// The same work as the vault, minus its text handling: a fresh context per operation.
void BM_RawEd25519Sign(benchmark::State& state) {
    // The canonical text is built once, outside the loop, so this timing excludes the vault's text
    // handling and measures only the curve.
    const std::string text = plovex::canonical_document_text(NUMBER, TOTAL, TIMESTAMP);
    // Ed25519 signatures are 64 bytes.
    unsigned char signature[64];
    for (auto _ : state) {
        // Reset on every pass because EVP_DigestSign writes the signature's length back through
        // size.
        std::size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, so the digest argument is null and signing is the
        // one-shot EVP_DigestSign.
        if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, raw_key) != 1 ||
            EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                           text.size()) != 1)
            state.SkipWithError("signing failed");
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawEd25519Sign);

void BM_RawEd25519Verify(benchmark::State& state) {
    const std::string text = plovex::canonical_document_text(NUMBER, TOTAL, TIMESTAMP);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_MD_CTX* signing = EVP_MD_CTX_new();
    EVP_DigestSignInit(signing, nullptr, nullptr, nullptr, raw_key);
    EVP_DigestSign(signing, signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    EVP_MD_CTX_free(signing);
    for (auto _ : state) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The && means EVP_DigestVerify runs only when the context was initialised.
        bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, raw_key) == 1 &&
                     EVP_DigestVerify(context, signature, sizeof signature,
                                      reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
        EVP_MD_CTX_free(context);
        if (!valid) state.SkipWithError("signature did not verify");
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawEd25519Verify);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the trailing XXXXXX in place through folder.data(), giving a new, unique
    // folder.
    std::string folder = (std::filesystem::temp_directory_path() / "plovex-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", (std::filesystem::path(folder) / "config").c_str(), 1);
    int status = 0;
    try {
        vault = std::make_unique<plovex::KeyVault>(std::filesystem::path(folder) / "keys");
        raw_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        benchmark::Initialize(&argc, argv);
        // With no key or with unrecognised arguments, nothing runs and the exit status is 1.
        if (!raw_key || benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        status = 1;
    }
    // The vault is released before remove_all deletes its files. The error_code overload keeps a
    // failed removal from throwing.
    EVP_PKEY_free(raw_key);
    vault.reset();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}
