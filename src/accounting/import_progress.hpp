#pragma once
// How far a running Tally import has come, for the screen's progress line while its request is
// still being answered.
#include <cstdint>

namespace plovex {

struct ImportProgress {
    bool running = false;
    std::int64_t vouchers_done = 0;   // vouchers of the file gone through (posted or refused)
    std::int64_t vouchers_total = 0;  // vouchers of the file with two usable lines
};

ImportProgress tally_import_progress();

}  // namespace plovex
