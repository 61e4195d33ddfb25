#pragma once
// The SHA-256 hash chain that makes the ledger tamper-evident.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plovex {

// Stands in front of the first block; never a 64-character hex text, so never a block hash.
inline constexpr const char* GENESIS_PREV_HASH = "PLOVEX_GENESIS_BLK";

// SHA-256 over "{index}|{timestamp}|{payload}|{previous}", as 64 lower-case hex characters.
std::string compute_block_hash(std::int64_t entry_index, const std::string& timestamp,
                               const std::string& payload, const std::string& previous_hash);

struct ChainBlock {
    std::int64_t entry_index = 0;
    std::string timestamp;
    std::string payload;
    std::string previous_hash;
    std::string current_hash;
};

struct ChainVerdict {
    bool is_valid = true;
    std::string message;
    std::optional<std::int64_t> first_bad_index;
};

// Walks the blocks in the given order and stops at the first broken link or hash.
ChainVerdict verify_hash_chain(const std::vector<ChainBlock>& blocks);

}  // namespace plovex
