#include "crypto_vault/hash_chain.hpp"

#include <openssl/sha.h>

namespace plovex {

std::string compute_block_hash(std::int64_t entry_index, const std::string& timestamp,
                               const std::string& payload, const std::string& previous_hash) {
    std::string text = std::to_string(entry_index);
    text.reserve(text.size() + timestamp.size() + payload.size() + previous_hash.size() + 3);
    text += '|';
    text += timestamp;
    text += '|';
    text += payload;
    text += '|';
    text += previous_hash;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out(2 * SHA256_DIGEST_LENGTH, '0');
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0xF];
    }
    return out;
}

ChainVerdict verify_hash_chain(const std::vector<ChainBlock>& blocks) {
    if (blocks.empty()) return {true, "SHA-256 ledger block integrity verified (empty chain)", std::nullopt};
    std::string expected_previous = GENESIS_PREV_HASH;
    for (const auto& block : blocks) {
        std::int64_t index = block.entry_index;
        if (block.previous_hash != expected_previous)
            return {false,
                    "Broken chain link at block index " + std::to_string(index) + ": expected prev " +
                        expected_previous + ", got " + block.previous_hash,
                    index};
        if (compute_block_hash(index, block.timestamp, block.payload, block.previous_hash) !=
            block.current_hash)
            return {false, "Tampered block payload or hash mismatch at block index " + std::to_string(index),
                    index};
        expected_previous = block.current_hash;
    }
    return {true, "SHA-256 ledger block integrity verified", std::nullopt};
}

}  // namespace plovex
