/*
 * Reports a broken internal contract on standard error, giving file, line, condition and
 * expectation, then aborts the process.
 */
#include "common/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace plovex {

void contract_broken(const char* condition, const char* expected, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: contract broken: %s (expected: %s)\n", file, line, condition, expected);
    std::abort();
}

}  // namespace plovex
