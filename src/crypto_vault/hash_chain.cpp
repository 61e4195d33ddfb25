/*
 * Builds and checks a SHA-256 hash chain over ledger blocks, where each hash covers the block's
 * index, timestamp, payload and the hash before it. compute_block_hash and ChainWalk share
 * block_hash, so creation and verification hash the same text. ChainWalk takes blocks one at a
 * time through next, stops at the first failure and keeps it. fail lets a caller record a failure
 * found elsewhere, and verdict reports the outcome. verify_hash_chain drives a ChainWalk over a
 * vector of blocks.
 */
#include "crypto_vault/hash_chain.hpp"

#include <openssl/sha.h>

namespace plovex {

namespace {

// Writes "{index}|{timestamp}|{payload}|{previous}" into `text` and its SHA-256 as hex into `hex_out`.
void block_hash(std::int64_t entry_index, std::string_view timestamp, std::string_view payload,
                std::string_view previous_hash, std::string& text,
                char (&hex_out)[2 * SHA256_DIGEST_LENGTH]) {
    // For example, index 1, timestamp T, payload P and previous hash H are hashed as "1|T|P|H".
    // The caller's buffer is reused, which lets ChainWalk keep a single text_ across blocks.
    text = std::to_string(entry_index);
    text += '|';
    text += timestamp;
    text += '|';
    text += payload;
    text += '|';
    text += previous_hash;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    // The digest is written in lowercase hex, so a stored hash must also be lowercase to compare
    // equal in next.
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        hex_out[2 * i] = hex[digest[i] >> 4];
        hex_out[2 * i + 1] = hex[digest[i] & 0xF];
    }
}

}  // namespace

std::string compute_block_hash(std::int64_t entry_index, const std::string& timestamp,
                               const std::string& payload, const std::string& previous_hash) {
    std::string text;
    char hex[2 * SHA256_DIGEST_LENGTH];
    block_hash(entry_index, timestamp, payload, previous_hash, text, hex);
    return std::string(hex, sizeof hex);
}

bool ChainWalk::next(std::int64_t index, std::string_view timestamp, std::string_view payload,
                     std::string_view previous_hash, std::string_view current_hash) {
    if (failure_) return false;
    empty_ = false;
    // Indexes must follow each other with no gaps. A last_index_ of 0 is read as "no block
    // accepted yet", so the message says where the column starts. For blocks 1 then 3, it reads
    // "follows 1 with 3, not 2".
    if (index != last_index_ + 1) {
        std::string expected = std::to_string(last_index_ + 1);
        failure_ = ChainVerdict{false,
                                "Tampered block payload or hash mismatch at block index " +
                                    std::to_string(index) + ": the entry_index column " +
                                    (last_index_ == 0 ? "starts at " + std::to_string(index) + ", not 1"
                                                      : "follows " + std::to_string(last_index_) + " with " +
                                                            std::to_string(index) + ", not " + expected),
                                index};
        return false;
    }
    // The stored previous hash must equal the current hash of the block accepted just before it.
    // This catches a block that was removed or reordered even when its own hash is correct.
    if (previous_hash != expected_previous_) {
        failure_ =
            ChainVerdict{false,
                         "Broken chain link at block index " + std::to_string(index) + ": expected prev " +
                             expected_previous_ + ", got " + std::string(previous_hash),
                         index};
        return false;
    }
    char computed[2 * SHA256_DIGEST_LENGTH];
    block_hash(index, timestamp, payload, previous_hash, text_, computed);
    if (current_hash != std::string_view(computed, sizeof computed)) {
        failure_ = ChainVerdict{
            false, "Tampered block payload or hash mismatch at block index " + std::to_string(index), index};
        return false;
    }
    // Only after all three checks pass does this block become the link and index that the next
    // block is measured against.
    expected_previous_.assign(current_hash);
    last_index_ = index;
    return true;
}

void ChainWalk::fail(std::optional<std::int64_t> index, std::string message) {
    // Only the first failure is kept, whether it came from next or from here, so the verdict
    // always names the earliest problem.
    if (!failure_) failure_ = ChainVerdict{false, std::move(message), index};
}

ChainVerdict ChainWalk::verdict() const {
    if (failure_) return *failure_;
    if (empty_) return {true, "SHA-256 ledger block integrity verified (empty chain)", std::nullopt};
    return {true, "SHA-256 ledger block integrity verified", std::nullopt};
}

ChainVerdict verify_hash_chain(const std::vector<ChainBlock>& blocks) {
    ChainWalk walk;
    // The loop stops at the first failing block, and the verdict then carries that block's index
    // and message.
    for (const auto& block : blocks)
        if (!walk.next(block.entry_index, block.timestamp, block.payload, block.previous_hash,
                       block.current_hash))
            break;
    return walk.verdict();
}

}  // namespace plovex
