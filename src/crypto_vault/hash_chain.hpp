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
    std::int64_t checkpoints_checked = 0;  // signed checkpoints compared with the chain
};

// Walks the blocks in the given order and stops at the first index out of sequence (indexes run
// from 1 without gaps), broken link or hash.
ChainVerdict verify_hash_chain(const std::vector<ChainBlock>& blocks);

// The same walk over blocks handed in one at a time, so a long chain is checked while it is read.
class ChainWalk {
  public:
    // Checks the next block; false once a block has failed.
    bool next(std::int64_t entry_index, std::string_view timestamp, std::string_view payload,
              std::string_view previous_hash, std::string_view current_hash);
    // Records a failure found beside the walk (a row's columns, a checkpoint) unless one is recorded.
    void fail(std::optional<std::int64_t> index, std::string message);
    bool failed() const { return failure_.has_value(); }
    // The index and hash of the last block that passed: 0 and GENESIS_PREV_HASH before the first.
    std::int64_t last_index() const { return last_index_; }
    const std::string& last_hash() const { return expected_previous_; }
    ChainVerdict verdict() const;

  private:
    std::int64_t last_index_ = 0;
    std::string expected_previous_ = GENESIS_PREV_HASH;
    std::string text_;  // reused for every block's hash text
    bool empty_ = true;
    std::optional<ChainVerdict> failure_;
};

}  // namespace plovex
