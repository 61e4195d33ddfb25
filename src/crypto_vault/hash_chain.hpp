#pragma once
// The SHA-256 hash chain that makes the ledger tamper-evident.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The same walk over blocks handed in one at a time, so a long chain is checked while it is read.
class ChainWalk {
  public:
    // Checks the next block; false once a block has failed.
    bool next(std::int64_t entry_index, std::string_view timestamp, std::string_view payload,
              std::string_view previous_hash, std::string_view current_hash);
    ChainVerdict verdict() const;

  private:
    std::string expected_previous_ = GENESIS_PREV_HASH;
    std::string text_;  // reused for every block's hash text
    bool empty_ = true;
    std::optional<ChainVerdict> failure_;
};

}  // namespace plovex
